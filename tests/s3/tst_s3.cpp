// Sync in the s3 dialect against a real S3 gateway: transfers, the sync engine end to end,
// connection outcomes, metadata names in any case and objects read back by an independent
// S3 client (Debian's boto3).

#include "common/StorageSettings.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/ObjectGateway.h"
#include "tests/support/StorageTestServer.h"
#include "tests/support/SyncRecords.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("Correct Horse 1");
const QString kBucket = QStringLiteral("morvane-sync");

using testsupport::FirstFieldValue;
using testsupport::RecordJson;

// Reads an object with boto3 and prints its metadata, the framed size of its header and the
// size its LZ4 block decodes to.
const char* kBotoReader = R"PY(
import json, sys
import boto3, lz4.block
from botocore.config import Config
endpoint, key, secret, bucket, name = sys.argv[1:6]
s3 = boto3.client("s3", endpoint_url=endpoint, aws_access_key_id=key, aws_secret_access_key=secret,
                  region_name="us-east-1", config=Config(signature_version="s3v4", s3={"addressing_style": "path"}))
head = s3.head_object(Bucket=bucket, Key=name)
body = s3.get_object(Bucket=bucket, Key=name)["Body"].read()
framed = int.from_bytes(body[:8], "little", signed=True)
inner = lz4.block.decompress(body[8:], uncompressed_size=framed)
print(json.dumps({"metadata": head["Metadata"], "framed": framed, "decoded": len(inner),
                  "plain": int.from_bytes(inner[:8], "little", signed=True)}))
)PY";

} // namespace

class TestS3 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void uploadCheckDownload();
    void passwordCheck();
    void twoMachinesShareOneAccount();
    void connectionOutcomes();
    void wrongSecretIsRefused();
    void metadataNamesInAnyCase();
    void objectReadByAnotherClient();

private:
    void saveSettings(const QString& secret = QString(), const QString& bucket = kBucket,
                      const QString& endpoint = QString());

    QTemporaryDir m_root;
    testsupport::ObjectGateway m_gateway;
    std::unique_ptr<MRVData> m_vault;
    QString m_vaultPath;
    int m_case = 0;
};

void TestS3::initTestCase()
{
    QVERIFY(RegisterZntSqliteDriver());
    // The installation's own storage hosts are unreachable: everything must go to the gateway.
    const QString deploy = m_root.filePath(QStringLiteral("deploy.ini"));
    QVERIFY(testsupport::WriteDeployFile(deploy, QStringLiteral("127.0.0.1:1"), QStringLiteral("127.0.0.1:1")));
    qputenv("MORVANE_DEPLOY", deploy.toLocal8Bit());
    const QString sandbox = qEnvironmentVariable("MORVANE_TEST_SANDBOX", m_root.path());
    if (!m_gateway.start(sandbox + QStringLiteral("/rgw")))
        QFAIL(qPrintable(QStringLiteral("the object gateway did not start:\n") + m_gateway.log().right(6000)));
    saveSettings();
    ZNTKVS client(QStringLiteral("en-us"));
    QVERIFY2(client.CreateBucket(), qPrintable(client.getErrorDetail()));
}

void TestS3::cleanupTestCase()
{
    m_gateway.stop();
}

void TestS3::saveSettings(const QString& secret, const QString& bucket, const QString& endpoint)
{
    StorageSettings s;
    s.dialect = StorageSettings::kDialectS3;
    s.endpoint = endpoint.isEmpty() ? m_gateway.endpoint() : endpoint;
    s.region = QStringLiteral("us-east-1");
    s.bucket = bucket;
    s.accessKeyId = m_gateway.accessKey();
    s.secretKey = secret.isEmpty() ? m_gateway.secretKey() : secret;
    QVERIFY(s.SaveUser());
}

void TestS3::init()
{
    saveSettings();
    ++m_case;
    const QString folder = m_root.filePath(QStringLiteral("case%1").arg(m_case));
    QVERIFY(QDir().mkpath(folder));
    m_vaultPath = folder + QStringLiteral("/Data.mrvd");
    m_vault = std::make_unique<MRVData>(m_vaultPath);
    QVERIFY(m_vault->createNewMRVData(QStringLiteral("case%1.s3@example.com").arg(m_case), QString(), kPassword));
}

void TestS3::cleanup()
{
    m_vault.reset();
}

void TestS3::uploadCheckDownload()
{
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Mail"), QStringLiteral("first"))) > 0);
    MRVSync engine(m_vault.get());
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), -1); // nothing in the bucket yet
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), 0);
    QCOMPARE(engine.counter(), 1);

    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Local only"), QStringLiteral("x"))) > 0);
    engine.downloadVault();
    QVERIFY(engine.downloadOk());
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Mail")), QStringLiteral("first"));
    QCOMPARE(FirstFieldValue(*m_vault, QStringLiteral("Local only")), QString());
}

void TestS3::passwordCheck()
{
    const QString email = m_vault->getEmail();
    QVERIFY(m_vault->resetPassword(QStringLiteral("New Secret 2")));
    MRVSync engine(m_vault.get());
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("New Secret 2")), 0);
    QCOMPARE(checkPasswordWithCloud(email, kPassword), 1);
    QCOMPARE(checkPasswordWithCloud(email, QStringLiteral("wrong")), -1);
}

void TestS3::twoMachinesShareOneAccount()
{
    const QString folderB = m_root.filePath(QStringLiteral("case%1/machineB").arg(m_case));
    QVERIFY(QDir().mkpath(folderB));
    testsupport::ShareOneAccountOnTwoMachines(m_vault.get(), folderB + QStringLiteral("/Data.mrvd"), kPassword, nullptr,
                                              [](MRVData&) {
                                                  QTest::qWait(1100); // change times are whole seconds
                                              });
}

void TestS3::connectionOutcomes()
{
    ZNTKVS client(QStringLiteral("en-us"));
    QString code;
    QCOMPARE(client.TestConnection(&code), ZNTKVS::ConnectionOk);

    const QString fresh = QStringLiteral("morvane-probe-%1").arg(m_case);
    saveSettings(QString(), fresh);
    ZNTKVS missing(QStringLiteral("en-us"));
    QCOMPARE(missing.getBucket(), fresh);
    QCOMPARE(missing.TestConnection(&code), ZNTKVS::ConnectionBucketMissing);
    QCOMPARE(code, QStringLiteral("NoSuchBucket"));
    QVERIFY(missing.CreateBucket());
    QCOMPARE(missing.TestConnection(&code), ZNTKVS::ConnectionOk);
    QVERIFY(missing.CreateBucket()); // already there: still fine

    saveSettings(QString(), kBucket, QStringLiteral("http://127.0.0.1:1"));
    ZNTKVS unreachable(QStringLiteral("en-us"));
    QCOMPARE(unreachable.TestConnection(&code), ZNTKVS::ConnectionUnreachable);
}

void TestS3::wrongSecretIsRefused()
{
    MRVSync good(m_vault.get());
    good.uploadVault();
    QVERIFY(good.uploadOk());

    saveSettings(QStringLiteral("not-the-secret-0000000000000000000000000"));
    ZNTKVS client(QStringLiteral("en-us"));
    QString code;
    QCOMPARE(client.TestConnection(&code), ZNTKVS::ConnectionRefused);
    QCOMPARE(code, QStringLiteral("SignatureDoesNotMatch"));
    MetaData meta;
    client.GetObjectMetaInfoFromSvr(good.objectKey(), meta);
    QCOMPARE(client.getOperResult(), 403);

    // An upload with the wrong secret fails and leaves the cloud copy as it was.
    MRVSync engine(m_vault.get());
    engine.uploadVault();
    QVERIFY(!engine.uploadOk());
    saveSettings();
    ZNTKVS right(QStringLiteral("en-us"));
    MetaData after;
    right.GetObjectMetaInfoFromSvr(good.objectKey(), after);
    QCOMPARE(right.getOperResult(), 0);
    QCOMPARE(after.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("1"));
}

void TestS3::metadataNamesInAnyCase()
{
    ZNTKVS client(QStringLiteral("en-us"));
    client.ClearUserMetaData();
    client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("7"));
    client.set_User_MetaData_KeyValue(QStringLiteral("X-KVS-META-Note"), QStringLiteral("a b"));
    const QString key = QStringLiteral("casecheck%1").arg(m_case);
    client.PutBufferObjectToSvr(key, QByteArray("payload"));
    QCOMPARE(client.getOperResult(), 0);

    MetaData meta;
    client.GetObjectMetaInfoFromSvr(key, meta);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("7"));
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-note")), QStringLiteral("a b"));

    QByteArray data;
    MetaData getMeta;
    client.GetBufferObjectFromSvr(key, data, getMeta);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(data, QByteArray("payload"));
    QCOMPARE(getMeta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("7"));
}

void TestS3::objectReadByAnotherClient()
{
    QVERIFY(m_vault->addPasswordData(RecordJson(QStringLiteral("Mail"), QStringLiteral("first"))) > 0);
    MRVSync engine(m_vault.get());
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
    const qint64 vaultSize = QFileInfo(m_vaultPath).size();

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kBotoReader), m_gateway.endpoint(), m_gateway.accessKey(),
                  m_gateway.secretKey(), kBucket, engine.objectKey()});
    QVERIFY(python.waitForFinished(60000));
    const QByteArray out = python.readAllStandardOutput();
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    const QJsonObject metadata = result.value(QStringLiteral("metadata")).toObject();
    const QStringList expected{QStringLiteral("lastcount"), QStringLiteral("lastlanguage"),
                               QStringLiteral("lastmd5"),   QStringLiteral("lastmodified"),
                               QStringLiteral("mobile"),    QStringLiteral("mobile-bc"),
                               QStringLiteral("mrvenpver")};
    QStringList names = metadata.keys();
    names.sort();
    QCOMPARE(names, expected);
    QCOMPARE(metadata.value(QStringLiteral("lastcount")).toString(), QString::number(engine.counter()));
    QCOMPARE(metadata.value(QStringLiteral("lastmd5")).toString().size(), 32);
    const int framed = result.value(QStringLiteral("framed")).toInt();
    QVERIFY(framed > 8);
    QCOMPARE(result.value(QStringLiteral("decoded")).toInt(), framed);
    // The inner frame starts with the length of the plain data: the uploaded vault file.
    QCOMPARE(qint64(result.value(QStringLiteral("plain")).toDouble()), vaultSize);
}

QTEST_GUILESS_MAIN(TestS3)
#include "tst_s3.moc"
