// https storage endpoints in both dialects: a certificate the system does not trust is a
// distinct failure with its own text, and a trusted one carries the request through.

#include "common/StorageSettings.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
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

QTEST_GUILESS_MAIN(TestStorageTls)
#include "tst_storagetls.moc"
