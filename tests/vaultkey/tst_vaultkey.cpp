// The vault key derived from the master password: what opens a vault and what does not, the
// upgrade of vaults of the old format, the password change as a re-key, the verify code, and
// compaction and restore of vaults under a derived key.
#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "crypto/MRVKeyDerivation.h"
#include "crypto/MRVPassword.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/vault/VaultTestEnvironment.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kEmail = QStringLiteral("Dora.Key@Example.com");
const QString kPassword = QStringLiteral("Vault-Master 9");
const QString kSecret = QStringLiteral("zq-secret-4711");

QString RecordJson(const QString& title, const QString& secret)
{
    const QJsonObject field{{"Title", "Password"}, {"Type", "2"}, {"value", secret}, {"expiredatas", "0"}};
    const QJsonObject fields{{"Fields", QJsonArray{field}}, {"Note", QJsonArray()}};
    const QJsonObject record{{"Title", title},
                             {"Labels", "1"},
                             {"IconBGColor", "#008000"},
                             {"Icon", QString()},
                             {"TimeStamp", "1700000000000"},
                             {"ExternSeting", QString()},
                             {"Fields", fields}};
    return QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact));
}

QJsonObject ReadExpected(const QString& prefix)
{
    QFile file(prefix + QStringLiteral(".expected.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

/// Everything a page can read from a vault, as one text.
QString Listing(MRVData& vault)
{
    return vault.getAllLabelsData() + QLatin1Char('\n') + vault.getAllFields() + QLatin1Char('\n') +
           vault.getAllPasswordData();
}

QString ExpectedListing(const QJsonObject& expected)
{
    return expected.value("labels").toString() + QLatin1Char('\n') + expected.value("fields").toString() +
           QLatin1Char('\n') + expected.value("records").toString();
}

/// What a small program that knows only the installation's vault key reads from the file:
/// the tb_user row, or nothing.
QString ReadWithInstallationKey(const QString& path)
{
    QString email;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("ZNTSQLITE"), QStringLiteral("intruder"));
        db.setDatabaseName(path);
        if (db.open(QStringLiteral("MRVUSER"), DeploySettings::Load().vaultKey)) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT Email, Password FROM tb_user")) && query.next())
                email = query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("intruder"));
    return email;
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestVaultKey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installationKeyAloneReadsNothing();
    void failedUnlocks_data();
    void failedUnlocks();
    void fileKinds_data();
    void fileKinds();
    void fileKindFollowsTheFile();
    void emailIsRememberedOutsideTheVault();
    void lockWipesTheKeys();
    void verifyCodeCoversTheWholePassword();
    void fixturesReadBack_data();
    void fixturesReadBack();
    void oldVaultUpgradesOnFirstUnlock();
    void failedUpgradeLeavesTheOldVault_data();
    void failedUpgradeLeavesTheOldVault();
    void passwordChangeRekeys();
    void failedPasswordChangeKeepsOldKeyAndContent_data();
    void failedPasswordChangeKeepsOldKeyAndContent();
    void compactionKeepsTheKey();
    void restoreUnderTheSameAndOtherKeys();

private:
    QString path(const QString& name = QStringLiteral("Data.mrvd")) const { return m_dir->filePath(name); }
    std::unique_ptr<MRVData> newVault(const QString& file, const QString& password = kPassword);
    std::unique_ptr<MRVData> store(const QString& file);
    QString copyFixture(const QString& name);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<VaultTestEnvironment> m_env;
};

void TestVaultKey::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(RegisterZntSqliteDriver());
}

void TestVaultKey::init()
{
    m_dir = std::make_unique<QTemporaryDir>(VaultTestFolderTemplate());
    QVERIFY(m_dir->isValid());
    m_env = std::make_shared<VaultTestEnvironment>();
    m_env->samplesFolder = QStringLiteral(MORVANE_TEST_DATA "/vault/");
    m_env->texts.insert(QStringLiteral("SampleLabelType"), QStringLiteral("Web;Bank"));
}

void TestVaultKey::cleanup()
{
    MRVData::setFailurePointForTesting(nullptr);
    testsupport::UseCheapKeyDerivation();
    m_dir.reset();
}

std::unique_ptr<MRVData> TestVaultKey::store(const QString& file)
{
    auto vault = std::make_unique<MRVData>(path(file));
    vault->setEnvironment(m_env);
    return vault;
}

std::unique_ptr<MRVData> TestVaultKey::newVault(const QString& file, const QString& password)
{
    auto vault = store(file);
    if (!vault->createNewMRVData(kEmail, QString(), password) ||
        vault->addPasswordData(RecordJson(QStringLiteral("Bank"), kSecret)) < 0)
        return nullptr;
    return vault;
}

QString TestVaultKey::copyFixture(const QString& name)
{
    const QString target = path();
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(MORVANE_TEST_DATA "/") + name, target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

void TestVaultKey::installationKeyAloneReadsNothing()
{
    {
        auto vault = newVault(QStringLiteral("Data.mrvd"));
        QVERIFY(vault);
        QVERIFY(vault->hasSessionKey());
        vault->compressDatabase();
    }
    // The approach of a program that knows the installation's key: the file does not open.
    QCOMPARE(ReadWithInstallationKey(path()), QString());
    QVERIFY(!MRVData::opensWithKey(path(), QByteArray()));
    // Nor does it for the store before an unlock.
    auto locked = store(QStringLiteral("Data.mrvd"));
    QCOMPARE(locked->getUserValue(QStringLiteral("Password")), QString());
    QVERIFY(!locked->getAllPasswordData().contains(QStringLiteral("Bank")));
    // No record text is in the file in any readable form.
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("tb_password"));
    QVERIFY(!bytes.contains(QByteArray("Bank").toBase64()));
    QVERIFY(!bytes.contains("dora.key@example.com"));
    // The master password opens it.
    QVERIFY(locked->checkPassword(kEmail, kPassword));
    QVERIFY(locked->getAllPasswordData().contains(kSecret));
}

void TestVaultKey::failedUnlocks_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << kEmail << QStringLiteral("Vault-Master 8");
    QTest::newRow("password in other case") << kEmail << kPassword.toLower();
    QTest::newRow("password sharing the first four characters") << kEmail << kPassword.left(4);
    QTest::newRow("wrong e-mail") << QStringLiteral("dora.key@example.org") << kPassword;
    QTest::newRow("empty password") << kEmail << QString();
}

void TestVaultKey::failedUnlocks()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QVERIFY(newVault(QStringLiteral("Data.mrvd")));
    const QString before = FileMd5Hex(path());
    auto vault = store(QStringLiteral("Data.mrvd"));
    QVERIFY(!vault->checkPassword(email, password));
    QVERIFY(!vault->hasSessionKey());
    QVERIFY(!vault->getDatabase().isOpen());
    QCOMPARE(FileMd5Hex(path()), before);
    // Upper-case e-mail and the right password still open it afterwards.
    QVERIFY(vault->checkPassword(kEmail.toUpper(), kPassword));
    // An unlocked store refuses a wrong password and stays unlocked.
    QVERIFY(!vault->checkPassword(email, password));
    QVERIFY(vault->hasSessionKey());
    QVERIFY(vault->getAllPasswordData().contains(kSecret));
}

void TestVaultKey::fileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("unlocks");
    QTest::newRow("missing") << "missing" << int(MRVData::FileKind::Missing) << false;
    QTest::newRow("empty") << "empty" << int(MRVData::FileKind::NotVault) << false;
    QTest::newRow("text") << "text" << int(MRVData::FileKind::NotVault) << false;
    QTest::newRow("plain sqlite") << "plain" << int(MRVData::FileKind::NotVault) << false;
    QTest::newRow("random pages") << "random" << int(MRVData::FileKind::Encrypted) << false;
    QTest::newRow("old format") << "old" << int(MRVData::FileKind::OldFormat) << false;
    QTest::newRow("current format") << "current" << int(MRVData::FileKind::Encrypted) << true;
}

void TestVaultKey::fileKinds()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QFETCH(bool, unlocks);
    const QString target = path();
    if (kind == QLatin1String("empty") || kind == QLatin1String("text") || kind == QLatin1String("random")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            file.write("just some notes\n");
        for (int i = 0; kind == QLatin1String("random") && i < 4096; ++i)
            file.write(QByteArray(1, char((i * 131 + 7) % 251)));
    } else if (kind == QLatin1String("plain")) {
        // An unencrypted SQLite file: its header in clear, then whole pages.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray page(4096, '\0');
        page.replace(0, 16, QByteArray("SQLite format 3", 16));
        file.write(page);
    } else if (kind == QLatin1String("old")) {
        QVERIFY(!copyFixture(QStringLiteral("vault-v1.mrvd")).isEmpty());
    } else if (kind == QLatin1String("current")) {
        QVERIFY(newVault(QStringLiteral("Data.mrvd")));
    }
    QCOMPARE(int(MRVData::classifyFile(target)), expected);
    const bool candidate =
        expected == int(MRVData::FileKind::OldFormat) || expected == int(MRVData::FileKind::Encrypted);
    QCOMPARE(MRVData::testDataFile(target), candidate);
    QCOMPARE(QFile::exists(target), kind != QLatin1String("missing"));
    if (kind == QLatin1String("old"))
        return; // its unlock is the upgrade, tested on its own
    auto vault = store(QStringLiteral("Data.mrvd"));
    QCOMPARE(vault->checkPassword(kEmail, kPassword), unlocks);
    QCOMPARE(vault->hasSessionKey(), unlocks);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("MRVConnect_Test")));
}

void TestVaultKey::fileKindFollowsTheFile()
{
    // The kind of an unchanged file is told once; any change to the file is told anew: a write
    // in place that keeps the size, and another file renamed over it.
    {
        auto vault = newVault(QStringLiteral("Data.mrvd"));
        QVERIFY(vault);
    }
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::Encrypted));
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::Encrypted));
    const qint64 size = QFileInfo(path()).size();
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray("SQLite format 3", 16)), qint64(16));
    }
    QCOMPARE(QFileInfo(path()).size(), size);
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::NotVault));
    const QString old = path(QStringLiteral("old.mrvd"));
    QVERIFY(QFile::copy(QStringLiteral(MORVANE_TEST_DATA "/vault-v1.mrvd"), old));
    QVERIFY(::rename(QFile::encodeName(old).constData(), QFile::encodeName(path()).constData()) == 0);
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::OldFormat));
}

void TestVaultKey::emailIsRememberedOutsideTheVault()
{
    QVERIFY(newVault(QStringLiteral("Data.mrvd")));
    auto locked = store(QStringLiteral("Data.mrvd"));
    QCOMPARE(locked->getEmail(), kEmail.toLower());
    QCOMPARE(MRVData::rememberedEmail(path()), kEmail.toLower());
    QCOMPARE(MRVData::rememberedEmail(m_dir->path() + QStringLiteral("/./Data.mrvd")), kEmail.toLower());
    QCOMPARE(MRVData::rememberedEmail(path(QStringLiteral("Other.mrvd"))), QString());
    QVERIFY(!locked->hasSessionKey());
    // The last successful unlock is what counts.
    QVERIFY(newVault(QStringLiteral("Other.mrvd")));
    QCOMPARE(store(QStringLiteral("Other.mrvd"))->getEmail(), kEmail.toLower());
}

void TestVaultKey::lockWipesTheKeys()
{
    auto vault = newVault(QStringLiteral("Data.mrvd"));
    QVERIFY(vault);
    QVERIFY(!MRVPassword::Instance()->GetKey().isEmpty());
    vault->lock();
    QVERIFY(!vault->hasSessionKey());
    QVERIFY(MRVPassword::Instance()->GetKey().isEmpty());
    QVERIFY(!vault->getAllPasswordData().contains(QStringLiteral("Bank")));
    QVERIFY(vault->checkPassword(kEmail, kPassword));
    QVERIFY(vault->getAllPasswordData().contains(kSecret));
}

void TestVaultKey::verifyCodeCoversTheWholePassword()
{
    MRVData vault(path());
    const QString email = QStringLiteral("probe@example.com");
    const QString full = vault.makeVerifyCode(email, QStringLiteral("Master#Pass1"));
    // Worked out in Python with libargon2 through ctypes, at the cheap test parameters:
    //   argon2id_hash_raw(1, 64, 1, password, salt, 16 bytes).hex() with the salt
    //   b'Morvane verify code 2\0' + e-mail.lower().encode('utf-8')
    QCOMPARE(full, QStringLiteral("d6544d6199ece88ec8f735584872384e"));
    QCOMPARE(vault.makeVerifyCode(email.toUpper(), QStringLiteral("Master#Pass1")), full);
    QVERIFY(vault.makeVerifyCode(email, QStringLiteral("Mast")) != full);
    QVERIFY(vault.makeVerifyCode(email, QStringLiteral("Mast-completely-different")) != full);
    QVERIFY(vault.makeVerifyCode(email, QStringLiteral("Master#Pass2")) != full);
    QVERIFY(vault.makeVerifyCode(QStringLiteral("other@example.com"), QStringLiteral("Master#Pass1")) != full);
    // A separate derivation from the vault key: the code is not a part of the key.
    const QByteArray key = MRVKeyDerivation::vaultKey(email, QStringLiteral("Master#Pass1"), QStringLiteral("k"));
    QCOMPARE(key.size(), 32);
    QVERIFY(!key.toHex().contains(full.left(16).toLatin1()));
}

void TestVaultKey::fixturesReadBack_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("kind");
    QTest::newRow("old format") << "vault-v1" << int(MRVData::FileKind::OldFormat);
    // Written with the real derivation parameters: the one test that runs them.
    QTest::newRow("current format") << "vault-v2" << int(MRVData::FileKind::Encrypted);
}

void TestVaultKey::fixturesReadBack()
{
    QFETCH(QString, prefix);
    QFETCH(int, kind);
    MRVKeyDerivation::resetCost();
    const QJsonObject expected = ReadExpected(QStringLiteral(MORVANE_TEST_DATA "/") + prefix);
    QVERIFY(!expected.isEmpty());
    QVERIFY(!copyFixture(prefix + QStringLiteral(".mrvd")).isEmpty());
    QCOMPARE(int(MRVData::classifyFile(path())), kind);
    auto vault = store(QStringLiteral("Data.mrvd"));
    QVERIFY(!vault->checkPassword(expected.value("email").toString(), QStringLiteral("wrong")));
    QVERIFY(vault->checkPassword(expected.value("email").toString(), expected.value("password").toString()));
    QCOMPARE(Listing(*vault), ExpectedListing(expected));
    QCOMPARE(vault->getEmail(), expected.value("email").toString());
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::Encrypted));
}

void TestVaultKey::oldVaultUpgradesOnFirstUnlock()
{
    const QJsonObject expected = ReadExpected(QStringLiteral(MORVANE_TEST_DATA "/vault-v1"));
    const QString email = expected.value("email").toString();
    const QString password = expected.value("password").toString();
    QVERIFY(!copyFixture(QStringLiteral("vault-v1.mrvd")).isEmpty());
    QVERIFY(!ReadWithInstallationKey(path()).isEmpty());
    // Copies of the old format already there: a restore copy of this account, another
    // account's backup, and a sync base.
    const QString backup = m_dir->filePath(QStringLiteral("Backup"));
    QVERIFY(QDir().mkpath(backup));
    const QString ownCopy = backup + QStringLiteral("/Data-20200101-000000.mrvd");
    const QString foreign = backup + QStringLiteral("/Data-other-account.mrvd");
    const QString base = path(QStringLiteral("Data.syncbase.mrvd"));
    for (const QString& copy : {ownCopy, foreign, base})
        QVERIFY(QFile::copy(path(), copy));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("ZNTSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(foreign);
        QVERIFY(db.open(QStringLiteral("MRVUSER"), DeploySettings::Load().vaultKey));
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("UPDATE tb_user SET Email = 'someone.else@example.com'")));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    auto vault = store(QStringLiteral("Data.mrvd"));
    const QString oldCode = vault->getVerifyCode();
    QVERIFY(vault->checkPassword(email.toUpper(), password));
    QVERIFY(vault->hasSessionKey());
    QCOMPARE(ReadWithInstallationKey(path()), QString());
    QCOMPARE(Listing(*vault), ExpectedListing(expected));
    // Argon2id of the fixture's password (worked out in Python as in verifyCodeCoversTheWholePassword).
    QCOMPARE(vault->getVerifyCode(), QStringLiteral("f9368417df14421feef3ceeb6bf75fd9"));
    QVERIFY(vault->getVerifyCode() != oldCode);
    QCOMPARE(vault->getLastVerifyCode(), QString());
    // The old file is kept as a way back, owner-only, in the backup folder, but under the new
    // key: nothing this account's copies hold opens with the installation key any more.
    QStringList copies = FilesIn(backup).filter(QRegularExpression(QStringLiteral("^Data-v1-")));
    QCOMPARE(copies.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^Data-v1-\\d{8}-\\d{6}\\.mrvd$")).match(copies.first()).hasMatch());
    const QString kept = backup + QLatin1Char('/') + copies.first();
    for (const QString& own : {kept, ownCopy}) {
        QCOMPARE(ReadWithInstallationKey(own), QString());
        QVERIFY2(vault->opensWithSessionKey(own), qPrintable(own));
    }
    QVERIFY(!QFile::exists(base));
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(kept) & (others | QFile::ExeOwner), QFile::Permissions());
    QCOMPARE(QFile::permissions(backup) & others, QFile::Permissions());
    QVERIFY(!QFile::exists(path() + QStringLiteral(".upgrade")));
    QVERIFY(FilesIn(backup).filter(QStringLiteral(".upgrade")).isEmpty());
    // Another account's copy cannot move under this key: it is reported, and removed on request.
    QCOMPARE(vault->oldFormatLeftovers(), QStringList{foreign});
    QVERIFY(!ReadWithInstallationKey(foreign).isEmpty());
    QVERIFY(vault->removeOldFormatLeftovers());
    QVERIFY(!QFile::exists(foreign));
    for (const QString& name : FilesIn(backup))
        QCOMPARE(ReadWithInstallationKey(backup + QLatin1Char('/') + name), QString());
    for (const QString& name : FilesIn(m_dir->path()))
        QCOMPARE(ReadWithInstallationKey(path(name)), QString());
    // A later unlock opens the new format directly.
    auto again = store(QStringLiteral("Data.mrvd"));
    QVERIFY(again->checkPassword(email, password));
    QCOMPARE(Listing(*again), ExpectedListing(expected));
    QVERIFY2(FilesIn(backup).size() == 2, qPrintable(FilesIn(backup).join(QLatin1Char(' '))));
}

void TestVaultKey::failedUpgradeLeavesTheOldVault_data()
{
    QTest::addColumn<QString>("step");
    for (const char* step : {"upgrade.copy", "upgrade.settings", "upgrade.check", "upgrade.backup", "upgrade.replace"})
        QTest::newRow(step) << step;
    QTest::newRow("copy of the old file fails") << "env.copy";
    QTest::newRow("rename fails") << "env.replace";
}

void TestVaultKey::failedUpgradeLeavesTheOldVault()
{
    QFETCH(QString, step);
    const QJsonObject expected = ReadExpected(QStringLiteral(MORVANE_TEST_DATA "/vault-v1"));
    const QString email = expected.value("email").toString();
    const QString password = expected.value("password").toString();
    QVERIFY(!copyFixture(QStringLiteral("vault-v1.mrvd")).isEmpty());
    const QString before = FileMd5Hex(path());
    QStringList asked;
    MRVData::setFailurePointForTesting([&asked, step](const QString& name) {
        asked << name;
        return name == step;
    });
    m_env->failCopy = step == QLatin1String("env.copy");
    m_env->failReplace = step == QLatin1String("env.replace");
    {
        auto vault = store(QStringLiteral("Data.mrvd"));
        // The unlock itself succeeds; the vault stays in the old format.
        QVERIFY(vault->checkPassword(email, password));
        QVERIFY(!vault->hasSessionKey());
        QCOMPARE(Listing(*vault), ExpectedListing(expected));
    }
    if (step.startsWith(QLatin1String("upgrade.")))
        QVERIFY(asked.contains(step));
    QCOMPARE(FileMd5Hex(path()), before);
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::OldFormat));
    QCOMPARE(FilesIn(m_dir->path()), QStringList{QStringLiteral("Data.mrvd")});
    QCOMPARE(FilesIn(m_dir->filePath(QStringLiteral("Backup"))), QStringList());
    // The next unlock without the failure upgrades it.
    MRVData::setFailurePointForTesting(nullptr);
    m_env->failCopy = false;
    m_env->failReplace = false;
    auto vault = store(QStringLiteral("Data.mrvd"));
    QVERIFY(vault->checkPassword(email, password));
    QVERIFY(vault->hasSessionKey());
    QCOMPARE(Listing(*vault), ExpectedListing(expected));
    QCOMPARE(int(MRVData::classifyFile(path())), int(MRVData::FileKind::Encrypted));
}

void TestVaultKey::passwordChangeRekeys()
{
    auto vault = newVault(QStringLiteral("Data.mrvd"));
    QVERIFY(vault);
    const QString listing = Listing(*vault);
    const QString oldCode = vault->getVerifyCode();
    const QString newPassword = QStringLiteral("Brand new 77");
    QVERIFY(vault->resetPassword(newPassword));
    QCOMPARE(Listing(*vault), listing);
    // Argon2id of "Brand new 77" (worked out in Python as in verifyCodeCoversTheWholePassword).
    QCOMPARE(vault->getVerifyCode(), QStringLiteral("421198f8e70a0c9da9514ed77c75247b"));
    QCOMPARE(vault->getLastVerifyCode(), oldCode);
    QVERIFY(!QFile::exists(path() + QStringLiteral(".rekey")));
    auto fresh = store(QStringLiteral("Data.mrvd"));
    QVERIFY(!fresh->checkPassword(kEmail, kPassword));
    QVERIFY(fresh->checkPassword(kEmail, newPassword));
    QCOMPARE(Listing(*fresh), listing);
}

void TestVaultKey::failedPasswordChangeKeepsOldKeyAndContent_data()
{
    QTest::addColumn<QString>("step");
    for (const char* step : {"rekey.copy", "rekey.reencrypt", "rekey.check", "rekey.replace"})
        QTest::newRow(step) << step;
    QTest::newRow("rename fails") << "env.replace";
}

void TestVaultKey::failedPasswordChangeKeepsOldKeyAndContent()
{
    QFETCH(QString, step);
    auto vault = newVault(QStringLiteral("Data.mrvd"));
    QVERIFY(vault);
    const QString listing = Listing(*vault);
    const QString hash = vault->getUserValue(QStringLiteral("Password"));
    vault->closeDatabase();
    const QString before = FileMd5Hex(path());
    QStringList asked;
    MRVData::setFailurePointForTesting([&asked, step](const QString& name) {
        asked << name;
        return name == step;
    });
    m_env->failReplace = step == QLatin1String("env.replace");
    QVERIFY(!vault->resetPassword(QStringLiteral("Brand new 77")));
    if (step.startsWith(QLatin1String("rekey.")))
        QVERIFY(asked.contains(step));
    // The same session goes on with the old key and content.
    QCOMPARE(Listing(*vault), listing);
    QCOMPARE(vault->getUserValue(QStringLiteral("Password")), hash);
    QCOMPARE(FileMd5Hex(path()), before);
    QCOMPARE(FilesIn(m_dir->path()), QStringList{QStringLiteral("Data.mrvd")});
    MRVData::setFailurePointForTesting(nullptr);
    m_env->failReplace = false;
    auto fresh = store(QStringLiteral("Data.mrvd"));
    QVERIFY(!fresh->checkPassword(kEmail, QStringLiteral("Brand new 77")));
    QVERIFY(fresh->checkPassword(kEmail, kPassword));
    QCOMPARE(Listing(*fresh), listing);
}

void TestVaultKey::compactionKeepsTheKey()
{
    auto vault = newVault(QStringLiteral("Data.mrvd"));
    QVERIFY(vault);
    const QString listing = Listing(*vault);
    vault->compressDatabase();
    QVERIFY(vault->hasSessionKey());
    QCOMPARE(Listing(*vault), listing);
    QVERIFY(vault->opensWithSessionKey(path()));
    QCOMPARE(ReadWithInstallationKey(path()), QString());
    QCOMPARE(FilesIn(m_dir->path()), QStringList{QStringLiteral("Data.mrvd")});
    auto fresh = store(QStringLiteral("Data.mrvd"));
    QVERIFY(fresh->checkPassword(kEmail, kPassword));
    QCOMPARE(Listing(*fresh), listing);
}

void TestVaultKey::restoreUnderTheSameAndOtherKeys()
{
    auto vault = newVault(QStringLiteral("Data.mrvd"));
    QVERIFY(vault);
    // A backup under the session's key restores without a new unlock.
    m_env->answers.enqueue(path(QStringLiteral("same.mrvd")));
    QCOMPARE(vault->BackupMRVDFile(), path(QStringLiteral("same.mrvd")));
    QVERIFY(vault->addPasswordData(RecordJson(QStringLiteral("Later"), QStringLiteral("l"))) > 0);
    QCOMPARE(vault->recoverMRVData(path(QStringLiteral("same.mrvd"))), 0);
    QVERIFY(vault->hasSessionKey());
    QVERIFY(!vault->getAllPasswordData().contains(QStringLiteral("Later")));
    QVERIFY(vault->getAllPasswordData().contains(kSecret));

    // A vault under another password replaces it and needs that password.
    {
        auto other = newVault(QStringLiteral("other.mrvd"), QStringLiteral("Other pass 3"));
        QVERIFY(other);
    }
    QCOMPARE(vault->recoverMRVData(path(QStringLiteral("other.mrvd"))), 0);
    QVERIFY(!vault->hasSessionKey());
    QVERIFY(!vault->checkPassword(kEmail, kPassword));
    QVERIFY(vault->checkPassword(kEmail, QStringLiteral("Other pass 3")));

    // An old-format vault restores and is upgraded by its unlock.
    const QJsonObject expected = ReadExpected(QStringLiteral(MORVANE_TEST_DATA "/vault-v1"));
    QCOMPARE(vault->recoverMRVData(QStringLiteral(MORVANE_TEST_DATA "/vault-v1.mrvd")), 0);
    QVERIFY(!vault->hasSessionKey());
    QVERIFY(vault->checkPassword(expected.value("email").toString(), expected.value("password").toString()));
    QVERIFY(vault->hasSessionKey());
    QCOMPARE(Listing(*vault), ExpectedListing(expected));

    // Not a vault: refused, the vault stays.
    QFile text(path(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("notes");
    text.close();
    QCOMPARE(vault->recoverMRVData(text.fileName()), 1);
    QCOMPARE(Listing(*vault), ExpectedListing(expected));
}

QTEST_GUILESS_MAIN(TestVaultKey)
#include "tst_vaultkey.moc"
