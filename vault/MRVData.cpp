#include "vault/MRVData.h"

#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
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
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <utility>
#include <vector>

// Debug lines carry the tags and texts the log readers know, not the compiler's function names.
#define VAULT_LOG(tag, message) ZNTLog::Instance()->LogDebug(QStringLiteral(tag), __LINE__, (message))

namespace {

const QString kConnectionName = QStringLiteral("MRVConnect");
const QString kTestConnectionName = QStringLiteral("MRVConnect_Test");
const QString kDriverName = QStringLiteral("ZNTSQLITE");
const QString kDriverUser = QStringLiteral("MRVUSER");
const QString kDataFileName = QStringLiteral("Data.mrvd");

const char* const kUserColumns[] = {"id",          "Email",      "Phone",          "Password",       "VerifyCode",
                                    "ReCoverTime", "CreateTime", "LastModifyTime", "CloudDriveInfo", "ExternSeting"};

MRVData* g_instance = nullptr;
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

void PumpEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

QString NowMSecsText()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

qint64 NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

/// The canonical name of a tb_user column, or empty text for anything else.
QString UserColumnName(const QString& column)
{
    for (const char* name : kUserColumns) {
        if (column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QLatin1String(name);
    }
    return QString();
}

/// An id given as text, bound as a number when it is one.
QVariant IdValue(const QString& id)
{
    bool ok = false;
    const qlonglong number = id.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(id);
}

int IntOrZero(const QString& text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? number : 0;
}

/// The JSON object of a settings column, or false when a non-empty text is not an object.
bool ParseSettingsObject(const QString& text, QJsonObject* object)
{
    *object = QJsonObject();
    if (text.isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

QString OnlyDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

/// The local part (before the first "@") and the domain (up to a second "@") of an address;
/// an address without "@" is all local part with an empty domain.
void SplitEmail(const QString& email, QString* local, QString* domain)
{
    const int at = email.indexOf(QLatin1Char('@'));
    if (at < 0) {
        *local = email;
        domain->clear();
        return;
    }
    *local = email.left(at);
    const QString rest = email.mid(at + 1);
    const int second = rest.indexOf(QLatin1Char('@'));
    *domain = second < 0 ? rest : rest.left(second);
}

QString CloudDriveInfoText(const QString& counter, const QString& localName, const QString& driveName)
{
    return QStringLiteral("{\"Counter\":%1,\"SystemLocalName\":%2,\"CloudDriveName\":%3}")
        .arg(JsonQuoted(counter), JsonQuoted(localName), JsonQuoted(driveName));
}

QString ExternSetingText(const QString& lastVerifyCode)
{
    return QStringLiteral("{\"LastVerifyCode\":%1}").arg(JsonQuoted(lastVerifyCode));
}

/// A decrypted field object as it goes into a list: the text itself when it is a JSON object,
/// else an empty object, so one unreadable record never makes the whole list unreadable.
QString FieldsSlot(const QString& plain)
{
    if (plain.isEmpty())
        return QStringLiteral("{}");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("{}");
    return plain;
}

} // namespace

MRVData::MRVData(const QString& path) : m_environment(defaultEnvironment())
{
    m_dataFilePath = path.isEmpty() ? DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")) + kDataFileName : path;
}

MRVData::~MRVData()
{
    releaseConnection();
}

void MRVData::releaseConnection()
{
    const QString name = m_db.connectionName();
    m_db.close();
    m_db = QSqlDatabase();
    m_inTransaction = false;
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
    return DeploySettings::Load().vaultKey;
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
    const bool opened = m_db.open(kDriverUser, vaultKey());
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

bool MRVData::finishChange(bool began)
{
    setLastModifyTime(0);
    bool ok = true;
    endOwnTransaction(began, &ok);
    return ok;
}

bool MRVData::runChange(const QString& sql, const QVariantList& values)
{
    if (!openDatabase())
        return false;
    const bool began = beginChange();
    QSqlQuery query(m_db);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    const bool ok = query.exec();
    return finishChange(began) && ok;
}

bool MRVData::testDataFile(const QString& path)
{
    // Opening a missing path would create an empty database there.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    EnsureDriver();
    bool result = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriverName, kTestConnectionName);
        db.setDatabaseName(path);
        const bool opened = db.open(kDriverUser, vaultKey());
        result =
            opened && !db.record(QStringLiteral("tb_user")).isEmpty() && db.lastError().type() == QSqlError::NoError;
        db.close();
    }
    QSqlDatabase::removeDatabase(kTestConnectionName);
    return result;
}

bool MRVData::dataFileExists() const
{
    return QFileInfo::exists(m_dataFilePath);
}

bool MRVData::clearMRVData()
{
    closeDatabase();
    return QFile::remove(m_dataFilePath);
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
    if (!query.exec(QStringLiteral("SELECT [%1] FROM tb_user WHERE ID = 1").arg(name)) || !query.next())
        return QString();
    return query.value(0).toString();
}

QString MRVData::getEmail()
{
    return getUserValue(QStringLiteral("Email"));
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
    const QString key = name.toLower();
    if (key == QLatin1String("counter"))
        counter = value;
    else if (key == QLatin1String("clouddrivename"))
        driveName = value;
    writeUserSetting(QStringLiteral("CloudDriveInfo"), CloudDriveInfoText(counter, localName, driveName));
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
    return query.exec();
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

QString MRVData::getPasswordHash(const QString& password, qint64 createTime)
{
    if (!openDatabase())
        return QString();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Password, CreateTime FROM tb_user WHERE ID = 1")))
        return QString();
    QString timeText = QString::number(createTime);
    if (query.next() && createTime == 0)
        timeText = query.value(1).toString();
    return Md5Hex(Md5Hex(password) + timeText);
}

QString MRVData::makeVerifyCode(const QString& email, const QString& password)
{
    const QString base = Base64Utf8(DeploySettings::Load().verifyCodeText);
    const QString encrypted = MRVPassword::Instance()->EncryptText(base, password);
    return Md5Hex(Md5Hex(email.toLower()) + Md5Hex(encrypted));
}

bool MRVData::createNewMRVData(const QString& email, const QString& phone, const QString& password)
{
    if (!createUserTabel())
        return false;
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::createNewMRVData", QStringLiteral("Init User Table."));
    PumpEvents();
    QString languageCode = GetCommandLineValue(QStringLiteral("/lcn"));
    if (languageCode.isEmpty())
        languageCode = SystemLocaleName();
    const QString settings = CloudDriveInfoText(QStringLiteral("0"), languageCode, QStringLiteral("AliYuncs"));
    const qint64 now = NowSeconds();
    const QString hash = getPasswordHash(password, now);
    const QString code = makeVerifyCode(email, password);

    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO tb_user (Email, Phone, Password, VerifyCode, CreateTime, "
                                 "LastModifyTime, CloudDriveInfo) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(email.toLower());
    query.addBindValue(phone);
    query.addBindValue(hash);
    query.addBindValue(code);
    query.addBindValue(now);
    query.addBindValue(now);
    query.addBindValue(Base64Utf8(settings));
    MRVPassword::Instance()->SetKey(hash);
    VAULT_LOG("MRVData::createNewMRVData", QStringLiteral("Init User Table End."));
    PumpEvents();
    if (!query.exec())
        return false;
    return initLabelsTable() && initFieldsTable() && initPasswordTable();
}

bool MRVData::checkPassword(const QString& email, const QString& password)
{
    if (!openDatabase())
        return false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Email, Password FROM tb_user WHERE ID = 1")) || !query.next())
        return false;
    const QString storedEmail = query.value(0).toString();
    const QString storedHash = query.value(1).toString();
    query.finish();
    if (storedHash.isEmpty() || email.toLower() != storedEmail.toLower())
        return false;
    if (getPasswordHash(password, 0) != storedHash)
        return false;
    MRVPassword::Instance()->SetKey(storedHash);
    return true;
}

bool MRVData::loadFieldKey()
{
    MRVPassword::Instance()->SetKey(getUserValue(QStringLiteral("Password")));
    return true;
}

void MRVData::restoreFieldKeyFromStoredHash()
{
    loadFieldKey();
}

bool MRVData::resetPassword(const QString& newPassword)
{
    if (!openDatabase())
        return false;
    const QString email = getEmail();
    if (getUserValue(QStringLiteral("Password")).isEmpty())
        return false;
    const QString code = makeVerifyCode(email, newPassword);
    const QString newHash = getPasswordHash(newPassword, 0);
    if (newHash.isEmpty())
        return false;

    // The re-encryption and the new account values commit together: a vault whose records
    // are encrypted under a key other than the one of its stored hash could never be read.
    bool began = false;
    if (!beginOwnTransaction(&began))
        return false;
    bool ok = setExternSetingValue(QStringLiteral("LastVerifyCode"), getVerifyCode());
    ok = ok && reencryptAllFields(newHash);
    if (ok) {
        QSqlQuery query(m_db);
        ok = query.prepare(QStringLiteral("UPDATE tb_user SET ReCoverTime = ?, Password = ?, VerifyCode = ?"));
        query.addBindValue(QStringLiteral("0"));
        query.addBindValue(newHash);
        query.addBindValue(code);
        ok = ok && query.exec() && query.lastError().type() == QSqlError::NoError;
    }
    ok = ok && setLastModifyTime(0);
    endOwnTransaction(began, &ok);
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", ok ? QStringLiteral("resetAllFieldsByNewPassword commited.")
                                                         : QStringLiteral("resetAllFieldsByNewPassword rollbacked."));
    if (!ok)
        restoreFieldKeyFromStoredHash();
    return ok;
}

bool MRVData::resetAllFieldsByNewPassword(const QString& newHash)
{
    BusyScope busy(m_environment.get());
    if (!openDatabase())
        return false;
    bool began = false;
    if (!beginOwnTransaction(&began))
        return false;
    bool ok = reencryptAllFields(newHash);
    endOwnTransaction(began, &ok);
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", ok ? QStringLiteral("resetAllFieldsByNewPassword commited.")
                                                         : QStringLiteral("resetAllFieldsByNewPassword rollbacked."));
    if (!ok)
        restoreFieldKeyFromStoredHash();
    return ok;
}

bool MRVData::reencryptAllFields(const QString& newHash)
{
    BusyScope busy(m_environment.get());
    MRVPassword* password = MRVPassword::Instance();
    QString oldKey = password->GetKey();
    if (oldKey.isEmpty()) {
        password->SetKey(getUserValue(QStringLiteral("Password")));
        oldKey = password->GetKey();
    }

    std::vector<std::pair<qlonglong, QString>> rows;
    {
        QSqlQuery select(m_db);
        select.setForwardOnly(true);
        if (!select.exec(QStringLiteral("SELECT id, Fields FROM tb_password ORDER BY id")))
            return false;
        while (select.next())
            rows.emplace_back(select.value(0).toLongLong(), select.value(1).toString());
    }
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", QStringLiteral("resetAllFieldsByNewPassword Begin."));
    password->SetKey(newHash);

    QSqlQuery update(m_db);
    if (!update.prepare(QStringLiteral("UPDATE tb_password SET Fields = ? WHERE id = ?")))
        return false;
    EventPump pump;
    for (const auto& row : rows) {
        // An empty column means "no fields" and stays empty.
        if (row.second.isEmpty())
            continue;
        const QString plain = password->DecryptText(row.second, oldKey);
        update.addBindValue(password->EncryptText(plain));
        update.addBindValue(row.first);
        if (!update.exec())
            return false;
        pump.pump();
    }
    pump.pumpNow();
    return true;
}

QString MRVData::getRecoverUrl()
{
    PumpEvents();
    const QString address = DeploySettings::Load().webAddress;
    if (address.isEmpty())
        return QString();
    return address + QStringLiteral("sendrecoverinfo.asp");
}

QString MRVData::getRecoverData(const QString& email)
{
    PumpEvents();
    const QString lowerEmail = email.toLower();
    QString m;
    if (openDatabase()) {
        const QString r = NowMSecsText();
        PumpEvents();
        const QString t = getUserValue(QStringLiteral("CreateTime"));
        QString local;
        QString domain;
        SplitEmail(lowerEmail, &local, &domain);
        m = Md5Hex(t + local + r + domain);
        const bool began = beginChange();
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE tb_user SET ReCoverTime = ?"));
        query.addBindValue(r);
        query.exec();
        finishChange(began);
    }
    PumpEvents();
    const QString content = m_environment->translate(QStringLiteral("RecoverMailContent"), QString());
    QString result = QStringLiteral("E=%1&M=%2&L=%3").arg(EncodeBase64Text(lowerEmail), m, Base64Utf8(content));
    result.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return result;
}

QString MRVData::getValidateNumber()
{
    if (!openDatabase())
        return QString();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Email, CreateTime, ReCoverTime FROM tb_user WHERE ID = 1")) || !query.next())
        return QString();
    const QString email = query.value(0).toString().toLower();
    const QString t = query.value(1).toString();
    const QString r = query.value(2).toString();
    QString local;
    QString domain;
    SplitEmail(email, &local, &domain);
    const QString h1 = Md5Hex(t + local + r + domain);
    const QString h2 = Md5Hex(local + h1 + domain);
    const QString h3 = Md5Hex(OnlyDigits(h2));
    return OnlyDigits(h3);
}

bool MRVData::checkValidataNum(const QString& code)
{
    if (code.isEmpty())
        return false;
    // Only a pending request has a code: none was made yet (empty) or the last one was used
    // up by a password change (0).
    const QString requestTime = getUserValue(QStringLiteral("ReCoverTime")).trimmed();
    if (requestTime.isEmpty() || requestTime == QLatin1String("0"))
        return false;
    return code == getValidateNumber();
}

// ---------------------------------------------------------------------------------------------
// Records, labels and field names

QString MRVData::recordFieldsText(const QJsonObject& record) const
{
    const QJsonValue fields = record.value(QStringLiteral("Fields"));
    if (!fields.isObject() || fields.toObject().isEmpty())
        return QStringLiteral("");
    return MRVPassword::Instance()->EncryptText(SerializeJsonValue(fields));
}

QString MRVData::getAllPasswordData()
{
    if (!openDatabase())
        return QStringLiteral("[]");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, Title, Deleted, Star, Labels, IconBGColor, Icon, TimeStamp, "
                                   "ExternSeting, Fields FROM tb_password ORDER BY id")))
        return QStringLiteral("[]");
    MRVPassword* password = MRVPassword::Instance();
    QString list = QStringLiteral("[");
    bool first = true;
    auto slot = [&list](const char* name, const QString& value) {
        list += QLatin1String(name);
        AppendJsonQuoted(list, value);
    };
    while (query.next()) {
        if (list.capacity() - list.size() < 4096)
            list.reserve(list.size() * 2 + 65536);
        if (!first)
            list += QLatin1String(",\r\n");
        first = false;
        slot("{\"ID\":", query.value(0).toString());
        slot(",\"Title\":", FromBase64Utf8(query.value(1).toString()));
        slot(",\"Deleted\":", query.value(2).toString());
        slot(",\"Star\":", query.value(3).toString());
        slot(",\"Labels\":", query.value(4).toString());
        slot(",\"IconBGColor\":", query.value(5).toString());
        slot(",\"Icon\":", query.value(6).toString());
        slot(",\"TimeStamp\":", query.value(7).toString());
        slot(",\"ExternSeting\":", FromBase64Utf8(query.value(8).toString()));
        const QString fields = query.value(9).toString();
        list += QLatin1String(",\"Fields\":");
        list += FieldsSlot(fields.isEmpty() ? QString() : password->DecryptText(fields));
        list += QLatin1String("} ");
    }
    list += QLatin1Char(']');
    return list;
}

int MRVData::addPasswordData(const QString& json)
{
    if (!openDatabase())
        return -1;
    const bool began = beginChange();
    QSqlQuery query(m_db);
    const int result = InsertDataToDatabase(query, json);
    return finishChange(began) ? result : -1;
}

int MRVData::InsertDataToDatabase(QSqlQuery& query, const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    const bool parsed = error.error == QJsonParseError::NoError;
    VAULT_LOG("MRVData::InsertDataToDatabase", QStringLiteral("InsertDataToDatabase:Parser=") +
                                                   (parsed ? QStringLiteral("OK") : QStringLiteral("Fail")));
    int result = -1;
    const QJsonArray records = document.array();
    if (!parsed || records.isEmpty())
        return result;

    // One transaction for the whole list: one commit instead of one per record.
    bool began = false;
    beginOwnTransaction(&began);
    const bool prepared = query.prepare(QStringLiteral("INSERT INTO tb_password (Title, TimeStamp, Icon, IconBGColor, "
                                                       "ExternSeting, Labels, Fields) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    EventPump pump;
    const int last = records.size() - 1;
    for (int i = 0; prepared && i <= last; ++i) {
        const QJsonObject record = records.at(i).toObject();
        QString timeStamp = JsonValueText(record.value(QStringLiteral("TimeStamp")));
        if (timeStamp.isEmpty())
            timeStamp = NowMSecsText();
        query.addBindValue(Base64Utf8(JsonValueText(record.value(QStringLiteral("Title")))));
        query.addBindValue(timeStamp);
        query.addBindValue(JsonValueText(record.value(QStringLiteral("Icon"))));
        query.addBindValue(JsonValueText(record.value(QStringLiteral("IconBGColor"))));
        query.addBindValue(Base64Utf8(JsonValueText(record.value(QStringLiteral("ExternSeting")))));
        query.addBindValue(JsonValueText(record.value(QStringLiteral("Labels"))));
        query.addBindValue(recordFieldsText(record));
        if (query.exec()) {
            VAULT_LOG("MRVData::InsertDataToDatabase", QStringLiteral("InsertDataToDatabase:query->exec() == true"));
            if (i == last) {
                QSqlQuery lastId(m_db);
                if (lastId.exec(QStringLiteral("SELECT Max(id) FROM tb_password")) && lastId.next()) {
                    VAULT_LOG("MRVData::InsertDataToDatabase", QStringLiteral("InsertDataToDatabase:LastSampleData"));
                    result = lastId.value(0).toInt();
                }
            }
        }
        pump.pump();
    }
    query.finish();
    bool ok = true;
    endOwnTransaction(began, &ok);
    pump.pumpNow();
    return ok ? result : -1;
}

bool MRVData::updatePasswordData(const QString& json)
{
    BusyScope busy(m_environment.get());
    if (!openDatabase())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    PumpEvents();
    const QJsonObject record = document.object();
    auto text = [&record](const char* key) { return JsonValueText(record.value(QLatin1String(key))); };
    QString timeStamp = text("TimeStamp");
    if (timeStamp.isEmpty())
        timeStamp = NowMSecsText();
    return runChange(QStringLiteral("UPDATE tb_password SET Title = ?, Deleted = ?, Star = ?, TimeStamp = ?, Icon = ?, "
                                    "IconBGColor = ?, ExternSeting = ?, Labels = ?, Fields = ? WHERE id = ?"),
                     {Base64Utf8(text("Title")), IntOrZero(text("Deleted")), IntOrZero(text("Star")), timeStamp,
                      text("Icon"), text("IconBGColor"), Base64Utf8(text("ExternSeting")), text("Labels"),
                      recordFieldsText(record), text("ID").trimmed().toLongLong()});
}

bool MRVData::deletePasswordData(const QString& id)
{
    return runChange(QStringLiteral("DELETE FROM tb_password WHERE id = ?"), {IdValue(id)});
}

bool MRVData::emptyTrash()
{
    if (!openDatabase())
        return false;
    const bool began = beginChange();
    const bool ok = execStatement(QStringLiteral("DELETE FROM tb_password WHERE Deleted = 1"));
    return finishChange(began) && ok;
}

QString MRVData::idNameList(const QString& table)
{
    if (!openDatabase())
        return QStringLiteral("[]");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, Name FROM %1 ORDER BY id").arg(table)))
        return QStringLiteral("[]");
    QStringList entries;
    while (query.next()) {
        entries << QLatin1String("{") + JsonQuoted(query.value(0).toString()) + QLatin1String(":") +
                       JsonQuoted(FromBase64Utf8(query.value(1).toString())) + QLatin1String("}");
    }
    return QLatin1String("[") + entries.join(QLatin1String(",\r\n")) + QLatin1String("]");
}

QString MRVData::getAllLabelsData()
{
    return idNameList(QStringLiteral("tb_labels"));
}

QString MRVData::getAllFields()
{
    return idNameList(QStringLiteral("tb_fields"));
}

int MRVData::addNewLabel(const QString& name)
{
    if (!openDatabase())
        return -1;
    const QString encoded = Base64Utf8(name);
    {
        QSqlQuery existing(m_db);
        existing.prepare(
            QStringLiteral("SELECT COUNT(*) AS LabelCount, Max(id) AS LabelId FROM tb_labels WHERE Name = ?"));
        existing.addBindValue(encoded);
        if (existing.exec() && existing.next() && existing.value(0).toInt() == 1)
            return existing.value(1).toInt();
    }
    const bool began = beginChange();
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO tb_labels (Name) VALUES (?)"));
    insert.addBindValue(encoded);
    int id = -1;
    QSqlQuery lastId(m_db);
    if (insert.exec() && lastId.exec(QStringLiteral("SELECT Max(id) FROM tb_labels")) && lastId.next()) {
        id = lastId.value(0).toInt();
        setLastModifyTime(0);
    }
    lastId.finish();
    bool ok = id != -1;
    endOwnTransaction(began, &ok);
    return ok ? id : -1;
}

bool MRVData::renameLabel(const QString& id, const QString& newName)
{
    return runChange(QStringLiteral("UPDATE tb_labels SET Name = ? WHERE id = ?"), {Base64Utf8(newName), IdValue(id)});
}

bool MRVData::deleteLabel(const QString& id)
{
    return runChange(QStringLiteral("DELETE FROM tb_labels WHERE id = ?"), {IdValue(id)});
}

bool MRVData::addFieldData(const QString& name)
{
    return runChange(QStringLiteral("INSERT INTO tb_fields (Name) VALUES (?)"), {Base64Utf8(name)});
}

// ---------------------------------------------------------------------------------------------
// Backup, restore, compaction and export

bool MRVData::compactInto(const QString& temporaryPath)
{
    MRVData fresh(temporaryPath);
    fresh.setEnvironment(m_environment);
    if (!fresh.createUserTabel() || !fresh.CreateLabelsTable() || !fresh.CreateFieldsTable() ||
        !fresh.CreatePasswordTable() || !fresh.openDatabase())
        return false;
    QSqlQuery query(fresh.m_db);
    // Path and key are bound, never written into the statement.
    if (!query.prepare(QStringLiteral("ATTACH DATABASE ? AS srcdb KEY ?")))
        return false;
    query.addBindValue(m_dataFilePath);
    query.addBindValue(vaultKey());
    if (!query.exec())
        return false;
    const QStringList tables{QStringLiteral("tb_user"), QStringLiteral("tb_labels"), QStringLiteral("tb_fields"),
                             QStringLiteral("tb_password")};
    bool ok = fresh.transaction();
    for (const QString& table : tables)
        ok = ok && fresh.execStatement(QStringLiteral("INSERT INTO %1 SELECT * FROM srcdb.%1").arg(table));
    if (ok)
        ok = fresh.commit();
    else
        fresh.rollback();
    // The copy must hold every row of the vault before it may replace it.
    for (const QString& table : tables) {
        QSqlQuery count(fresh.m_db);
        ok =
            ok &&
            count.exec(
                QStringLiteral("SELECT (SELECT COUNT(*) FROM main.%1) - (SELECT COUNT(*) FROM srcdb.%1)").arg(table)) &&
            count.next() && count.value(0).toLongLong() == 0;
    }
    query.finish();
    fresh.execStatement(QStringLiteral("DETACH DATABASE srcdb"));
    return ok;
}

void MRVData::compressDatabase()
{
    VAULT_LOG("MRVData::compressDatabase", QStringLiteral("CompressDatabase start."));
    BusyScope busy(m_environment.get());
    releaseConnection();
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    // Attaching a missing file would create an empty one at the vault's path.
    bool ok = dataFileExists() && compactInto(temporaryPath) && testDataFile(temporaryPath);
    ok = ok && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    QFile::remove(temporaryPath + QStringLiteral("-journal"));
    if (ok && openDatabase())
        setLastModifyTime(0);
    VAULT_LOG("MRVData::compressDatabase", ok ? QStringLiteral("CompressDatabase End.")
                                              : QStringLiteral("CompressDatabase failed; vault unchanged."));
}

QString MRVData::dataFolder() const
{
    return QFileInfo(m_dataFilePath).absolutePath() + QLatin1Char('/');
}

QString MRVData::defaultFileName(const QString& suffix) const
{
    return dataFolder() + QStringLiteral("Morvane_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           suffix;
}

QString MRVData::openExistMRVData()
{
    return m_environment->getOpenFileName(
        m_environment->translate(QStringLiteral("#OpenExistsMRVData"), QStringLiteral("MRVD")), dataFolder(),
        QStringLiteral("*.mrvd"));
}

int MRVData::recoverMRVData(const QString& fileName)
{
    if (fileName.isEmpty())
        return 2;
    if (!testDataFile(fileName))
        return 1;
    BusyScope busy(m_environment.get());
    releaseConnection();
    // The vault is never deleted first: the copy is checked beside it and then moved over it.
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    bool ok = m_environment->copyFile(fileName, temporaryPath) && testDataFile(temporaryPath);
    ok = ok && QFile::setPermissions(temporaryPath, QFile::ReadOwner | QFile::WriteOwner);
    ok = ok && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    return ok ? 0 : 1;
}

QString MRVData::BackupMRVDFile()
{
    const QString path = m_environment->getSaveFileName(
        m_environment->translate(QStringLiteral("#Popmenu_Backup"), QStringLiteral("Save DB File")),
        defaultFileName(QStringLiteral(".mrvd")), QStringLiteral("*.mrvd"));
    if (path.isEmpty())
        return QString();
    BusyScope busy(m_environment.get());
    const QString temporaryPath = path + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    bool ok = m_environment->copyFile(m_dataFilePath, temporaryPath);
    ok = ok && QFile::setPermissions(temporaryPath, QFile::ReadOwner | QFile::WriteOwner);
    ok = ok && testDataFile(temporaryPath) && m_environment->replaceFile(temporaryPath, path);
    QFile::remove(temporaryPath);
    return ok ? path : QString();
}

bool MRVData::ExportToFile()
{
    const QString path = m_environment->getSaveFileName(
        m_environment->translate(QStringLiteral("#Popmenu_Export"), QStringLiteral("Export Datas")),
        defaultFileName(QStringLiteral(".mrve")), QStringLiteral("*.mrve;;*.csv"));
    if (path.isEmpty())
        return false;
    QFile::remove(path);
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("MRVE"))
        return exportMRVE(path);
    if (suffix == QLatin1String("CSV"))
        return exportCSV(path);
    return false;
}

bool MRVData::exportMRVE(const QString& path)
{
    BusyScope busy(m_environment.get());
    const QString text = QStringLiteral("{ \r\n\"Labels\": \r\n ") + getAllLabelsData() +
                         QStringLiteral(",\r\n \"Passwords\": \r\n ") + getAllPasswordData() + QStringLiteral(" \r\n}");
    return writeTextFile(path, text);
}

QString MRVData::exportCsvText()
{
    const QString noteTitle = m_environment->translate(QStringLiteral("#NoteTitle"), QString());
    const QJsonArray records = QJsonDocument::fromJson(getAllPasswordData().toUtf8()).array();
    QString text;
    EventPump pump;
    const QString comma = QStringLiteral(",");
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        if (JsonValueText(record.value(QStringLiteral("Labels"))) == QLatin1String("-4"))
            continue;
        QString line = CsvQuoted(JsonValueText(record.value(QStringLiteral("Title")))) + comma;
        const QJsonObject content = record.value(QStringLiteral("Fields")).toObject();
        for (const QJsonValue& field : content.value(QStringLiteral("Fields")).toArray()) {
            const QJsonObject entry = field.toObject();
            line += CsvQuoted(JsonValueText(entry.value(QStringLiteral("Title")))) + comma +
                    CsvQuoted(JsonValueText(entry.value(QStringLiteral("value")))) + comma;
        }
        for (const QJsonValue& note : content.value(QStringLiteral("Note")).toArray()) {
            line += CsvQuoted(noteTitle) + comma +
                    CsvQuoted(FromBase64Utf8(JsonValueText(note.toObject().value(QStringLiteral("Text"))))) + comma;
        }
        if (!content.isEmpty() && line.endsWith(QLatin1Char(',')))
            line[line.size() - 1] = QLatin1Char(' ');
        text += line + QStringLiteral("\r\n");
        pump.pump();
    }
    return text;
}

bool MRVData::exportCSV(const QString& path)
{
    BusyScope busy(m_environment.get());
    return writeTextFile(path, exportCsvText());
}

bool MRVData::writeTextFile(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file holds secrets in clear: only its owner may read it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write("\xEF\xBB\xBF");
    file.write(text.toUtf8());
    return file.commit();
}

bool MRVData::ImportFromFile(const QString& path, const QString& appType)
{
    BusyScope busy(m_environment.get());
    if (appType == QLatin1String("MRVE"))
        return MRVImport_MRVE(path, this).Import();
    if (appType == QLatin1String("CSV"))
        return MRVImport_CSV(path, this).Import();
    return false;
}
