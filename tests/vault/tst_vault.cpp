#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "crypto/MRVKeyDerivation.h"
#include "crypto/MRVPassword.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/TestVault.h"
#include "vault/MRVData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("Alice.Smith@Example.com");
const QString kPassword = QStringLiteral("Secret-Pass#42");

/// One vault in a temporary folder with its own environment.
struct Vault : testsupport::TestVault
{
    bool create(const QString& email = kEmail, const QString& password = kPassword)
    {
        return store->createNewMRVData(email, QStringLiteral("+49 30 1234"), password);
    }
};

QJsonArray ParseList(const QString& text, bool* ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    *ok = error.error == QJsonParseError::NoError && document.isArray();
    return document.array();
}

// The store's clock during every test: fixed, moved forward by hand where a test needs time
// to pass. 1700000000123 ms is 2023-11-14 22:13:20.123 UTC, so a vault made at the start has
// the creation time 1700000000.
constexpr qint64 kStartMSecs = 1700000000123;
qint64 g_nowMSecs = kStartMSecs;

// Values of the account made by Vault::create() at kStartMSecs, worked out with Python, not
// with the code under test:
//   md5 = lambda s: hashlib.md5(s.encode('utf-8')).hexdigest()
//   hash = md5(md5('Secret-Pass#42') + '1700000000'); field key = md5(hash[0::2])
//   verify code: libargon2's argon2id_hash_raw(t=1, m=64, p=1) through ctypes, 16 bytes, of the
//   password over b'Morvane verify code 2\0' + e-mail.lower() (the cheap test parameters)
const QString kHash = QStringLiteral("8034243a271c9f0c64c079ec3df34c3d");
const QString kFieldKey = QStringLiteral("24ffbfe2252096d60f934efeb326dd73");
const QString kVerifyCode = QStringLiteral("af83b8e31bf5f2fc8206f68c3fe20c06");
// The same for the password "N3w-Passw0rd" set by resetPassword (same creation time).
const QString kNewHash = QStringLiteral("4dbca6443b3e9cae8dce329655ad4bed");
const QString kNewFieldKey = QStringLiteral("b98804f371f59f9ecbaa82e174d8977b");
const QString kNewVerifyCode = QStringLiteral("bee34252201425156eb7e70eca084cfd");

QString RecordJson(const QString& title, const QString& fieldValue, const QString& timeStamp = QStringLiteral("1"))
{
    QJsonObject field{{"Title", "Password"}, {"Type", "2"}, {"value", fieldValue}, {"expiredatas", ""}};
    QJsonObject fields{{"Fields", QJsonArray{field}}};
    QJsonObject record{{"Title", title},         {"Deleted", "0"},        {"Star", "0"},
                       {"Labels", "1"},          {"IconBGColor", "#fff"}, {"Icon", "data:image/png;base64,AAAA"},
                       {"TimeStamp", timeStamp}, {"ExternSeting", "x"},   {"Fields", fields}};
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QString ArrayOf(const QStringList& records)
{
    return QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

class TestVault : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void damageIsAnError_data();
    void damageIsAnError();

    void schema();
    void createNewAccountRow_data();
    void createNewAccountRow();
    void sampleLabels_data();
    void sampleLabels();
    void samplesMissingFailsCreation();
    void hashSaltedByCreationTime();
    void checkPassword_data();
    void checkPassword();
    void emptyPassword();
    void checkPasswordUnreadableVault();
    void resetPassword_data();
    void resetPassword();
    void resetPasswordInjectedFailure_data();
    void resetPasswordInjectedFailure();
    void testDataFile_data();
    void testDataFile();
    void settingsObjects();
    void accountGetters();
    void addRecords();
    void addRecordsFailedInsert_data();
    void addRecordsFailedInsert();
    void listsEscapeValues_data();
    void listsEscapeValues();
    void recordWithoutFieldObject_data();
    void recordWithoutFieldObject();
    void updateRecord();
    void partialRecordLists();
    void deleteAndTrash();
    void labels();
    void fieldNames();
    void changesSetLastModifyTime_data();
    void changesSetLastModifyTime();
    void recovery_data();
    void recovery();
    void recoverUrl();
    void logHoldsNoSecrets();
    void defaultInstanceAndShippedLanguage();
    void nonAsciiAccountUnderAnyLocale_data();
    void nonAsciiAccountUnderAnyLocale();

private:
    QString m_logPath;
    QTemporaryDir m_logDir;
};

void TestVault::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(RegisterZntSqliteDriver());
    // Debug logging on, so that the test can read what the store writes to the log.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"));
    settings.setValue(QStringLiteral("tst_vault_loglevel"), 3);
    settings.sync();
    QCOMPARE(ZNTLog::Instance()->level(), 3);
    ZNTLog::Instance()->SetLogDir(m_logDir.path() + '/');
    m_logPath = ZNTLog::Instance()->filePath();
    QVERIFY(!m_logPath.isEmpty());
}

void TestVault::init()
{
    g_nowMSecs = kStartMSecs;
    MRVData::setClockForTesting([] { return g_nowMSecs; });
}

void TestVault::cleanup()
{
    MRVData::setClockForTesting(nullptr);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("MRVConnect_Test")));
}

void TestVault::schema()
{
    Vault v;
    QVERIFY(v.create());
    QCOMPARE(v.store->getDataVersion(), 1.0);

    // name|type|notnull|default|pk of every column, in order.
    const QHash<QString, QStringList> expected{
        {"tb_user",
         {"id|INTEGER|0||1", "Email|VARCHAR(50)|1||0", "Phone|VARCHAR(20)|0||0", "Password|VARCHAR(35)|0||0",
          "VerifyCode|VARCHAR(35)|0||0", "ReCoverTime|TEXT|0||0", "CreateTime|TEXT|0||0", "LastModifyTime|TEXT|0||0",
          "CloudDriveInfo|TEXT|0||0", "ExternSeting|TEXT|0||0"}},
        {"tb_labels", {"id|INTEGER|0||1", "Name|VARCHAR(50)|1||0", "Memo|VARCHAR(100)|0||0"}},
        {"tb_fields", {"id|INTEGER|0||1", "Name|VARCHAR(20)|1||0", "Memo|VARCHAR(100)|0||0"}},
        {"tb_password",
         {"id|INTEGER|0||1", "Title|VARCHAR(100)|1||0", "Deleted|INTEGER|0|0|0", "Star|INTEGER|0|0|0",
          "TimeStamp|INTEGER|0||0", "Icon|TEXT|0||0", "IconBGColor|VARCHAR(10)|0||0", "ExternSeting|TEXT|0||0",
          "Labels|TEXT|0||0", "Fields|TEXT|0||0"}}};
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QSqlQuery query(v.store->getDatabase());
        QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(it.key())));
        QStringList columns;
        while (query.next()) {
            QString dflt = query.value(4).toString();
            dflt.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
            columns << QStringList{query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                                   dflt.trimmed(), query.value(5).toString()}
                           .join(QLatin1Char('|'));
        }
        QCOMPARE(columns, it.value());
    }
    // AUTOINCREMENT keeps ids from being reused.
    QVERIFY(v.value("SELECT sql FROM sqlite_master WHERE name = 'tb_password'").toString().contains("AUTOINCREMENT"));
    const QVariantList indexes = v.values("SELECT name || ':' || tbl_name FROM sqlite_master WHERE type = 'index' "
                                          "AND name LIKE 'IDX_%' ORDER BY name");
    QCOMPARE(indexes, (QVariantList{"IDX_FieldName:tb_fields", "IDX_LabelName:tb_labels", "IDX_PSWTitle:tb_password"}));
    QCOMPARE(v.values("PRAGMA index_info(IDX_PSWTitle)").size(), 1);

    // The creators are for new files only: on an existing vault the index statement fails.
    QVERIFY(v.store->createUserTabel());
    QVERIFY(!v.store->CreateLabelsTable());
    QVERIFY(!v.store->CreatePasswordTable());

    // The file is encrypted: no SQLite header and no clear text of the account.
    v.store->closeDatabase();
    QFile file(v.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains("alice.smith"));
    QVERIFY(MRVData::testDataFile(v.path()));
    QVERIFY(v.store->dataFileExists());
    QVERIFY(v.store->openDatabase());
}

void TestVault::createNewAccountRow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("languageCode");
    QTest::newRow("locale") << QStringList{"tst_vault"} << SystemLocaleName();
    QTest::newRow("lcn") << QStringList{"tst_vault", "/lcn=de-AT"} << QStringLiteral("de-AT");
}

void TestVault::createNewAccountRow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, languageCode);
    SetCommandLineArguments(arguments);
    Vault v;
    QVERIFY(v.create());
    SetCommandLineArguments({"tst_vault"});

    QCOMPARE(v.values("SELECT id FROM tb_user"), QVariantList{1});
    QCOMPARE(v.store->getEmail(), kEmail.toLower());
    QCOMPARE(v.store->getUserValue("Phone"), QStringLiteral("+49 30 1234"));
    QCOMPARE(v.store->getCreateTime(), 1700000000u);
    QCOMPARE(v.store->getUserValue("CreateTime"), QStringLiteral("1700000000"));
    QCOMPARE(v.store->getLastModifyTime(), 1700000000u);
    QCOMPARE(v.store->getUserValue("ReCoverTime"), QString());
    QCOMPARE(v.store->getExternSeting(), QString());
    QCOMPARE(v.store->getUserValue("Password"), kHash);
    QCOMPARE(v.store->getVerifyCode(), kVerifyCode);
    // The code does not depend on the letter case of the e-mail.
    QCOMPARE(v.store->makeVerifyCode(kEmail.toUpper(), kPassword), kVerifyCode);
    QCOMPARE(MRVPassword::Instance()->GetKey(), kFieldKey);
    QCOMPARE(v.store->getCloudDriveInfo(),
             // A new vault holds changes (its samples) that no sync has carried yet.
             QStringLiteral("{\"Counter\":\"0\",\"SystemLocalName\":\"%1\",\"CloudDriveName\":\"AliYuncs\","
                            "\"SyncPending\":\"1\"}")
                 .arg(languageCode));
    QCOMPARE(v.values("SELECT COUNT(*) FROM tb_password").first().toInt(), 3);
    QCOMPARE(v.values("SELECT COUNT(*) FROM tb_fields").first().toInt(), 0);
}

void TestVault::sampleLabels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("empty parts dropped") << "A;;B;" << QStringList{"A", "B"};
    QTest::newRow("none") << "" << QStringList{};
    QTest::newRow("letter case") << QString::fromUtf8("Work;work;Bank \"Ä\"")
                                 << QStringList{"Work", "work", "Bank \"Ä\""};
}

void TestVault::sampleLabels()
{
    QFETCH(QString, text);
    QFETCH(QStringList, labels);
    Vault v;
    v.env->texts.insert("SampleLabelType", text);
    QVERIFY(v.create());
    bool ok = false;
    const QJsonArray list = ParseList(v.store->getAllLabelsData(), &ok);
    QVERIFY(ok);
    QStringList names;
    for (const QJsonValue& entry : list)
        names << entry.toObject().begin().value().toString();
    QCOMPARE(names, labels);
}

void TestVault::samplesMissingFailsCreation()
{
    Vault v;
    v.env->samplesFolder = v.dir.filePath("no-such-language/");
    QVERIFY(!v.create());
    QVERIFY(MRVData::testDataFile(v.path()));
    QCOMPARE(v.store->getEmail(), kEmail.toLower());
    QCOMPARE(v.store->getAllLabelsData(), QStringLiteral("[{\"1\":\"Web\"},\r\n{\"2\":\"Bank\"}]"));
    QCOMPARE(v.store->getAllPasswordData(), QStringLiteral("[]"));
    QCOMPARE(v.store->getAllFields(), QStringLiteral("[]"));
    QVERIFY(!v.store->getDatabase().record("tb_password").isEmpty());
}

void TestVault::hashSaltedByCreationTime()
{
    QString hashA;
    {
        Vault a;
        QVERIFY(a.create());
        hashA = a.store->getUserValue("Password");
        // python3: md5(md5('Secret-Pass#42') + '1000'), md5 of the UTF-8 bytes in hexadecimal
        QCOMPARE(a.store->getPasswordHash(kPassword, 1000), QStringLiteral("b87b434413927b7526093ee15c97d9f0"));
    }
    Vault b;
    QVERIFY(b.create());
    // Same password, another creation time.
    QVERIFY(b.exec("UPDATE tb_user SET CreateTime = ?", {QString::number(b.store->getCreateTime() - 3600)}));
    QVERIFY(b.exec("UPDATE tb_user SET Password = ?", {b.store->getPasswordHash(kPassword, 0)}));
    QVERIFY(hashA != b.store->getUserValue("Password"));
    QVERIFY(b.store->checkPassword(kEmail, kPassword));
}

void TestVault::checkPassword_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("result");
    QTest::newRow("as created") << kEmail << kPassword << true;
    QTest::newRow("e-mail upper case") << kEmail.toUpper() << kPassword << true;
    QTest::newRow("e-mail lower case") << kEmail.toLower() << kPassword << true;
    QTest::newRow("password upper case") << kEmail << kPassword.toUpper() << false;
    QTest::newRow("password lower case") << kEmail << kPassword.toLower() << false;
    QTest::newRow("other e-mail") << "bob@example.com" << kPassword << false;
    QTest::newRow("empty password") << kEmail << "" << false;
}

void TestVault::checkPassword()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, result);
    Vault v;
    QVERIFY(v.create());
    // A key that belongs to no vault shows whether the check replaced it.
    MRVPassword::Instance()->SetKey(Md5Hex("other"));
    const QString otherKey = MRVPassword::Instance()->GetKey();
    QVERIFY(otherKey != kFieldKey);
    QCOMPARE(v.store->checkPassword(email, password), result);
    QCOMPARE(MRVPassword::Instance()->GetKey(), result ? kFieldKey : otherKey);
}

void TestVault::emptyPassword()
{
    Vault v;
    QVERIFY(v.create(kEmail, QString()));
    // The digest of the empty text is the empty text, so the hash is md5('1700000000'); the
    // code is Argon2id of the empty password (both worked out in Python as described above).
    QCOMPARE(v.store->getUserValue("Password"), QStringLiteral("24920decf83f6960b80f737a28eeafc1"));
    QCOMPARE(v.store->getVerifyCode(), QStringLiteral("afc65c5fe25fedaa80c1ad1f045fd32f"));
    QVERIFY(v.store->checkPassword(kEmail, QString()));
    QVERIFY(!v.store->checkPassword(kEmail, " "));
}

void TestVault::checkPasswordUnreadableVault()
{
    QTemporaryDir dir(VaultTestFolderTemplate());
    const QString path = dir.filePath("Data.mrvd");
    QVERIFY(testsupport::WriteAll(path, QByteArray(4096, 'x')));
    MRVData store(path);
    QVERIFY(!store.checkPassword(kEmail, kPassword));
    QCOMPARE(store.getAllPasswordData(), QStringLiteral("[]"));
    QCOMPARE(store.getAllLabelsData(), QStringLiteral("[]"));
    QCOMPARE(store.addPasswordData(ArrayOf({RecordJson("t", "v")})), -1);
    QCOMPARE(store.addNewLabel("x"), -1);
    QCOMPARE(store.getPasswordHash(kPassword, 0), QString());
    QCOMPARE(store.getEmail(), QString());
}

void TestVault::resetPassword_data()
{
    QTest::addColumn<bool>("withRecords");
    QTest::newRow("with records") << true;
    QTest::newRow("without records") << false;
}

void TestVault::resetPassword()
{
    QFETCH(bool, withRecords);
    Vault v;
    QVERIFY(v.create());
    if (withRecords)
        QVERIFY(v.store->addPasswordData(ArrayOf({RecordJson("Mail", "p1"), RecordJson("Bank", "p2")})) > 0);
    else
        QVERIFY(v.exec("DELETE FROM tb_password"));
    const QString listBefore = v.store->getAllPasswordData();
    const QString oldHash = v.store->getUserValue("Password");
    const QString oldCode = v.store->getVerifyCode();
    const QString oldFields = v.values("SELECT Fields FROM tb_password ORDER BY id").value(0).toString();
    const QString newPassword = QStringLiteral("N3w-Passw0rd");

    QVERIFY(v.store->resetPassword(newPassword));
    const QString newHash = v.store->getUserValue("Password");
    QCOMPARE(oldHash, kHash);
    QCOMPARE(newHash, kNewHash);
    QCOMPARE(oldCode, kVerifyCode);
    QCOMPARE(v.store->getVerifyCode(), kNewVerifyCode);
    QCOMPARE(v.store->getLastVerifyCode(), kVerifyCode);
    QCOMPARE(v.store->getUserValue("ReCoverTime"), QStringLiteral("0"));
    QCOMPARE(MRVPassword::Instance()->GetKey(), kNewFieldKey);
    QCOMPARE(v.store->getAllPasswordData(), listBefore);
    if (withRecords)
        QVERIFY(v.values("SELECT Fields FROM tb_password ORDER BY id").value(0).toString() != oldFields);

    // A later start reads the records with the key of the stored hash.
    MRVPassword::Instance()->SetKey(Md5Hex("other"));
    QVERIFY(!v.store->checkPassword(kEmail, kPassword));
    QVERIFY(v.store->checkPassword(kEmail, newPassword));
    QCOMPARE(v.store->getAllPasswordData(), listBefore);
}

void TestVault::resetPasswordInjectedFailure_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("copy under the new key fails") << "rekey.copy";
    QTest::newRow("re-encryption and account update fail") << "rekey.reencrypt";
    QTest::newRow("check of the new file fails") << "rekey.check";
    QTest::newRow("rename fails") << "rekey.replace";
}

void TestVault::resetPasswordInjectedFailure()
{
    QFETCH(QString, step);
    Vault v;
    QVERIFY(v.create());
    QVERIFY(v.store->addPasswordData(ArrayOf({RecordJson("Mail", "p1"), RecordJson("Bank", "p2")})) == 5);
    const QString listBefore = v.store->getAllPasswordData();
    const QVariantList fieldsBefore = v.values("SELECT Fields FROM tb_password ORDER BY id");
    const QString hash = v.store->getUserValue("Password");
    const QString code = v.store->getVerifyCode();
    const quint32 modified = 1000;
    QVERIFY(v.store->setLastModifyTime(modified));
    MRVData::setFailurePointForTesting([step](const QString& name) { return name == step; });

    QVERIFY(!v.store->resetPassword("N3w-Passw0rd"));
    MRVData::setFailurePointForTesting(nullptr);
    QVERIFY(!v.store->inTransaction());
    QCOMPARE(v.store->getUserValue("Password"), hash);
    QCOMPARE(v.store->getVerifyCode(), code);
    QCOMPARE(v.store->getLastVerifyCode(), QString());
    QCOMPARE(v.store->getUserValue("ReCoverTime"), QString());
    QCOMPARE(v.store->getLastModifyTime(), modified);
    QCOMPARE(v.values("SELECT Fields FROM tb_password ORDER BY id"), fieldsBefore);
    QCOMPARE(MRVPassword::Instance()->GetKey(), kFieldKey);
    QCOMPARE(v.store->getAllPasswordData(), listBefore);

    // Once the cause is gone, the change goes through.
    QVERIFY(v.store->resetPassword("N3w-Passw0rd"));
    QCOMPARE(v.store->getAllPasswordData(), listBefore);
}

void TestVault::testDataFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("result");
    QTest::newRow("vault") << "vault" << true;
    QTest::newRow("tb_user without rows") << "empty-user-table" << true;
    QTest::newRow("no tb_user") << "no-user-table" << false;
    // Without the master password an encrypted file under another key cannot be told from a
    // vault under a derived key: it is offered for unlocking.
    QTest::newRow("other vault key") << "other-key" << true;
    QTest::newRow("text file") << "text" << false;
    QTest::newRow("empty file") << "empty" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestVault::testDataFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, result);
    QTemporaryDir dir(VaultTestFolderTemplate());
    const QString path = dir.filePath("file.mrvd");
    const QString key = DeploySettings::Load().vaultKey;
    auto makeDatabase = [&](const QString& useKey, const QStringList& statements) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("ZNTSQLITE", "tst_make");
            db.setDatabaseName(path);
            QVERIFY(db.open("MRVUSER", useKey));
            for (const QString& statement : statements)
                QVERIFY(QSqlQuery(db).exec(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase("tst_make");
    };
    const QString userTable = "CREATE TABLE tb_user (id INTEGER PRIMARY KEY, Email TEXT)";
    if (kind == "vault") {
        Vault v;
        QVERIFY(v.create());
        v.store.reset();
        QVERIFY(QFile::copy(v.path(), path));
    } else if (kind == "empty-user-table") {
        makeDatabase(key, {userTable});
    } else if (kind == "no-user-table") {
        makeDatabase(key, {"CREATE TABLE tb_labels (id INTEGER PRIMARY KEY)"});
    } else if (kind == "other-key") {
        makeDatabase(key + "x", {userTable, "INSERT INTO tb_user VALUES (1, 'a@b')"});
    } else if (kind != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "text")
            file.write("This is not a vault.\nJust some text.\n");
    }
    QCOMPARE(MRVData::testDataFile(path), result);
    QVERIFY(!QSqlDatabase::contains("MRVConnect_Test"));
    QCOMPARE(QFile::exists(path), kind != "missing");
}

void TestVault::settingsObjects()
{
    Vault v;
    QVERIFY(v.create());
    v.store->setCloudDriveInfoValueByName("COUNTER", "5");
    QCOMPARE(v.store->getCloudDriveInfoValueByName("Counter"), QStringLiteral("5"));
    QCOMPARE(v.store->getCloudDriveInfoValueByName("counter"), QString());
    v.store->setCloudDriveInfoValueByName("CloudDriveName", "Other \"Drive\"");
    v.store->setCloudDriveInfoValueByName("SystemLocalName", "xx");
    v.store->setCloudDriveInfoValueByName("Nothing", "yy");
    QCOMPARE(v.store->getCloudDriveInfoValueByName("CloudDriveName"), QStringLiteral("Other \"Drive\""));
    QCOMPARE(v.store->getCloudDriveInfoValueByName("SystemLocalName"), SystemLocaleName());
    QCOMPARE(v.store->getCloudDriveInfoValueByName("Counter"), QStringLiteral("5"));
    QCOMPARE(v.store->getCloudDriveInfoValueByName("Nothing"), QString());

    // A new vault has no extra settings; the first change writes the whole object.
    QCOMPARE(v.store->getExternSeting(), QString());
    QCOMPARE(v.store->getLastVerifyCode(), QString());
    v.store->setExternSetingValueByName("LASTVERIFYCODE", "abc");
    QCOMPARE(v.store->getExternSeting(), QStringLiteral("{\"LastVerifyCode\":\"abc\"}"));
    QCOMPARE(v.store->getLastVerifyCode(), QStringLiteral("abc"));
    v.store->setExternSetingValueByName("Other", "def");
    QCOMPARE(v.store->getExternSeting(), QStringLiteral("{\"LastVerifyCode\":\"abc\"}"));

    // A stored text that is not JSON is left alone.
    const QString broken = QString::fromLatin1(QByteArray("{not json").toBase64());
    QVERIFY(v.exec("UPDATE tb_user SET CloudDriveInfo = ?", {broken}));
    v.store->setCloudDriveInfoValueByName("Counter", "6");
    QCOMPARE(v.store->getUserValue("CloudDriveInfo"), broken);
    QCOMPARE(v.store->getCloudDriveInfoValueByName("Counter"), QString());
}

void TestVault::accountGetters()
{
    Vault v;
    QVERIFY(v.create());
    QVERIFY(v.exec("UPDATE tb_user SET CreateTime = '', LastModifyTime = 'soon'"));
    QCOMPARE(v.store->getCreateTime(), 0u);
    QCOMPARE(v.store->getLastModifyTime(), 0u);
    QVERIFY(v.store->setLastModifyTime(1234567890));
    QCOMPARE(v.store->getLastModifyTime(), 1234567890u);
    QCOMPARE(v.store->getUserValue("NoSuchColumn"), QString());
    QCOMPARE(v.store->getUserValue("Email FROM tb_user; --"), QString());
    QCOMPARE(v.store->getUserValue("email"), kEmail.toLower());
    QVERIFY(v.exec("DELETE FROM tb_user"));
    // Without an account row the address remembered for the vault stands in.
    QCOMPARE(v.store->getEmail(), MRVData::rememberedEmail(v.path()));
    QCOMPARE(v.store->getEmail(), kEmail.toLower());
    QVERIFY(MRVData::testDataFile(v.path()));
    QVERIFY(v.store->clearMRVData());
    QVERIFY(!v.store->dataFileExists());
}

void TestVault::addRecords()
{
    Vault v;
    QVERIFY(v.create());
    QJsonObject starred = QJsonDocument::fromJson(RecordJson("Starred", "s").toUtf8()).object();
    starred["Deleted"] = "1";
    starred["Star"] = 1;
    starred["TimeStamp"] = "";
    const QString json = ArrayOf({RecordJson("First", "a"), RecordJson("Second", "b"),
                                  QString::fromUtf8(QJsonDocument(starred).toJson(QJsonDocument::Compact))});
    g_nowMSecs = kStartMSecs + 4321;
    QCOMPARE(v.store->addPasswordData(json), 6);
    QCOMPARE(v.values("SELECT Deleted + Star FROM tb_password WHERE id > 3"), (QVariantList{0, 0, 0}));
    // An empty time stamp is the time of the insert.
    QCOMPARE(v.value("SELECT TimeStamp FROM tb_password WHERE id = 6").toLongLong(), kStartMSecs + 4321);
    QCOMPARE(v.value("SELECT typeof(TimeStamp) FROM tb_password WHERE id = 4").toString(), QStringLiteral("integer"));
    QCOMPARE(v.value("SELECT Title FROM tb_password WHERE id = 4").toString(), QStringLiteral("Rmlyc3Q="));
    QCOMPARE(v.value("SELECT ExternSeting FROM tb_password WHERE id = 4").toString(), QStringLiteral("eA=="));

    // The field object is stored encrypted in its fixed serialized layout.
    const QString stored = v.value("SELECT Fields FROM tb_password WHERE id = 4").toString();
    QVERIFY(!stored.contains("Password"));
    QCOMPARE(MRVPassword::Instance()->DecryptText(stored),
             QStringLiteral("{ \"Fields\" : [ { \"Title\" : \"Password\", \"Type\" : \"2\", \"expiredatas\" : \"\", "
                            "\"value\" : \"a\" } ] }"));
    QJsonObject mixed{{"b", QJsonArray{1, 2.5, true, QJsonValue::Null, QJsonArray{}}},
                      {"a", QJsonObject{}},
                      {"Z", "line\nbreak\t\"q\"\\"}};
    QJsonObject record{{"ID", "4"}, {"Title", "First"}, {"Fields", mixed}};
    QVERIFY(v.store->updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson())));
    QCOMPARE(MRVPassword::Instance()->DecryptText(v.value("SELECT Fields FROM tb_password WHERE id = 4").toString()),
             QStringLiteral("{ \"Z\" : \"line\\nbreak\\t\\\"q\\\"\\\\\", \"a\" : {  }, "
                            "\"b\" : [ 1, 2.5, true, null, [  ] ] }"));

    // Nothing to insert.
    QCOMPARE(v.store->addPasswordData("[]"), -1);
    QCOMPARE(v.store->addPasswordData("{\"Title\":\"x\"}"), -1);
    QCOMPARE(v.store->addPasswordData("not json"), -1);
    QCOMPARE(v.value("SELECT COUNT(*) FROM tb_password").toInt(), 6);
    QVERIFY(!v.store->inTransaction());
}

void TestVault::addRecordsFailedInsert_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("stored");
    // The result is the last record's id: when that insert fails, nothing of the list is kept.
    QTest::newRow("last fails") << "C" << -1 << QStringList{};
    QTest::newRow("first fails") << "A" << 5 << QStringList{"B", "C"};
    QTest::newRow("none fails") << "X" << 6 << QStringList{"A", "B", "C"};
}

void TestVault::addRecordsFailedInsert()
{
    QFETCH(QString, failing);
    QFETCH(int, result);
    QFETCH(QStringList, stored);
    Vault v;
    QVERIFY(v.create());
    QVERIFY(v.exec(QStringLiteral("CREATE TRIGGER fail_insert BEFORE INSERT ON tb_password WHEN NEW.Title = '%1' "
                                  "BEGIN SELECT RAISE(ABORT, 'x'); END")
                       .arg(QString::fromLatin1(failing.toUtf8().toBase64()))));
    QCOMPARE(v.store->addPasswordData(ArrayOf({RecordJson("A", "1"), RecordJson("B", "2"), RecordJson("C", "3")})),
             result);
    QStringList titles;
    for (const QVariant& title : v.values("SELECT Title FROM tb_password WHERE id > 3 ORDER BY id"))
        titles << QString::fromUtf8(QByteArray::fromBase64(title.toByteArray()));
    QCOMPARE(titles, stored);
    QVERIFY(!v.store->inTransaction());
}

void TestVault::listsEscapeValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("backslash") << "C:\\Users\\x";
    QTest::newRow("percent two") << "100%2 %1 %10";
    QTest::newRow("line break") << "one\r\ntwo\nthree";
    QTest::newRow("tab and control") << QString("a\tb") + QChar(1) + QChar(0x1f);
    QTest::newRow("non-Latin") << QString::fromUtf8("Пароль 密码 🔑 ü");
    QTest::newRow("json-looking") << "\",\"Fields\":{} ]";
}

void TestVault::listsEscapeValues()
{
    QFETCH(QString, text);
    Vault v;
    QVERIFY(v.create());
    QJsonObject field{{"Title", text}, {"Type", "6"}, {"value", text}, {"expiredatas", "0"}};
    QJsonObject record{
        {"Title", text},
        {"Labels", text},
        {"IconBGColor", text},
        {"Icon", text},
        {"TimeStamp", "17"},
        {"ExternSeting", text},
        {"Fields", QJsonObject{{"Fields", QJsonArray{field}}, {"Note", QJsonArray{QJsonObject{{"Text", text}}}}}}};
    const int id = v.store->addPasswordData(ArrayOf({QString::fromUtf8(QJsonDocument(record).toJson())}));
    QCOMPARE(id, 4);
    const int label = v.store->addNewLabel(text);
    QVERIFY(label > 0);
    QVERIFY(v.store->addFieldData(text));

    const QString list = v.store->getAllPasswordData();
    bool ok = false;
    const QJsonArray records = ParseList(list, &ok);
    QVERIFY2(ok, qPrintable(list.right(400)));
    QCOMPARE(records.size(), 4);
    const QJsonObject back = records.at(3).toObject();
    QCOMPARE(back.keys().size(), 10);
    QCOMPARE(back["ID"].toString(), QStringLiteral("4"));
    for (const char* key : {"Title", "Labels", "IconBGColor", "Icon", "ExternSeting"})
        QCOMPARE(back[key].toString(), text);
    QCOMPARE(back["Deleted"].toString(), QStringLiteral("0"));
    QCOMPARE(back["TimeStamp"].toString(), QStringLiteral("17"));
    QCOMPARE(back["Fields"].toObject(), record["Fields"].toObject());
    // The entry keeps its layout: fixed key order, no spaces, one space after the closing brace.
    QVERIFY(list.contains(QStringLiteral("} ,\r\n{\"ID\":\"4\",\"Title\":")));
    QVERIFY(list.endsWith(QStringLiteral("} ]")));

    for (const QString& names : {v.store->getAllLabelsData(), v.store->getAllFields()}) {
        const QJsonArray entries = ParseList(names, &ok);
        QVERIFY2(ok, qPrintable(names));
        QCOMPARE(entries.last().toObject().begin().value().toString(), text);
    }
    QCOMPARE(v.store->addNewLabel(text), label);
}

void TestVault::recordWithoutFieldObject_data()
{
    QTest::addColumn<QString>("fields");
    QTest::newRow("missing") << "";
    QTest::newRow("empty object") << ",\"Fields\":{}";
    QTest::newRow("array") << ",\"Fields\":[1,2]";
    QTest::newRow("text") << ",\"Fields\":\"secret\"";
}

void TestVault::recordWithoutFieldObject()
{
    QFETCH(QString, fields);
    Vault v;
    QVERIFY(v.create());
    QCOMPARE(v.store->addPasswordData(QStringLiteral("[{\"Title\":\"T\"%1}]").arg(fields)), 4);
    QCOMPARE(v.value("SELECT Fields FROM tb_password WHERE id = 4").toString(), QString());
    QVERIFY(v.value("SELECT Fields FROM tb_password WHERE id = 4").isValid());
    const QString list = v.store->getAllPasswordData();
    QVERIFY(list.contains(QStringLiteral("\"Fields\":{}} ]")));
    bool ok = false;
    ParseList(list, &ok);
    QVERIFY(ok);

    // A column written under another key decrypts to noise; the list stays readable.
    QVERIFY(v.exec("UPDATE tb_password SET Fields = ? WHERE id = 4",
                   {MRVPassword::Instance()->EncryptText("{ \"Fields\" : [  ] }", "zzzz")}));
    ParseList(v.store->getAllPasswordData(), &ok);
    QVERIFY(ok);
}

void TestVault::updateRecord()
{
    Vault v;
    QVERIFY(v.create());
    QJsonObject record{{"ID", 2},
                       {"Title", "New title"},
                       {"Deleted", "1"},
                       {"Star", "1"},
                       {"Labels", "3,4"},
                       {"IconBGColor", "#000"},
                       {"Icon", "data:x"},
                       {"TimeStamp", 1234},
                       {"ExternSeting", "e"},
                       {"Fields", QJsonObject{{"Note", QJsonArray{QJsonObject{{"Text", "n"}}}}}}};
    QVERIFY(v.store->updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson())));
    bool ok = false;
    const QJsonObject back = ParseList(v.store->getAllPasswordData(), &ok).at(1).toObject();
    QVERIFY(ok);
    const QJsonObject expected{
        {"ID", "2"},           {"Title", "New title"},      {"Deleted", "1"},   {"Star", "1"},
        {"Labels", "3,4"},     {"IconBGColor", "#000"},     {"Icon", "data:x"}, {"TimeStamp", "1234"},
        {"ExternSeting", "e"}, {"Fields", record["Fields"]}};
    QCOMPARE(back, expected);
    QCOMPARE(v.store->getUserValue("Email"), kEmail.toLower());

    // A non-number flag is 0; an empty time stamp is now; fields removed leave the column empty.
    record = QJsonObject{{"ID", "2"}, {"Title", "T"}, {"Deleted", "yes"}, {"Star", ""}, {"TimeStamp", ""}};
    g_nowMSecs = kStartMSecs + 777;
    QVERIFY(v.store->updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson())));
    QCOMPARE(v.values("SELECT Deleted, Star FROM tb_password WHERE id = 2"), QVariantList{0});
    QCOMPARE(v.value("SELECT Star FROM tb_password WHERE id = 2").toInt(), 0);
    QCOMPARE(v.value("SELECT TimeStamp FROM tb_password WHERE id = 2").toLongLong(), kStartMSecs + 777);
    QCOMPARE(v.value("SELECT Fields FROM tb_password WHERE id = 2").toString(), QString());

    // No record of that id (purged meanwhile): a failure, not a save.
    QVERIFY(!v.store->updatePasswordData("{\"ID\":\"999\",\"Title\":\"x\"}"));
    QVERIFY(!v.store->updatePasswordData("{broken"));
    QVERIFY(!v.store->updatePasswordData("[1]"));
    QCOMPARE(v.value("SELECT COUNT(*) FROM tb_password").toInt(), 3);
    QVERIFY(v.env->busyCount > 0);
    QCOMPARE(v.env->busyDepth, 0);
}

void TestVault::partialRecordLists()
{
    Vault v;
    QVERIFY(v.create());
    bool ok = false;
    const QJsonArray all = ParseList(v.store->getAllPasswordData(), &ok);
    QVERIFY(ok && all.size() == 3);

    // Without fields: the same records and columns, every field object empty.
    const QJsonArray bare = ParseList(v.store->getPasswordListWithoutFields(), &ok);
    QVERIFY(ok);
    QCOMPARE(bare.size(), all.size());
    for (int i = 0; i < all.size(); ++i) {
        QJsonObject expected = all.at(i).toObject();
        expected.insert(QStringLiteral("Fields"), QJsonObject());
        QCOMPARE(bare.at(i).toObject(), expected);
    }
    QVERIFY(!all.at(0).toObject().value(QStringLiteral("Fields")).toObject().isEmpty());

    // One record by id, with its fields; an unknown or empty id gives the empty list.
    QCOMPARE(ParseList(v.store->getPasswordData(QStringLiteral("2")), &ok), QJsonArray{all.at(1)});
    QCOMPARE(v.store->getPasswordData(QStringLiteral("99")), QStringLiteral("[]"));
    QCOMPARE(v.store->getPasswordData(QString()), QStringLiteral("[]"));
}

void TestVault::deleteAndTrash()
{
    Vault v;
    QVERIFY(v.create());
    QVERIFY(v.store->emptyTrash());
    QCOMPARE(v.value("SELECT COUNT(*) FROM tb_password").toInt(), 3);
    QVERIFY(v.exec("UPDATE tb_password SET Deleted = 1 WHERE id IN (1, 3)"));
    QVERIFY(v.store->emptyTrash());
    QCOMPARE(v.values("SELECT id FROM tb_password"), QVariantList{2});
    QVERIFY(v.store->deletePasswordData("2"));
    QCOMPARE(v.store->getAllPasswordData(), QStringLiteral("[]"));
    // Ids are never reused.
    QCOMPARE(v.store->addPasswordData(ArrayOf({RecordJson("n", "v")})), 4);
}

void TestVault::labels()
{
    Vault v;
    QVERIFY(v.create());
    QCOMPARE(v.store->addNewLabel("Web"), 1);
    QCOMPARE(v.store->addNewLabel("Work"), 3);
    QCOMPARE(v.store->addNewLabel("work"), 4);
    QCOMPARE(v.store->addNewLabel("It's 'quoted'"), 5);
    QCOMPARE(v.store->addNewLabel("It's 'quoted'"), 5);
    // Two labels of one name already: a third is added.
    QVERIFY(v.exec("INSERT INTO tb_labels (Name) VALUES (?)", {QString::fromLatin1(QByteArray("Work").toBase64())}));
    QCOMPARE(v.store->addNewLabel("Work"), 7);

    QVERIFY(v.store->renameLabel("3", "Office"));
    QVERIFY(v.store->deleteLabel("1"));
    QVERIFY(v.store->deleteLabel("99"));
    QCOMPARE(v.store->getAllLabelsData(),
             QStringLiteral("[{\"2\":\"Bank\"},\r\n{\"3\":\"Office\"},\r\n{\"4\":\"work\"},"
                            "\r\n{\"5\":\"It's 'quoted'\"},\r\n{\"6\":\"Work\"},\r\n"
                            "{\"7\":\"Work\"}]"));
    // Records keep their label texts.
    QCOMPARE(v.value("SELECT Labels FROM tb_password WHERE id = 1").toString(), QStringLiteral("1"));
}

void TestVault::fieldNames()
{
    Vault v;
    QVERIFY(v.create());
    QCOMPARE(v.store->getAllFields(), QStringLiteral("[]"));
    QVERIFY(v.store->addFieldData("PIN"));
    QVERIFY(v.store->addFieldData(QString::fromUtf8("Geheimzahl ü")));
    QCOMPARE(v.store->getAllFields(), QString::fromUtf8("[{\"1\":\"PIN\"},\r\n{\"2\":\"Geheimzahl ü\"}]"));
}

void TestVault::changesSetLastModifyTime_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("changes");
    QTest::newRow("add records") << "add records" << true;
    // A change that did not happen leaves the time (and the sync mark) as they were.
    QTest::newRow("add nothing") << "add nothing" << false;
    QTest::newRow("add a failing record") << "add failing" << false;
    QTest::newRow("update record") << "update record" << true;
    QTest::newRow("update purged record") << "update purged" << false;
    QTest::newRow("update failing statement") << "update failing" << false;
    QTest::newRow("delete record") << "delete record" << true;
    QTest::newRow("delete purged record") << "delete purged" << false;
    QTest::newRow("empty trash") << "empty trash" << true;
    QTest::newRow("new label") << "new label" << true;
    QTest::newRow("existing label") << "existing label" << false;
    QTest::newRow("rename label") << "rename label" << true;
    QTest::newRow("delete label") << "delete label" << true;
    QTest::newRow("new field name") << "new field name" << true;
    QTest::newRow("cloud drive setting") << "cloud drive setting" << true;
    QTest::newRow("unreadable cloud drive settings") << "unreadable settings" << false;
    QTest::newRow("recovery request") << "recovery request" << true;
}

void TestVault::changesSetLastModifyTime()
{
    QFETCH(QString, operation);
    QFETCH(bool, changes);
    Vault v;
    QVERIFY(v.create());
    QVERIFY(v.exec("UPDATE tb_password SET Deleted = 1 WHERE id = 3"));
    if (operation == "unreadable settings")
        QVERIFY(v.exec("UPDATE tb_user SET CloudDriveInfo = ?", {QString::fromLatin1(QByteArray("{x").toBase64())}));
    // Statements that fail: a record titled FAIL can be neither inserted nor written.
    for (const char* when : {"INSERT", "UPDATE"})
        QVERIFY(v.exec(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE %1 ON tb_password WHEN NEW.Title = '%2' "
                                      "BEGIN SELECT RAISE(ABORT, 'x'); END")
                           .arg(QLatin1String(when), QString::fromLatin1(QByteArray("FAIL").toBase64()))));
    QVERIFY(v.store->setLastModifyTime(1000));
    const bool readableSettings = operation != "unreadable settings";
    if (readableSettings)
        QVERIFY(v.store->setSyncPending(false));
    const QString recordsBefore = v.store->getAllPasswordData();
    g_nowMSecs = 1700000060500;

    if (operation == "add records")
        QCOMPARE(v.store->addPasswordData(ArrayOf({RecordJson("n", "v")})), 4);
    else if (operation == "add nothing")
        QCOMPARE(v.store->addPasswordData("[]"), -1);
    else if (operation == "add failing")
        QCOMPARE(v.store->addPasswordData(ArrayOf({RecordJson("FAIL", "v")})), -1);
    else if (operation == "update record")
        QVERIFY(v.store->updatePasswordData("{\"ID\":\"2\",\"Title\":\"x\"}"));
    else if (operation == "update purged")
        QVERIFY(!v.store->updatePasswordData("{\"ID\":\"99\",\"Title\":\"x\"}"));
    else if (operation == "update failing")
        QVERIFY(!v.store->updatePasswordData("{\"ID\":\"2\",\"Title\":\"FAIL\"}"));
    else if (operation == "delete record")
        QVERIFY(v.store->deletePasswordData("2"));
    else if (operation == "delete purged")
        QVERIFY(!v.store->deletePasswordData("99"));
    else if (operation == "empty trash")
        QVERIFY(v.store->emptyTrash());
    else if (operation == "new label")
        QCOMPARE(v.store->addNewLabel("Work"), 3);
    else if (operation == "existing label")
        QCOMPARE(v.store->addNewLabel("Web"), 1);
    else if (operation == "rename label")
        QVERIFY(v.store->renameLabel("1", "Office"));
    else if (operation == "delete label")
        QVERIFY(v.store->deleteLabel("1"));
    else if (operation == "new field name")
        QVERIFY(v.store->addFieldData("PIN"));
    else if (operation == "cloud drive setting" || operation == "unreadable settings")
        v.store->setCloudDriveInfoValueByName("Counter", "5");
    else if (operation == "recovery request")
        QVERIFY(!v.store->getRecoverData(kEmail).isEmpty());
    else
        QFAIL("unknown operation");
    QCOMPARE(v.store->getLastModifyTime(), changes ? 1700000060u : 1000u);
    if (readableSettings)
        QCOMPARE(v.store->isSyncPending(), changes);
    QVERIFY(!v.store->inTransaction());
    if (!changes && operation.contains(QLatin1String("record")))
        QCOMPARE(v.store->getAllPasswordData(), recordsBefore);
}

void TestVault::recovery_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("m");
    QTest::addColumn<QString>("mailed");
    // Worked out in Python for the creation time T = '1700000000' and the request time
    // R = '1700000005000', with the local part L and domain D of the lower-case e-mail:
    //   M = md5(T + L + R + D); mailed = digits(md5(digits(md5(L + M + D))))
    // where md5 gives the hexadecimal digest of the UTF-8 bytes and digits keeps 0-9.
    QTest::newRow("plain") << "Bob+Mail@Example.COM"
                           << "b3407dc65c864ead88c9d19554a69ec7"
                           << "7421146238301836833";
    // L = 'nodomain', D = ''
    QTest::newRow("no at sign") << "NoDomain"
                                << "e45602ae7be7e4c64da5ce111f658fed"
                                << "307519065995846164085";
    // L = 'a', D = 'b'
    QTest::newRow("two at signs") << "a@b@c"
                                  << "159095b5a05b26f3c4a551bf79020cf7"
                                  << "835235770314933828625";
}

void TestVault::recovery()
{
    QFETCH(QString, email);
    QFETCH(QString, m);
    QFETCH(QString, mailed);
    Vault v;
    QVERIFY(v.create(email, kPassword));
    v.env->texts.insert("RecoverMailContent", QString::fromUtf8("Ihr Code: ü"));
    QVERIFY(!v.store->checkValidataNum(""));
    QVERIFY(!v.store->checkValidataNum(v.store->getValidateNumber()));

    g_nowMSecs = 1700000005000;
    const QString query = v.store->getRecoverData(email);
    QCOMPARE(v.store->getUserValue("ReCoverTime"), QStringLiteral("1700000005000"));
    QVERIFY(!query.contains('+'));
    const QStringList parts = query.split('&');
    QCOMPARE(parts.size(), 3);
    QString e = parts[0];
    QVERIFY(e.startsWith("E="));
    QCOMPARE(QByteArray::fromBase64(e.mid(2).replace("%2B", "+").toLatin1()), email.toLower().toLatin1());
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(parts[2].mid(2).replace("%2B", "+").toLatin1())),
             QString::fromUtf8("Ihr Code: ü"));

    QCOMPARE(parts[1], QStringLiteral("M=") + m);
    // What the mail service sends.
    QCOMPARE(v.store->getValidateNumber(), mailed);
    QVERIFY(v.store->checkValidataNum(mailed));
    QVERIFY(!v.store->checkValidataNum(mailed + "0"));

    // A newer request replaces the code; a password change uses it up.
    g_nowMSecs += 3;
    v.store->getRecoverData(email);
    QVERIFY(!v.store->checkValidataNum(mailed));
    const QString current = v.store->getValidateNumber();
    QVERIFY(v.store->checkValidataNum(current));
    QVERIFY(v.store->resetPassword("changed"));
    QVERIFY(!v.store->checkValidataNum(current));
    QVERIFY(!v.store->checkValidataNum(v.store->getValidateNumber()));
}

void TestVault::recoverUrl()
{
    Vault v;
    QCOMPARE(v.store->getRecoverUrl(), QString());
    QTemporaryDir dir(VaultTestFolderTemplate());
    const QString ini = dir.filePath("deploy.ini");
    QVERIFY(QFile::copy(DeploySettings::FilePath(), ini));
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("deploy/WebAddress", "https://www.example.org/m/");
    }
    const QByteArray previous = qgetenv("MORVANE_DEPLOY");
    qputenv("MORVANE_DEPLOY", ini.toLocal8Bit());
    const QString url = v.store->getRecoverUrl();
    qputenv("MORVANE_DEPLOY", previous);
    QCOMPARE(url, QStringLiteral("https://www.example.org/m/sendrecoverinfo.asp"));
}

void TestVault::logHoldsNoSecrets()
{
    QFile::remove(m_logPath);
    const QString secretField = QStringLiteral("FieldSecret-9f8e7d");
    const QString newPassword = QStringLiteral("NewMaster-77aa");
    QString hashes;
    {
        Vault v;
        QVERIFY(v.create());
        hashes = v.store->getUserValue("Password") + ' ' + v.store->getVerifyCode();
        QVERIFY(v.store->checkPassword(kEmail, kPassword));
        QVERIFY(v.store->addPasswordData(ArrayOf({RecordJson("Log test", secretField)})) > 0);
        QVERIFY(v.store->resetPassword(newPassword));
        hashes += ' ' + v.store->getUserValue("Password") + ' ' + v.store->getVerifyCode() + ' ' +
                  MRVPassword::Instance()->GetKey();
        v.store->getAllPasswordData();
    }
    QFile file(m_logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromLocal8Bit(file.readAll());
    for (const char* line : {"Create User Table.", "Init Labels Table commit.", "Init Fields Table create index - OK.",
                             "Init Password Table by samples :", "InsertDataToDatabase:Parser=OK",
                             "InsertDataToDatabase:LastSampleData", "resetAllFieldsByNewPassword commited."})
        QVERIFY2(log.contains(QLatin1String(line)), line);
    QVERIFY(log.contains("[MRVData::CreateFieldsTable]"));
    for (const QString& secret : QStringList{kPassword, newPassword, secretField} + hashes.split(' '))
        QVERIFY2(!log.contains(secret, Qt::CaseInsensitive), "a secret reached the log");
}

void TestVault::defaultInstanceAndShippedLanguage()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(documents.startsWith(QDir::homePath()));
    QCOMPARE(MRVData::getInstance(), MRVData::getInstance());
    QCOMPARE(MRVData::getInstance()->getDataFilePath(), documents + "/Zentrik/Morvane/Data.mrvd");
    QVERIFY(QFileInfo(documents + "/Zentrik/Morvane").isDir());

    // Without an environment of its own, a store takes texts and samples from the language files.
    QTemporaryDir dir(VaultTestFolderTemplate());
    MRVData store(dir.filePath("Data.mrvd"));
    QVERIFY(store.createNewMRVData(kEmail, QString(), kPassword));
    QFile samples(ZNTLng::Instance()->GetLngFileDir() + "samples.data");
    QVERIFY(samples.open(QIODevice::ReadOnly));
    const QJsonArray shipped = QJsonDocument::fromJson(samples.readAll()).array();
    QVERIFY(!shipped.isEmpty());
    bool ok = false;
    const QJsonArray records = ParseList(store.getAllPasswordData(), &ok);
    QVERIFY(ok);
    QCOMPARE(records.size(), shipped.size());
    QCOMPARE(records.first().toObject()["Title"], shipped.first().toObject()["Title"]);
    QCOMPARE(records.first().toObject()["Fields"], shipped.first().toObject()["Fields"]);
    QStringList labels;
    for (const QJsonValue& entry : ParseList(store.getAllLabelsData(), &ok))
        labels << entry.toObject().begin().value().toString();
    QCOMPARE(labels, ZNTLng::Translate("SampleLabelType", QString()).split(';', Qt::SkipEmptyParts));
    QVERIFY(!labels.isEmpty());
}

void TestVault::nonAsciiAccountUnderAnyLocale_data()
{
    // The encoding Qt takes for local 8-bit texts: a single-byte one under LANG=C (US-ASCII or
    // ISO-8859-1, by build), UTF-8 under a UTF-8 locale. A vault made under one must open under
    // the other, with the same keys.
    QTest::addColumn<QByteArray>("createdUnder");
    QTest::addColumn<QByteArray>("openedUnder");
    QTest::newRow("C, then UTF-8") << QByteArray("ISO-8859-1") << QByteArray("UTF-8");
    QTest::newRow("UTF-8, then C") << QByteArray("UTF-8") << QByteArray("ISO-8859-1");
    QTest::newRow("US-ASCII, then UTF-8") << QByteArray("US-ASCII") << QByteArray("UTF-8");
}

void TestVault::nonAsciiAccountUnderAnyLocale()
{
    QFETCH(QByteArray, createdUnder);
    QFETCH(QByteArray, openedUnder);
    QTextCodec* const previous = QTextCodec::codecForLocale();
    const auto restore = qScopeGuard([previous] {
        QTextCodec::setCodecForLocale(previous);
        testsupport::UseCheapKeyDerivation();
    });
    const QString email = QString::fromUtf8("Jürgen.Größ@Example.com");
    const QString password = QString::fromUtf8("Pässwort 密码 é");
    const QString keyText = QString::fromUtf8("üñ-k"); // its first 4 bytes differ between the two
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(createdUnder));
    QVERIFY(QTextCodec::codecForLocale()->name() == createdUnder);
    Vault v;
    QVERIFY(v.create(email, password));
    QVERIFY(v.store->addPasswordData(ArrayOf({RecordJson("Größe", "geheim ü")})) > 0);
    const QString sealed = MRVPassword::Instance()->EncryptText(QStringLiteral("under a given key"), keyText);
    // Worked out in Python as described at the top (UTF-8 bytes throughout):
    //   hash = md5(md5('Pässwort 密码 é') + '1700000000'), field key = md5(hash[0::2]), code =
    //   Argon2id over b'Morvane verify code 2\0' + 'jürgen.größ@example.com'.encode('utf-8')
    QCOMPARE(v.store->getUserValue("Password"), QStringLiteral("a2c6ef479500cd95d009d38b958502d7"));
    QCOMPARE(MRVPassword::Instance()->GetKey(), QStringLiteral("694bca96a7c053495940349e4afb426c"));
    QCOMPARE(v.store->getVerifyCode(), QStringLiteral("abb28cc1204c1f48e18da0d892c70caf"));
    v.store.reset();

    QTextCodec::setCodecForLocale(QTextCodec::codecForName(openedUnder));
    MRVPassword::Instance()->ClearKey();
    MRVData again(v.path());
    again.setEnvironment(v.env);
    QVERIFY(!again.checkPassword(email, QString::fromUtf8("Passwort 密码 e")));
    QVERIFY(again.checkPassword(email, password));
    QCOMPARE(MRVPassword::Instance()->GetKey(), QStringLiteral("694bca96a7c053495940349e4afb426c"));
    bool ok = false;
    const QJsonArray records = ParseList(again.getAllPasswordData(), &ok);
    QVERIFY(ok);
    QCOMPARE(records.last().toObject()["Title"].toString(), QString::fromUtf8("Größe"));
    QCOMPARE(records.last().toObject()["Fields"].toObject()["Fields"].toArray().first().toObject()["value"].toString(),
             QString::fromUtf8("geheim ü"));
    QCOMPARE(MRVPassword::Instance()->DecryptText(sealed, keyText), QStringLiteral("under a given key"));
    again.closeDatabase();

    // The checked-in vault of the current format, written by an earlier build with a
    // non-ASCII master password, opens under this locale with the real parameters.
    MRVKeyDerivation::resetCost();
    QFile expectedFile(QStringLiteral(MORVANE_TEST_DATA "/vault-v2.expected.json"));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();
    QTemporaryDir dir(VaultTestFolderTemplate());
    const QString fixture = dir.filePath(QStringLiteral("Data.mrvd"));
    QVERIFY(QFile::copy(QStringLiteral(MORVANE_TEST_DATA "/vault-v2.mrvd"), fixture));
    QFile::setPermissions(fixture, QFile::ReadOwner | QFile::WriteOwner);
    MRVData old(fixture);
    old.setEnvironment(v.env);
    QVERIFY(expected.value("password").toString().contains(QChar(0x5bc6)));
    QVERIFY(old.checkPassword(expected.value("email").toString(), expected.value("password").toString()));
    QCOMPARE(old.getAllPasswordData(), expected.value("records").toString());
    QCOMPARE(old.getAllLabelsData(), expected.value("labels").toString());
}

void TestVault::damageIsAnError_data()
{
    // One byte flipped in the middle of the first page of a table.
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("unlocks");
    QTest::newRow("whole file") << QString() << true;
    QTest::newRow("record page") << "tb_password" << true;
    QTest::newRow("label page") << "tb_labels" << true;
    QTest::newRow("account page") << "tb_user" << false;
}

void TestVault::damageIsAnError()
{
    QFETCH(QString, table);
    QFETCH(bool, unlocks);
    Vault v;
    QVERIFY(v.create());
    QVERIFY(v.exec(QStringLiteral("INSERT INTO tb_password (Title, TimeStamp) VALUES ('ZXh0cmE=', 1)")));
    const int records = v.value(QStringLiteral("SELECT count(*) FROM tb_password")).toInt();
    QVERIFY(records >= 2);
    const int pageSize = v.value(QStringLiteral("PRAGMA page_size")).toInt();
    QVERIFY(pageSize >= 1024);
    const int page =
        table.isEmpty()
            ? 0
            : v.value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table)).toInt();
    QVERIFY(table.isEmpty() || page > 1);
    // A copy taken while the vault was whole, and a newer one that is damaged itself.
    const QString backups = v.store->backupFolder();
    QVERIFY(QDir().mkpath(backups));
    const QString good = backups + QStringLiteral("Data-good.mrvd");
    const QString bad = backups + QStringLiteral("Data-bad.mrvd");
    QVERIFY(QFile::copy(v.path(), good));
    QVERIFY(QFile::copy(v.path(), bad));
    v.store->lock();
    auto flip = [pageSize](const QString& path, int pageNumber) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.seek(qint64(pageNumber - 1) * pageSize + pageSize / 2))
            return false;
        char c = 0;
        if (!file.getChar(&c) || !file.seek(file.pos() - 1))
            return false;
        return file.putChar(char(c ^ 0x10));
    };
    QVERIFY(flip(bad, 2));
    {
        QFile badFile(bad);
        QVERIFY(badFile.open(QIODevice::ReadWrite));
        QVERIFY(badFile.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
    }
    if (page > 0)
        QVERIFY(flip(v.path(), page));

    MRVData store(v.path());
    store.setEnvironment(v.env);
    QCOMPARE(store.checkPassword(kEmail, kPassword), unlocks);
    QCOMPARE(store.isDamaged(), page > 0);
    // The newest copy is damaged too: the good one is offered.
    QCOMPARE(store.newestGoodBackup(), good);
    if (!unlocks)
        return;
    bool ok = false;
    const QJsonArray list = ParseList(store.getAllPasswordData(), &ok);
    QVERIFY(ok);
    const QString mrve = v.file(QStringLiteral("export.mrve"));
    const QString csv = v.file(QStringLiteral("export.csv"));
    if (page == 0) {
        QCOMPARE(list.size(), records);
        QVERIFY(store.exportMRVE(mrve));
        QVERIFY(!store.isDamaged());
        return;
    }
    // A damaged vault gives no export at all, never one that lacks records.
    QVERIFY(!store.exportMRVE(mrve));
    QVERIFY(!store.exportCSV(csv));
    QVERIFY(!QFile::exists(mrve));
    QVERIFY(!QFile::exists(csv));
    QVERIFY(store.isDamaged());
    QVERIFY(store.fileIsIntact(good));
    QVERIFY(!store.fileIsIntact(bad));
    QVERIFY(!store.fileIsIntact(v.path()));
}

QTEST_GUILESS_MAIN(TestVault)
#include "tst_vault.moc"
