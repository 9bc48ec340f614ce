#pragma once

#include <QJsonValue>
#include <QString>

class CliArguments;

/// Small conversions the commands share.
namespace CliValues {

/// A stored value as text: strings as they are, numbers written out, anything else empty.
QString Text(const QJsonValue& value);
/// A time in milliseconds as local "yyyy-MM-dd HH:mm:ss"; empty for no time.
QString LocalTime(qint64 msecs);
/// A time in milliseconds as UTC ISO 8601; empty for no time.
QString UtcTime(qint64 msecs);
/// Parses a whole number within [minimum, maximum].
bool ParseCount(const QString& text, int minimum, int maximum, int* value);
/// The import and export format ("CSV", "MRVE"): --format, else the file's suffix. Empty when
/// neither names one.
QString FileFormat(const CliArguments& args, const QString& path);

} // namespace CliValues
