#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// @file CSV as exported and imported by the vault: RFC 4180 quoting.

/// text between double quotes, every double quote inside doubled.
QString CsvQuoted(const QString& text);

/// Splits CSV text into lines of columns. Reads RFC 4180: a column that starts with a double
/// quote runs to the matching closing quote, may hold commas and line breaks, and writes a
/// quote as two; white space after a closing quote is ignored. Outside such a column every
/// double quote is dropped, so lines written without escaping read as their plain columns.
/// Empty lines are skipped; lines end with LF or CR LF.
QList<QStringList> ParseCsv(const QString& text);
