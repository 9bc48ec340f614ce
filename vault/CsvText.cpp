#include "vault/CsvText.h"

QString CsvQuoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> lines;
    QStringList columns;
    QString column;
    bool inQuotes = false;
    bool afterQuote = false;    // a quoted column has been closed
    bool columnStarted = false; // something of the current column has been read
    bool lineStarted = false;

    auto endColumn = [&]() {
        columns << column;
        column.clear();
        inQuotes = false;
        afterQuote = false;
        columnStarted = false;
    };
    auto endLine = [&]() {
        if (lineStarted) {
            endColumn();
            lines << columns;
        }
        columns.clear();
        column.clear();
        inQuotes = false;
        afterQuote = false;
        columnStarted = false;
        lineStarted = false;
    };

    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < size && text.at(i + 1) == QLatin1Char('"')) {
                    column += c;
                    ++i;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
            } else {
                column += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            lineStarted = true;
            endColumn();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endLine();
        } else if (c == QLatin1Char('"')) {
            lineStarted = true;
            if (!columnStarted) {
                inQuotes = true;
                columnStarted = true;
            }
        } else if (afterQuote && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            continue;
        } else {
            column += c;
            columnStarted = true;
            lineStarted = true;
        }
    }
    endLine();
    return lines;
}
