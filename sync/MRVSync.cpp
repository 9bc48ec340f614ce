#include "sync/MRVSync.h"

#include "common/DeploySettings.h"
#include "common/StorageSettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "vault/MRVData.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

MRVSyncMerge::StepHook& MergeStepHook()
{
    static MRVSyncMerge::StepHook hook = [](const QString&) {};
    return hook;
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

void MRVSync::setMergeStepHookForTesting(MRVSyncMerge::StepHook hook)
{
    MergeStepHook() = hook ? std::move(hook) : MRVSyncMerge::StepHook([](const QString&) {});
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
    if (m_cancelRequested)
        return false;
    m_client->setHostIsForeign(!domestic);
    m_client->GetObjectMetaInfoFromSvr(m_objectKey, out);
    return m_client->getOperResult() == 0;
}

bool MRVSync::storageConfigured() const
{
    // As the storage client picks its endpoint and pair: the user's own values serve both
    // endpoint kinds, otherwise the installation's of each kind.
    const DeploySettings deploy = DeploySettings::Load();
    const StorageSettings storage = StorageSettings::Load();
    const bool ownPair = !storage.accessKeyId.isEmpty() && !storage.secretKey.isEmpty();
    auto kindReady = [&](const QString& host, const QString& keyId, const QString& secret) {
        const bool endpoint = !storage.endpoint.isEmpty() || !host.isEmpty();
        return endpoint && (ownPair || (!keyId.isEmpty() && !secret.isEmpty()));
    };
    return kindReady(deploy.domesticHost, deploy.domesticKeyId, deploy.domesticKeySecret) ||
           kindReady(deploy.foreignHost, deploy.foreignKeyId, deploy.foreignKeySecret);
}

void MRVSync::setOutcome(const char* outcome, const QString& reason)
{
    m_outcome = QLatin1String(outcome);
    m_reason = reason;
}

void MRVSync::cancel()
{
    m_cancelRequested = true;
    if (m_client)
        m_client->Cancel();
}

void MRVSync::beginOperation()
{
    m_outcome.clear();
    m_reason.clear();
    m_cancelRequested = false;
}

void MRVSync::setRequestFailure(int result)
{
    if (result == CloudDriveBase::Cancelled || m_cancelRequested)
        setOutcome(kCancelled);
    else if (result == 1)
        setOutcome(kUnreachable, m_client ? m_client->getErrorDetail() : QString());
    else if (result == 403)
        setOutcome(kRefused, QStringLiteral("403"));
    else if (result == 404)
        setOutcome(kNoCloudCopy, QStringLiteral("404"));
    else
        setOutcome(kFailed, QStringLiteral("HTTP %1").arg(result));
}

void MRVSync::checkNewer()
{
    beginOperation();
    if (!m_client || !storageConfigured()) {
        m_checkResult = 0;
        setOutcome(kNotSetUp);
        return;
    }
    MRVData* store = vault();
    // Asking a missing vault for its counter would create an empty vault file: no file counts
    // as counter 0 with nothing to upload.
    const bool haveLocal = store->dataFileExists();
    const double localVersion = store->getDataVersion();
    const int localCounter =
        haveLocal ? int(ToInt64(store->getCloudDriveInfoValueByName(QStringLiteral("Counter")))) : 0;
    m_counter = localCounter;
    emit onOperProgress(3, -1, -1);
    if (m_cancelRequested) {
        m_checkResult = 0;
        setOutcome(kCancelled);
        return;
    }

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
    if (m_cancelRequested) {
        // Whatever the query brought, the check was cancelled: nothing follows from it.
        m_checkResult = 0;
        setOutcome(kCancelled);
        return;
    }
    if (result != 0) {
        setRequestFailure(result);
        m_checkResult = result >= 400 ? -1 : 0;
        if (!haveLocal) {
            // Nothing here could go up in place of a missing or unreadable cloud copy.
            m_checkResult = 0;
            if (result == 404)
                setOutcome(kNoCloudCopy);
        } else if (result == 404) {
            setOutcome(kLocalNewer, QStringLiteral("404"));
        }
        return;
    }
    if (serverVersion != 0.0 && serverVersion > localVersion) {
        m_checkResult = -2;
        setOutcome(kNewerFormat);
        return;
    }
    if (!haveLocal) {
        m_checkResult = 1;
        setOutcome(kCloudNewer);
        return;
    }
    const bool pending = store->isSyncPending();
    if (m_counter == localCounter) {
        const bool cloudCurrent = m_serverLastModified >= qint64(store->getLastModifyTime()) && !pending;
        m_checkResult = cloudCurrent ? 0 : -1;
        setOutcome(cloudCurrent ? kNothingToDo : kLocalNewer);
    } else if (m_counter > localCounter) {
        m_checkResult = 1;
        setOutcome(pending ? kBothChanged : kCloudNewer);
    } else {
        m_checkResult = -1;
        setOutcome(kLocalNewer);
    }
}

QString MRVSync::keepLocalCopy(MRVData* store) const
{
    const QString folder = store->backupFolder();
    if (!QDir().mkpath(folder))
        return QString();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString copy = folder + QStringLiteral("Data-before-download-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QStringLiteral(".mrvd");
    QFile::remove(copy);
    if (!QFile::copy(store->getDataFilePath(), copy))
        return QString();
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

bool MRVSync::fetchCloudCopy(MRVData* store, const QString& temporary, int* cloudCounter)
{
    MetaData meta;
    // The download keeps the permissions of an existing file: start from an empty owner-only one.
    QFile::remove(temporary);
    QFile placeholder(temporary);
    if (placeholder.open(QIODevice::WriteOnly))
        placeholder.close();
    QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner);
    m_client->GetFileObjectFromSvr(m_objectKey, temporary, meta);
    if (m_cancelRequested) {
        // Cancelled, possibly after the object arrived: it never reaches the vault.
        QFile::remove(temporary);
        setOutcome(kCancelled);
        return false;
    }
    if (m_client->getOperResult() != 0) {
        setRequestFailure(m_client->getOperResult());
        QFile::remove(temporary);
        return false;
    }
    if (!QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner)) {
        QFile::remove(temporary);
        setOutcome(kFailed, QStringLiteral("permissions"));
        return false;
    }
    const QString localDigest = FileMd5Hex(temporary);
    const QString cloudDigest = meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmd5"), QString());
    if (localDigest.isEmpty() || cloudDigest.isEmpty() || localDigest.toLower() != cloudDigest.toLower()) {
        QFile::remove(temporary);
        setOutcome(kCloudUnusable, QStringLiteral("digest"));
        return false;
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
        setOutcome(kCloudUnusable, QStringLiteral("vault"));
        return false;
    }
    // A copy that opens may still be damaged further in: it never replaces a vault, and never
    // becomes a merge's input. (Without a session key it cannot be read before the unlock,
    // which checks it then.)
    if (store->hasSessionKey() && !store->fileIsIntact(temporary)) {
        QFile::remove(temporary);
        setOutcome(kCloudDamaged);
        return false;
    }
    // The counter inside the copy is out of the storage's reach: a copy older than one this
    // machine already had is a rollback, whatever counter its metadata shows. Taken on, it
    // would drop newer records, and a merge would delete them everywhere.
    if (store->hasSessionKey()) {
        const qint64 cloudInner = store->innerCounterOf(temporary);
        qint64 seen = store->dataFileExists() ? store->innerCounterOf(store->getDataFilePath()) : 0;
        if (QFileInfo(store->syncBasePath()).isFile())
            seen = qMax(seen, store->innerCounterOf(store->syncBasePath()));
        if (cloudInner < seen) {
            ZNTLog::Instance()->LogDebug(QStringLiteral("MRVSync::downloadVault"), __LINE__,
                                         QStringLiteral("Cloud copy %1 is older than %2.").arg(cloudInner).arg(seen));
            QFile::remove(temporary);
            setOutcome(kCloudOlder, QString::number(cloudInner));
            return false;
        }
    }
    // Checking the copy let events run; this is the last moment a cancel still leaves the vault
    // as it was.
    if (m_cancelRequested) {
        QFile::remove(temporary);
        setOutcome(kCancelled);
        return false;
    }
    *cloudCounter = int(ToInt64(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QString())));
    return true;
}

bool MRVSync::updateSyncBase(MRVData* store, const QString& source)
{
    // Beside the vault, owner-only, encrypted as the vault is (it is a copy of the file), and
    // replaced in one step: a base is always a complete copy of some synced vault.
    const QString base = store->syncBasePath();
    const QString partial = base + QStringLiteral(".tmp");
    QFile::remove(partial);
    const bool ok = QFile::copy(source, partial) &&
                    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    RenameOver(partial, base);
    QFile::remove(partial);
    return ok;
}

void MRVSync::installCloudCopy(MRVData* store, const QString& temporary)
{
    const QString path = store->getDataFilePath();
    // Local changes that no sync carried yet are never dropped in silence: the vault is kept
    // as a dated copy in the backup folder before the cloud copy replaces it.
    QString keptCopy;
    if (store->dataFileExists() && store->isSyncPending()) {
        store->closeDatabase();
        keptCopy = keepLocalCopy(store);
        if (keptCopy.isEmpty()) {
            store->openDatabase();
            QFile::remove(temporary);
            setOutcome(kFailed, QStringLiteral("copy"));
            return;
        }
    }
    store->closeDatabase();
    if (!ReplaceFile()(temporary, path)) {
        // The old vault is still in place: keep using it. The downloaded copy stays in the
        // temporary file.
        store->openDatabase();
        setOutcome(kFailed, QStringLiteral("replace"));
        return;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_downloadOk = true;
    updateSyncBase(store, path);
    store->openDatabase();
    store->loadFieldKey();
    store->setSyncPending(false);
    if (keptCopy.isEmpty())
        setOutcome(kDownloaded);
    else
        setOutcome(kDownloadedKeptCopy, keptCopy);
}

void MRVSync::downloadVault()
{
    m_downloadOk = false;
    beginOperation();
    if (!driveSupported() || !m_client || !storageConfigured()) {
        setOutcome(kNotSetUp);
        return;
    }
    MRVData* store = vault();
    const QString temporary = store->getDataFilePath() + QStringLiteral(".tmp");
    int cloudCounter = 0;
    if (fetchCloudCopy(store, temporary, &cloudCounter))
        installCloudCopy(store, temporary);
}

void MRVSync::mergeVault()
{
    m_mergeOk = false;
    m_downloadOk = false;
    m_uploadOk = false;
    m_mergeCounts = MRVSyncMerge::Counts();
    beginOperation();
    if (!driveSupported() || !m_client || !storageConfigured()) {
        setOutcome(kNotSetUp);
        return;
    }
    MRVData* store = vault();
    const QString path = store->getDataFilePath();
    const QString temporary = path + QStringLiteral(".tmp");
    if (store->dataFileExists() && !store->fileIsIntact(path)) {
        setOutcome(kLocalDamaged, store->newestGoodBackup());
        return;
    }
    int cloudCounter = 0;
    if (!fetchCloudCopy(store, temporary, &cloudCounter))
        return;
    // The upload goes above both copies' counters, whatever the last check read.
    m_counter = qMax(m_counter, cloudCounter);
    MergeStepHook()(QStringLiteral("downloaded"));

    const QString base = store->syncBasePath();
    const QString merged = path + QStringLiteral(".merge.tmp");
    MRVSyncMerge::Result result = MRVSyncMerge::Result::Unrelated;
    if (store->dataFileExists() && store->hasSessionKey() && QFileInfo(base).isFile()) {
        result = MRVSyncMerge::Merge(*store, base, path, temporary, merged, QDate::currentDate().toString(Qt::ISODate),
                                     &m_mergeCounts, MergeStepHook());
    }
    if (result == MRVSyncMerge::Result::Unrelated) {
        // No base this vault shares with the cloud copy (the first sync of this machine, or a
        // base from before a password change): the local vault is kept as a dated copy and the
        // cloud copy comes down.
        installCloudCopy(store, temporary);
        m_mergeOk = m_downloadOk;
        return;
    }
    if (result == MRVSyncMerge::Result::Merged && !store->fileIsIntact(merged)) {
        QFile::remove(merged);
        result = MRVSyncMerge::Result::Failed;
    }
    if (result == MRVSyncMerge::Result::Failed) {
        QFile::remove(temporary);
        setOutcome(kFailed, QStringLiteral("merge"));
        return;
    }
    // Merging let events run; up to here a cancel leaves the vault as it was.
    if (m_cancelRequested) {
        QFile::remove(merged);
        QFile::remove(temporary);
        setOutcome(kCancelled);
        return;
    }
    store->closeDatabase();
    if (!ReplaceFile()(merged, path)) {
        QFile::remove(merged);
        QFile::remove(temporary);
        store->openDatabase();
        setOutcome(kFailed, QStringLiteral("replace"));
        return;
    }
    m_mergeOk = true;
    // The vault now holds everything of the cloud copy: that copy is what both sides share.
    if (!RenameOver(temporary, base))
        QFile::remove(temporary);
    store->openDatabase();
    store->loadFieldKey();
    MergeStepHook()(QStringLiteral("replaced"));
    uploadVault();
    if (m_uploadOk)
        setOutcome(kMerged);
}

QString MRVSync::uploadRefusal(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("missing");
    if (info.size() == 0)
        return QStringLiteral("empty");
    if (!MRVData::testDataFile(path))
        return QStringLiteral("unreadable");
    return QString();
}

void MRVSync::uploadVault()
{
    m_uploadOk = false;
    beginOperation();
    if (!driveSupported() || !m_client || !storageConfigured()) {
        setOutcome(kNotSetUp);
        return;
    }
    MRVData* store = vault();
    // A missing, empty or unreadable vault would replace the account's cloud copy by nothing.
    const QString refusal = uploadRefusal(store->getDataFilePath());
    if (!refusal.isEmpty()) {
        setOutcome(kFailed, refusal);
        return;
    }
    // A damaged vault would spread to every machine of the account.
    if (!store->fileIsIntact(store->getDataFilePath())) {
        setOutcome(kLocalDamaged, store->newestGoodBackup());
        return;
    }
    emit onOperProgress(4, -1, -1);
    if (m_cancelRequested) {
        setOutcome(kCancelled);
        return;
    }
    // The upload changes the vault before it sends it (counter, compaction, mark). A cancel
    // puts this copy back, so a cancelled upload leaves the vault exactly as it was.
    const QString before = store->getDataFilePath() + QStringLiteral(".beforeupload");
    QFile::remove(before);
    if (!QFile::copy(store->getDataFilePath(), before)) {
        QFile::remove(before);
        setOutcome(kFailed, QStringLiteral("copy"));
        return;
    }
    QFile::setPermissions(before, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const int counterBefore = m_counter;
    // A counter raised for a copy that never arrived would make this vault look newer than a
    // later upload from another machine with the same counter, whose changes would then be
    // overwritten: a failed upload gives the counter back.
    const int previousCounter = m_counter;
    const QString previousStored = store->getCloudDriveInfoValueByName(QStringLiteral("Counter"));
    auto giveCounterBack = [&] {
        m_counter = previousCounter;
        store->setCloudDriveInfoValueByName(QStringLiteral("Counter"), previousStored);
        store->setSyncPending(true);
    };
    ++m_counter;
    store->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QString::number(m_counter));
    store->compressDatabase();
    // The copy that goes up carries every change, so it goes up without the pending mark; a
    // failed transfer puts the mark back.
    store->setSyncPending(false);
    const QString lastModified = QString::number(store->getLastModifyTime());
    const QString digest = FileMd5Hex(store->getDataFilePath());
    if (digest.isEmpty()) {
        QFile::remove(before);
        giveCounterBack();
        setOutcome(kFailed, QStringLiteral("digest"));
        return;
    }
    auto cancelled = [&] {
        m_counter = counterBefore;
        if (restoreVault(store, before)) {
            setOutcome(kCancelled);
        } else {
            store->setSyncPending(true);
            setOutcome(kFailed, QStringLiteral("restore"));
        }
    };
    if (m_cancelRequested) {
        cancelled();
        return;
    }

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
    // Once the storage has taken the copy, the upload is done: a late cancel changes nothing.
    m_uploadOk = m_client->getOperResult() == 0;
    if (m_uploadOk) {
        updateSyncBase(store, store->getDataFilePath());
        setOutcome(kUploaded);
    } else if (m_cancelRequested) {
        cancelled();
    } else {
        const int result = m_client->getOperResult();
        giveCounterBack();
        setRequestFailure(result);
    }
    QFile::remove(before);
}

bool MRVSync::restoreVault(MRVData* store, const QString& copy)
{
    const QString path = store->getDataFilePath();
    store->closeDatabase();
    const bool restored = ReplaceFile()(copy, path);
    store->openDatabase();
    if (restored)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return restored;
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
