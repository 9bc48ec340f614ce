#include "sync/MRVSync.h"

#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "vault/MRVData.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

const QString kSupportedDrive = QStringLiteral("aliyuncs");

bool RenameOver(const QString& from, const QString& to)
{
    // rename(2) replaces the target in one step: a complete vault exists at every moment.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

MRVSync::ReplaceFileFunction& ReplaceFile()
{
    static MRVSync::ReplaceFileFunction function = RenameOver;
    return function;
}

// Lower-cases the upper-case Latin-1 letters of the bytes and leaves every other byte alone.
QByteArray LowerLatin1Bytes(QByteArray bytes)
{
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0x41 && b <= 0x5A) || (b >= 0xC0 && b <= 0xD6) || (b >= 0xD8 && b <= 0xDE))
            c = static_cast<char>(b + 0x20);
    }
    return bytes;
}

qint64 ToInt64(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

MRVSync::MRVSync(MRVData* vault) : m_vault(vault)
{
    init(QString(), QString(), QString());
}

MRVSync::MRVSync(const QString& email, const QString& systemLocalName, const QString& cloudDriveName, MRVData* vault)
    : m_vault(vault)
{
    init(email, systemLocalName, cloudDriveName);
}

MRVSync::~MRVSync()
{
    delete m_client;
}

void MRVSync::setReplaceFileFunction(ReplaceFileFunction function)
{
    ReplaceFile() = function ? std::move(function) : ReplaceFileFunction(RenameOver);
}

MRVData* MRVSync::vault() const
{
    return m_vault ? m_vault : MRVData::getInstance();
}

QString MRVSync::MakeObjectKey(const QString& email, const QString& salt)
{
    return Md5Hex(Md5HexOfBytes(LowerLatin1Bytes(email.toUtf8())) + Md5Hex(salt));
}

void MRVSync::init(const QString& email, const QString& systemLocalName, const QString& cloudDriveName)
{
    m_email = email.isEmpty() ? vault()->getEmail() : email;
    const QString salt = DeploySettings::Load().objectSalt;
    if (!systemLocalName.isEmpty()) {
        m_systemLocalName = systemLocalName;
        m_cloudDriveName = cloudDriveName;
        m_objectKey = MakeObjectKey(m_email, salt);
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(vault()->getCloudDriveInfo().toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject info = doc.object();
            m_systemLocalName = info.value(QStringLiteral("SystemLocalName")).toString();
            m_cloudDriveName = info.value(QStringLiteral("CloudDriveName")).toString();
            m_objectKey = MakeObjectKey(m_email, salt);
        }
    }
    if (driveSupported()) {
        m_client = new ZNTKVS(m_systemLocalName);
        connect(m_client, SIGNAL(operationProgress(int, qint64, qint64)), this,
                SLOT(_operationProgress(int, qint64, qint64)));
    }
}

bool MRVSync::driveSupported() const
{
    return m_cloudDriveName.toLower() == kSupportedDrive;
}

void MRVSync::_operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal)
{
    emit onOperProgress(type, bytesCurrent, bytesTotal);
}

bool MRVSync::queryWithFallback(MetaData& out)
{
    if (!m_client)
        return false;
    const bool domestic = m_systemLocalName.toLower() == QLatin1String("zh-cn");
    m_client->setHostIsForeign(domestic);
    m_client->GetObjectMetaInfoFromSvr(m_objectKey, out);
    if (m_client->getOperResult() == 0)
        return true;
    m_client->setHostIsForeign(!domestic);
    m_client->GetObjectMetaInfoFromSvr(m_objectKey, out);
    return m_client->getOperResult() == 0;
}

void MRVSync::checkNewer()
{
    if (!m_client) {
        m_checkResult = 0;
        return;
    }
    const double localVersion = vault()->getDataVersion();
    const int localCounter = int(ToInt64(vault()->getCloudDriveInfoValueByName(QStringLiteral("Counter"))));
    m_counter = localCounter;
    emit onOperProgress(3, -1, -1);

    double serverVersion = 0.0;
    if (driveSupported()) {
        MetaData meta;
        queryWithFallback(meta);
        m_counter =
            int(ToInt64(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("0"))));
        m_serverLastModified =
            ToInt64(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmodified"), QString()));
        serverVersion =
            meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mrvenpver"), QStringLiteral("0.0")).toDouble();
        const QString language = meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastlanguage"), QString());
        if (!language.isEmpty() && language.toLower() != m_systemLocalName.toLower())
            m_systemLocalName = language;
    }

    const int result = m_client->getOperResult();
    if (result != 0) {
        m_checkResult = result >= 400 ? -1 : 0;
        return;
    }
    if (serverVersion != 0.0 && serverVersion > localVersion) {
        m_checkResult = -2;
        return;
    }
    if (m_counter == localCounter)
        m_checkResult = m_serverLastModified >= qint64(vault()->getLastModifyTime()) ? 0 : -1;
    else
        m_checkResult = m_counter > localCounter ? 1 : -1;
}

void MRVSync::downloadVault()
{
    m_downloadOk = false;
    if (!driveSupported() || !m_client)
        return;
    MRVData* store = vault();
    const QString path = store->getDataFilePath();
    const QString temporary = path + QStringLiteral(".tmp");
    MetaData meta;
    // The download keeps the permissions of an existing file: start from an empty owner-only one.
    QFile::remove(temporary);
    QFile placeholder(temporary);
    if (placeholder.open(QIODevice::WriteOnly))
        placeholder.close();
    QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner);
    m_client->GetFileObjectFromSvr(m_objectKey, temporary, meta);
    if (m_client->getOperResult() != 0) {
        QFile::remove(temporary);
        return;
    }
    if (!QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner)) {
        QFile::remove(temporary);
        return;
    }
    const QString localDigest = FileMd5Hex(temporary);
    const QString cloudDigest = meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmd5"), QString());
    if (localDigest.isEmpty() || cloudDigest.isEmpty() || localDigest.toLower() != cloudDigest.toLower()) {
        QFile::remove(temporary);
        return;
    }
    // The copy must open under the key of this session (a copy under another key would
    // replace a good vault by one this session cannot read). A store that is not unlocked yet
    // (the first download on a new machine) can only tell that the file may be a vault.
    const bool acceptable =
        store->hasSessionKey() ? store->opensWithSessionKey(temporary) : MRVData::testDataFile(temporary);
    if (!acceptable) {
        ZNTLog::Instance()->LogDebug(QStringLiteral("MRVSync::downloadVault"), __LINE__,
                                     QStringLiteral("Downloaded copy does not open as a vault."));
        QFile::remove(temporary);
        return;
    }
    store->closeDatabase();
    if (!ReplaceFile()(temporary, path)) {
        // The old vault is still in place: keep using it. The downloaded copy stays in the
        // temporary file.
        store->openDatabase();
        return;
    }
    m_downloadOk = true;
    store->openDatabase();
    store->loadFieldKey();
}

void MRVSync::uploadVault()
{
    m_uploadOk = false;
    if (!driveSupported() || !m_client)
        return;
    MRVData* store = vault();
    emit onOperProgress(4, -1, -1);
    ++m_counter;
    store->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QString::number(m_counter));
    store->compressDatabase();
    const QString lastModified = QString::number(store->getLastModifyTime());
    const QString digest = FileMd5Hex(store->getDataFilePath());

    m_client->ClearUserMetaData();
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmodified"), lastModified);
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QString::number(m_counter));
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastlanguage"), m_systemLocalName.toLower());
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmd5"), digest);
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mobile"), store->getVerifyCode());
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mobile-bc"), store->getLastVerifyCode());
    m_client->set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mrvenpver"),
                                         QString::number(store->getDataVersion(), 'f', 6));
    m_client->PutFileObjectToSvr(m_objectKey, store->getDataFilePath());
    m_uploadOk = m_client->getOperResult() == 0;
}

int checkPasswordWithCloud(const QString& email, const QString& password)
{
    MRVSync engine(email, SystemLocaleName(0), QStringLiteral("aliyuncs"));
    int result = -1;
    MetaData meta;
    if (engine.cloudDriveName().toLower() == QLatin1String("aliyuncs") && engine.queryWithFallback(meta)) {
        const QString current = meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mobile"), QString());
        const QString previous = meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mobile-bc"), QString());
        const QString code = MRVData::getInstance()->makeVerifyCode(email, password);
        if (code.isEmpty())
            result = -1;
        else if (current.toLower() == code.toLower())
            result = 0;
        else if (previous.toLower() == code.toLower())
            result = 1;
    }
    return result;
}
