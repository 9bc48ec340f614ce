// The Signature Version 4 signer against the published "get-vanilla" family of the AWS test
// suite (credentials AKIDEXAMPLE, region us-east-1, service "service", 2015-08-30 12:36:00 UTC),
// and the mapping of metadata names between the two dialects.

#include "kvs/S3Signer.h"

#include <QtTest>

namespace {
const char* kAccessKeyId = "AKIDEXAMPLE";
const char* kSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
const char* kAmzDate = "20150830T123600Z";
const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
} // namespace

class TestSigV4 : public QObject
{
    Q_OBJECT

private slots:
    void vectors_data();
    void vectors();
    void signingKey();
    void headerValuesAreTrimmedAndJoined();
    void replyMetaNames_data();
    void replyMetaNames();
    void requestMetaNames();
    void amzDate();
};

void TestSigV4::vectors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("canonicalRequest");
    QTest::addColumn<QString>("stringToSign");
    QTest::addColumn<QString>("authorization");

    const QString scope = QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/"
                                         "aws4_request, SignedHeaders=host;x-amz-date, Signature=");
    const QString stsHead =
        QStringLiteral("AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n");
    const QString creqTail =
        QStringLiteral("\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n"
                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    QTest::newRow("get-vanilla") << "/"
                                 << ""
                                 << "GET\n/\n" + creqTail
                                 << stsHead + "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63"
                                 << scope + "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
    QTest::newRow("get-vanilla-empty-query-key")
        << "/"
        << "Param1=value1"
        << "GET\n/\nParam1=value1" + creqTail
        << stsHead + "1e24db194ed7d0eec2de28d7369675a243488e08526e8c1c73571282f7c517ab"
        << scope + "a67d582fa61cc504c4bae71f336f98b97f1ea3c7a6bfe1b6e45aec72011b9aeb";
    QTest::newRow("get-vanilla-query-order-key")
        << "/"
        << "Param1=value2&Param1=Value1"
        << "GET\n/\nParam1=Value1&Param1=value2" + creqTail
        << stsHead + "704b4cef673542d84cdff252633f065e8daeba5f168b77116f8b1bcaf3d38f89"
        << scope + "eedbc4e291e521cf13422ffca22be7d2eb8146eecf653089df300a15b2382bd1";
    QTest::newRow("get-vanilla-query-order-key-case")
        << "/"
        << "Param2=value2&Param1=value1"
        << "GET\n/\nParam1=value1&Param2=value2" + creqTail
        << stsHead + "816cd5b414d056048ba4f7c5386d6e0533120fb1fcfa93762cf0fc39e2cf19e0"
        << scope + "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500";
    QTest::newRow("get-vanilla-query-order-value")
        << "/"
        << "Param1=value2&Param1=value1"
        << "GET\n/\nParam1=value1&Param1=value2" + creqTail
        << stsHead + "c968629d70850097a2d8781c9bf7edcb988b04cac14cca9be4acc3595f884606"
        << scope + "5772eed61e12b33fae39ee5e7012498b51d56abc0abb7c60486157bd471c4694";
    QTest::newRow("get-vanilla-utf8-query")
        << "/" << QString(QChar(0x1234)) + "=bar"
        << "GET\n/\n%E1%88%B4=bar" + creqTail
        << stsHead + "eb30c5bed55734080471a834cc727ae56beb50e5f39d1bff6d0d38cb192a7073"
        << scope + "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04";
    QTest::newRow("get-unreserved") << "/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    << ""
                                    << "GET\n/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\n" +
                                           creqTail
                                    << stsHead + "6a968768eefaa713e2a6b16b589a8ea192661f098f37349f4e2c0082757446f9"
                                    << scope + "07ef7494c76fa4850883e2b006601f940f8a34d404d0cfa977f52a65bbf5f24f";
}

void TestSigV4::vectors()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, canonicalRequest);
    QFETCH(QString, stringToSign);
    QFETCH(QString, authorization);

    s3::SignedRequest request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.headers = {{QStringLiteral("Host"), QStringLiteral("example.amazonaws.com")},
                       {QStringLiteral("X-Amz-Date"), QString::fromLatin1(kAmzDate)}};
    request.payloadHash = s3::PayloadHash(QByteArray());
    QCOMPARE(request.payloadHash, QByteArray(kEmptyHash));
    const s3::Signature s =
        s3::Sign(request, QString::fromLatin1(kAccessKeyId), QString::fromLatin1(kSecret),
                 QString::fromLatin1(kAmzDate), QStringLiteral("us-east-1"), QStringLiteral("service"));
    QCOMPARE(s.canonicalRequest, canonicalRequest);
    QCOMPARE(s.stringToSign, stringToSign);
    QCOMPARE(s.authorization, authorization);
}

// The derived key of the suite's date, region and service, as the AWS documentation gives it.
void TestSigV4::signingKey()
{
    const QByteArray key = s3::SigningKey(QString::fromLatin1(kSecret), QStringLiteral("20150830"),
                                          QStringLiteral("us-east-1"), QStringLiteral("iam"));
    QCOMPARE(key.toHex(), QByteArray("c4afb1cc5771d871763a393e44b703571b55cc28424d1a5e86da6ed3c154a4b9"));
}

// get-header-value-trim and get-header-key-duplicate of the same suite.
void TestSigV4::headerValuesAreTrimmedAndJoined()
{
    s3::SignedRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/");
    request.payloadHash = s3::PayloadHash(QByteArray());
    request.headers = {{QStringLiteral("Host"), QStringLiteral("example.amazonaws.com")},
                       {QStringLiteral("My-Header1"), QStringLiteral(" value1")},
                       {QStringLiteral("My-Header2"), QStringLiteral(" \"a   b   c\"")},
                       {QStringLiteral("X-Amz-Date"), QString::fromLatin1(kAmzDate)}};
    s3::Signature s = s3::Sign(request, QString::fromLatin1(kAccessKeyId), QString::fromLatin1(kSecret),
                               QString::fromLatin1(kAmzDate), QStringLiteral("us-east-1"), QStringLiteral("service"));
    QCOMPARE(s.signature, QStringLiteral("acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"));

    request.headers = {{QStringLiteral("Host"), QStringLiteral("example.amazonaws.com")},
                       {QStringLiteral("My-Header1"), QStringLiteral("value2")},
                       {QStringLiteral("My-Header1"), QStringLiteral("value2")},
                       {QStringLiteral("My-Header1"), QStringLiteral("value1")},
                       {QStringLiteral("X-Amz-Date"), QString::fromLatin1(kAmzDate)}};
    s = s3::Sign(request, QString::fromLatin1(kAccessKeyId), QString::fromLatin1(kSecret),
                 QString::fromLatin1(kAmzDate), QStringLiteral("us-east-1"), QStringLiteral("service"));
    QCOMPARE(s.signature, QStringLiteral("c9d5ea9f3f72853aea855b47ea873832890dbdd183b4468f858259531a5138ea"));
}

void TestSigV4::replyMetaNames_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("userName");
    QTest::newRow("lower") << "x-amz-meta-lastmd5"
                           << "x-kvs-meta-lastmd5";
    QTest::newRow("canonical") << "X-Amz-Meta-Lastmd5"
                               << "x-kvs-meta-lastmd5";
    QTest::newRow("upper") << "X-AMZ-META-MOBILE-BC"
                           << "x-kvs-meta-mobile-bc";
    QTest::newRow("other amz header") << "x-amz-request-id"
                                      << "";
    QTest::newRow("plain header") << "Content-Length"
                                  << "";
}

void TestSigV4::replyMetaNames()
{
    QFETCH(QString, header);
    QFETCH(QString, userName);
    QCOMPARE(s3::UserMetaNameFromReplyHeader(header), userName);
}

void TestSigV4::requestMetaNames()
{
    QCOMPARE(s3::UserMetaHeaderForRequest(QStringLiteral("x-kvs-meta-lastcount")),
             QStringLiteral("x-amz-meta-lastcount"));
    QCOMPARE(s3::UserMetaHeaderForRequest(QStringLiteral("x-kvs-meta-Note")), QStringLiteral("x-amz-meta-note"));
}

void TestSigV4::amzDate()
{
    const QDateTime t(QDate(2016, 3, 7), QTime(9, 5, 2), Qt::UTC);
    QCOMPARE(s3::AmzDate(t), QStringLiteral("20160307T090502Z"));
}

QTEST_APPLESS_MAIN(TestSigV4)
#include "tst_sigv4.moc"
