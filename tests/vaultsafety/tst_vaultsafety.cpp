// The vault is never lost, never written unencrypted and never silently changed.

#include "common/DeploySettings.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/TestVault.h"
#include "vault/MRVData.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <sys/stat.h>

namespace {

using testsupport::ReadAll;
using testsupport::WriteAll;

const QString kEmail = QStringLiteral("dana@example.com");
const QString kPassword = QStringLiteral("Safety-Master-9");

/// The permission bits of a file or folder, or -1 when it does not exist.
int Mode(const QString& path)
{
    struct stat info = {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

/// Sets the process umask for the life of the guard.
struct UmaskScope
{
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    ~UmaskScope() { umask(previous); }
    mode_t previous;
};

/// Points the deployment settings at another file for the life of the guard.
struct DeployScope
{
    explicit DeployScope(const QString& path) : previous(qgetenv("MORVANE_DEPLOY"))
    {
        qputenv("MORVANE_DEPLOY", path.toLocal8Bit());
    }
    ~DeployScope() { qputenv("MORVANE_DEPLOY", previous); }
    QByteArray previous;
};

/// One vault in a temporary folder, logged in.
struct Vault : testsupport::TestVault
{
    Vault() : TestVault(kEmail, kPassword) {}
    qlonglong scalar(const QString& sql)
    {
        QSqlQuery query(store->getDatabase());
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }
    /// Every row of the label, field and record tables.
    QVariantList content() { return TestVault::content(false); }
    using TestVault::add;
    int add(const QString& title)
    {
        return add(QJsonObject{{"Title", title},
                               {"Labels", "1"},
                               {"Fields", QJsonObject{{"Fields", QJsonArray{QJsonObject{{"Title", "pw"},
                                                                                        {"Type", "1"},
                                                                                        {"value", title + "-secret"},
                                                                                        {"expiredatas", ""}}}}}}});
    }
    /// A backup of the vault as it is now, written through the store's own backup.
    QString backup(const QString& name)
    {
        env->answers << file(name);
        return store->BackupMRVDFile();
    }
};

/// Every file under folder that is a plain (unencrypted) SQLite database.
QStringList PlainDatabases(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ReadAll(path).startsWith(QByteArray("SQLite format 3\0", 16)))
            found << path;
    }
    return found;
}

QStringList Names(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
}

} // namespace

class TestVaultSafety : public QObject
{
    Q_OBJECT

private slots:
    void brokenDeploymentWritesNoPlainVault_data();
    void brokenDeploymentWritesNoPlainVault();
    void compactionNeverReusesIds_data();
    void compactionNeverReusesIds();
    void exportNeverTouchesTheVault_data();
    void exportNeverTouchesTheVault();
    void restoreKeepsTheReplacedVault();
    void restoreKeepsTheLastTenCopies();
    void vaultFilesAreOwnerOnly_data();
    void vaultFilesAreOwnerOnly();
    void startTidiesTheDataFolder();
    void startRecoversKilledOperations_data();
    void startRecoversKilledOperations();
    void killedCompactionLosesNothing();
};

void TestVaultSafety::brokenDeploymentWritesNoPlainVault_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no deployment file at all
    QTest::addColumn<bool>("hasVerifyText");
    QTest::newRow("no deployment file") << QByteArray() << false;
    QTest::newRow("no VaultKey") << QByteArray("[deploy]\nVerifyCodeText=MorvaneVerifyCode!\n") << true;
    QTest::newRow("empty VaultKey") << QByteArray("[deploy]\nVaultKey=\"\"\nVerifyCodeText=MorvaneVerifyCode!\n")
                                    << true;
    QTest::newRow("no VerifyCodeText") << QByteArray("[deploy]\nVaultKey=\"~5(K)V=W[J;Y{N:F}R,H.Q_G-B*\"\n") << false;
}

void TestVaultSafety::brokenDeploymentWritesNoPlainVault()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, hasVerifyText);
    Vault v;
    QVERIFY(v.ok);
    const QString backup = v.backup(QStringLiteral("backup.mrvd"));
    QVERIFY(!backup.isEmpty());
    QVERIFY(v.add(QStringLiteral("Kept")) > 0);
    v.store->closeDatabase();
    const QByteArray vaultBytes = ReadAll(v.path());

    QTemporaryDir iniDir;
    const QString ini = iniDir.filePath(QStringLiteral("deploy.ini"));
    if (!content.isEmpty())
        QVERIFY(WriteAll(ini, content));
    {
        DeployScope deploy(ini);
        // A new vault is neither created nor left behind.
        QVERIFY(QDir().mkpath(v.file(QStringLiteral("new"))));
        MRVData fresh(v.file(QStringLiteral("new/Data.mrvd")));
        fresh.setEnvironment(v.env);
        QVERIFY(!fresh.createNewMRVData(kEmail, QString(), kPassword));
        QVERIFY(!fresh.dataFileExists());

        // The existing vault is not opened, compacted, replaced or changed.
        QVERIFY(!v.store->openDatabase());
        QVERIFY(!MRVData::testDataFile(v.path()));
        QVERIFY(!v.store->checkPassword(kEmail, kPassword));
        QCOMPARE(v.add(QStringLiteral("Not stored")), -1);
        v.store->compressDatabase();
        QVERIFY(v.store->recoverMRVData(backup) != 0);
        if (!hasVerifyText)
            QCOMPARE(v.store->makeVerifyCode(kEmail, kPassword), QString());
        v.store->closeDatabase();
    }
    QCOMPARE(ReadAll(v.path()), vaultBytes);
    QCOMPARE(PlainDatabases(v.dir.path()), QStringList());
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
}

void TestVaultSafety::compactionNeverReusesIds_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("label") << "tb_labels";
    QTest::newRow("record") << "tb_password";
    QTest::newRow("field name") << "tb_fields";
}

void TestVaultSafety::compactionNeverReusesIds()
{
    QFETCH(QString, table);
    Vault v;
    QVERIFY(v.ok);
    // Make and delete the newest row, so the highest id in use is below the last one given out.
    const auto addOne = [&]() -> qlonglong {
        if (table == "tb_labels")
            return v.store->addNewLabel(QStringLiteral("Label %1").arg(QRandomGenerator::global()->generate()));
        if (table == "tb_password")
            return v.add(QStringLiteral("Record"));
        return v.store->addFieldData(QStringLiteral("PIN")) ? v.scalar("SELECT MAX(id) FROM tb_fields") : -1;
    };
    const qlonglong deleted = addOne();
    QVERIFY(deleted > 0);
    QVERIFY(v.exec(QStringLiteral("DELETE FROM %1 WHERE id = %2").arg(table).arg(deleted)));
    const QVariantList before = v.content();

    v.store->compressDatabase();
    QCOMPARE(v.content(), before);
    // A record still naming the deleted id must never meet a new row of that id.
    const qlonglong next = addOne();
    QVERIFY2(next > deleted, qPrintable(QStringLiteral("new id %1, deleted id %2").arg(next).arg(deleted)));
}

void TestVaultSafety::exportNeverTouchesTheVault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::newRow("the vault itself") << "Data.mrvd" << false;
    QTest::newRow("the vault, other letter case") << "Data.MRVD" << false;
    QTest::newRow("another vault file") << "Morvane_20140307.mrvd" << false;
    QTest::newRow("a link to the vault named .csv") << "link.csv" << false;
    QTest::newRow("unknown suffix") << "notes.txt" << false;
    QTest::newRow("existing csv") << "old.csv" << true;
    QTest::newRow("existing mrve") << "old.mrve" << true;
}

void TestVaultSafety::exportNeverTouchesTheVault()
{
    QFETCH(QString, name);
    QFETCH(bool, result);
    Vault v;
    QVERIFY(v.ok);
    const QString path = v.file(name);
    if (name == QLatin1String("link.csv"))
        QVERIFY(QFile::link(v.path(), path));
    else if (name != QLatin1String("Data.mrvd"))
        QVERIFY(WriteAll(path, "old content"));
    const QByteArray vaultBefore = ReadAll(v.path());
    const QByteArray targetBefore = ReadAll(path);

    v.env->answers << path;
    QCOMPARE(v.store->ExportToFile(), result);
    QCOMPARE(ReadAll(v.path()), vaultBefore);
    if (result) {
        QVERIFY(ReadAll(path).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(Mode(path), 0600);
    } else {
        QCOMPARE(ReadAll(path), targetBefore);
    }
    // No temporary file is left beside the target.
    QCOMPARE(Names(v.dir.path(), name + QStringLiteral("*")), QStringList{name});
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
}

void TestVaultSafety::restoreKeepsTheReplacedVault()
{
    UmaskScope mask(022);
    Vault v;
    QVERIFY(v.ok);
    const QString backup = v.backup(QStringLiteral("backup.mrvd"));
    QVERIFY(!backup.isEmpty());
    QVERIFY(v.add(QStringLiteral("Only in the current vault")) > 0);
    const QVariantList current = v.content();
    v.store->closeDatabase();
    const QByteArray currentBytes = ReadAll(v.path());
    QCOMPARE(v.store->previousVaultCopy(), QString());

    QCOMPARE(v.store->recoverMRVData(backup), 0);
    QCOMPARE(ReadAll(v.path()), ReadAll(backup));
    // The replaced vault is kept, dated, in the owner-only backup folder under the data folder.
    const QString folder = v.file(QStringLiteral("Backup"));
    QCOMPARE(v.store->backupFolder(), folder + QLatin1Char('/'));
    QCOMPARE(Mode(folder), 0700);
    const QStringList copies = Names(folder, QStringLiteral("*.mrvd"));
    QCOMPARE(copies.size(), 1);
    QVERIFY2(copies.first().startsWith(QStringLiteral("Data_") + QDate::currentDate().toString("yyyyMMdd")),
             qPrintable(copies.first()));
    const QString copy = folder + QLatin1Char('/') + copies.first();
    QCOMPARE(ReadAll(copy), currentBytes);
    QCOMPARE(Mode(copy), 0600);
    QCOMPARE(v.store->previousVaultCopy(), copy);

    // Put back: the vault is the one before the restore again.
    QVERIFY(v.store->putBackPreviousVault());
    QCOMPARE(ReadAll(v.path()), currentBytes);
    QCOMPARE(Mode(v.path()), 0600);
    QCOMPARE(v.store->previousVaultCopy(), QString());
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
    QCOMPARE(v.content(), current);
    QVERIFY(!v.store->putBackPreviousVault());

    // A refused restore keeps no copy and offers nothing.
    QVERIFY(WriteAll(v.file(QStringLiteral("text.mrvd")), "not a vault"));
    QCOMPARE(v.store->recoverMRVData(v.file(QStringLiteral("text.mrvd"))), 1);
    QCOMPARE(v.store->previousVaultCopy(), QString());
    QCOMPARE(Names(folder, QStringLiteral("*.mrvd")).size(), 1);
    QCOMPARE(Names(v.dir.path(), QStringLiteral("*.tmp*")), QStringList());
}

void TestVaultSafety::restoreKeepsTheLastTenCopies()
{
    Vault v;
    QVERIFY(v.ok);
    const QString backup = v.backup(QStringLiteral("backup.mrvd"));
    QVERIFY(!backup.isEmpty());
    const QString folder = v.file(QStringLiteral("Backup"));
    QVERIFY(QDir().mkpath(folder));
    // Eleven copies of earlier restores, and a file of the user's that is none of them.
    QStringList older;
    for (int day = 1; day <= 11; ++day) {
        older << QStringLiteral("Data_202001%1-120000000.mrvd").arg(day, 2, 10, QLatin1Char('0'));
        QVERIFY(WriteAll(folder + QLatin1Char('/') + older.last(), "older copy"));
    }
    QVERIFY(WriteAll(folder + QStringLiteral("/my notes.mrvd"), "mine"));

    QCOMPARE(v.store->recoverMRVData(backup), 0);
    QStringList copies = Names(folder, QStringLiteral("Data_*.mrvd"));
    QCOMPARE(copies.size(), 10);
    // The two oldest went; the newest (this restore's) is the last by name.
    QCOMPARE(copies.mid(0, 9), older.mid(2));
    QCOMPARE(folder + QLatin1Char('/') + copies.last(), v.store->previousVaultCopy());
    QVERIFY(QFile::exists(folder + QStringLiteral("/my notes.mrvd")));
}

void TestVaultSafety::vaultFilesAreOwnerOnly_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("new vault") << "create";
    QTest::newRow("compaction of a 0644 vault") << "compact";
    QTest::newRow("restore of a 0644 backup") << "restore";
    QTest::newRow("backup") << "backup";
}

void TestVaultSafety::vaultFilesAreOwnerOnly()
{
    QFETCH(QString, action);
    UmaskScope mask(022);
    Vault v;
    QVERIFY(v.ok);
    QString target = v.path();
    if (action == "compact") {
        QVERIFY(QFile::setPermissions(v.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        v.store->compressDatabase();
        QVERIFY(v.store->getLastModifyTime() > 0);
    } else if (action == "restore") {
        const QString backup = v.backup(QStringLiteral("backup.mrvd"));
        QVERIFY(!backup.isEmpty());
        QVERIFY(
            QFile::setPermissions(backup, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(v.store->recoverMRVData(backup), 0);
    } else if (action == "backup") {
        target = v.backup(QStringLiteral("backup.mrvd"));
        QVERIFY(!target.isEmpty());
    }
    QCOMPARE(Mode(target), 0600);
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
}

void TestVaultSafety::startTidiesTheDataFolder()
{
    Vault v;
    QVERIFY(v.ok);
    const QString backup = v.backup(QStringLiteral("Morvane_20140307.mrvd"));
    QVERIFY(!backup.isEmpty());
    v.store->closeDatabase();
    // Left behind by a killed compaction, restore, download or backup.
    const QStringList stale{"Data.mrvd.tmp", "Data.mrvd.tmp-journal", "Morvane_20140307.mrvd.tmp"};
    for (const QString& name : stale)
        QVERIFY(WriteAll(v.file(name), "partial"));
    QVERIFY(WriteAll(v.file(QStringLiteral("notes.txt")), "mine"));
    QVERIFY(QDir().mkpath(v.file(QStringLiteral("Backup"))));
    QVERIFY(WriteAll(v.file(QStringLiteral("Backup/kept.tmp")), "not beside the vault"));
    QCOMPARE(chmod(QFile::encodeName(v.dir.path()).constData(), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(v.file(QStringLiteral("Backup"))).constData(), 0755), 0);
    QCOMPARE(Mode(v.dir.path()), 0755);

    v.store->prepareDataFolder();
    QCOMPARE(Mode(v.dir.path()), 0700);
    QCOMPARE(Mode(v.file(QStringLiteral("Backup"))), 0700);
    for (const QString& name : stale)
        QVERIFY2(!QFile::exists(v.file(name)), qPrintable(name));
    QVERIFY(QFile::exists(v.file(QStringLiteral("notes.txt"))));
    QVERIFY(QFile::exists(v.file(QStringLiteral("Backup/kept.tmp"))));
    QVERIFY(QFile::exists(backup));
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
}

void TestVaultSafety::startRecoversKilledOperations_data()
{
    // What a kill -9 in the middle of an operation leaves beside the vault, and whether the vault
    // is then the one from before the operation (the copy put back) or the one as it is.
    QTest::addColumn<QStringList>("leftovers");
    QTest::addColumn<bool>("earlierVault");
    QTest::newRow("upload") << QStringList{"Data.mrvd.beforeupload"} << true;
    QTest::newRow("password change") << QStringList{"Data.mrvd.rekey", "Data.mrvd.rekey-journal"} << false;
    QTest::newRow("upgrade") << QStringList{"Data.mrvd.upgrade", "Data.mrvd.upgrade-journal"} << false;
    QTest::newRow("copy") << QStringList{"qt_temp.Ab1234"} << false;
    QTest::newRow("merge") << QStringList{"Data.mrvd.merge.tmp", "Data.mrvd.merge.tmp-journal"} << false;
}

void TestVaultSafety::startRecoversKilledOperations()
{
    QFETCH(QStringList, leftovers);
    QFETCH(bool, earlierVault);
    Vault v;
    QVERIFY(v.ok);
    const QVariantList before = v.content();
    v.store->closeDatabase();
    // A vault copy taken before a change: what an upload copies, or what a new file starts from.
    const QString copy = v.file(QStringLiteral("copy.mrvd"));
    QVERIFY(QFile::copy(v.path(), copy));
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
    QVERIFY(v.store->addPasswordData(QStringLiteral("[{\"Title\":\"After\",\"Labels\":\"1\"}]")) > 0);
    const QVariantList after = v.content();
    QVERIFY(after != before);
    v.store->closeDatabase();
    for (const QString& name : leftovers) {
        if (name.endsWith(QLatin1String("-journal")) || name.startsWith(QLatin1String("qt_temp")))
            QVERIFY(WriteAll(v.file(name), "partial"));
        else
            QVERIFY(QFile::copy(copy, v.file(name)));
    }
    QFile::remove(copy);
    // The vault's own journal is the database's to roll back: it is never removed.
    QVERIFY(WriteAll(v.file(QStringLiteral("Data.mrvd-journal")), QByteArray()));

    v.store->prepareDataFolder();
    for (const QString& name : leftovers)
        QVERIFY2(!QFile::exists(v.file(name)), qPrintable(name));
    QVERIFY(QFile::exists(v.file(QStringLiteral("Data.mrvd-journal"))));
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
    QVERIFY(!v.store->isDamaged());
    QCOMPARE(v.content(), earlierVault ? before : after);
}

void TestVaultSafety::killedCompactionLosesNothing()
{
    Vault v;
    QVERIFY(v.ok);
    QJsonArray many;
    for (int i = 0; i < 400; ++i)
        many.append(
            QJsonObject{{"Title", QStringLiteral("Committed %1").arg(i)},
                        {"Labels", "1"},
                        {"Fields", QJsonObject{{"Note", QJsonArray{QJsonObject{{"Text", QString(300, 'n')}}}}}}});
    QVERIFY(v.store->addPasswordData(QString::fromUtf8(QJsonDocument(many).toJson())) > 0);
    QVERIFY(v.store->setLastModifyTime(1000));
    const QVariantList committed = v.content();
    v.store->closeDatabase();

    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/vault_compact_loop");
    QVERIFY(QFile::exists(helper));
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess loop;
        loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        loop.start(helper, {v.path(), kEmail, kPassword});
        QVERIFY(loop.waitForStarted(10000));
        // Let one compaction finish to learn how long one takes, then kill inside a later one.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(loop.waitForReadyRead(30000));
        const qint64 oneRound = qMax<qint64>(1, timer.elapsed());
        QThread::msleep(QRandomGenerator::global()->bounded(quint32(qMin<qint64>(oneRound, 60000))));
        loop.kill(); // SIGKILL
        QVERIFY(loop.waitForFinished(10000));
        QCOMPARE(loop.exitStatus(), QProcess::CrashExit);

        v.store->prepareDataFolder();
        QCOMPARE(Names(v.dir.path(), QStringLiteral("*.tmp*")), QStringList());
        QVERIFY(MRVData::testDataFile(v.path()));
        QVERIFY(v.store->checkPassword(kEmail, kPassword));
        QCOMPARE(v.content(), committed);
        // At least one compaction went through, stamping the vault anew.
        QVERIFY(v.store->getLastModifyTime() > 1000);
        v.store->closeDatabase();
    }
}

QTEST_GUILESS_MAIN(TestVaultSafety)
#include "tst_vaultsafety.moc"
