#include "common/ZNTLog.h"
#include "crypto/ZNTAES.h"
#include "kvs/KVSBucketListXMLReader.h"
#include "kvs/KVSObjectListXMLReader.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "tests/support/ClosedPorts.h"
#include "tests/support/HostileServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <lz4.h>

#include <functional>
#include <memory>

using TextMap = QMap<QString, QString>;

namespace {

// Credential pairs of the test deployment; the reference server accepts both.
const QString kDomesticId = QStringLiteral("KVSDOMESTIC00001");
const QString kDomesticSecret = QStringLiteral("DomesticSecret0123456789abcdef");
const QString kForeignId = QStringLiteral("KVSFOREIGN000002");
const QString kForeignSecret = QStringLiteral("ForeignSecret0123456789abcdefg");
// MD5 of the domestic secret with the key ID woven in, worked out by hand with Python.
const char* const kDomesticContentKey = "c50b99f93ec8e7c12b3a00c632128905";

struct Deploy
{
    QString domesticHost;
    QString foreignHost;
    QString domesticId = kDomesticId;
    QString domesticSecret = kDomesticSecret;
    QString foreignId = kForeignId;
    QString foreignSecret = kForeignSecret;
};

QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// The progress types of one operation, with each run of 6 or 7 reduced to one entry.
QList<int> CollapsedProgress(const QList<int>& types)
{
    QList<int> out;
    for (int t : types) {
        if ((t == 6 || t == 7) && !out.isEmpty() && out.last() == t)
            continue;
        out << t;
    }
    return out;
}

using testsupport::HostileServer;

} // namespace

class TestKvs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void metaDataMaps();
    void canonicalHeaders_data();
    void canonicalHeaders();
    void httpHeaders();
    void bucketListing();
    void objectListing();
    void objectListingStopsAtCommonPrefixesWithChild();

    void uploadedBodyDecodesWithPythonLz4_data();
    void uploadedBodyDecodesWithPythonLz4();
    void endpointChoice_data();
    void endpointChoice();
    void bufferRoundTrip_data();
    void bufferRoundTrip();
    void uploadSurvivesASlowProgressHandler();
    void fileRoundTrip();
    void metadataRoundTrip();
    void missingObject();
    void wrongSecretIsRefused();
    void staleDateIsRefused();
    void sameContentKeyWhateverTheCredentials();
    void serverListingsReadByReaders();
    void signatureExamples_data();
    void signatureExamples();
    void transportFailures_data();
    void transportFailures();
    void missingSettings_data();
    void missingSettings();
    void fileThatCannotBeOpened();
    void hostileDownloadsAreRefused_data();
    void hostileDownloadsAreRefused();
    void downloadThatCannotBeWrittenFails();
    void craftedBodies_data();
    void craftedBodies();
    void libraryLogsToTheDataFolder();
    void serverRefusesOversizedBodies();
    void deadlineEndsATricklingReply_data();
    void deadlineEndsATricklingReply();
    void cancelEndsTheOperation_data();
    void cancelEndsTheOperation();
    void hostileBodiesStayWithinTheirBound_data();
    void hostileBodiesStayWithinTheirBound();
    void slowTransfersAreEnded_data();
    void slowTransfersAreEnded();

private:
    void writeDeploy(const Deploy& deploy);
    Deploy serverDeploy() const;
    QString python(const QString& module) const;
    QByteArray signedListing(const QString& path);
    /// A client whose foreign endpoint (the one "en" picks) is host, other settings as the
    /// reference server's; the deployment file is the server's again afterwards.
    std::unique_ptr<ZNTKVS> clientOn(const QString& host);

    QTemporaryDir m_dir;
    QString m_iniPath;
    int m_iniVersion = 0;
    QProcess m_server;
    QString m_serverHost;
};

// Each version goes to a file of its own: QSettings caches a file by path, size and time
// stamp, so a quick rewrite of the same path with the same size could go unnoticed.
void TestKvs::writeDeploy(const Deploy& d)
{
    m_iniPath = m_dir.filePath(QStringLiteral("deploy-%1.ini").arg(++m_iniVersion));
    qputenv("MORVANE_DEPLOY", QFile::encodeName(m_iniPath));
    QFile file(m_iniPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    out << "[deploy]\n"
        << "StorageDomesticHost=" << d.domesticHost << "\nStorageForeignHost=" << d.foreignHost
        << "\nStorageDomesticKeyId=" << d.domesticId << "\nStorageDomesticKeySecret=" << d.domesticSecret
        << "\nStorageForeignKeyId=" << d.foreignId << "\nStorageForeignKeySecret=" << d.foreignSecret << "\n";
}

Deploy TestKvs::serverDeploy() const
{
    Deploy d;
    d.domesticHost = m_serverHost;
    d.foreignHost = m_serverHost;
    return d;
}

// The first interpreter that can import module: python3 on the PATH, then the system's own.
QString TestKvs::python(const QString& module) const
{
    QStringList candidates;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    candidates << QStringLiteral("/usr/bin/python3");
    for (const QString& candidate : candidates) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import ") + module});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return candidate;
    }
    return QString();
}

void TestKvs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Debug logging on before the library's logger is first used (it reads the level once).
    {
        QSettings logSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"));
        logSettings.setValue(QStringLiteral("tst_kvs_loglevel"), 3);
    }
    writeDeploy(Deploy());

    const QString interpreter = python(QStringLiteral("http.server"));
    QVERIFY2(!interpreter.isEmpty(), "no python3 to run the reference server");
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(interpreter,
                   {QStringLiteral(MORVANE_SOURCE_DIR "/tools/kvs_server.py"), QStringLiteral("--data"),
                    m_dir.filePath(QStringLiteral("store")), QStringLiteral("--port"), QStringLiteral("0"),
                    QStringLiteral("--deploy"), m_iniPath, QStringLiteral("--max-body"), QStringLiteral("16777216")});
    QVERIFY(m_server.waitForStarted(10000));
    QByteArray line;
    while (!line.contains('\n') && m_server.waitForReadyRead(10000))
        line += m_server.readAllStandardOutput();
    const QRegularExpression listening(QStringLiteral("listening on ([0-9.]+):(\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(line));
    QVERIFY2(match.hasMatch(), (line + m_server.readAllStandardError()).constData());
    m_serverHost = match.captured(1) + QLatin1Char(':') + match.captured(2);
    writeDeploy(serverDeploy());
}

// The content key is kept process-wide from the first transfer: every test starts without one,
// so whichever test runs first, alone or in any order, derives it from its own credentials.
void TestKvs::init()
{
    CloudDriveBase::ResetContentKeyForTesting();
}

std::unique_ptr<ZNTKVS> TestKvs::clientOn(const QString& host)
{
    Deploy d = serverDeploy();
    d.foreignHost = host;
    writeDeploy(d);
    auto client = std::make_unique<ZNTKVS>(QStringLiteral("en"));
    writeDeploy(serverDeploy());
    return client;
}

void TestKvs::cleanupTestCase()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

// ---------------------------------------------------------------------------------------
// MetaData and the listing readers

void TestKvs::metaDataMaps()
{
    MetaData meta;
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("0")),
             QStringLiteral("0"));
    meta.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("3"));
    meta.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("4"));
    QCOMPARE(meta.get_User_MetaData().size(), 1);
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("0")),
             QStringLiteral("4"));
    // Keys are case-sensitive and the two maps are separate.
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("X-KVS-META-LASTCOUNT"), QStringLiteral("none")),
             QStringLiteral("none"));
    QCOMPARE(meta.get_Http_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QString());

    meta.set_Http_MetaData_KeyValue(QStringLiteral("Date"), QStringLiteral("d"));
    meta.set_Http_MetaData({{QStringLiteral("Host"), QStringLiteral("h")}});
    QCOMPARE(meta.get_Http_MetaData(), (QMap<QString, QString>{{QStringLiteral("Host"), QStringLiteral("h")}}));

    meta.ClearMetaDataList();
    QVERIFY(meta.get_User_MetaData().isEmpty());
    QVERIFY(meta.get_Http_MetaData().isEmpty());
}

void TestKvs::canonicalHeaders_data()
{
    QTest::addColumn<TextMap>("user");
    QTest::addColumn<QString>("canonical");

    QTest::newRow("empty") << QMap<QString, QString>() << QString();
    QTest::newRow("spaces removed from keys and values")
        << QMap<QString, QString>{{QStringLiteral("x-kvs-meta-note"), QStringLiteral(" a b ")},
                                  {QStringLiteral("x-kvs-meta-my key"), QStringLiteral("1")}}
        << QStringLiteral("x-kvs-meta-mykey:1\nx-kvs-meta-note:ab");
    QTest::newRow("upper case sorts first")
        << QMap<QString, QString>{{QStringLiteral("x-kvs-meta-a"), QStringLiteral("1")},
                                  {QStringLiteral("x-kvs-meta-B"), QStringLiteral("2")}}
        << QStringLiteral("x-kvs-meta-B:2\nx-kvs-meta-a:1");
    QTest::newRow("no prefix filter") << QMap<QString, QString>{{QStringLiteral("X-Custom"), QStringLiteral("v")}}
                                      << QStringLiteral("X-Custom:v");
}

void TestKvs::canonicalHeaders()
{
    QFETCH(TextMap, user);
    QFETCH(QString, canonical);
    MetaData meta;
    meta.set_User_MetaData(user);
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Date"), QStringLiteral("not part of it"));
    QCOMPARE(meta.GenerateCanonicalizedKVSHeaders(), canonical);
}

void TestKvs::httpHeaders()
{
    MetaData meta;
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Host"), QStringLiteral("h:1"));
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Date"), QStringLiteral("Mon, 07 Mar 2016 09:05:02 GMT"));
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Authorization"), QStringLiteral("KVS id:sig"));
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Content-Length"), QStringLiteral("abc"));
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
    meta.set_Http_MetaData_KeyValue(QStringLiteral("Content-Md5"), QString());
    meta.set_Http_MetaData_KeyValue(QStringLiteral("X-Custom"), QStringLiteral("http"));
    meta.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-b"), QStringLiteral("2"));
    meta.set_User_MetaData_KeyValue(QStringLiteral("X-Custom"), QStringLiteral("user"));

    const QNetworkRequest request = meta.GenerateHttpHeaders();
    QVERIFY(request.url().isEmpty());
    // Known HTTP keys in their fixed order (empty ones left out), then the user map in key order.
    const QList<QByteArray> expected{"Authorization", "Content-Type", "Content-Length", "Date",
                                     "Host",          "X-Custom",     "x-kvs-meta-b"};
    QCOMPARE(request.rawHeaderList(), expected);
    QCOMPARE(request.rawHeader("X-Custom"), QByteArray("user"));
    QCOMPARE(request.header(QNetworkRequest::ContentLengthHeader).toLongLong(), 0);
    QCOMPARE(request.rawHeader("Host"), QByteArray("h:1"));
}

void TestKvs::bucketListing()
{
    QFile file(QStringLiteral(MORVANE_TEST_DATA "/kvs/bucket-list.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    KVSBucketListXMLReader reader(file.readAll());
    QVERIFY(reader.parseXML());
    QCOMPARE(reader.getPrefix(), QStringLiteral("mor"));
    QCOMPARE(reader.getMarker(), QStringLiteral("m0"));
    QCOMPARE(reader.getMaxKeys(), QStringLiteral("100"));
    QVERIFY(reader.getIsTruncated());
    QCOMPARE(reader.getNextMarker(), QStringLiteral("morvane-hk"));
    QCOMPARE(reader.getOwerInfo(),
             (QMap<QString, QString>{{QStringLiteral("ID"), QStringLiteral("owner-17")},
                                     {QStringLiteral("DisplayName"), QStringLiteral("Zentrik Ops")}}));
    const QList<Bucket*> buckets = reader.getBuckets();
    QCOMPARE(buckets.size(), 2);
    QCOMPARE(buckets[0]->getName(), QStringLiteral("morvane"));
    QCOMPARE(buckets[0]->getLocation(), QStringLiteral("oss-cn-hangzhou"));
    QCOMPARE(buckets[0]->getCreationDate(), QStringLiteral("2014-05-01T08:00:00.000Z"));
    QCOMPARE(buckets[1]->getName(), QStringLiteral("morvane-hk"));
    QCOMPARE(buckets[1]->getLocation(), QStringLiteral("oss-cn-hongkong"));
}

void TestKvs::objectListing()
{
    QFile file(QStringLiteral(MORVANE_TEST_DATA "/kvs/object-list.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    KVSObjectListXMLReader reader(file.readAll());
    QVERIFY(reader.parseXML());
    QCOMPARE(reader.getName(), QStringLiteral("morvane"));
    QCOMPARE(reader.getPrefix(), QStringLiteral("ab"));
    QCOMPARE(reader.getDelimiter(), QStringLiteral("/"));
    QCOMPARE(reader.getMaxKeys(), QStringLiteral("2"));
    QCOMPARE(reader.getNextMarker(), QStringLiteral("abd"));
    QVERIFY(!reader.getIsTruncated()); // "True" is not "true"
    const QList<BucketObject*> objects = reader.getObjectList();
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0]->GetObjectName(), QStringLiteral("abc"));
    QCOMPARE(objects[0]->GetLastModified(), QStringLiteral("2016-03-07T09:05:02.000Z"));
    QCOMPARE(objects[0]->GetETag(), QStringLiteral("\"5EB63BBBE01EEED093CB22BB8F5ACDC3\""));
    QCOMPARE(objects[0]->GetType(), QStringLiteral("Normal"));
    QCOMPARE(objects[0]->GetSize(), QStringLiteral("11"));
    QCOMPARE(objects[0]->GetStorageClass(), QStringLiteral("Standard"));
    QCOMPARE(objects[0]->getOwerInfo().value(QStringLiteral("ID")), QStringLiteral("owner-1"));
    QCOMPARE(objects[0]->getOwerInfo().value(QStringLiteral("DisplayName")), QStringLiteral("First"));
    QCOMPARE(objects[1]->GetObjectName(), QStringLiteral("abd"));
    QCOMPARE(objects[1]->GetSize(), QStringLiteral("2048"));
    QCOMPARE(objects[1]->GetStorageClass(), QStringLiteral("IA"));
    QCOMPARE(objects[1]->getOwerInfo().value(QStringLiteral("ID")), QStringLiteral("owner-2"));
    QCOMPARE(objects[1]->getOwerInfo().value(QStringLiteral("DisplayName")), QStringLiteral("Second"));

    // Records are plain values as well.
    BucketObject copy = *objects[1];
    copy.SetSize(QStringLiteral("1"));
    QCOMPARE(objects[1]->GetSize(), QStringLiteral("2048"));
    QCOMPARE(copy.getOwerInfo(), objects[1]->getOwerInfo());
}

void TestKvs::objectListingStopsAtCommonPrefixesWithChild()
{
    QFile file(QStringLiteral(MORVANE_TEST_DATA "/kvs/object-list-common-prefixes.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    KVSObjectListXMLReader reader(file.readAll());
    QVERIFY(!reader.parseXML());
    QCOMPARE(reader.getName(), QStringLiteral("morvane"));
    QCOMPARE(reader.getPrefix(), QStringLiteral("photos/"));
    QVERIFY(reader.getIsTruncated());
    QCOMPARE(reader.getMarker(), QString());
    QVERIFY(reader.getObjectList().isEmpty());

    KVSBucketListXMLReader broken(QByteArray("<ListAllMyBucketsResult><Bucket><Name>a</Name></Bucket><Bucket>"));
    QVERIFY(!broken.parseXML());
    QVERIFY(!broken.getBuckets().isEmpty());
    QCOMPARE(broken.getBuckets().first()->getName(), QStringLiteral("a"));
}

// ---------------------------------------------------------------------------------------
// The client against the reference server

// The domestic client is the first of the test, so the content key comes from the domestic pair.
void TestKvs::uploadedBodyDecodesWithPythonLz4_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("innerHeader");
    // An empty buffer is stored as the 8 zero bytes of an empty frame.
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("0000000000000000");
    QTest::newRow("21000 bytes") << RandomBytes(1000, 7) + QByteArray(20000, 'z')
                                 << QByteArray::fromHex("0852000000000000");
}

void TestKvs::uploadedBodyDecodesWithPythonLz4()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, innerHeader);
    const QString interpreter = python(QStringLiteral("lz4.block"));
    if (interpreter.isEmpty())
        QSKIP("python3-lz4 is not installed (scripts/install-deps.sh installs it)");

    ZNTKVS client(QStringLiteral("zh-cn"));
    const QString key = QStringLiteral("feedc0de%1").arg(data.size());
    client.PutBufferObjectToSvr(key, data);
    QCOMPARE(client.getOperResult(), 0);

    // Python's own LZ4 block decoder reads the stored body straight from the server's files.
    const QString script = QStringLiteral("import sys, lz4.block\n"
                                          "sys.path.insert(0, sys.argv[1])\n"
                                          "import kvs_server\n"
                                          "body = kvs_server.read_object_body(sys.argv[2], 'morvane', sys.argv[3])\n"
                                          "m = int.from_bytes(body[0:4], 'little')\n"
                                          "high = int.from_bytes(body[4:8], 'little')\n"
                                          "inner = lz4.block.decompress(body[8:], uncompressed_size=m)\n"
                                          "sys.stdout.write('%d %d %d %s' % (m, high, len(inner), inner.hex()))\n");
    QProcess decoder;
    decoder.start(interpreter, {QStringLiteral("-c"), script, QStringLiteral(MORVANE_SOURCE_DIR "/tools"),
                                m_dir.filePath(QStringLiteral("store")), key});
    QVERIFY(decoder.waitForFinished(20000));
    QVERIFY2(decoder.exitCode() == 0, decoder.readAllStandardError().constData());
    const QList<QByteArray> fields = decoder.readAllStandardOutput().split(' ');
    QCOMPARE(fields.size(), 4);
    const QByteArray inner = QByteArray::fromHex(fields[3]);
    QCOMPARE(fields[0].toInt(), inner.size());
    QCOMPARE(fields[1].toInt(), 0);
    QCOMPARE(inner.size(), 8 + (data.size() + 15) / 16 * 16);
    QCOMPARE(inner.left(8), innerHeader);
    // An empty frame decrypts to nothing under any key: its header and size above are what
    // tell. Data shows the key: it comes back under the expected key and under no other.
    if (!data.isEmpty()) {
        QCOMPARE(ZNTLIB::ZNTAES(kDomesticContentKey).DecryptBytes(inner), data);
        QVERIFY(ZNTLIB::ZNTAES("00000000000000000000000000000000").DecryptBytes(inner) != data);
    }
}

void TestKvs::endpointChoice_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QByteArray>("authorization");

    // Signed with the pair of the chosen kind; worked out with Python's hmac:
    //   base64(hmac.new(secret, 'HEAD\n\n\nMon, 07 Mar 2016 09:05:02 GMT\n/' + bucket + '/ab12',
    //   hashlib.sha1).digest()) with the domestic or the foreign secret above.
    const QByteArray domestic("KVS KVSDOMESTIC00001:QhRu3Wo/8XrroMBarxW7oG44Oe8=");
    const QByteArray foreign("KVS KVSFOREIGN000002:s5UmzzwJSDs93y7Wdks71xFj2t4=");
    QTest::newRow("ZH-CN") << "ZH-CN"
                           << "morvane" << domestic;
    QTest::newRow("zh-tw") << "zh-tw"
                           << "morvane-hk" << foreign;
    QTest::newRow("en") << "en"
                        << "morvane-hk" << foreign;
    QTest::newRow("empty") << ""
                           << "morvane-hk" << foreign;
}

void TestKvs::endpointChoice()
{
    QFETCH(QString, locale);
    QFETCH(QString, bucket);
    QFETCH(QByteArray, authorization);

    Deploy d = serverDeploy();
    HostileServer raw;
    raw.answerWith([](const QByteArray&) { return HostileServer::Response("200 OK", QByteArray()); });
    (bucket == QLatin1String("morvane") ? d.domesticHost : d.foreignHost) = raw.host();
    writeDeploy(d);
    ZNTKVS client(locale);
    writeDeploy(serverDeploy());
    QCOMPARE(client.getBucket(), bucket);
    QCOMPARE(client.getHost(), raw.host());

    client.SetClock([] { return QDateTime(QDate(2016, 3, 7), QTime(9, 5, 2), Qt::UTC); });
    MetaData out;
    client.GetObjectMetaInfoFromSvr(QStringLiteral("ab12"), out);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(raw.requests.size(), 1);
    const QByteArray request = raw.requests.first();
    QVERIFY(request.startsWith("HEAD /" + bucket.toLatin1() + "/ab12 HTTP/1.1\r\n"));
    QCOMPARE(HostileServer::HeaderValue(request, "Host"), raw.host().toLatin1());
    QCOMPARE(HostileServer::HeaderValue(request, "Authorization"), authorization);
}

void TestKvs::bufferRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("x");
    QTest::newRow("16 bytes") << RandomBytes(16, 1);
    QTest::newRow("17 bytes") << RandomBytes(17, 2);
    QTest::newRow("5 MB") << RandomBytes(5 * 1000 * 1000, 3);
}

void TestKvs::bufferRoundTrip()
{
    QFETCH(QByteArray, data);
    ZNTKVS client(QStringLiteral("en-us"));
    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this,
            [&progress](int type, qint64, qint64) { progress << type; });
    const QString key = QStringLiteral("%1").arg(data.size(), 8, 16, QLatin1Char('0'));

    client.PutBufferObjectToSvr(key, data);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(client.getErrorDetail(), QString());
    QList<int> upload = CollapsedProgress(progress);
    QVERIFY2(upload.size() >= 3 && upload.mid(0, 2) == (QList<int>{4, 2}) && upload.last() == 9 && !upload.contains(0),
             QTest::toString(upload));

    progress.clear();
    QByteArray back("stale");
    MetaData meta;
    client.GetBufferObjectFromSvr(key, back, meta);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(back.size(), data.size());
    QVERIFY(back == data);
    const QList<int> download = CollapsedProgress(progress);
    QVERIFY2(download.first() == 2 && download.last() == 9 && !download.contains(0) && download.size() <= 3,
             QTest::toString(download));
    QVERIFY(meta.get_Http_MetaData_KeyValue(QStringLiteral("Content-Length")).toInt() > 8);
}

// A page that repaints on every progress report takes its time; the network layer meanwhile asks
// for the next part of the body. The upload must still go through whole, at once.
void TestKvs::uploadSurvivesASlowProgressHandler()
{
    ZNTKVS client(QStringLiteral("en-us"));
    int uploadReports = 0;
    connect(&client, &CloudDriveBase::operationProgress, this, [&uploadReports](int type, qint64, qint64) {
        if (type == CloudDriveBase::ProgressUpload) {
            ++uploadReports;
            QThread::msleep(50);
        }
    });
    // Random bytes do not compress: the body goes out in several parts.
    const QByteArray data = RandomBytes(100 * 1024, 21);
    QElapsedTimer clock;
    clock.start();
    client.PutBufferObjectToSvr(QStringLiteral("51041"), data);
    QCOMPARE(client.getOperResult(), 0);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(uploadReports >= 1);
    QByteArray back;
    MetaData meta;
    client.GetBufferObjectFromSvr(QStringLiteral("51041"), back, meta);
    QCOMPARE(client.getOperResult(), 0);
    QVERIFY(back == data);
}

void TestKvs::fileRoundTrip()
{
    ZNTKVS client(QStringLiteral("en-us"));
    const QByteArray data = RandomBytes(300 * 1024, 11);
    const QString source = m_dir.filePath(QStringLiteral("upload.bin"));
    const QString target = m_dir.filePath(QStringLiteral("download.bin"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer than nothing");
    }
    client.PutFileObjectToSvr(QStringLiteral("f11e"), source);
    QCOMPARE(client.getOperResult(), 0);

    MetaData meta;
    client.GetFileObjectFromSvr(QStringLiteral("f11e"), target, meta);
    QCOMPARE(client.getOperResult(), 0);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == data);
}

void TestKvs::metadataRoundTrip()
{
    ZNTKVS client(QStringLiteral("zh-CN"));
    client.ClearUserMetaData();
    client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("42"));
    client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-note"), QStringLiteral("a b"));
    client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mrvenpver"), QStringLiteral("1.000000"));
    const QByteArray data("vault bytes");
    client.PutBufferObjectToSvr(QStringLiteral("3e7a"), data);
    QCOMPARE(client.getOperResult(), 0);

    ZNTKVS reader(QStringLiteral("zh-cn"));
    MetaData out;
    reader.GetObjectMetaInfoFromSvr(QStringLiteral("3e7a"), out);
    QCOMPARE(reader.getOperResult(), 0);
    QCOMPARE(out.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("42"));
    // Signed without the space but stored and returned with it.
    QCOMPARE(out.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-note")), QStringLiteral("a b"));
    QCOMPARE(out.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-mrvenpver")), QStringLiteral("1.000000"));
    // Header sorting: every name containing "x-kvs-" goes to the user map, the rest to HTTP.
    QVERIFY(!out.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-request-id")).isEmpty());
    QVERIFY(!out.get_Http_MetaData_KeyValue(QStringLiteral("Content-Length")).isEmpty());
    QCOMPARE(out.get_Http_MetaData_KeyValue(QStringLiteral("Content-Type")),
             QStringLiteral("application/octet-stream"));
    QCOMPARE(out.get_User_MetaData_KeyValue(QStringLiteral("Content-Length"), QStringLiteral("absent")),
             QStringLiteral("absent"));
    QCOMPARE(out.get_Http_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("absent")),
             QStringLiteral("absent"));

    QByteArray back;
    MetaData meta;
    reader.GetBufferObjectFromSvr(QStringLiteral("3e7a"), back, meta);
    QCOMPARE(back, data);
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("42"));

    // The client's metadata stays for its next request; a query through in/out replaces it.
    // A raw peer shows what each request carried.
    HostileServer raw;
    raw.answerWith([](const QByteArray&) {
        return HostileServer::Response("200 OK", QByteArray(), "x-kvs-meta-lastcount: 17\r\n");
    });
    MetaData out1;
    client.GetObjectMetaInfoFromSvr(raw.host(), QStringLiteral("morvane"), QStringLiteral("3e7a"), out1);
    QCOMPARE(client.getOperResult(), 0);
    MetaData in;
    in.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-probe"), QStringLiteral("1"));
    MetaData out2;
    client.GetObjectMetaInfoFromSvr(raw.host(), QStringLiteral("morvane"), QStringLiteral("3e7a"), in, out2);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(raw.requests.size(), 2);
    QCOMPARE(HostileServer::HeaderValue(raw.requests[0], "x-kvs-meta-lastcount"), QByteArray("42"));
    QCOMPARE(HostileServer::HeaderValue(raw.requests[0], "x-kvs-meta-probe"), QByteArray());
    QCOMPARE(HostileServer::HeaderValue(raw.requests[1], "x-kvs-meta-probe"), QByteArray("1"));
    QCOMPARE(HostileServer::HeaderValue(raw.requests[1], "x-kvs-meta-lastcount"), QByteArray());
    QCOMPARE(HostileServer::HeaderValue(raw.requests[1], "x-kvs-meta-note"), QByteArray());
    // The reply's entries reach out.
    QCOMPARE(out2.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount")), QStringLiteral("17"));
    QCOMPARE(out2.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-probe"), QStringLiteral("absent")),
             QStringLiteral("absent"));
}

void TestKvs::missingObject()
{
    ZNTKVS client(QStringLiteral("en"));
    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this,
            [&progress](int type, qint64, qint64) { progress << type; });

    QByteArray data("untouched");
    MetaData meta;
    meta.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-keep"), QStringLiteral("1"));
    client.GetBufferObjectFromSvr(QStringLiteral("0000dead"), data, meta);
    QCOMPARE(client.getOperResult(), 404);
    QVERIFY(client.getErrorDetail().contains(QLatin1String("<Code>NoSuchKey</Code>")));
    QCOMPARE(data, QByteArray("untouched"));
    QCOMPARE(meta.get_User_MetaData(),
             (QMap<QString, QString>{{QStringLiteral("x-kvs-meta-keep"), QStringLiteral("1")}}));
    QVERIFY(meta.get_Http_MetaData().isEmpty());
    QCOMPARE(QTest::toString(CollapsedProgress(progress)), QTest::toString(QList<int>{2, 0, 9}));

    const QString path = m_dir.filePath(QStringLiteral("keep.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("local vault");
    }
    client.GetFileObjectFromSvr(QStringLiteral("0000dead"), path, meta);
    QCOMPARE(client.getOperResult(), 404);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("local vault"));

    progress.clear();
    MetaData out;
    client.GetObjectMetaInfoFromSvr(QStringLiteral("0000dead"), out);
    QCOMPARE(client.getOperResult(), 404);
    QCOMPARE(QTest::toString(progress), QTest::toString(QList<int>{2, 0, 9}));
    // A failed query still reports the headers of the error reply.
    QVERIFY(!out.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-request-id")).isEmpty());
}

void TestKvs::wrongSecretIsRefused()
{
    Deploy d = serverDeploy();
    d.foreignSecret = QStringLiteral("NotTheSecret0123456789abcdefgh");
    writeDeploy(d);
    ZNTKVS client(QStringLiteral("en"));
    writeDeploy(serverDeploy());

    client.PutBufferObjectToSvr(QStringLiteral("bad5ec"), QByteArray("x"));
    QCOMPARE(client.getOperResult(), 403);
    QVERIFY(client.getErrorDetail().contains(QLatin1String("SignatureDoesNotMatch")));
    MetaData out;
    client.GetObjectMetaInfoFromSvr(QStringLiteral("bad5ec"), out);
    QCOMPARE(client.getOperResult(), 403);

    // The same client with the right pair again works, and nothing was stored by the refusal.
    client.setHostIsForeign(true);
    client.GetObjectMetaInfoFromSvr(QStringLiteral("bad5ec"), out);
    QCOMPARE(client.getOperResult(), 404);
}

void TestKvs::staleDateIsRefused()
{
    ZNTKVS client(QStringLiteral("en"));
    client.SetClock([] { return QDateTime::currentDateTimeUtc().addSecs(-16 * 60); });
    MetaData out;
    client.GetObjectMetaInfoFromSvr(QStringLiteral("da7e"), out);
    QCOMPARE(client.getOperResult(), 403);
    client.SetClock([] { return QDateTime::currentDateTimeUtc().addSecs(-14 * 60); });
    client.GetObjectMetaInfoFromSvr(QStringLiteral("da7e"), out);
    QCOMPARE(client.getOperResult(), 404);
}

void TestKvs::sameContentKeyWhateverTheCredentials()
{
    ZNTKVS domestic(QStringLiteral("zh-cn"));
    const QByteArray data = RandomBytes(100, 5);
    domestic.PutBufferObjectToSvr(QStringLiteral("c0ffee"), data);
    QCOMPARE(domestic.getOperResult(), 0);

    // Foreign credentials, same bucket: the body still decodes.
    ZNTKVS foreign(QStringLiteral("en"));
    QByteArray back;
    MetaData meta;
    foreign.GetBufferObjectFromSvr(foreign.getHost(), QStringLiteral("morvane"), QStringLiteral("c0ffee"), back, meta);
    QCOMPARE(foreign.getOperResult(), 0);
    QCOMPARE(back, data);
}

QByteArray TestKvs::signedListing(const QString& path)
{
    const QString date =
        QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
        QStringLiteral(" GMT");
    // The resource signed is the path without the query.
    const QByteArray toSign = "GET\n\n\n" + date.toLatin1() + "\n" + path.section(QLatin1Char('?'), 0, 0).toUtf8();
    const QByteArray signature =
        QMessageAuthenticationCode::hash(toSign, kDomesticSecret.toLatin1(), QCryptographicHash::Sha1).toBase64();
    QNetworkRequest request(QUrl(QStringLiteral("http://") + m_serverHost + path));
    request.setRawHeader("Date", date.toLatin1());
    request.setRawHeader("Authorization", "KVS " + kDomesticId.toLatin1() + ":" + signature);
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status == 200 ? body : QByteArray();
}

void TestKvs::serverListingsReadByReaders()
{
    ZNTKVS client(QStringLiteral("zh-cn"));
    client.PutBufferObjectToSvr(QStringLiteral("11aa"), QByteArray("one"));
    client.PutBufferObjectToSvr(QStringLiteral("11ab"), QByteArray("two"));
    QCOMPARE(client.getOperResult(), 0);

    const QByteArray buckets = signedListing(QStringLiteral("/"));
    QVERIFY(!buckets.isEmpty());
    KVSBucketListXMLReader bucketReader(buckets);
    QVERIFY(bucketReader.parseXML());
    QStringList names;
    for (const Bucket* b : bucketReader.getBuckets())
        names << b->getName();
    QCOMPARE(names, (QStringList{QStringLiteral("morvane"), QStringLiteral("morvane-hk")}));
    QVERIFY(!bucketReader.getOwerInfo().value(QStringLiteral("ID")).isEmpty());

    const QByteArray objects = signedListing(QStringLiteral("/morvane/?prefix=11a&max-keys=1"));
    QVERIFY(!objects.isEmpty());
    KVSObjectListXMLReader objectReader(objects);
    QVERIFY(objectReader.parseXML());
    QCOMPARE(objectReader.getName(), QStringLiteral("morvane"));
    QCOMPARE(objectReader.getPrefix(), QStringLiteral("11a"));
    QVERIFY(objectReader.getIsTruncated());
    QCOMPARE(objectReader.getNextMarker(), QStringLiteral("11aa"));
    QCOMPARE(objectReader.getObjectList().size(), 1);
    const BucketObject* first = objectReader.getObjectList().first();
    QCOMPARE(first->GetObjectName(), QStringLiteral("11aa"));
    QVERIFY(first->GetSize().toInt() > 8);
    QVERIFY(!first->getOwerInfo().value(QStringLiteral("DisplayName")).isEmpty());
}

void TestKvs::signatureExamples_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<TextMap>("user");
    QTest::addColumn<QByteArray>("authorization");

    // Worked out independently with Python's hmac for the strings to sign
    // "PUT\ngMoq8f1CoSWWCUFEmT/0gQ==\napplication/octet-stream\nMon, 07 Mar 2016 09:05:02
    // GMT\nx-kvs-meta-a:1\nx-kvs-meta-b:2\n/morvane/0123abcd", "HEAD\n\n\nMon, 07 Mar 2016 09:05:02
    // GMT\n/morvane/0123abcd" and "HEAD\n\n\nMon, 07 Mar 2016 09:05:02
    // GMT\nx-kvs-meta-B:2\nx-kvs-meta-a:1\nx-kvs-meta-note:ab\n/morvane/0123abcd".
    QTest::newRow("upload with two user entries")
        << "PUT"
        << QMap<QString, QString>{{QStringLiteral("x-kvs-meta-a"), QStringLiteral("1")},
                                  {QStringLiteral("x-kvs-meta-b"), QStringLiteral("2")}}
        << QByteArray("KVS KVSDOMESTIC00001:Iw+f7/GANKrL8NbcMFM5Io+N358=");
    QTest::newRow("query without user metadata")
        << "HEAD" << QMap<QString, QString>() << QByteArray("KVS KVSDOMESTIC00001:0yaL2HphXb1ke2oLg8IpulZPV/A=");
    QTest::newRow("query with case and spaces")
        << "HEAD"
        << QMap<QString, QString>{{QStringLiteral("x-kvs-meta-a"), QStringLiteral("1")},
                                  {QStringLiteral("x-kvs-meta-B"), QStringLiteral("2")},
                                  {QStringLiteral("x-kvs-meta-note"), QStringLiteral("a b")}}
        << QByteArray("KVS KVSDOMESTIC00001:iTIYXvKoXQWhKzQI0pp5X1XGhsg=");
}

void TestKvs::signatureExamples()
{
    QFETCH(QString, verb);
    QFETCH(TextMap, user);
    QFETCH(QByteArray, authorization);

    HostileServer raw;
    raw.answerWith([](const QByteArray&) { return HostileServer::Response("200 OK", QByteArray()); });
    Deploy d = serverDeploy();
    d.domesticHost = raw.host();
    writeDeploy(d);
    ZNTKVS client(QStringLiteral("zh-cn"));
    writeDeploy(serverDeploy());

    // The Date header is English whatever the default locale says.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    client.SetClock([] { return QDateTime(QDate(2016, 3, 7), QTime(9, 5, 2), Qt::UTC); });
    for (auto it = user.cbegin(); it != user.cend(); ++it)
        client.set_User_MetaData_KeyValue(it.key(), it.value());
    MetaData out;
    if (verb == QLatin1String("PUT"))
        client.PutBufferObjectToSvr(QStringLiteral("0123abcd"), QByteArray("body"));
    else
        client.GetObjectMetaInfoFromSvr(QStringLiteral("0123abcd"), out);
    QLocale::setDefault(previous);

    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(raw.requests.size(), 1);
    const QByteArray request = raw.requests.first();
    QCOMPARE(HostileServer::HeaderValue(request, "Date"), QByteArray("Mon, 07 Mar 2016 09:05:02 GMT"));
    // An upload carries the digest of the bytes it sends, and the signature covers it.
    const QByteArray digest = HostileServer::HeaderValue(request, "Content-Md5");
    if (verb == QLatin1String("PUT"))
        QCOMPARE(digest, QCryptographicHash::hash(HostileServer::Body(request), QCryptographicHash::Md5).toBase64());
    else
        QVERIFY(digest.isEmpty());
    QCOMPARE(HostileServer::HeaderValue(request, "Authorization"), authorization);
    for (auto it = user.cbegin(); it != user.cend(); ++it)
        QCOMPARE(HostileServer::HeaderValue(request, it.key().toLatin1()), it.value().trimmed().toLatin1());
}

void TestKvs::transportFailures_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("operation");
    // refused: a port of our own, bound but not listening; silent: a peer that takes the
    // request and never answers; stalled: a peer that sends the status and part of the body.
    QTest::addColumn<QByteArray>("answer");
    for (const char* operation : {"query", "download", "file download", "upload"}) {
        QTest::addRow("refused, %s", operation) << "refused" << operation << QByteArray();
        QTest::addRow("no answer, %s", operation) << "silent" << operation << QByteArray();
    }
    for (const char* operation : {"download", "file download"})
        QTest::addRow("body stops, %s", operation)
            << "silent" << operation << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
}

void TestKvs::transportFailures()
{
    QFETCH(QString, peer);
    QFETCH(QString, operation);
    QFETCH(QByteArray, answer);

    testsupport::RefusingPort refusing;
    HostileServer raw;
    raw.answerWith([answer](const QByteArray&) { return answer; });
    QVERIFY(refusing.isValid());
    const bool silent = peer == QLatin1String("silent");
    std::unique_ptr<ZNTKVS> client = clientOn(silent ? raw.host() : refusing.host());
    QCOMPARE(client->NoProgressTimeout(), 60000);
    client->SetNoProgressTimeout(400);
    QList<int> progress;
    connect(client.get(), &CloudDriveBase::operationProgress, this,
            [&progress](int type, qint64, qint64) { progress << type; });
    const QString file = m_dir.filePath(QStringLiteral("transport-failure.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("local copy");
    }

    QElapsedTimer timer;
    timer.start();
    QByteArray data("kept");
    MetaData meta;
    if (operation == QLatin1String("query"))
        client->GetObjectMetaInfoFromSvr(QStringLiteral("51e7"), meta);
    else if (operation == QLatin1String("download"))
        client->GetBufferObjectFromSvr(QStringLiteral("51e7"), data, meta);
    else if (operation == QLatin1String("file download"))
        client->GetFileObjectFromSvr(QStringLiteral("51e7"), file, meta);
    else
        client->PutBufferObjectToSvr(QStringLiteral("51e7"), data);
    QVERIFY2(timer.elapsed() < 10000, "the request was not aborted");
    if (silent)
        QVERIFY(timer.elapsed() >= 350);
    QCOMPARE(client->getOperResult(), int(CloudDriveBase::TransportFailure));
    QCOMPARE(data, QByteArray("kept"));
    QVERIFY(meta.get_Http_MetaData().isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("local copy"));
    const QList<int> steps = CollapsedProgress(progress);
    QCOMPARE(steps.first(), operation == QLatin1String("upload") ? 4 : 2);
    QCOMPARE(steps.mid(steps.size() - 2), (QList<int>{0, 9}));
    if (operation != QLatin1String("upload") && answer.isEmpty())
        QCOMPARE(QTest::toString(steps), QTest::toString(QList<int>{2, 0, 9}));
    QCOMPARE(raw.connections, silent ? 1 : 0);
}

void TestKvs::missingSettings_data()
{
    QTest::addColumn<QString>("missing");
    QTest::newRow("host") << "host";
    QTest::newRow("key id") << "id";
    QTest::newRow("key secret") << "secret";
}

void TestKvs::missingSettings()
{
    QFETCH(QString, missing);
    HostileServer raw;
    raw.answerWith([](const QByteArray&) { return HostileServer::Response("200 OK", QByteArray()); });
    Deploy d = serverDeploy();
    d.domesticHost = missing == QLatin1String("host") ? QString() : raw.host();
    if (missing == QLatin1String("id"))
        d.domesticId.clear();
    if (missing == QLatin1String("secret"))
        d.domesticSecret.clear();
    writeDeploy(d);
    ZNTKVS client(QStringLiteral("zh-cn"));
    writeDeploy(serverDeploy());
    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this,
            [&progress](int type, qint64, qint64) { progress << type; });

    const QString file = m_dir.filePath(QStringLiteral("settings.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    client.PutFileObjectToSvr(QStringLiteral("5e77"), file);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    QCOMPARE(progress, (QList<int>{4, 2, 0, 9}));

    QByteArray data("kept");
    MetaData meta;
    client.GetBufferObjectFromSvr(QStringLiteral("5e77"), data, meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    QCOMPARE(data, QByteArray("kept"));
    client.GetFileObjectFromSvr(QStringLiteral("5e77"), file, meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    client.GetObjectMetaInfoFromSvr(QStringLiteral("5e77"), meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    QVERIFY(meta.get_User_MetaData().isEmpty());

    // A request sent afterwards by a complete client is the first and only one the peer sees.
    MetaData marker;
    clientOn(raw.host())->GetObjectMetaInfoFromSvr(QStringLiteral("0a4e"), marker);
    QCOMPARE(raw.connections, 1);
    QCOMPARE(raw.requests.size(), 1);
    QVERIFY(raw.requests.first().startsWith("HEAD /morvane-hk/0a4e "));
}

void TestKvs::fileThatCannotBeOpened()
{
    HostileServer raw;
    raw.answerWith([](const QByteArray&) { return HostileServer::Response("404 Not Found", QByteArray("<Error/>")); });
    const std::unique_ptr<ZNTKVS> owned = clientOn(raw.host());
    ZNTKVS& client = *owned;
    QByteArray data;
    MetaData meta;
    client.GetBufferObjectFromSvr(QStringLiteral("ab"), data, meta);
    QCOMPARE(client.getOperResult(), 404);
    QCOMPARE(client.getErrorDetail(), QStringLiteral("<Error/>"));

    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this,
            [&progress](int type, qint64, qint64) { progress << type; });
    client.PutFileObjectToSvr(QStringLiteral("ab"), m_dir.filePath(QStringLiteral("no/such/file")));
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::FileUnreadable));
    QCOMPARE(client.getErrorDetail(), QStringLiteral("<Error/>")); // no reset
    QVERIFY(progress.isEmpty());
    QCOMPARE(raw.requests.size(), 1);
}

void TestKvs::hostileDownloadsAreRefused_data()
{
    // Each reply is a 200 that a well-behaved server would never send; with a bound of 64 KiB
    // every one ends as a transport failure with no data.
    QTest::addColumn<QByteArray>("reply");
    QByteArray bomb(8 + 1024, '\0');
    const quint64 claimed = quint64(1536) * 1024 * 1024; // 1.5 GiB claimed by the LZ4 header
    for (int i = 0; i < 8; ++i)
        bomb[i] = char((claimed >> (8 * i)) & 0xFF);
    QTest::newRow("announced length over the bound") << HostileServer::Response("200 OK", QByteArray(200 * 1024, 'x'));
    QTest::newRow("no length, body over the bound")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + QByteArray(300 * 1024, 'y');
    QTest::newRow("decoded size claimed over the bound") << HostileServer::Response("200 OK", bomb);
    QTest::newRow("garbage body") << HostileServer::Response("200 OK", QByteArray(4096, 'g'));
}

void TestKvs::hostileDownloadsAreRefused()
{
    QFETCH(QByteArray, reply);
    HostileServer raw;
    raw.answerWith([reply](const QByteArray&) { return reply; });
    const std::unique_ptr<ZNTKVS> owned = clientOn(raw.host());
    ZNTKVS& client = *owned;
    client.SetMaxObjectSize(64 * 1024);
    QCOMPARE(client.MaxObjectSize(), qint64(64 * 1024));
    QByteArray data("stale");
    MetaData meta;
    client.GetBufferObjectFromSvr(QStringLiteral("ab"), data, meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    QVERIFY(data.isEmpty() || data == "stale");
    QVERIFY(!client.getErrorDetail().isEmpty());
    // The file form writes nothing.
    const QString target = m_dir.filePath(QStringLiteral("hostile.bin"));
    client.GetFileObjectFromSvr(QStringLiteral("ab"), target, meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    QVERIFY(!QFile::exists(target));
}

void TestKvs::downloadThatCannotBeWrittenFails()
{
    // The object comes down, but its file cannot be written: a failure, not a success.
    ZNTKVS client(QStringLiteral("en"));
    client.PutBufferObjectToSvr(QStringLiteral("writefail"), QByteArray("content to keep"));
    QCOMPARE(client.getOperResult(), 0);
    MetaData meta;
    client.GetFileObjectFromSvr(QStringLiteral("writefail"), m_dir.filePath(QStringLiteral("no/such/folder/file")),
                                meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::FileUnreadable));

    // An empty object: its file is written empty, and a file that cannot be written fails.
    client.PutBufferObjectToSvr(QStringLiteral("e0e0"), QByteArray());
    QCOMPARE(client.getOperResult(), 0);
    const QString target = m_dir.filePath(QStringLiteral("empty-object.bin"));
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous content");
    }
    client.GetFileObjectFromSvr(QStringLiteral("e0e0"), target, meta);
    QCOMPARE(client.getOperResult(), 0);
    QCOMPARE(QFileInfo(target).size(), qint64(0));
    client.GetFileObjectFromSvr(QStringLiteral("e0e0"), m_dir.filePath(QStringLiteral("no/such/folder/file")), meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::FileUnreadable));
}

void TestKvs::craftedBodies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("shorter than the header") << "short" << false;
    QTest::newRow("header claims more than the block gives") << "claims more" << false;
    QTest::newRow("header claims 2 GB") << "huge" << false;
    QTest::newRow("block is cut off") << "cut" << false;
    QTest::newRow("inner frame claims more") << "inner lies" << false;
    QTest::newRow("bytes after the block are ignored") << "trailing" << true;
}

void TestKvs::craftedBodies()
{
    QFETCH(QString, kind);
    QFETCH(bool, decodes);

    // The client's own upload gives a valid body under the process's content key.
    HostileServer raw;
    QByteArray stored;
    QByteArray reply;
    raw.answerWith([&stored, &reply](const QByteArray& request) {
        if (request.startsWith("PUT ")) {
            stored = HostileServer::Body(request);
            return HostileServer::Response("200 OK", QByteArray());
        }
        return HostileServer::Response("200 OK", reply);
    });
    const std::unique_ptr<ZNTKVS> owned = clientOn(raw.host());
    ZNTKVS& client = *owned;
    const QByteArray data = RandomBytes(100, 9);
    client.PutBufferObjectToSvr(QStringLiteral("c4af"), data);
    QCOMPARE(client.getOperResult(), 0);
    QVERIFY(stored.size() > 8);

    auto le64 = [](qint64 v) {
        QByteArray b(8, '\0');
        for (int i = 0; i < 8; ++i)
            b[i] = char((quint64(v) >> (8 * i)) & 0xFF);
        return b;
    };
    auto block = [](const QByteArray& inner) {
        QByteArray out(LZ4_compressBound(inner.size()), '\0');
        out.resize(LZ4_compress_default(inner.constData(), out.data(), inner.size(), out.size()));
        return out;
    };
    if (kind == QLatin1String("short"))
        reply = stored.left(5);
    else if (kind == QLatin1String("claims more"))
        reply = le64(120 + 8 + 16) + stored.mid(8);
    else if (kind == QLatin1String("huge"))
        reply = le64(0x7FFFFFF0) + stored.mid(8);
    else if (kind == QLatin1String("cut"))
        reply = stored.left(stored.size() - 10);
    else if (kind == QLatin1String("inner lies")) {
        const QByteArray inner = le64(1000) + QByteArray(32, 'x'); // says 1000 bytes, holds 32
        reply = le64(inner.size()) + block(inner);
    } else
        reply = stored + QByteArray(37, '\x5A');

    QByteArray back("before");
    MetaData meta;
    client.GetBufferObjectFromSvr(QStringLiteral("c4af"), back, meta);
    // A body that does not decode is a failed transfer, never a success with empty data.
    QCOMPARE(client.getOperResult(), decodes ? 0 : int(CloudDriveBase::TransportFailure));
    if (decodes)
        QCOMPARE(back, data);
    else
        QVERIFY2(back.isEmpty(), back.toHex().constData());
}

void TestKvs::libraryLogsToTheDataFolder()
{
    {
        ZNTKVS client(QStringLiteral("en"));
        MetaData out;
        client.GetObjectMetaInfoFromSvr(QStringLiteral("1096"), out);
        QCOMPARE(client.getOperResult(), 404);
    }
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zentrik/Morvane/log");
    QByteArray text;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(info.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        text += file.readAll();
    }
    QVERIFY2(text.contains("[ZNTKVS::ZNTKVS]") && text.contains("LOCAL:en"), text.constData());
    QVERIFY(text.contains("[ZNTKVS::GenerateAuthenticationSignature]") && text.contains("AUTH_SIGN"));
    QVERIFY(text.contains("[ZNTKVS::_GetObjectMetaInfoFromSvr]") && text.contains("PROGRESSFINISH"));
    for (const QString& secret : {kDomesticSecret, kForeignSecret, QString::fromLatin1(kDomesticContentKey)})
        QVERIFY(!text.contains(secret.toLatin1()));
    // The test's own logger is another instance: the library's folder choice did not reach it.
    QVERIFY(!ZNTLog::Instance()->filePath().startsWith(folder));
}

void TestKvs::serverRefusesOversizedBodies()
{
    // The server runs with a 16 MiB limit; the body of 17 MB of random data is larger.
    ZNTKVS client(QStringLiteral("zh-cn"));
    client.PutBufferObjectToSvr(QStringLiteral("b16b0d1e"), RandomBytes(17 * 1000 * 1000, 13));
    QVERIFY(client.getOperResult() != 0);
    MetaData out;
    client.GetObjectMetaInfoFromSvr(QStringLiteral("b16b0d1e"), out);
    QCOMPARE(client.getOperResult(), 404);
}

void TestKvs::deadlineEndsATricklingReply_data()
{
    // Each server shows a sign of life every 100 ms, so the no-progress limit never ends the
    // request; only the deadline (800 ms, and 1 s more per 64 KiB announced, at most 3 s) does.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("completes");
    QTest::newRow("download, body trickles") << "download"
                                             << "body" << false;
    QTest::newRow("query, answer trickles") << "query"
                                            << "whole" << false;
    QTest::newRow("upload, answer trickles") << "upload"
                                             << "whole" << false;
    // 256 KiB in pieces of 16 KiB every 100 ms take 1.6 s: past the base, within the deadline
    // that the announced size gives.
    QTest::newRow("download of 256 KiB at a steady pace") << "download"
                                                          << "steady" << true;
}

void TestKvs::deadlineEndsATricklingReply()
{
    QFETCH(QString, operation);
    QFETCH(QString, server);
    QFETCH(bool, completes);

    testsupport::HostileServer hostile;
    QByteArray stored;
    hostile.handle = [&](QTcpSocket* socket, const QByteArray& request) {
        if (server == QLatin1String("steady") && request.startsWith("PUT ")) {
            stored = request.mid(request.indexOf("\r\n\r\n") + 4);
            socket->write(testsupport::HostileServer::Response("200 OK", QByteArray()));
        } else if (server == QLatin1String("steady")) {
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(stored.size()) +
                                    "\r\nConnection: close\r\n\r\n";
            testsupport::HostileServer::Trickle(socket, head, stored, 100, 16 * 1024);
        } else if (server == QLatin1String("body")) {
            testsupport::HostileServer::Trickle(socket,
                                                "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n",
                                                QByteArray(1000, 'x'), 100);
        } else {
            testsupport::HostileServer::Trickle(socket, QByteArray(),
                                                testsupport::HostileServer::Response("200 OK", QByteArray()), 100);
        }
    };
    Deploy d = serverDeploy();
    d.foreignHost = hostile.host();
    writeDeploy(d);
    ZNTKVS client(QStringLiteral("en"));
    writeDeploy(serverDeploy());
    QCOMPARE(client.DeadlineFor(0), qint64(30000));
    QCOMPARE(client.DeadlineFor(10 * 1024 * 1024), qint64(30000 + 160 * 1000));
    QCOMPARE(client.DeadlineFor(qint64(256) * 1024 * 1024), qint64(300000));
    QCOMPARE(client.NoProgressTimeout(), 60000);
    const QByteArray original = RandomBytes(256 * 1024 - 100, 17);
    if (server == QLatin1String("steady")) {
        client.PutBufferObjectToSvr(QStringLiteral("d1e5"), original);
        QCOMPARE(client.getOperResult(), 0);
        QVERIFY(stored.size() > 200 * 1024);
    }
    client.SetDeadline(800, 3000);
    QCOMPARE(client.DeadlineFor(100), qint64(800));
    QCOMPARE(client.DeadlineFor(128 * 1024), qint64(2800));
    QCOMPARE(client.DeadlineFor(256 * 1024), qint64(3000));
    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this,
            [&progress](int type, qint64, qint64) { progress << type; });

    QElapsedTimer timer;
    timer.start();
    QByteArray data("kept");
    MetaData meta;
    if (operation == QLatin1String("query"))
        client.GetObjectMetaInfoFromSvr(QStringLiteral("d1e5"), meta);
    else if (operation == QLatin1String("download"))
        client.GetBufferObjectFromSvr(QStringLiteral("d1e5"), data, meta);
    else
        client.PutBufferObjectToSvr(QStringLiteral("d1e5"), data);
    const qint64 elapsed = timer.elapsed();
    if (completes) {
        QCOMPARE(client.getOperResult(), 0);
        QCOMPARE(data, original);
        QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
        return;
    }
    QVERIFY2(elapsed >= 750 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::TransportFailure));
    QVERIFY2(client.getErrorDetail().contains(QStringLiteral("no complete reply within")),
             qPrintable(client.getErrorDetail()));
    QCOMPARE(data, QByteArray("kept"));
    QCOMPARE(CollapsedProgress(progress).mid(CollapsedProgress(progress).size() - 2), (QList<int>{0, 9}));
}

void TestKvs::cancelEndsTheOperation_data()
{
    // The server never answers. A cancel while the request is being signed sends nothing; a
    // cancel while the reply is awaited aborts it.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("whileSigning");
    for (const char* operation : {"query", "download", "upload"}) {
        QTest::addRow("%s, while signing", operation) << operation << true;
        QTest::addRow("%s, while waiting", operation) << operation << false;
    }
}

void TestKvs::cancelEndsTheOperation()
{
    QFETCH(QString, operation);
    QFETCH(bool, whileSigning);

    testsupport::HostileServer silent;
    Deploy d = serverDeploy();
    d.foreignHost = silent.host();
    writeDeploy(d);
    ZNTKVS client(QStringLiteral("en"));
    writeDeploy(serverDeploy());
    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this, [&](int type, qint64, qint64) {
        progress << type;
        if (type == CloudDriveBase::ProgressSigning && whileSigning)
            client.Cancel();
    });
    if (!whileSigning) {
        // Once the server holds the whole request.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&client, &silent, poll] {
            if (!silent.requests.isEmpty()) {
                poll->stop();
                client.Cancel();
            }
        });
        poll->start(20);
    }

    // A key of its own for each case: the server refuses a signature it has seen before.
    const QString key = QStringLiteral("ca9c%1").arg(qHash(QString::fromLatin1(QTest::currentDataTag())), 0, 16);
    QElapsedTimer timer;
    timer.start();
    QByteArray data("kept");
    MetaData meta;
    if (operation == QLatin1String("query"))
        client.GetObjectMetaInfoFromSvr(key, meta);
    else if (operation == QLatin1String("download"))
        client.GetBufferObjectFromSvr(key, data, meta);
    else
        client.PutBufferObjectToSvr(key, data);
    QVERIFY2(timer.elapsed() < 10000, "the cancel did not end the request");
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::Cancelled));
    QCOMPARE(client.getErrorDetail(), QStringLiteral("cancelled"));
    QCOMPARE(data, QByteArray("kept"));
    QCOMPARE(CollapsedProgress(progress).mid(CollapsedProgress(progress).size() - 2), (QList<int>{0, 9}));
    QCOMPARE(silent.requests.size(), whileSigning ? 0 : 1);

    // A cancel belongs to its operation: the next one runs normally.
    writeDeploy(serverDeploy());
    ZNTKVS next(QStringLiteral("en"));
    next.Cancel();
    next.PutBufferObjectToSvr(key, QByteArray("after"));
    QCOMPARE(next.getOperResult(), 0);
}

namespace {

/// An LZ4 block that decodes to `size` zero bytes in about size / 255 bytes: one literal zero,
/// one match of the rest at offset 1, and the five literals every block ends with.
QByteArray ZeroBomb(qint64 size)
{
    QByteArray block;
    block.append(char(0x1F)).append(char(0)).append(char(1)).append(char(0));
    qint64 extra = size - 6 - 19;
    block.append(QByteArray(int(extra / 255), char(0xFF)));
    block.append(char(extra % 255));
    block.append(char(0x50)).append(QByteArray(5, '\0'));
    return block;
}

} // namespace

void TestKvs::hostileBodiesStayWithinTheirBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("result");
    const int failure = CloudDriveBase::TransportFailure;
    QTest::newRow("6 MB whose header claims 1.5 GiB") << "bomb"
                                                      << "GET" << failure;
    QTest::newRow("endless body without Content-Length") << "endless"
                                                         << "GET" << failure;
    // An error's body is kept up to 64 KiB for the log; the rest is never held.
    QTest::newRow("download refused with a 200 MiB body") << "error"
                                                          << "GET" << 403;
    QTest::newRow("upload refused with a 200 MiB body") << "error"
                                                        << "PUT" << 403;
    QTest::newRow("query refused with an endless body") << "error"
                                                        << "HEAD" << 403;
}

void TestKvs::hostileBodiesStayWithinTheirBound()
{
    QFETCH(QString, kind);
    QFETCH(QString, verb);
    QFETCH(int, result);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow memory and quarantine make a peak-memory bound meaningless");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("AddressSanitizer's shadow memory and quarantine make a peak-memory bound meaningless");
#endif
#endif
    // The download runs in a child process of its own, so its peak memory is its alone.
    const qint64 bound = 32 * 1024 * 1024;
    const qint64 claimed = qint64(1536) * 1024 * 1024;
    QByteArray bomb(8, '\0');
    for (int i = 0; i < 8; ++i)
        bomb[i] = char((quint64(claimed) >> (8 * i)) & 0xFF);
    if (kind == QLatin1String("bomb")) {
        bomb += ZeroBomb(claimed);
        // The block really decodes to what the header claims.
        QByteArray probe(1 << 20, '\1');
        QCOMPARE(LZ4_decompress_safe_partial(bomb.constData() + 8, probe.data(), bomb.size() - 8, probe.size(),
                                             probe.size()),
                 probe.size());
        QCOMPARE(probe, QByteArray(1 << 20, '\0'));
        QVERIFY(bomb.size() > 6 * 1000 * 1000 && bomb.size() < 7 * 1000 * 1000);
    }

    testsupport::HostileServer hostile;
    qint64 sent = 0;
    hostile.handle = [&](QTcpSocket* socket, const QByteArray&) {
        connect(socket, &QTcpSocket::bytesWritten, this, [&sent](qint64 n) { sent += n; });
        if (kind == QLatin1String("bomb"))
            socket->write(testsupport::HostileServer::Response("200 OK", bomb));
        else if (kind == QLatin1String("error"))
            testsupport::HostileServer::Endless(
                socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: " + QByteArray::number(200 * 1024 * 1024) +
                            "\r\nConnection: close\r\n\r\n<Error>");
        else
            testsupport::HostileServer::Endless(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    };
    Deploy d = serverDeploy();
    d.foreignHost = hostile.host();
    writeDeploy(d);

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    connect(&child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    QTimer::singleShot(90000, &loop, &QEventLoop::quit);
    child.start(QStringLiteral(KVS_MEMPROBE), {QString::number(bound), verb});
    QVERIFY(child.waitForStarted(10000));
    loop.exec();
    writeDeploy(serverDeploy());
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
        QFAIL("the download did not end");
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("result=(\\d+) startKiB=(\\d+) peakKiB=(\\d+) detail=(\\d+)")).match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out + QString::fromUtf8(child.readAllStandardError())));
    QCOMPARE(m.captured(1).toInt(), result);
    QVERIFY(m.captured(4).toInt() <= ZNTKVS::kKeptErrorBody);
    const qint64 grownKiB = m.captured(3).toLongLong() - m.captured(2).toLongLong();
    qInfo("%s: %lld KiB sent, the child grew by %lld KiB at its peak (bound %lld KiB)", qPrintable(kind), sent / 1024,
          grownKiB, bound / 1024);
    QVERIFY2(grownKiB < 3 * bound / 1024, qPrintable(out));
    if (kind == QLatin1String("endless"))
        QVERIFY(sent > bound);
    if (kind == QLatin1String("error")) {
        // The request ends once the kept part is in, long before the announced body.
        QVERIFY2(grownKiB < 16 * 1024, qPrintable(out));
        QVERIFY2(sent < 64 * 1024 * 1024, qPrintable(QString::number(sent)));
        // A reply to a query has no body to keep.
        QCOMPARE(m.captured(4).toInt() > 0, verb != QLatin1String("HEAD"));
    }
}

void TestKvs::slowTransfersAreEnded_data()
{
    // Window of 500 ms and at least 1 KiB in each. Every server shows a sign of life more often
    // than the no-progress limit, and all are well within the deadline. (Headers that trickle
    // are the no-progress limit's: nothing counts as progress before they are complete.)
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("piece");
    QTest::addColumn<bool>("completes");
    QTest::newRow("download trickles a byte every 50 ms") << 200 << 1 << false;
    QTest::newRow("error body trickles a byte every 50 ms") << 403 << 1 << false;
    QTest::newRow("download of 300 bytes every 50 ms") << 200 << 300 << true;
}

void TestKvs::slowTransfersAreEnded()
{
    QFETCH(int, status);
    QFETCH(int, piece);
    QFETCH(bool, completes);

    // The client's own upload gives a valid body, which the server then trickles back.
    const QByteArray content = RandomBytes(8 * 1024, 5);
    QByteArray stored;
    HostileServer hostile;
    hostile.handle = [&](QTcpSocket* socket, const QByteArray& request) {
        if (request.startsWith("PUT ")) {
            stored = HostileServer::Body(request);
            socket->write(HostileServer::Response("200 OK", QByteArray()));
            return;
        }
        const QByteArray statusLine = status == 200 ? "200 OK" : "403 Forbidden";
        const QByteArray payload = status == 200 ? stored : QByteArray(4096, 'e');
        const QByteArray head = "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(payload.size()) +
                                "\r\nConnection: close\r\n\r\n";
        HostileServer::Trickle(socket, head, payload, 50, piece);
    };
    const std::unique_ptr<ZNTKVS> client = clientOn(hostile.host());
    QCOMPARE(client->MinimumRateBytes(), qint64(1024));
    QCOMPARE(client->MinimumRateWindow(), 30000);
    client->SetMinimumRate(1024, 500);
    client->SetNoProgressTimeout(400);
    client->PutBufferObjectToSvr(QStringLiteral("5105"), content);
    QCOMPARE(client->getOperResult(), 0);
    QElapsedTimer timer;
    timer.start();
    QByteArray data("kept");
    MetaData meta;
    client->GetBufferObjectFromSvr(QStringLiteral("5105"), data, meta);
    const qint64 elapsed = timer.elapsed();
    if (completes) {
        QCOMPARE(client->getOperResult(), 0);
        QCOMPARE(data, content);
        QVERIFY2(elapsed >= 1000, qPrintable(QString::number(elapsed)));
        return;
    }
    QVERIFY2(elapsed >= 450 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QCOMPARE(client->getOperResult(), int(CloudDriveBase::TransportFailure));
    QCOMPARE(client->getErrorDetail(), QStringLiteral("fewer than 1024 bytes moved in 1 s"));
    QCOMPARE(data, QByteArray("kept"));
}

QTEST_MAIN(TestKvs)
#include "tst_kvs.moc"
