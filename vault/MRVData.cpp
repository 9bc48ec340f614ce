// The store itself: instance, connection, transactions, the account row's settings and the schema.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include "common/DeploySettings.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
#include "crypto/MRVKeyDerivation.h"
#include "crypto/MRVPassword.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/CsvText.h"
#include "vault/EventPump.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/MRVImport_CSV.h"
#include "vault/MRVImport_MRVE.h"
#include "vault/VaultText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace MRVDataInternal;

namespace {
MRVData* g_instance = nullptr;
MRVData::FailurePoint g_failurePoint;
std::shared_ptr<MRVDataEnvironment> g_defaultEnvironment;

void DeleteInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

void EnsureDriver()
{
    static const bool registered = RegisterZntSqliteDriver();
    Q_UNUSED(registered);
}

} // namespace

MRVData::MRVData(const QString& path) : m_environment(defaultEnvironment())
{
    m_dataFilePath = path.isEmpty() ? DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")) + kDataFileName : path;
}

MRVData::~MRVData()
{
    releaseConnection();
    MRVKeyDerivation::wipe(m_keyText);
}

void MRVData::lock()
{
    releaseConnection();
    MRVKeyDerivation::wipe(m_keyText);
    MRVPassword::Instance()->ClearKey();
}

QString MRVData::rememberedEmail(const QString& vaultPath)
{
    return OptionsStore::RememberedVaultEmail(vaultPath);
}

void MRVData::rememberEmail(const QString& email)
{
    OptionsStore::SetRememberedVaultEmail(m_dataFilePath, email.toLower());
}

void MRVData::setFailurePointForTesting(FailurePoint failurePoint)
{
    g_failurePoint = std::move(failurePoint);
}

void MRVData::setClockForTesting(Clock clock)
{
    MRVDataInternal::TestClock() = std::move(clock);
}

std::function<qint64()>& MRVDataInternal::TestClock()
{
    static std::function<qint64()> clock;
    return clock;
}

bool MRVData::stepFails(const char* step)
{
    return g_failurePoint && g_failurePoint(QLatin1String(step));
}

void MRVData::releaseConnection()
{
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    m_inTransaction = false;
    m_damaged = false;
    // Remove the connection only while it is still this store's; another store may have
    // replaced it under the same name.
    if (!name.isEmpty() && QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

MRVData* MRVData::getInstance()
{
    if (!g_instance) {
        g_instance = new MRVData();
        qAddPostRoutine(DeleteInstance);
    }
    return g_instance;
}

void MRVData::setDefaultEnvironment(std::shared_ptr<MRVDataEnvironment> environment)
{
    g_defaultEnvironment = std::move(environment);
}

std::shared_ptr<MRVDataEnvironment> MRVData::defaultEnvironment()
{
    if (!g_defaultEnvironment)
        g_defaultEnvironment = std::make_shared<MRVDataEnvironment>();
    return g_defaultEnvironment;
}

void MRVData::setEnvironment(std::shared_ptr<MRVDataEnvironment> environment)
{
    m_environment = environment ? std::move(environment) : defaultEnvironment();
}

QString MRVData::vaultKey()
{
    // A deployment without the key or the verify text is broken: no vault is made or opened
    // under it (an empty key would mean a plain, unencrypted file).
    const DeploySettings deploy = DeploySettings::Load();
    return deploy.isComplete() ? deploy.vaultKey : QString();
}

QString MRVData::currentKeyText() const
{
    return m_keyText.isEmpty() ? vaultKey() : QString::fromLatin1(m_keyText);
}

// ---------------------------------------------------------------------------------------------
// File and connection

bool MRVData::openDatabase()
{
    if (m_db.isOpen())
        return true;
    EnsureDriver();
    // Reuse this store's connection while it is still registered; otherwise make it anew,
    // which replaces a connection another store made under the same name.
    if (!m_db.isValid() || m_db.connectionName() != kConnectionName)
        m_db = QSqlDatabase::addDatabase(kDriverName, kConnectionName);
    m_db.setDatabaseName(m_dataFilePath);
    m_inTransaction = false;
    // No installation key, no vault: the installation is broken. After an unlock the key is the
    // session key; before it only a vault of the old format opens.
    QString key = vaultKey().isEmpty() ? QString() : currentKeyText();
    if (key.isEmpty())
        return false;
    // The driver takes the key by reference and wipes its own copy; this one goes too.
    const bool opened = m_db.open(kDriverUser, key);
    MRVKeyDerivation::wipe(key);
    return opened && m_db.isOpen() && m_db.lastError().type() == QSqlError::NoError;
}

void MRVData::closeDatabase()
{
    if (m_db.isOpen())
        m_db.close();
    m_inTransaction = false;
}

bool MRVData::transaction()
{
    if (!m_db.isOpen())
        return false;
    const bool ok = m_db.transaction();
    if (ok)
        m_inTransaction = true;
    return ok;
}

bool MRVData::commit()
{
    if (!m_db.isOpen())
        return false;
    const bool ok = m_db.commit();
    if (!ok)
        m_db.rollback();
    m_inTransaction = false;
    return ok;
}

bool MRVData::rollback()
{
    if (!m_db.isOpen() || !m_inTransaction)
        return false;
    m_inTransaction = false;
    return m_db.rollback();
}

bool MRVData::beginOwnTransaction(bool* began)
{
    *began = false;
    if (m_inTransaction)
        return true;
    *began = transaction();
    return *began;
}

void MRVData::endOwnTransaction(bool began, bool* ok)
{
    if (!began)
        return;
    if (*ok)
        *ok = commit();
    else
        rollback();
}

bool MRVData::beginChange()
{
    bool began = false;
    beginOwnTransaction(&began);
    return began;
}

bool MRVData::finishChange(bool began, bool ok)
{
    // Only a change that happened is stamped and committed: a failed statement leaves
    // LastModifyTime, the sync mark and the file as they were.
    if (ok)
        ok = setLastModifyTime(0);
    endOwnTransaction(began, &ok);
    return ok;
}

bool MRVData::runChange(const QString& sql, const QVariantList& values, RowRule rule)
{
    if (!openDatabase())
        return false;
    const bool began = beginChange();
    QSqlQuery query(m_db);
    bool ok = query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (ok && rule == RowRule::MustMatch && query.numRowsAffected() < 1) {
        VAULT_LOG("MRVData::runChange", QStringLiteral("the statement matched no row"));
        ok = false;
    }
    query.finish();
    return finishChange(began, ok);
}

namespace {

enum class Probe
{
    NoOpen,
    OpensWithoutAccount,
    OpensWithAccount
};

/// Opens the file at path under keyText (empty: the installation's vault key) on the test
/// connection and says how far it got. Leaves no connection behind.
Probe ProbeFile(const QString& path, const QString& keyText)
{
    // Opening a missing path would create an empty database there.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !DeploySettings::Load().isComplete())
        return Probe::NoOpen;
    EnsureDriver();
    Probe result = Probe::NoOpen;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriverName, kTestConnectionName);
        db.setDatabaseName(path);
        if (db.open(kDriverUser, keyText) && db.lastError().type() == QSqlError::NoError) {
            result =
                db.record(QStringLiteral("tb_user")).isEmpty() ? Probe::OpensWithoutAccount : Probe::OpensWithAccount;
            if (db.lastError().type() != QSqlError::NoError)
                result = Probe::NoOpen;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(kTestConnectionName);
    return result;
}

} // namespace

bool MRVData::opensWithKey(const QString& path, const QByteArray& keyText)
{
    QString key = keyText.isEmpty() ? vaultKey() : QString::fromLatin1(keyText);
    const bool opens = ProbeFile(path, key) == Probe::OpensWithAccount;
    MRVKeyDerivation::wipe(key);
    return opens;
}

bool MRVData::opensWithSessionKey(const QString& path) const
{
    return opensWithKey(path, m_keyText);
}

namespace {

/// What identifies one version of a file: any write changes its size or change time, and a
/// file put in place by a rename is another inode.
struct FileStamp
{
    QByteArray path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp& o) const
    {
        return path == o.path && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

bool StampOf(const QString& path, FileStamp* stamp)
{
    struct stat st
    {
    };
    stamp->path = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (::stat(stamp->path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp->device = st.st_dev;
    stamp->inode = st.st_ino;
    stamp->size = st.st_size;
    stamp->modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

/// The kind of the file classified last. Telling an encrypted vault from one of the old
/// format means a trial open, whose key derivation is the slow part of starting up; the
/// checks before an unlock ask about the same unchanged file several times.
struct KindMemo
{
    QMutex mutex;
    FileStamp stamp;
    QString key;
    MRVData::FileKind kind = MRVData::FileKind::Missing;
    bool valid = false;
};

KindMemo& LastKind()
{
    static KindMemo memo;
    return memo;
}

MRVData::FileKind ClassifyUnchecked(const QString& path, const QFileInfo& info, const QString& key)
{
    switch (ProbeFile(path, key)) {
    case Probe::OpensWithAccount:
        return MRVData::FileKind::OldFormat;
    case Probe::OpensWithoutAccount:
        return MRVData::FileKind::NotVault; // a database, but no vault of any format
    case Probe::NoOpen:
        break;
    }
    // An encrypted vault is whole pages of random-looking bytes; a plain SQLite file shows
    // its header, and anything else rarely has the size of whole pages.
    QFile file(path);
    if (info.size() < 512 || info.size() % 512 != 0 || !file.open(QIODevice::ReadOnly))
        return MRVData::FileKind::NotVault;
    if (file.read(16) == QByteArray("SQLite format 3", 16))
        return MRVData::FileKind::NotVault;
    return MRVData::FileKind::Encrypted;
}

} // namespace

MRVData::FileKind MRVData::classifyFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return FileKind::Missing;
    if (!info.isFile())
        return FileKind::NotVault;
    // The installation's key decides what opens as the old format.
    const QString key = vaultKey();
    FileStamp before;
    const bool stamped = StampOf(path, &before);
    KindMemo& memo = LastKind();
    if (stamped) {
        QMutexLocker lock(&memo.mutex);
        if (memo.valid && memo.stamp == before && memo.key == key)
            return memo.kind;
    }
    const FileKind kind = ClassifyUnchecked(path, info, key);
    // Kept only when the file did not change while it was looked at (the trial open leaves it
    // as it was).
    FileStamp after;
    if (stamped && StampOf(path, &after) && after == before) {
        QMutexLocker lock(&memo.mutex);
        memo.stamp = before;
        memo.key = key;
        memo.kind = kind;
        memo.valid = true;
    }
    return kind;
}

bool MRVData::testDataFile(const QString& path)
{
    // A broken installation opens no vault at all.
    if (vaultKey().isEmpty())
        return false;
    const FileKind kind = classifyFile(path);
    return kind == FileKind::OldFormat || kind == FileKind::Encrypted;
}

bool MRVData::dataFileExists() const
{
    return QFileInfo::exists(m_dataFilePath);
}

bool MRVData::clearMRVData()
{
    closeDatabase();
    // The sync base is a copy of the vault: it goes with it.
    QFile::remove(syncBasePath());
    return QFile::remove(m_dataFilePath);
}

QString MRVData::syncBasePath() const
{
    const QFileInfo info(m_dataFilePath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".syncbase.mrvd");
}

bool MRVData::openCopyConnection(const QString& path, const QString& connectionName) const
{
    // Opening a missing path would create an empty database there.
    if (!QFileInfo(path).isFile() || vaultKey().isEmpty())
        return false;
    EnsureDriver();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriverName, connectionName);
        db.setDatabaseName(path);
        QString key = currentKeyText();
        ok = db.open(kDriverUser, key);
        MRVKeyDerivation::wipe(key);
        ok = ok && db.lastError().type() == QSqlError::NoError && !db.record(QStringLiteral("tb_user")).isEmpty();
        if (!ok)
            db.close();
    }
    if (!ok)
        QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

bool MRVData::attachCopy(QSqlDatabase& db, const QString& path, const QString& alias) const
{
    if (!QFileInfo(path).isFile() || vaultKey().isEmpty())
        return false;
    QSqlQuery query(db);
    // Path and key are bound, never written into the statement.
    if (!query.prepare(QStringLiteral("ATTACH DATABASE ? AS %1 KEY ?").arg(alias)))
        return false;
    QString key = currentKeyText();
    query.addBindValue(path);
    query.addBindValue(key);
    const bool ok = query.exec();
    // The bound copy is dropped first, so the wipe reaches the only buffer of the key.
    query.bindValue(1, QVariant());
    MRVKeyDerivation::wipe(key);
    return ok;
}

bool MRVData::execStatement(const QString& sql)
{
    QSqlQuery query(m_db);
    return query.exec(sql);
}

// ---------------------------------------------------------------------------------------------
// Account row and settings objects

QString MRVData::getUserValue(const QString& column)
{
    const QString name = UserColumnName(column);
    if (name.isEmpty() || !openDatabase())
        return QString();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT [%1] FROM tb_user WHERE ID = 1").arg(name)) || !query.next()) {
        noteDamage(query.lastError());
        return QString();
    }
    return query.value(0).toString();
}

QString MRVData::getEmail()
{
    // Before an unlock the vault cannot be read; the address used last for it stands in.
    // A missing file is not opened (that would create it), and an encrypted one cannot be read
    // before the unlock.
    const bool readable =
        dataFileExists() && (!m_keyText.isEmpty() || classifyFile(m_dataFilePath) != FileKind::Encrypted);
    const QString stored = readable ? getUserValue(QStringLiteral("Email")) : QString();
    return stored.isEmpty() ? rememberedEmail(m_dataFilePath) : stored;
}

QString MRVData::getVerifyCode()
{
    return getUserValue(QStringLiteral("VerifyCode"));
}

quint32 MRVData::getCreateTime()
{
    return getUserValue(QStringLiteral("CreateTime")).trimmed().toUInt();
}

quint32 MRVData::getLastModifyTime()
{
    return getUserValue(QStringLiteral("LastModifyTime")).trimmed().toUInt();
}

QString MRVData::getCloudDriveInfo()
{
    return FromBase64Utf8(getUserValue(QStringLiteral("CloudDriveInfo")));
}

QString MRVData::getExternSeting()
{
    return FromBase64Utf8(getUserValue(QStringLiteral("ExternSeting")));
}

QString MRVData::getLastVerifyCode()
{
    return getExternSetingValueByName(QStringLiteral("LastVerifyCode"));
}

QString MRVData::getCloudDriveInfoValueByName(const QString& name)
{
    QJsonObject object;
    if (!ParseSettingsObject(getCloudDriveInfo(), &object))
        return QString();
    return JsonValueText(object.value(name));
}

QString MRVData::getExternSetingValueByName(const QString& name)
{
    QJsonObject object;
    if (!ParseSettingsObject(getExternSeting(), &object))
        return QString();
    return JsonValueText(object.value(name));
}

bool MRVData::writeUserSetting(const QString& column, const QString& objectText)
{
    return runChange(QStringLiteral("UPDATE tb_user SET [%1] = ? WHERE ID = 1").arg(column), {Base64Utf8(objectText)});
}

void MRVData::setCloudDriveInfoValueByName(const QString& name, const QString& value)
{
    QJsonObject object;
    if (!ParseSettingsObject(getCloudDriveInfo(), &object))
        return;
    QString counter = JsonValueText(object.value(QStringLiteral("Counter")));
    const QString localName = JsonValueText(object.value(QStringLiteral("SystemLocalName")));
    QString driveName = JsonValueText(object.value(QStringLiteral("CloudDriveName")));
    const bool pending = JsonValueText(object.value(QStringLiteral("SyncPending"))) == QLatin1String("1");
    const QString key = name.toLower();
    if (key == QLatin1String("counter"))
        counter = value;
    else if (key == QLatin1String("clouddrivename"))
        driveName = value;
    writeUserSetting(QStringLiteral("CloudDriveInfo"), CloudDriveInfoText(counter, localName, driveName, pending));
}

bool MRVData::isSyncPending()
{
    return getCloudDriveInfoValueByName(QStringLiteral("SyncPending")) == QLatin1String("1");
}

bool MRVData::setSyncPending(bool pending)
{
    QJsonObject object;
    if (!ParseSettingsObject(getCloudDriveInfo(), &object))
        return false;
    const bool was = JsonValueText(object.value(QStringLiteral("SyncPending"))) == QLatin1String("1");
    if (was == pending)
        return true;
    // Written without a change stamp: the mark describes the vault's changes, it is not one.
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("UPDATE tb_user SET CloudDriveInfo = ? WHERE ID = 1")))
        return false;
    query.addBindValue(
        Base64Utf8(CloudDriveInfoText(JsonValueText(object.value(QStringLiteral("Counter"))),
                                      JsonValueText(object.value(QStringLiteral("SystemLocalName"))),
                                      JsonValueText(object.value(QStringLiteral("CloudDriveName"))), pending)));
    return query.exec();
}

bool MRVData::setExternSetingValue(const QString& name, const QString& value)
{
    QJsonObject object;
    if (!ParseSettingsObject(getExternSeting(), &object))
        return false;
    QString lastVerifyCode = JsonValueText(object.value(QStringLiteral("LastVerifyCode")));
    if (name.toLower() == QLatin1String("lastverifycode"))
        lastVerifyCode = value;
    return writeUserSetting(QStringLiteral("ExternSeting"), ExternSetingText(lastVerifyCode));
}

void MRVData::setExternSetingValueByName(const QString& name, const QString& value)
{
    setExternSetingValue(name, value);
}

bool MRVData::setLastModifyTime(quint32 seconds)
{
    const qint64 value = seconds == 0 ? NowSeconds() : qint64(seconds);
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("UPDATE tb_user SET LastModifyTime = ?")))
        return false;
    query.addBindValue(QString::number(value));
    if (!query.exec())
        return false;
    // A change stamped now is a change no sync has carried yet, even when it falls in the same
    // second as the last upload or download.
    return seconds != 0 || setSyncPending(true);
}

// ---------------------------------------------------------------------------------------------
// Schema and a new vault

bool MRVData::createUserTabel()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::createUserTabel", QStringLiteral("Create User Table."));
    const bool ok = execStatement(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS [tb_user] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
        "[Email] VARCHAR(50) NOT NULL, [Phone] VARCHAR(20) NULL, [Password] VARCHAR(35), [VerifyCode] VARCHAR(35), "
        "[ReCoverTime] TEXT, [CreateTime] TEXT, [LastModifyTime] TEXT, [CloudDriveInfo] TEXT, [ExternSeting] TEXT)"));
    VAULT_LOG("MRVData::createUserTabel", QStringLiteral("Create User Table End."));
    PumpEvents();
    return ok;
}

bool MRVData::CreateLabelsTable()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::CreateLabelsTable", QStringLiteral("Create Labels Table."));
    bool ok =
        execStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_labels] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "[Name] VARCHAR(50) NOT NULL, [Memo] VARCHAR(100))"));
    if (ok) {
        PumpEvents();
        ok = execStatement(QStringLiteral("CREATE INDEX [IDX_LabelName] ON [tb_labels] ([Name])"));
        PumpEvents();
    }
    VAULT_LOG("MRVData::CreateLabelsTable", QStringLiteral("Create Labels Table End."));
    return ok;
}

bool MRVData::CreateFieldsTable()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Create Fields Table."));
    if (!execStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_fields] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "[Name] VARCHAR(20) NOT NULL, [Memo] VARCHAR(100))"))) {
        VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Create Fields Table create fail."));
        return false;
    }
    VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Init Fields Table created."));
    PumpEvents();
    const bool ok = execStatement(QStringLiteral("CREATE INDEX [IDX_FieldName] ON [tb_fields] ([Name])"));
    VAULT_LOG(
        "MRVData::CreateFieldsTable",
        QStringLiteral("Init Fields Table create index - %1.").arg(ok ? QStringLiteral("OK") : QStringLiteral("Fail")));
    VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Create Fields End."));
    return ok;
}

bool MRVData::CreatePasswordTable()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Create Password Table."));
    bool ok = execStatement(
        QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_password] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "[Title] VARCHAR(100) NOT NULL, [Deleted] INTEGER DEFAULT (0), [Star] INTEGER DEFAULT (0), "
                       "[TimeStamp] INTEGER, "
                       "[Icon] TEXT, [IconBGColor] VARCHAR(10), [ExternSeting] TEXT, [Labels] TEXT, [Fields] TEXT)"));
    if (ok) {
        VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Init Password Table created."));
        PumpEvents();
        ok = execStatement(QStringLiteral("CREATE INDEX [IDX_PSWTitle] ON [tb_password] ([Title])"));
        VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Init Password Table index created."));
    }
    VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Create Password Table End."));
    return ok;
}

bool MRVData::initLabelsTable()
{
    VAULT_LOG("MRVData::initLabelsTable", QStringLiteral("Init Labels Table."));
    if (!CreateLabelsTable())
        return false;
    PumpEvents();
    if (!openDatabase())
        return false;
    const QStringList names = m_environment->translate(QStringLiteral("SampleLabelType"), QString())
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    transaction();
    QSqlQuery query(m_db);
    bool ok = query.prepare(QStringLiteral("INSERT INTO tb_labels (Name) VALUES (?)"));
    for (int i = 0; ok && i < names.size(); ++i) {
        query.addBindValue(Base64Utf8(names.at(i)));
        ok = query.exec();
        PumpEvents();
    }
    if (names.isEmpty())
        ok = true;
    if (ok) {
        ok = commit();
        VAULT_LOG("MRVData::initLabelsTable", QStringLiteral("Init Labels Table commit."));
    } else {
        rollback();
        VAULT_LOG("MRVData::initLabelsTable", QStringLiteral("Init Labels Table rollback."));
    }
    return ok;
}

bool MRVData::initFieldsTable()
{
    VAULT_LOG("MRVData::initFieldsTable", QStringLiteral("Init Fields Table."));
    PumpEvents();
    return CreateFieldsTable();
}

bool MRVData::initPasswordTable()
{
    if (!CreatePasswordTable()) {
        VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table fail."));
        return false;
    }
    PumpEvents();
    if (!openDatabase())
        return false;
    transaction();
    if (insertSamples()) {
        const bool ok = commit();
        VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table commit."));
        return ok;
    }
    rollback();
    VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table rollback."));
    return false;
}

bool MRVData::insertSamples()
{
    const QString path = m_environment->languageFolder() + QStringLiteral("samples.data");
    VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table by samples :") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    QSqlQuery query(m_db);
    if (InsertDataToDatabase(query, text) == -1)
        return false;
    setLastModifyTime(0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Master password and account
