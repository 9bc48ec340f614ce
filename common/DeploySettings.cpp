#include "common/DeploySettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

namespace {

// Reads the [deploy] section of an INI file. The file is parsed on every call (no cache), so a
// file rewritten in the same second with the same size is still read afresh. Lines are
// "key=value"; ";" and "#" start comment lines; a value in double quotes is taken literally
// between the quotes.
QHash<QString, QString> ReadDeploySection(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool inSection = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection =
                line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("deploy"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        values.insert(key, value);
    }
    return values;
}

} // namespace

QString DeploySettings::FilePath()
{
    const QString overridePath = qEnvironmentVariable("MORVANE_DEPLOY");
    if (!overridePath.isEmpty())
        return overridePath;
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QStringLiteral(".");
    return dir + QStringLiteral("/morvane.ini");
}

DeploySettings DeploySettings::Load()
{
    const QHash<QString, QString> v = ReadDeploySection(FilePath());
    DeploySettings s;
    s.webAddress = v.value(QStringLiteral("WebAddress"));
    s.vaultKey = v.value(QStringLiteral("VaultKey"));
    s.verifyCodeText = v.value(QStringLiteral("VerifyCodeText"));
    s.objectSalt = v.value(QStringLiteral("ObjectSalt"));
    s.domesticHost = v.value(QStringLiteral("StorageDomesticHost"));
    s.foreignHost = v.value(QStringLiteral("StorageForeignHost"));
    s.domesticKeyId = v.value(QStringLiteral("StorageDomesticKeyId"));
    s.domesticKeySecret = v.value(QStringLiteral("StorageDomesticKeySecret"));
    s.foreignKeyId = v.value(QStringLiteral("StorageForeignKeyId"));
    s.foreignKeySecret = v.value(QStringLiteral("StorageForeignKeySecret"));
    s.storageDialect = v.value(QStringLiteral("StorageDialect"));
    s.storageEndpoint = v.value(QStringLiteral("StorageEndpoint"));
    s.storageRegion = v.value(QStringLiteral("StorageRegion"));
    s.storageBucket = v.value(QStringLiteral("StorageBucket"));
    s.storageForeignBucket = v.value(QStringLiteral("StorageForeignBucket"));
    s.storageVirtualHost = v.value(QStringLiteral("StorageVirtualHost"));
    return s;
}

bool DeploySettings::isComplete() const
{
    return !vaultKey.isEmpty() && !verifyCodeText.isEmpty();
}
