// https storage endpoints in both dialects (a certificate the system does not trust is a
// distinct failure with its own text, a trusted one carries the request through) and the s3
// addresses and signed headers as they leave the client.

#include "common/StorageSettings.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"

#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An https server on a free loopback port that answers every request with the error document
// of a missing object, as a storage service does for an object that is not there.
const char* kServer = R"PY(
import http.server, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def answer(self, body=True):
        doc = b"<?xml version='1.0'?><Error><Code>NoSuchKey</Code></Error>"
        self.send_response(404)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(doc)))
        self.end_headers()
        if body:
            self.wfile.write(doc)
    def do_GET(self): self.answer()
    def do_HEAD(self): self.answer(False)
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print("listening on 127.0.0.1:%d" % s.server_address[1], flush=True)
s.serve_forever()
)PY";

} // namespace

class TestStorageTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void trustedCertificate_data();
    void trustedCertificate();
    void s3Addressing_data();
    void s3Addressing();

private:
    void useEndpoint(const QString& dialect);

    QTemporaryDir m_root;
    QProcess m_server;
    QString m_host;
    QString m_certPath;
};

void TestStorageTls::initTestCase()
{
    m_certPath = m_root.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = m_root.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath,
                   QStringLiteral("-out"), m_certPath, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    QVERIFY(openssl.waitForFinished(30000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());

    m_server.start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QString::fromLatin1(kServer), m_certPath, keyPath});
    QVERIFY(m_server.waitForStarted(5000));
    QVERIFY(m_server.waitForReadyRead(10000));
    const QString line = QString::fromLatin1(m_server.readLine()).trimmed();
    QVERIFY2(line.startsWith(QLatin1String("listening on ")), qPrintable(line));
    m_host = line.mid(13);

    const QString deploy = m_root.filePath(QStringLiteral("deploy.ini"));
    QFile file(deploy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(
                   "[deploy]\nStorageDomesticHost=https://%1\nStorageForeignHost=https://%1\n"
                   "StorageDomesticKeyId=KVSDOMESTIC00001\nStorageDomesticKeySecret=DomesticSecret0123456789abcdef\n"
                   "StorageForeignKeyId=KVSFOREIGN000002\nStorageForeignKeySecret=ForeignSecret0123456789abcdefg\n")
                   .arg(m_host)
                   .toUtf8());
    file.close();
    qputenv("MORVANE_DEPLOY", deploy.toLocal8Bit());
}

void TestStorageTls::cleanupTestCase()
{
    m_server.kill();
    m_server.waitForFinished(3000);
}

void TestStorageTls::useEndpoint(const QString& dialect)
{
    StorageSettings s;
    s.dialect = dialect;
    QVERIFY(s.SaveUser());
}

void TestStorageTls::untrustedCertificate_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::newRow("kvs") << StorageSettings::kDialectKvs;
    QTest::newRow("s3") << StorageSettings::kDialectS3;
}

void TestStorageTls::untrustedCertificate()
{
    QFETCH(QString, dialect);
    useEndpoint(dialect);
    ZNTKVS client(QStringLiteral("en-us"));
    QCOMPARE(client.getScheme(), QStringLiteral("https"));
    QCOMPARE(client.getHost(), m_host);
    QCOMPARE(client.isS3(), dialect == StorageSettings::kDialectS3);
    QList<int> progress;
    connect(&client, &CloudDriveBase::operationProgress, this, [&progress](int t, qint64, qint64) { progress << t; });
    MetaData meta;
    client.GetObjectMetaInfoFromSvr(QStringLiteral("0123abcd"), meta);
    QCOMPARE(client.getOperResult(), int(CloudDriveBase::CertificateUntrusted));
    QCOMPARE(client.getErrorDetail(), QStringLiteral("the storage's certificate is not trusted"));
    QCOMPARE(progress, (QList<int>{2, 0, 9}));
    QCOMPARE(client.TestConnection(), ZNTKVS::ConnectionCertificateUntrusted);
}

void TestStorageTls::trustedCertificate_data()
{
    untrustedCertificate_data();
}

// With the test's certificate added to the trusted authorities the same endpoint answers.
void TestStorageTls::trustedCertificate()
{
    QFETCH(QString, dialect);
    useEndpoint(dialect);
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    QList<QSslCertificate> cas = trusting.caCertificates();
    cas << QSslCertificate::fromPath(m_certPath);
    trusting.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(trusting);
    ZNTKVS client(QStringLiteral("en-us"));
    QString code;
    const ZNTKVS::ConnectionOutcome outcome = client.TestConnection(&code);
    QSslConfiguration::setDefaultConfiguration(saved);
    QCOMPARE(outcome, ZNTKVS::ConnectionOk);
    QCOMPARE(code, QStringLiteral("NoSuchKey"));
    QCOMPARE(client.getOperResult(), 404);
}

void TestStorageTls::s3Addressing_data()
{
    QTest::addColumn<bool>("virtualHost");
    QTest::addColumn<QString>("requestLine");
    QTest::addColumn<QString>("host");
    QTest::newRow("path style") << false << "PUT http://s3.example.test/vault-bucket/0123abcd HTTP/1.1"
                                << "s3.example.test";
    QTest::newRow("virtual host") << true << "PUT http://vault-bucket.s3.example.test/0123abcd HTTP/1.1"
                                  << "vault-bucket.s3.example.test";
}

// The request as it leaves the client, caught by a proxy: address, Host, the signed headers and
// user metadata under its x-amz-meta- name.
void TestStorageTls::s3Addressing()
{
    QFETCH(bool, virtualHost);
    QFETCH(QString, requestLine);
    QFETCH(QString, host);

    StorageSettings s;
    s.dialect = StorageSettings::kDialectS3;
    s.endpoint = QStringLiteral("http://s3.example.test");
    s.bucket = QStringLiteral("vault-bucket");
    s.accessKeyId = QStringLiteral("AKIDADDRESS");
    s.secretKey = QStringLiteral("address-secret");
    s.virtualHost = virtualHost;
    QVERIFY(s.SaveUser());

    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    connect(&proxy, &QTcpServer::newConnection, this, [&proxy, &request] {
        QTcpSocket* socket = proxy.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, &request] {
            request += socket->readAll();
            if (request.contains("\r\n\r\n"))
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        });
    });
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
    ZNTKVS client(QStringLiteral("en-us"));
    client.ClearUserMetaData();
    client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("3"));
    client.PutBufferObjectToSvr(QStringLiteral("0123abcd"), QByteArray("data"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QCOMPARE(client.getOperResult(), 0);

    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    QCOMPARE(QString::fromLatin1(lines.first().trimmed()), requestLine);
    QMap<QByteArray, QByteArray> headers;
    for (const QByteArray& line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    QCOMPARE(QString::fromLatin1(headers.value("host")), host);
    QCOMPARE(headers.value("x-amz-meta-lastcount"), QByteArray("3"));
    QVERIFY(!headers.contains("x-kvs-meta-lastcount"));
    QCOMPARE(headers.value("x-amz-date").size(), 16);
    QCOMPARE(headers.value("x-amz-content-sha256").size(), 64);
    const QByteArray authorization = headers.value("authorization");
    QVERIFY2(authorization.startsWith("AWS4-HMAC-SHA256 Credential=AKIDADDRESS/"), authorization.constData());
    QVERIFY(authorization.contains("/us-east-1/s3/aws4_request, SignedHeaders=content-type;host;"
                                   "x-amz-content-sha256;x-amz-date;x-amz-meta-lastcount, Signature="));
}

QTEST_GUILESS_MAIN(TestStorageTls)
#include "tst_storagetls.moc"
