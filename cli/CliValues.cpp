#include "cli/CliValues.h"

#include "cli/CliArguments.h"

#include <QDateTime>
#include <QFileInfo>

namespace CliValues {

QString Text(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString();
}

QString LocalTime(qint64 msecs)
{
    return msecs > 0 ? QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     : QString();
}

QString UtcTime(qint64 msecs)
{
    return msecs > 0 ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate) : QString();
}

bool ParseCount(const QString& text, int minimum, int maximum, int* value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    return ok && *value >= minimum && *value <= maximum;
}

QString FileFormat(const CliArguments& args, const QString& path)
{
    const QString format =
        (args.hasValue(QStringLiteral("format")) ? args.value(QStringLiteral("format")) : QFileInfo(path).suffix())
            .toLower();
    if (format == QLatin1String("csv"))
        return QStringLiteral("CSV");
    if (format == QLatin1String("mrve"))
        return QStringLiteral("MRVE");
    if (format == QLatin1String("kdbx"))
        return QStringLiteral("KDBX");
    return QString();
}

} // namespace CliValues
