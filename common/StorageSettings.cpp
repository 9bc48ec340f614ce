#include "common/StorageSettings.h"

#include "common/DeploySettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

const QString StorageSettings::kDialectKvs = QStringLiteral("kvs");
const QString StorageSettings::kDialectS3 = QStringLiteral("s3");

namespace {

const QString kGroup = QStringLiteral("Storage");

QSettings* OpenUserSettings()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"),
                         QStringLiteral("Morvane"));
}

QString Or(const QString& value, const QString& fallback)
{
    return value.trimmed().isEmpty() ? fallback : value.trimmed();
}

bool IsTrue(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("virtual");
}

QString NormalisedDialect(const QString& text)
{
    return text.trimmed().toLower() == StorageSettings::kDialectS3 ? StorageSettings::kDialectS3
                                                                   : StorageSettings::kDialectKvs;
}

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

StorageSettings StorageSettings::Defaults()
{
    const DeploySettings d = DeploySettings::Load();
    StorageSettings s;
    s.dialect = NormalisedDialect(d.storageDialect);
    s.endpoint = d.storageEndpoint;
    s.region = Or(d.storageRegion, QStringLiteral("us-east-1"));
    s.bucket = Or(d.storageBucket, QStringLiteral("morvane"));
    s.foreignBucket = Or(d.storageForeignBucket, QStringLiteral("morvane") + QStringLiteral("-hk"));
    s.virtualHost = IsTrue(d.storageVirtualHost);
    return s;
}

StorageSettings StorageSettings::LoadUser()
{
    std::unique_ptr<QSettings> settings(OpenUserSettings());
    settings->beginGroup(kGroup);
    StorageSettings s;
    s.dialect = settings->value(QStringLiteral("StorageDialect")).toString();
    s.endpoint = settings->value(QStringLiteral("Endpoint")).toString();
    s.region = settings->value(QStringLiteral("Region")).toString();
    s.bucket = settings->value(QStringLiteral("Bucket")).toString();
    s.foreignBucket = settings->value(QStringLiteral("ForeignBucket")).toString();
    s.accessKeyId = settings->value(QStringLiteral("AccessKeyId")).toString();
    s.secretKey = settings->value(QStringLiteral("SecretKey")).toString();
    s.virtualHost = IsTrue(settings->value(QStringLiteral("VirtualHost")).toString());
    return s;
}

StorageSettings StorageSettings::Load()
{
    const StorageSettings d = Defaults();
    const StorageSettings u = LoadUser();
    StorageSettings s;
    s.dialect = u.dialect.trimmed().isEmpty() ? d.dialect : NormalisedDialect(u.dialect);
    s.endpoint = Or(u.endpoint, d.endpoint);
    s.region = Or(u.region, d.region);
    // One bucket set by the user serves both kinds, so every lookup finds the same vault.
    s.bucket = Or(u.bucket, d.bucket);
    s.foreignBucket = Or(u.foreignBucket, u.bucket.trimmed().isEmpty() ? d.foreignBucket : u.bucket.trimmed());
    s.accessKeyId = u.accessKeyId.trimmed();
    s.secretKey = u.secretKey;
    s.virtualHost = u.virtualHost || d.virtualHost;
    return s;
}

QString StorageSettings::UserFilePath()
{
    std::unique_ptr<QSettings> settings(OpenUserSettings());
    return settings->fileName();
}

bool StorageSettings::SaveUser() const
{
    const QString path = UserFilePath();
    // The file is created owner-only before anything is written into it, and kept so.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
    }
    if (!QFile::setPermissions(path, kOwnerOnly))
        return false;
    {
        std::unique_ptr<QSettings> settings(OpenUserSettings());
        settings->beginGroup(kGroup);
        settings->setValue(QStringLiteral("StorageDialect"), NormalisedDialect(dialect));
        settings->setValue(QStringLiteral("Endpoint"), endpoint.trimmed());
        settings->setValue(QStringLiteral("Region"), region.trimmed());
        settings->setValue(QStringLiteral("Bucket"), bucket.trimmed());
        settings->setValue(QStringLiteral("ForeignBucket"), foreignBucket.trimmed());
        settings->setValue(QStringLiteral("AccessKeyId"), accessKeyId.trimmed());
        settings->setValue(QStringLiteral("SecretKey"), secretKey);
        settings->setValue(QStringLiteral("VirtualHost"), virtualHost ? QStringLiteral("1") : QStringLiteral("0"));
        settings->endGroup();
        settings->sync();
        if (settings->status() != QSettings::NoError)
            return false;
    }
    return QFile::setPermissions(path, kOwnerOnly);
}

void StorageSettings::ClearUser()
{
    std::unique_ptr<QSettings> settings(OpenUserSettings());
    settings->remove(kGroup);
}
