// The storage settings section of the options page: read, store and try the user's storage
// settings. The secret key goes into the settings file only; it is never handed back to a
// page, written to the log or put into a result.
#include "common/StorageSettings.h"
#include "common/ZNTLog.h"
#include "kvs/ZNTKVS.h"
#include "pages/XPageOpera.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString Text(const QJsonObject& o, const QString& name)
{
    const QJsonValue v = o.value(name);
    return v.isString() ? v.toString().trimmed() : QString();
}

QString OutcomeName(ZNTKVS::ConnectionOutcome outcome)
{
    switch (outcome) {
    case ZNTKVS::ConnectionOk:
        return QStringLiteral("ok");
    case ZNTKVS::ConnectionUnreachable:
        return QStringLiteral("unreachable");
    case ZNTKVS::ConnectionCertificateUntrusted:
        return QStringLiteral("untrusted");
    case ZNTKVS::ConnectionRefused:
        return QStringLiteral("refused");
    case ZNTKVS::ConnectionBucketMissing:
        return QStringLiteral("bucketmissing");
    case ZNTKVS::ConnectionOtherError:
        break;
    }
    return QStringLiteral("other");
}

} // namespace

QString XPageOpera::getStorageSettings()
{
    const StorageSettings user = StorageSettings::LoadUser();
    const StorageSettings defaults = StorageSettings::Defaults();
    QJsonObject o;
    o.insert(QStringLiteral("dialect"), user.dialect.isEmpty() ? defaults.dialect : user.dialect);
    o.insert(QStringLiteral("endpoint"), user.endpoint);
    o.insert(QStringLiteral("region"), user.region);
    o.insert(QStringLiteral("bucket"), user.bucket);
    o.insert(QStringLiteral("accessKeyId"), user.accessKeyId);
    o.insert(QStringLiteral("virtualHost"), user.virtualHost);
    o.insert(QStringLiteral("hasSecret"), !user.secretKey.isEmpty());
    o.insert(QStringLiteral("defaultRegion"), defaults.region);
    o.insert(QStringLiteral("defaultBucket"), defaults.bucket);
    o.insert(QStringLiteral("defaultEndpoint"), defaults.endpoint);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool XPageOpera::setStorageSettings(QString strSettings)
{
    if (strSettings.size() > kMaxOptionsText)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(strSettings.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject o = document.object();
    StorageSettings s = StorageSettings::LoadUser();
    s.dialect = Text(o, QStringLiteral("dialect")) == StorageSettings::kDialectS3 ? StorageSettings::kDialectS3
                                                                                  : StorageSettings::kDialectKvs;
    s.endpoint = Text(o, QStringLiteral("endpoint"));
    s.region = Text(o, QStringLiteral("region"));
    s.bucket = Text(o, QStringLiteral("bucket"));
    s.foreignBucket.clear();
    s.accessKeyId = Text(o, QStringLiteral("accessKeyId"));
    s.virtualHost = o.value(QStringLiteral("virtualHost")).toBool();
    const QJsonValue secret = o.value(QStringLiteral("secret"));
    if (secret.isString() && !secret.toString().isEmpty())
        s.secretKey = secret.toString();
    const bool saved = s.SaveUser();
    ZNTLog::Instance()->LogDebug(QStringLiteral("XPageOpera::setStorageSettings"), __LINE__,
                                 QStringLiteral("STORAGE:%1 %2 saved=%3").arg(s.dialect, s.endpoint).arg(saved));
    return saved;
}

QString XPageOpera::testStorageConnection()
{
    ZNTKVS client(QStringLiteral("en-us"));
    QString code;
    const ZNTKVS::ConnectionOutcome outcome = client.TestConnection(&code);
    QJsonObject o;
    o.insert(QStringLiteral("outcome"), OutcomeName(outcome));
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("scheme"), client.getScheme());
    ZNTLog::Instance()->LogDebug(QStringLiteral("XPageOpera::testStorageConnection"), __LINE__,
                                 QStringLiteral("RESULT:%1 %2").arg(OutcomeName(outcome), code));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

bool XPageOpera::createStorageBucket()
{
    ZNTKVS client(QStringLiteral("en-us"));
    return client.CreateBucket();
}
