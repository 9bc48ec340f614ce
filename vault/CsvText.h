#pragma once

#include <QString>
#include <QStringList>
#include <functional>

/// @file CSV as exported and imported by the vault: RFC 4180 quoting.

/// text between double quotes, every double quote inside doubled.
QString CsvQuoted(const QString& text);

/// Reads CSV rows one at a time from text handed in by pieces, so that only the current row is
/// held. Reads RFC 4180: a column that starts with a double quote runs to the matching closing
/// quote, may hold commas and line breaks, and writes a quote as two; white space after a
/// closing quote is ignored. Outside such a column every double quote is dropped, so lines
/// written without escaping read as their plain columns. Empty lines are skipped; lines end
/// with LF, CR LF or CR.
class CsvReader
{
public:
    /// Appends the next piece of text to its argument; false when there is no more.
    using Source = std::function<bool(QString&)>;
    enum class Result
    {
        Row,
        End,
        ValueTooLong,
        RowTooLong
    };

    /// maxValueLength: the longest column, in UTF-16 code units, that next() accepts;
    /// maxRowLength: the most characters of one row.
    CsvReader(Source source, int maxValueLength, int maxRowLength);
    virtual ~CsvReader();

    /// The next non-empty row. ValueTooLong and RowTooLong stop the reading: a column or the
    /// whole row is longer than its limit.
    Result next(QStringList& row);
    /// The line of the file (from 1) where the row last returned began.
    qint64 rowLine() const { return m_rowLine; }

private:
    bool fill();
    bool atEnd();

    Source m_source;
    int m_maxValueLength;
    int m_maxRowLength;
    QString m_buffer;
    int m_pos = 0;
    bool m_sourceDone = false;
    qint64 m_line = 1;
    qint64 m_rowLine = 0;
};

/// Every row of a whole text (no length limit).
QList<QStringList> ParseCsv(const QString& text);
