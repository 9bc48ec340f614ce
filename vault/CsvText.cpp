#include "vault/CsvText.h"

#include <climits>
#include <utility>

QString CsvQuoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

CsvReader::CsvReader(Source source, int maxValueLength, int maxRowLength)
    : m_source(std::move(source)), m_maxValueLength(maxValueLength), m_maxRowLength(maxRowLength)
{
}

CsvReader::~CsvReader() = default;

bool CsvReader::fill()
{
    if (m_sourceDone)
        return false;
    // Drop what has been read, so the buffer holds at most the current row and one piece.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const int before = m_buffer.size();
    while (m_buffer.size() == before) {
        if (!m_source(m_buffer)) {
            m_sourceDone = true;
            return false;
        }
    }
    return true;
}

bool CsvReader::atEnd()
{
    return m_pos >= m_buffer.size() && !fill();
}

CsvReader::Result CsvReader::next(QStringList& row)
{
    row.clear();
    QString column;
    bool inQuotes = false;
    bool afterQuote = false;    // a quoted column has been closed
    bool columnStarted = false; // something of the current column has been read
    bool lineStarted = false;
    int rowLength = 0;
    m_rowLine = m_line;

    auto endColumn = [&]() {
        row << column;
        column = QString();
        inQuotes = false;
        afterQuote = false;
        columnStarted = false;
    };

    while (!atEnd()) {
        const QChar c = m_buffer.at(m_pos++);
        if (c == QLatin1Char('\n'))
            ++m_line;
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (!atEnd() && m_buffer.at(m_pos) == QLatin1Char('"')) {
                    column += c;
                    ++m_pos;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
            } else {
                column += c;
            }
        } else if (c == QLatin1Char(',')) {
            lineStarted = true;
            endColumn();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r')) {
                ++m_line;
                if (!atEnd() && m_buffer.at(m_pos) == QLatin1Char('\n'))
                    ++m_pos;
            }
            if (lineStarted) {
                endColumn();
                return Result::Row;
            }
            m_rowLine = m_line;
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
        if (column.size() > m_maxValueLength)
            return Result::ValueTooLong;
        if (++rowLength > m_maxRowLength)
            return Result::RowTooLong;
    }
    if (lineStarted) {
        endColumn();
        return Result::Row;
    }
    return Result::End;
}

QList<QStringList> ParseCsv(const QString& text)
{
    bool given = false;
    CsvReader reader(
        [&](QString& out) {
            if (given)
                return false;
            given = true;
            out += text;
            return true;
        },
        INT_MAX - 1, INT_MAX - 1);
    QList<QStringList> rows;
    QStringList row;
    while (reader.next(row) == CsvReader::Result::Row)
        rows << row;
    return rows;
}
