#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "crypto/MRVPassword.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/ClosedPorts.h"
#include "tests/support/StorageTestServer.h"
#include "tests/support/SyncRecords.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString kEmail = QStringLiteral("Alice@Example.com");
const QString kPassword = QStringLiteral("Correct Horse 1");

struct ProgressEvent
{
    int type;
    qint64 current;
    qint64 total;
};

QList<int> Types(const QList<ProgressEvent>& events)
{
    QList<int> types;
    for (const ProgressEvent& e : events)
        types << e.type;
    return types;
}

// Collapses runs of the same type so that "2, 7, 7, 7, 9" reads "2, 7, 9".
QList<int> Collapsed(const QList<int>& types)
{
    QList<int> out;
    for (int t : types) {
        if (out.isEmpty() || out.last() != t)
            out << t;
    }
    return out;
}

QString Titles(MRVData& vault)
{
    const QJsonArray records = QJsonDocument::fromJson(vault.getAllPasswordData().toUtf8()).array();
    QStringList titles;
    for (const QJsonValue& r : records)
        titles << r.toObject().value(QStringLiteral("Title")).toString();
    return titles.join(QLatin1Char('|'));
}

using testsupport::FirstFieldValue;
using testsupport::RecordJson;

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void objectKeyIgnoresAsciiCase();
    void missingObjectMeansLocalIsNewer();
    void unreachableCloudMeansNothingToDo();
    void newerFormatIsNeverDownloaded_data();
    void newerFormatIsNeverDownloaded();
    void counterTable_data();
    void counterTable();
    void languageFromTheCloudIsWrittenBack();
    void uploadRaisesTheCounter();
    void failedCheckLeavesCounterZero();
    void downloadWithoutDigestKeepsTheVault();
    void downloadReplacesAndReloadsTheKey();
    void failedRenameKeepsTheVault();
    void copyUnderAnotherVaultKeyIsRefused();
    void passwordCheckAgainstTheCloud();
    void otherCloudDriveSendsNothing();
    void progressSequences();
    void twoMachinesShareOneAccount();
    void unusableVaultIsNeverUploaded_data();
    void unusableVaultIsNeverUploaded();
    void firstDownloadLeavesNoFileOnFailure_data();
    void firstDownloadLeavesNoFileOnFailure();
    void stuckAccountRecovers();
    void bothChangedKeepsTheLocalVault();
    void missingSetupIsNotSetUp();
    void failedUploadLeavesTheVault_data();
    void failedUploadLeavesTheVault();
    void rollbackIsRefused_data();
    void rollbackIsRefused();
    void damagedVaultNeverTravels_data();
    void damagedVaultNeverTravels();
    void oneEndpointUp_data();
    void oneEndpointUp();

private:
    void writeDeploy(const QString& domesticHost, const QString& foreignHost, const QString& vaultKey = QString());
    void putObject(const QString& objectKey, const QByteArray& body, const QMap<QString, QString>& meta);
    QString cloudMeta(const QString& objectKey, const QString& key);
    QString deadHost() const;

    QTemporaryDir m_root;
    testsupport::RefusingPort m_deadPort;
    testsupport::StorageTestServer m_server;
    QString m_domesticHost;
    QString m_foreignHost;
    QString m_vaultPath;
    std::unique_ptr<MRVData> m_vault;
    int m_case = 0;
};

void TestSync::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(RegisterZntSqliteDriver());
    QVERIFY(m_deadPort.isValid());
    QVERIFY(m_server.startDeployed(m_root.path()));
    m_domesticHost = m_server.host(0);
    m_foreignHost = m_server.host(1);
}

void TestSync::cleanupTestCase()
{
    m_server.stop();
}

void TestSync::writeDeploy(const QString& domesticHost, const QString& foreignHost, const QString& vaultKey)
{
    QVERIFY(m_server.redeploy(domesticHost, foreignHost, vaultKey));
}

QString TestSync::deadHost() const
{
    // A port of our own, bound but not listening: every connection is refused.
    return m_deadPort.host();
}

void TestSync::init()
{
    writeDeploy(m_domesticHost, m_foreignHost);
    // Every case gets its own account, so cloud objects of earlier cases never interfere. The
    // account's name comes from the case's name, not from the order in which cases run.
    ++m_case;
    m_vaultPath = m_root.filePath(QStringLiteral("case%1/Data.mrvd").arg(m_case));
    MakePath(m_root.filePath(QStringLiteral("case%1").arg(m_case)));
    m_vault = std::make_unique<MRVData>(m_vaultPath);
    const QString caseName = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/') +
                             QString::fromUtf8(QTest::currentDataTag());
    const QString email = Md5Hex(caseName).left(8) + QLatin1Char('.') + kEmail;
    QVERIFY(m_vault->createNewMRVData(email, QString(), kPassword));
}

void TestSync::cleanup()
{
    MRVSync::setReplaceFileFunction(nullptr);
    m_vault.reset();
}

void TestSync::putObject(const QString& objectKey, const QByteArray& body, const QMap<QString, QString>& meta)
{
    ZNTKVS client(QStringLiteral("en-us"));
    client.ClearUserMetaData();
    for (auto it = meta.begin(); it != meta.end(); ++it)
        client.set_User_MetaData_KeyValue(it.key(), it.value());
    client.PutBufferObjectToSvr(objectKey, body);
    QCOMPARE(client.getOperResult(), 0);
}

QString TestSync::cloudMeta(const QString& objectKey, const QString& key)
{
    ZNTKVS client(QStringLiteral("en-us"));
    MetaData meta;
    client.GetObjectMetaInfoFromSvr(objectKey, meta);
    return meta.get_User_MetaData_KeyValue(key, QStringLiteral("<missing>"));
}

void TestSync::objectKeyIgnoresAsciiCase()
{
    const QString salt = DeploySettings::Load().objectSalt;
    const QString a = MRVSync::MakeObjectKey(QStringLiteral("Bob.Smith@Example.COM"), salt);
    QCOMPARE(a, MRVSync::MakeObjectKey(QStringLiteral("bob.smith@example.com"), salt));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a).hasMatch());
    QCOMPARE(salt, QStringLiteral("MrvObjSalt26"));
    // python3: md5(md5(b'bob.smith@example.com') + md5('MrvObjSalt26')), hexadecimal digests
    QCOMPARE(a, QStringLiteral("5189bdb08e75e7d9ee74ffedd7244f1c"));
    // A non-ASCII address: the UTF-8 bytes with A-Z and 0xC0-0xD6, 0xD8-0xDE raised by 0x20 (here
    // b'j\xe3\xbcrgen@example.com'), whatever the locale; worked out the same way in Python.
    QCOMPARE(MRVSync::MakeObjectKey(QString::fromUtf8("Jürgen@Example.com"), salt),
             QStringLiteral("1bc6fd8312109256bfa625ba19fc0a60"));
    QVERIFY(a != MRVSync::MakeObjectKey(QStringLiteral("bob.smith@example.org"), salt));
    QVERIFY(a != MRVSync::MakeObjectKey(QStringLiteral("bob.smith@example.com"), QStringLiteral("OtherSalt123")));
    MRVSync engine(QStringLiteral("BOB.SMITH@example.com"), QStringLiteral("en-US"), QStringLiteral("AliYuncs"),
                   m_vault.get());
    QCOMPARE(engine.objectKey(), a);
}

void TestSync::missingObjectMeansLocalIsNewer()
{
    MRVSync engine(m_vault.get());
    QVERIFY(engine.hasClient());
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), -1);
}

void TestSync::unreachableCloudMeansNothingToDo()
{
    writeDeploy(deadHost(), deadHost());
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 0);
}

void TestSync::newerFormatIsNeverDownloaded_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("result");
    QTest::newRow("2.000000") << "2.000000" << -2;
    QTest::newRow("0.0") << "0.0" << 1;
    QTest::newRow("missing") << QString() << 1;
    QTest::newRow("same") << "1.000000" << 1;
}

void TestSync::newerFormatIsNeverDownloaded()
{
    QFETCH(QString, version);
    QFETCH(int, result);
    MRVSync engine(m_vault.get());
    QMap<QString, QString> meta{{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("9")}};
    if (!version.isEmpty())
        meta.insert(QStringLiteral("x-kvs-meta-mrvenpver"), version);
    putObject(engine.objectKey(), "body", meta);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), result);
}

void TestSync::counterTable_data()
{
    QTest::addColumn<int>("local");
    QTest::addColumn<int>("cloud");
    QTest::addColumn<int>("cloudTimeOffset");
    QTest::addColumn<bool>("localChange");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("cloud counter higher") << 5 << 7 << 0 << false << 1 << "cloudNewer";
    QTest::newRow("local counter higher") << 7 << 5 << 0 << false << -1 << "localNewer";
    QTest::newRow("equal, cloud one second older") << 7 << 7 << -1 << false << -1 << "localNewer";
    QTest::newRow("equal, same time") << 7 << 7 << 0 << false << 0 << "nothingToDo";
    QTest::newRow("equal, cloud newer") << 7 << 7 << 100 << false << 0 << "nothingToDo";
    QTest::newRow("cloud higher but older") << 5 << 7 << -1000 << false << 1 << "cloudNewer";
    // A change made in the same second as the last sync carries the same time as the cloud
    // copy; only the vault's pending mark tells it apart.
    QTest::newRow("equal, same time, local change") << 7 << 7 << 0 << true << -1 << "localNewer";
    QTest::newRow("equal, cloud newer, local change") << 7 << 7 << 100 << true << -1 << "localNewer";
    QTest::newRow("cloud higher, local change") << 5 << 7 << 0 << true << 1 << "bothChanged";
}

void TestSync::counterTable()
{
    QFETCH(int, local);
    QFETCH(int, cloud);
    QFETCH(int, cloudTimeOffset);
    QFETCH(bool, localChange);
    QFETCH(int, result);
    QFETCH(QString, outcome);
    m_vault->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QString::number(local));
    const quint32 localTime = 1700000000;
    QVERIFY(m_vault->setLastModifyTime(localTime));
    // The state right after a sync: every change carried.
    QVERIFY(m_vault->setSyncPending(false));
    QVERIFY(!m_vault->isSyncPending());
    if (localChange) {
        QVERIFY(m_vault->addNewLabel(QStringLiteral("Changed")) > 0);
        QVERIFY(m_vault->setLastModifyTime(localTime));
        QVERIFY(m_vault->isSyncPending());
    }
    MRVSync engine(m_vault.get());
    putObject(engine.objectKey(), "body",
              {{QStringLiteral("x-kvs-meta-lastcount"), QString::number(cloud)},
               {QStringLiteral("x-kvs-meta-lastmodified"), QString::number(qint64(localTime) + cloudTimeOffset)}});
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), result);
    QCOMPARE(engine.counter(), cloud);
    QCOMPARE(engine.outcome(), outcome);
}

void TestSync::languageFromTheCloudIsWrittenBack()
{
    MRVSync engine(QString(), QStringLiteral("zh-cn"), QStringLiteral("aliyuncs"), m_vault.get());
    putObject(engine.objectKey(), "body",
              {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("1")},
               {QStringLiteral("x-kvs-meta-lastlanguage"), QStringLiteral("EN-US")}});
    engine.checkNewer();
    QCOMPARE(engine.systemLocalName(), QStringLiteral("EN-US"));
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastlanguage")), QStringLiteral("en-us"));
}

void TestSync::uploadRaisesTheCounter()
{
    m_vault->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QStringLiteral("4"));
    MRVSync engine(m_vault.get());
    putObject(engine.objectKey(), "body", {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("6")}});
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 1);
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    const QString key = engine.objectKey();
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("7"));
    QCOMPARE(m_vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("7"));
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-lastmd5")), FileMd5Hex(m_vaultPath));
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-lastmodified")), QString::number(m_vault->getLastModifyTime()));
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-mrvenpver")), QStringLiteral("1.000000"));
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-mobile")), m_vault->getVerifyCode());
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-mobile-bc")), m_vault->getLastVerifyCode());
    QVERIFY(!m_vault->getVerifyCode().isEmpty());
    // The same engine checks again: both copies now agree.
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 0);
}

void TestSync::failedCheckLeavesCounterZero()
{
    m_vault->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QStringLiteral("12"));
    writeDeploy(deadHost(), deadHost());
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 0);
    QCOMPARE(engine.counter(), 0);
    writeDeploy(m_domesticHost, m_foreignHost);
    MetaData probe;
    QVERIFY(engine.queryWithFallback(probe) == false); // no object yet; the client points at a live host again
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("1"));
}

void TestSync::downloadWithoutDigestKeepsTheVault()
{
    const QString before = FileMd5Hex(m_vaultPath);
    MRVSync engine(m_vault.get());
    QFile file(m_vaultPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    putObject(engine.objectKey(), file.readAll(), {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("3")}});
    m_vault->addPasswordData(RecordJson(QStringLiteral("Local only"), QStringLiteral("s")));
    const QString changed = FileMd5Hex(m_vaultPath);
    QVERIFY(changed != before);
    engine.downloadVault();
    QVERIFY(!engine.downloadOk());
    QCOMPARE(FileMd5Hex(m_vaultPath), changed);
    QVERIFY(!QFile::exists(m_vaultPath + QStringLiteral(".tmp")));
    QVERIFY(Titles(*m_vault).contains(QStringLiteral("Local only")));
}

void TestSync::downloadReplacesAndReloadsTheKey()
{
    // Both the compaction before the upload and the download write the vault anew; with the
    // usual umask neither may leave it readable by others.
    const mode_t previousMask = umask(022);
    const auto mode = [this] {
        struct stat info = {};
        return stat(QFile::encodeName(m_vaultPath).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Bank"), QStringLiteral("pin-4711"))) > 0);
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(mode(), 0600);
    // Change the local copy and forget the key: the download must bring both back.
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Later"), QStringLiteral("x"))) > 0);
    MRVPassword::Instance()->SetKey(QString(32, QLatin1Char('0')));
    engine.downloadVault();
    umask(previousMask);
    QVERIFY(engine.downloadOk());
    QCOMPARE(mode(), 0600);
    QVERIFY(!QFile::exists(m_vaultPath + QStringLiteral(".tmp")));
    QVERIFY(!Titles(*m_vault).contains(QStringLiteral("Later")));
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Bank")), QStringLiteral("pin-4711"));
}

void TestSync::failedRenameKeepsTheVault()
{
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Kept"), QStringLiteral("k"))) > 0);
    MRVSync::setReplaceFileFunction([](const QString&, const QString&) { return false; });
    engine.downloadVault();
    QVERIFY(!engine.downloadOk());
    QVERIFY(MRVData::testDataFile(m_vaultPath));
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Kept")), QStringLiteral("k"));
}

void TestSync::copyUnderAnotherVaultKeyIsRefused()
{
    // A vault written by an installation with another vault key.
    const QString foreignPath = m_root.filePath(QStringLiteral("case%1/foreign.mrvd").arg(m_case));
    writeDeploy(m_domesticHost, m_foreignHost, QStringLiteral("another-vault-key-0123456789"));
    {
        m_vault->closeDatabase();
        MRVData other(foreignPath);
        QVERIFY(other.createNewMRVData(QStringLiteral("x@y.z"), QString(), QStringLiteral("p")));
    }
    writeDeploy(m_domesticHost, m_foreignHost);
    QFile file(foreignPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    MRVSync engine(m_vault.get());
    putObject(engine.objectKey(), bytes,
              {{QStringLiteral("x-kvs-meta-lastmd5"), Md5HexOfBytes(bytes)},
               {QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("50")}});
    const QString before = FileMd5Hex(m_vaultPath);
    engine.downloadVault();
    QVERIFY(!engine.downloadOk());
    QCOMPARE(FileMd5Hex(m_vaultPath), before);
    QVERIFY(MRVData::testDataFile(m_vaultPath));
    QVERIFY(!QFile::exists(m_vaultPath + QStringLiteral(".tmp")));
}

void TestSync::passwordCheckAgainstTheCloud()
{
    const QString email = m_vault->getEmail();
    QVERIFY(m_vault->resetPassword(QStringLiteral("New Secret 2")));
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("New Secret 2")), 0);
    QCOMPARE(checkPasswordWithCloud(email.toUpper(), QStringLiteral("New Secret 2")), 0);
    QCOMPARE(checkPasswordWithCloud(email, kPassword), 1);
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("new secret 2")), -1);
    // The published code covers the whole password: sharing the first four characters with
    // the current or the previous password is not enough.
    // The account of this case is "4308940d.alice@example.com" (md5 of the case name, see
    // init()); its code worked out in Python with libargon2's argon2id_hash_raw through ctypes
    // (t=1, m=64, p=1, 16 bytes) of b'New Secret 2' over b'Morvane verify code 2\0' + e-mail.
    QCOMPARE(email, QStringLiteral("4308940d.alice@example.com"));
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-mobile")),
             QStringLiteral("e05331e1948f6a83cc7771bec70a6b27"));
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("New ")), -1);
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("New -completely-different")), -1);
    QCOMPARE(checkPasswordWithCloud(email, kPassword.left(4)), -1);
    QCOMPARE(checkPasswordWithCloud(email, kPassword.left(4) + QStringLiteral("ect Horse 2")), -1);
    QCOMPARE(checkPasswordWithCloud(QStringLiteral("nobody@example.com"), kPassword), -1);
    writeDeploy(deadHost(), deadHost());
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("New Secret 2")), -1);
}

void TestSync::otherCloudDriveSendsNothing()
{
    m_vault->setCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"), QStringLiteral("dropbox"));
    const QString before = FileMd5Hex(m_vaultPath);
    MRVSync engine(m_vault.get());
    QVERIFY(!engine.hasClient());
    QList<ProgressEvent> events;
    connect(&engine, &MRVSync::onOperProgress, this, [&events](int t, qint64 c, qint64 n) {
        events << ProgressEvent{t, c, n};
    });
    engine.checkNewer();
    engine.uploadVault();
    engine.downloadVault();
    QCOMPARE(engine.checkResult(), 0);
    QVERIFY(!engine.uploadOk());
    QVERIFY(!engine.downloadOk());
    QVERIFY(events.isEmpty());
    QCOMPARE(FileMd5Hex(m_vaultPath), before);
    QCOMPARE(m_vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("0"));
}

void TestSync::progressSequences()
{
    MRVSync engine(m_vault.get());
    QList<ProgressEvent> events;
    connect(&engine, &MRVSync::onOperProgress, this, [&events](int t, qint64 c, qint64 n) {
        events << ProgressEvent{t, c, n};
    });
    engine.checkNewer(); // no object: fails on both endpoint kinds
    QCOMPARE(Types(events), (QList<int>{3, 2, 0, 9, 2, 0, 9}));
    QCOMPARE(events.first().current, qint64(-1));
    events.clear();
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(Types(events).mid(0, 3), (QList<int>{4, 4, 2}));
    QCOMPARE(Collapsed(Types(events)), (QList<int>{4, 2, 6, 9}));
    events.clear();
    engine.checkNewer();
    QCOMPARE(Types(events).first(), 3);
    events.clear();
    engine.downloadVault();
    QVERIFY(engine.downloadOk());
    QCOMPARE(Collapsed(Types(events)), (QList<int>{2, 7, 9}));
}

void TestSync::twoMachinesShareOneAccount()
{
    const QString email = m_vault->getEmail();
    // Machine B: its own data folder, no vault yet. It changes its copy in the same second as
    // the download, without waiting: that change is still seen as new.
    const QString pathB = m_root.filePath(QStringLiteral("case%1/machineB/Data.mrvd").arg(m_case));
    MakePath(m_root.filePath(QStringLiteral("case%1/machineB").arg(m_case)));
    testsupport::ShareOneAccountOnTwoMachines(
        m_vault.get(), pathB, kPassword,
        [&](MRVData&) { QCOMPARE(checkPasswordWithCloud(email, kPassword.left(4) + QStringLiteral("-other")), -1); },
        [&](MRVData& b) {
            // The downloaded copy opens with the master password only.
            QVERIFY(!MRVData::opensWithKey(pathB, QByteArray()));
            QVERIFY(!b.checkPassword(email, kPassword.left(4)));
        });
}

void TestSync::unusableVaultIsNeverUploaded_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray() << false << "missing";
    QTest::newRow("empty") << QByteArray() << true << "empty";
    QTest::newRow("not a vault") << QByteArray("SQLite format 3\0 but not really", 32) << true << "unreadable";
}

void TestSync::unusableVaultIsNeverUploaded()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QString, reason);
    const QString email = m_vault->getEmail();
    const QString path = m_root.filePath(QStringLiteral("case%1/other/Data.mrvd").arg(m_case));
    MakePath(QFileInfo(path).absolutePath());
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    MRVData other(path);
    MRVSync engine(email, QStringLiteral("en-US"), QStringLiteral("aliyuncs"), &other);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), exists ? -1 : 0); // no file: nothing to upload
    engine.uploadVault();
    QVERIFY(!engine.uploadOk());
    QCOMPARE(engine.outcome(), QStringLiteral("failed"));
    QCOMPARE(engine.reason(), reason);
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("<missing>"));
    QCOMPARE(QFileInfo::exists(path), exists);
    if (exists)
        QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
}

void TestSync::firstDownloadLeavesNoFileOnFailure_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("no cloud copy") << true << "noCloudCopy";
    QTest::newRow("unreachable") << false << "unreachable";
}

void TestSync::firstDownloadLeavesNoFileOnFailure()
{
    QFETCH(bool, reachable);
    QFETCH(QString, outcome);
    if (!reachable)
        writeDeploy(deadHost(), deadHost());
    const QString path = m_root.filePath(QStringLiteral("case%1/new-machine/Data.mrvd").arg(m_case));
    MakePath(QFileInfo(path).absolutePath());
    MRVData fresh(path);
    MRVSync engine(QStringLiteral("nobody.here@example.com"), QStringLiteral("en-US"), QStringLiteral("aliyuncs"),
                   &fresh);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 0);
    QCOMPARE(engine.outcome(), outcome);
    engine.downloadVault();
    QVERIFY(!engine.downloadOk());
    QCOMPARE(engine.outcome(), outcome);
    QCOMPARE(checkPasswordWithCloud(QStringLiteral("nobody.here@example.com"), kPassword), -1);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".tmp")));
}

void TestSync::stuckAccountRecovers()
{
    // A copy uploaded without a digest (as an empty vault once was) can never be downloaded;
    // the download says the cloud copy is unusable and an upload of the local vault mends it.
    MRVSync engine(m_vault.get());
    putObject(engine.objectKey(), QByteArray(), {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("1")}});
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Kept"), QStringLiteral("k"))) > 0);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 1);
    engine.downloadVault();
    QVERIFY(!engine.downloadOk());
    QCOMPARE(engine.outcome(), QStringLiteral("cloudUnusable"));
    QVERIFY(Titles(*m_vault).contains(QStringLiteral("Kept")));
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("2"));
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastmd5")), FileMd5Hex(m_vaultPath));
    MRVSync again(m_vault.get());
    again.checkNewer();
    QCOMPARE(again.checkResult(), 0);
    QCOMPARE(again.outcome(), QStringLiteral("nothingToDo"));
}

void TestSync::bothChangedKeepsTheLocalVault()
{
    const QString email = m_vault->getEmail();
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Shared"), QStringLiteral("one"))) > 0);
    QVERIFY(testsupport::CheckAndUpload(m_vault.get()));
    // Machine B downloads, changes and uploads.
    const QString pathB = m_root.filePath(QStringLiteral("case%1/machineB/Data.mrvd").arg(m_case));
    MakePath(QFileInfo(pathB).absolutePath());
    m_vault->closeDatabase();
    {
        MRVData b(pathB);
        MRVSync first(email, QStringLiteral("en-US"), QStringLiteral("aliyuncs"), &b);
        first.downloadVault();
        QVERIFY(first.downloadOk());
        QVERIFY(b.checkPassword(email, kPassword));
        QVERIFY(b.addPasswordData(RecordJson(QStringLiteral("From B"), QStringLiteral("two"))) > 0);
        QVERIFY(testsupport::CheckAndUpload(&b));
        b.closeDatabase();
    }
    // Machine A changed too, without a sync in between.
    QVERIFY(m_vault->checkPassword(email, kPassword));
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("From A"), QStringLiteral("three"))) > 0);
    MRVSync a(m_vault.get());
    a.checkNewer();
    QCOMPARE(a.checkResult(), 1);
    QCOMPARE(a.outcome(), QStringLiteral("bothChanged"));
    a.downloadVault();
    QVERIFY(a.downloadOk());
    QCOMPARE(a.outcome(), QStringLiteral("downloadedKeptCopy"));
    const QString copy = a.reason();
    QVERIFY(copy.startsWith(m_vault->backupFolder()));
    // Owner-only: no bit for the group or others.
    QCOMPARE(int(QFileInfo(copy).permissions() & 0x0077), 0);
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("From B")), QStringLiteral("two"));
    QVERIFY(!Titles(*m_vault).contains(QStringLiteral("From A")));
    m_vault->closeDatabase();
    MRVData kept(copy);
    QVERIFY(kept.checkPassword(email, kPassword));
    QCOMPARE(FirstFieldValue(kept, QStringLiteral("From A")), QStringLiteral("three"));
}

namespace {

/// Flips one byte in the middle of the first page of table in the vault file at path.
bool DamageTable(MRVData& store, const QString& path, const QString& table)
{
    QSqlQuery query(store.getDatabase());
    if (!query.exec(QStringLiteral("PRAGMA page_size")) || !query.next())
        return false;
    const int pageSize = query.value(0).toInt();
    if (!query.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table)) || !query.next())
        return false;
    const int page = query.value(0).toInt();
    query.finish();
    store.closeDatabase();
    QFile file(path);
    if (page < 2 || !file.open(QIODevice::ReadWrite) || !file.seek(qint64(page - 1) * pageSize + pageSize / 2))
        return false;
    char c = 0;
    if (!file.getChar(&c) || !file.seek(file.pos() - 1))
        return false;
    return file.putChar(char(c ^ 0x10));
}

} // namespace

void TestSync::rollbackIsRefused_data()
{
    // The storage serves the first upload again under a counter above every real one.
    QTest::addColumn<QString>("operation");
    QTest::newRow("download") << "download";
    QTest::newRow("merge") << "merge";
}

void TestSync::rollbackIsRefused()
{
    QFETCH(QString, operation);
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Old"), QStringLiteral("o"))) > 0);
    QVERIFY(testsupport::CheckAndUpload(m_vault.get()));
    MRVSync engine(m_vault.get());
    QByteArray oldBody;
    {
        ZNTKVS client(QStringLiteral("en-us"));
        MetaData meta;
        client.GetBufferObjectFromSvr(engine.objectKey(), oldBody, meta);
        QCOMPARE(client.getOperResult(), 0);
    }
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Newer"), QStringLiteral("n"))) > 0);
    QVERIFY(testsupport::CheckAndUpload(m_vault.get()));
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("2"));
    const QString oldCopy = m_vaultPath + QStringLiteral(".old");
    {
        QFile file(oldCopy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldBody);
    }
    QCOMPARE(m_vault->innerCounterOf(oldCopy), qint64(1));
    QCOMPARE(m_vault->innerCounterOf(m_vaultPath), qint64(2));
    putObject(engine.objectKey(), oldBody,
              {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("7")},
               {QStringLiteral("x-kvs-meta-lastmd5"), FileMd5Hex(oldCopy)},
               {QStringLiteral("x-kvs-meta-lastmodified"), QString::number(m_vault->getLastModifyTime() + 100)},
               {QStringLiteral("x-kvs-meta-mrvenpver"), QStringLiteral("1.000000")}});
    QFile::remove(oldCopy);
    if (operation == QLatin1String("merge"))
        QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Pending"), QStringLiteral("p"))) > 0);
    MRVSync rolledBack(m_vault.get());
    rolledBack.checkNewer();
    QCOMPARE(rolledBack.checkResult(), 1);
    m_vault->closeDatabase();
    const QString localDigest = FileMd5Hex(m_vaultPath);
    if (operation == QLatin1String("download"))
        rolledBack.downloadVault();
    else
        rolledBack.mergeVault();
    QCOMPARE(rolledBack.outcome(), QStringLiteral("cloudOlder"));
    QCOMPARE(rolledBack.reason(), QStringLiteral("1"));
    QVERIFY(!rolledBack.downloadOk());
    QVERIFY(!rolledBack.mergeOk());
    QVERIFY(!rolledBack.uploadOk());
    m_vault->closeDatabase();
    QCOMPARE(FileMd5Hex(m_vaultPath), localDigest);
    QVERIFY(Titles(*m_vault).contains(QStringLiteral("Newer")));
    // Nothing went up on the rolled-back copy's account.
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("7"));
}

void TestSync::damagedVaultNeverTravels_data()
{
    // Which copy is damaged (one byte of the record page), and what the sync then tries.
    QTest::addColumn<QString>("damaged");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("upload of a damaged vault") << "local"
                                               << "upload"
                                               << "localDamaged";
    QTest::newRow("merge from a damaged vault") << "local"
                                                << "merge"
                                                << "localDamaged";
    QTest::newRow("download of a damaged cloud copy") << "cloud"
                                                      << "download"
                                                      << "cloudDamaged";
    QTest::newRow("merge with a damaged cloud copy") << "cloud"
                                                     << "merge"
                                                     << "cloudDamaged";
}

void TestSync::damagedVaultNeverTravels()
{
    QFETCH(QString, damaged);
    QFETCH(QString, operation);
    QFETCH(QString, outcome);
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Record %1").arg(i), QStringLiteral("v"))) > 0);
    QVERIFY(testsupport::CheckAndUpload(m_vault.get()));
    MRVSync engine(m_vault.get());
    const QString cloudDigest = cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastmd5"));
    // A good copy in the backup folder, taken before the damage.
    QVERIFY(QDir().mkpath(m_vault->backupFolder()));
    const QString good = m_vault->backupFolder() + QStringLiteral("Data-good.mrvd");
    QVERIFY(QFile::copy(m_vaultPath, good));
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Pending"), QStringLiteral("p"))) > 0);

    if (damaged == QLatin1String("local")) {
        QVERIFY(DamageTable(*m_vault, m_vaultPath, QStringLiteral("tb_password")));
    } else {
        // The cloud copy: the vault with a damaged record page, its digest right, its counter higher.
        const QString copy = m_vaultPath + QStringLiteral(".copy");
        QVERIFY(QFile::copy(m_vaultPath, copy));
        QVERIFY(DamageTable(*m_vault, copy, QStringLiteral("tb_password")));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray body = file.readAll();
        putObject(engine.objectKey(), body,
                  {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("9")},
                   {QStringLiteral("x-kvs-meta-lastmd5"), FileMd5Hex(copy)},
                   {QStringLiteral("x-kvs-meta-lastmodified"), QString::number(m_vault->getLastModifyTime() + 100)},
                   {QStringLiteral("x-kvs-meta-mrvenpver"), QStringLiteral("1.000000")}});
        QFile::remove(copy);
    }
    m_vault->closeDatabase();
    const QString localDigest = FileMd5Hex(m_vaultPath);
    const QString cloudBefore = cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastmd5"));
    QVERIFY(damaged == QLatin1String("cloud") || cloudBefore == cloudDigest);

    if (operation == QLatin1String("upload"))
        engine.uploadVault();
    else if (operation == QLatin1String("download"))
        engine.downloadVault();
    else
        engine.mergeVault();
    QVERIFY(!engine.uploadOk());
    QVERIFY(!engine.downloadOk());
    QVERIFY(!engine.mergeOk());
    QCOMPARE(engine.outcome(), outcome);
    if (damaged == QLatin1String("local"))
        QCOMPARE(engine.reason(), good);
    // Neither copy changed: the damage went nowhere, and nothing replaced the local vault.
    m_vault->closeDatabase();
    QCOMPARE(FileMd5Hex(m_vaultPath), localDigest);
    QCOMPARE(cloudMeta(engine.objectKey(), QStringLiteral("x-kvs-meta-lastmd5")), cloudBefore);
    QVERIFY(!QFileInfo::exists(m_vaultPath + QStringLiteral(".tmp")));
    if (damaged == QLatin1String("cloud")) {
        QVERIFY(Titles(*m_vault).contains(QStringLiteral("Pending")));
        QVERIFY(!m_vault->isDamaged());
    }
}

void TestSync::missingSetupIsNotSetUp()
{
    QVERIFY(m_server.redeploy(QString(), QString()));
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 0);
    QCOMPARE(engine.outcome(), QStringLiteral("notSetUp"));
    engine.uploadVault();
    QVERIFY(!engine.uploadOk());
    QCOMPARE(engine.outcome(), QStringLiteral("notSetUp"));
}

void TestSync::failedUploadLeavesTheVault_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("server refuses") << "refused"
                                    << "refused";
    QTest::newRow("server never answers") << "silent"
                                          << "unreachable";
}

void TestSync::failedUploadLeavesTheVault()
{
    QFETCH(QString, failure);
    QFETCH(QString, outcome);
    // The domestic endpoint takes connections and never answers; the foreign one works.
    testsupport::SilentPort silent;
    QVERIFY(silent.isValid());
    writeDeploy(silent.host(), m_foreignHost);
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Synced"), QStringLiteral("s"))) > 0);
    {
        MRVSync first(QString(), QStringLiteral("en-US"), QStringLiteral("aliyuncs"), m_vault.get());
        first.clientForTesting()->SetNoProgressTimeout(300);
        first.checkNewer();
        first.uploadVault();
        QVERIFY(first.uploadOk());
    }
    QCOMPARE(m_vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("1"));

    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Local change"), QStringLiteral("c"))) > 0);
    MRVSync engine(QString(), QStringLiteral("en-US"), QStringLiteral("aliyuncs"), m_vault.get());
    ZNTKVS* client = engine.clientForTesting();
    client->SetNoProgressTimeout(300);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), -1);
    const QString key = engine.objectKey();
    const QString cloudDigest = cloudMeta(key, QStringLiteral("x-kvs-meta-lastmd5"));
    QVERIFY(!cloudDigest.isEmpty());
    if (failure == QLatin1String("refused")) // a clock far off: the server refuses the signature
        client->SetClock([] { return QDateTime::currentDateTimeUtc().addSecs(-16 * 60); });
    else
        client->setHostIsForeign(false);
    engine.uploadVault();
    QVERIFY(!engine.uploadOk());
    QCOMPARE(engine.outcome(), outcome);

    // The vault keeps its counter, every record and the mark of changes not yet carried; it
    // was compacted and still opens. The cloud copy is the one before.
    QCOMPARE(m_vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("1"));
    QCOMPARE(engine.counter(), 1);
    QVERIFY(m_vault->isSyncPending());
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Synced")), QStringLiteral("s"));
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Local change")), QStringLiteral("c"));
    QVERIFY(MRVData::testDataFile(m_vaultPath));
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("1"));
    QCOMPARE(cloudMeta(key, QStringLiteral("x-kvs-meta-lastmd5")), cloudDigest);

    // Another machine uploads its own change meanwhile: the next check here must see a cloud
    // copy newer than the local one, not a local copy that merely carries the same counter.
    putObject(key, "other machine", {{QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("2")}});
    MRVSync again(QString(), QStringLiteral("en-US"), QStringLiteral("aliyuncs"), m_vault.get());
    again.clientForTesting()->SetNoProgressTimeout(300);
    again.checkNewer();
    QCOMPARE(again.checkResult(), 1);
    QCOMPARE(again.outcome(), QStringLiteral("bothChanged"));
}

void TestSync::oneEndpointUp_data()
{
    // The account's copy lies in the bucket of the endpoint that is up; the engine's locale
    // picks either endpoint first.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("domesticUp");
    QTest::newRow("zh-CN, domestic down") << "zh-CN" << false;
    QTest::newRow("zh-CN, foreign down") << "zh-CN" << true;
    QTest::newRow("en-US, domestic down") << "en-US" << false;
    QTest::newRow("en-US, foreign down") << "en-US" << true;
}

void TestSync::oneEndpointUp()
{
    QFETCH(QString, locale);
    QFETCH(bool, domesticUp);
    const QString email = m_vault->getEmail();
    const QString upLocale = domesticUp ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Bank"), QStringLiteral("pin"))) > 0);
    {
        // Both endpoints up: the first upload goes to the bucket of the locale's own endpoint.
        MRVSync first(QString(), upLocale, QStringLiteral("aliyuncs"), m_vault.get());
        first.checkNewer();
        first.uploadVault();
        QVERIFY(first.uploadOk());
    }
    writeDeploy(domesticUp ? m_domesticHost : deadHost(), domesticUp ? deadHost() : m_foreignHost);
    auto cloudCounter = [&](const QString& objectKey) {
        ZNTKVS client(upLocale);
        MetaData meta;
        client.GetObjectMetaInfoFromSvr(objectKey, meta);
        return meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("<missing>"));
    };

    MRVSync engine(QString(), locale, QStringLiteral("aliyuncs"), m_vault.get());
    engine.checkNewer();
    QCOMPARE(engine.outcome(), QStringLiteral("nothingToDo"));
    QCOMPARE(engine.counter(), 1);
    QCOMPARE(checkPasswordWithCloud(email, kPassword), 0);

    // A local change goes up through the endpoint that is up.
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Later"), QStringLiteral("l"))) > 0);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), -1);
    engine.uploadVault();
    QVERIFY2(engine.uploadOk(), qPrintable(engine.outcome() + QLatin1Char(' ') + engine.reason()));
    QCOMPARE(cloudCounter(engine.objectKey()), QStringLiteral("2"));

    // A newer copy from elsewhere comes down through it.
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Local only"), QStringLiteral("x"))) > 0);
    QFile file(m_vaultPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray copy = file.readAll();
    file.close();
    {
        ZNTKVS client(upLocale);
        client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("5"));
        client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmd5"), Md5HexOfBytes(copy));
        client.PutBufferObjectToSvr(engine.objectKey(), copy);
        QCOMPARE(client.getOperResult(), 0);
    }
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("After the copy"), QStringLiteral("y"))) > 0);
    MRVSync down(QString(), locale, QStringLiteral("aliyuncs"), m_vault.get());
    down.checkNewer();
    QCOMPARE(down.checkResult(), 1);
    down.downloadVault();
    QVERIFY2(down.downloadOk(), qPrintable(down.outcome() + QLatin1Char(' ') + down.reason()));
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Local only")), QStringLiteral("x"));
    QVERIFY(!Titles(*m_vault).contains(QStringLiteral("After the copy")));
}

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
