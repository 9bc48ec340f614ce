#include "crypto/Base32.h"
#include "crypto/OneTimeCode.h"
#include "vault/OtpAuthUri.h"

#include <QtTest>

using Algorithm = OneTimeCode::Algorithm;
Q_DECLARE_METATYPE(Algorithm)
Q_DECLARE_METATYPE(OtpAuthUri::Error)

class TestTotp : public QObject
{
    Q_OBJECT

private slots:
    void hotpRfc4226_data();
    void hotpRfc4226();
    void totpRfc6238_data();
    void totpRfc6238();
    void totpPeers_data();
    void totpPeers();
    void steam_data();
    void steam();
    void secondsLeftAndGroups();
    void base32_data();
    void base32();
    void parse_data();
    void parse();
    void writeReadsBack();
};

// RFC 4226 appendix D: the secret "12345678901234567890", counters 0 to 9.
void TestTotp::hotpRfc4226_data()
{
    QTest::addColumn<quint64>("counter");
    QTest::addColumn<qint64>("truncated");
    QTest::addColumn<QString>("code");
    const qint64 truncated[] = {1284755224, 1094287082, 137359152, 1726969429, 1640338314,
                                868254676,  1918287922, 82162583,  673399871,  645520489};
    const char* codes[] = {"755224", "287082", "359152", "969429", "338314",
                           "254676", "287922", "162583", "399871", "520489"};
    for (quint64 i = 0; i < 10; ++i)
        QTest::addRow("count %llu", i) << i << truncated[i] << QString::fromLatin1(codes[i]);
}

void TestTotp::hotpRfc4226()
{
    QFETCH(quint64, counter);
    QFETCH(qint64, truncated);
    QFETCH(QString, code);
    const QByteArray key("12345678901234567890");
    QCOMPARE(OneTimeCode::TruncatedValue(key, counter, Algorithm::Sha1), truncated);
    QCOMPARE(OneTimeCode::Hotp(key, counter, Algorithm::Sha1, 6), code);
}

// RFC 6238 appendix B: eight digits, 30 s, a secret of the hash's length per algorithm.
void TestTotp::totpRfc6238_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    struct Row
    {
        qint64 time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    const Row rows[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"}};
    for (const Row& row : rows) {
        QTest::addRow("SHA1 %lld", row.time) << Algorithm::Sha1 << row.time << QString::fromLatin1(row.sha1);
        QTest::addRow("SHA256 %lld", row.time) << Algorithm::Sha256 << row.time << QString::fromLatin1(row.sha256);
        QTest::addRow("SHA512 %lld", row.time) << Algorithm::Sha512 << row.time << QString::fromLatin1(row.sha512);
    }
}

void TestTotp::totpRfc6238()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(qint64, time);
    QFETCH(QString, code);
    OneTimeCode::Parameters parameters;
    const QByteArray seed("1234567890");
    const int length = algorithm == Algorithm::Sha1 ? 20 : algorithm == Algorithm::Sha256 ? 32 : 64;
    parameters.secret = seed.repeated(7).left(length);
    parameters.algorithm = algorithm;
    parameters.digits = 8;
    QCOMPARE(OneTimeCode::Totp(parameters, time), code);
}

// Periods and digit counts the RFC vectors leave out, as independent tools compute them:
//   /usr/bin/python3 -c 'import pyotp; print(pyotp.TOTP("JBSWY3DPEHPK3PXP", digits=7, interval=45).at(1700000000))'
//   /usr/bin/python3 -c 'import pyotp; print(pyotp.TOTP("JBSWY3DPEHPK3PXP", digits=10, digest="sha512",
//                                           interval=60).at(1700000000))'
//   oathtool --totp=sha256 -d 6 -s 17 -N @1700000000 -b JBSWY3DPEHPK3PXP
void TestTotp::totpPeers_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("code");
    QTest::newRow("pyotp 7 digits 45 s") << "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=7&period=45"
                                         << "7136523";
    QTest::newRow("pyotp 10 digits SHA512 60 s")
        << "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=10&period=60&algorithm=SHA512"
        << "1625721347";
    QTest::newRow("oathtool SHA256 17 s") << "otpauth://totp/x?secret=jbswy3dpehpk3pxp&period=17&algorithm=sha256"
                                          << "570207";
}

void TestTotp::totpPeers()
{
    QFETCH(QString, uri);
    QFETCH(QString, code);
    OtpAuthUri::Error error;
    const OtpAuthUri parsed = OtpAuthUri::Parse(uri, &error);
    QCOMPARE(error, OtpAuthUri::Error::None);
    QCOMPARE(OneTimeCode::Totp(parsed.parameters, 1700000000), code);
}

// Steam Guard codes, computed with Python's standard library (pyotp 2.6 and oathtool have no
// Steam encoder; the same algorithm as KeePassXC's "encoder=steam"):
//   /usr/bin/python3 -c 'import hmac,hashlib,base64,struct
//   key=base64.b32decode("JBSWY3DPEHPK3PXPJBSWY3DP"); t=1700000000
//   m=hmac.new(key,struct.pack(">Q",t//30),hashlib.sha1).digest(); o=m[-1]&15
//   v=struct.unpack(">I",m[o:o+4])[0]&0x7fffffff; s=""
//   for i in range(5): s+="23456789BCDFGHJKMNPQRTVWXY"[v%26]; v//=26
//   print(s)'
// The export test compares Steam codes with keepassxc-cli as well.
void TestTotp::steam_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    QTest::newRow("otpauth encoder") << "otpauth://totp/Steam:me?secret=JBSWY3DPEHPK3PXPJBSWY3DP&encoder=steam&digits=5"
                                     << qint64(1700000000) << "VJCVF";
    QTest::newRow("steam scheme") << "steam://JBSWY3DPEHPK3PXPJBSWY3DP" << qint64(1234567890) << "NQJTJ";
}

void TestTotp::steam()
{
    QFETCH(QString, text);
    QFETCH(qint64, time);
    QFETCH(QString, code);
    const OtpAuthUri parsed = OtpAuthUri::Parse(text);
    QVERIFY(parsed.parameters.steam);
    QCOMPARE(OneTimeCode::Totp(parsed.parameters, time), code);
    QCOMPARE(OneTimeCode::Grouped(code), code);
    // The written URI keeps the encoder.
    QCOMPARE(OneTimeCode::Totp(OtpAuthUri::Parse(parsed.toString()).parameters, time), code);
}

void TestTotp::secondsLeftAndGroups()
{
    OneTimeCode::Parameters parameters;
    parameters.secret = "x";
    parameters.period = 30;
    QCOMPARE(OneTimeCode::SecondsLeft(parameters, 1700000000), 10); // 1700000000 % 30 == 20
    QCOMPARE(OneTimeCode::SecondsLeft(parameters, 1699999980), 30);
    QCOMPARE(OneTimeCode::SecondsLeft(parameters, 1699999979), 1);
    // The code changes exactly when the seconds run out.
    QVERIFY(OneTimeCode::Totp(parameters, 1699999979) != OneTimeCode::Totp(parameters, 1699999980));
    QCOMPARE(OneTimeCode::Totp(parameters, 1699999980), OneTimeCode::Totp(parameters, 1700000009));

    QCOMPARE(OneTimeCode::Grouped("123456"), QStringLiteral("123 456"));
    QCOMPARE(OneTimeCode::Grouped("1234567"), QStringLiteral("1234 567"));
    QCOMPARE(OneTimeCode::Grouped("1234567890"), QStringLiteral("12345 67890"));

    // Nothing is made from parameters out of range.
    parameters.digits = 5;
    QVERIFY(OneTimeCode::Totp(parameters, 59).isEmpty());
    parameters.digits = 11;
    QVERIFY(OneTimeCode::Totp(parameters, 59).isEmpty());
    parameters.digits = 6;
    parameters.period = 0;
    QVERIFY(OneTimeCode::Totp(parameters, 59).isEmpty());
    QCOMPARE(OneTimeCode::SecondsLeft(parameters, 59), 0);
}

void TestTotp::base32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    // RFC 4648 section 10.
    QTest::newRow("f") << "MY======" << true << QByteArray("f");
    QTest::newRow("fo") << "MZXQ====" << true << QByteArray("fo");
    QTest::newRow("foo") << "MZXW6===" << true << QByteArray("foo");
    QTest::newRow("foob") << "MZXW6YQ=" << true << QByteArray("foob");
    QTest::newRow("fooba") << "MZXW6YTB" << true << QByteArray("fooba");
    QTest::newRow("foobar") << "MZXW6YTBOI======" << true << QByteArray("foobar");
    QTest::newRow("lower case, spaces, no padding") << "mzxw 6ytb oi" << true << QByteArray("foobar");
    QTest::newRow("dashes") << "MZXW-6YTB-OI" << true << QByteArray("foobar");
    QTest::newRow("digit 1") << "MZXW1YTB" << false << QByteArray();
    QTest::newRow("digit 0") << "MZXW0YTB" << false << QByteArray();
    QTest::newRow("digit 8") << "MZXW8YTB" << false << QByteArray();
    QTest::newRow("padding inside") << "MY==MZXQ" << false << QByteArray();
    QTest::newRow("one symbol left over") << "MZXW6YTBO" << false << QByteArray();
    QTest::newRow("umlaut") << QString::fromUtf8("MZXWÄYTB") << false << QByteArray();
}

void TestTotp::base32()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    bool decoded = !ok;
    QCOMPARE(Base32::Decode(text, &decoded), bytes);
    QCOMPARE(decoded, ok);
    if (ok)
        QCOMPARE(Base32::Encode(bytes), text.toUpper().remove(QLatin1Char('=')).remove(' ').remove('-'));
}

void TestTotp::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OtpAuthUri::Error>("error");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("period");
    using E = OtpAuthUri::Error;
    const QString s = QStringLiteral("JBSWY3DPEHPK3PXP");
    QTest::newRow("defaults") << "otpauth://totp/alice?secret=" + s << E::None << ""
                              << "alice" << 0 << 6 << 30;
    QTest::newRow("label issuer") << "otpauth://totp/ACME%20Co:john.doe@email.com?secret=" + s << E::None << "ACME Co"
                                  << "john.doe@email.com" << 0 << 6 << 30;
    QTest::newRow("issuer parameter wins")
        << "otpauth://totp/Old:bob?issuer=New%26Co&secret=" + s << E::None << "New&Co"
        << "bob" << 0 << 6 << 30;
    QTest::newRow("every parameter") << "  OTPAUTH://TOTP/x?secret=" + s +
                                            "&algorithm=SHA512&digits=8&period=60&image=https%3A%2F%2Fa  "
                                     << E::None << ""
                                     << "x" << 2 << 8 << 60;
    QTest::newRow("SHA256, 10 digits, 1 s")
        << "otpauth://totp/?secret=" + s + "&algorithm=sha-256&digits=10&period=1" << E::None << ""
        << "" << 1 << 10 << 1;
    QTest::newRow("bare secret") << "jbsw y3dp ehpk 3pxp" << E::None << ""
                                 << "" << 0 << 6 << 30;
    QTest::newRow("key form") << "key=" + s + "&step=60&size=8&otpHashMode=Sha256" << E::None << ""
                              << "" << 1 << 8 << 60;
    QTest::newRow("empty") << "   " << E::Empty << ""
                           << "" << 0 << 6 << 30;
    QTest::newRow("hotp") << "otpauth://hotp/x?secret=" + s + "&counter=1" << E::NotTimeBased << ""
                          << "" << 0 << 6 << 30;
    QTest::newRow("web address") << "https://example.com/?secret=" + s << E::NotTimeBased << ""
                                 << "" << 0 << 6 << 30;
    QTest::newRow("no type") << "otpauth:///x?secret=" + s << E::Malformed << ""
                             << "" << 0 << 6 << 30;
    QTest::newRow("space in URI") << "otpauth://totp/a b?secret=" + s << E::Malformed << ""
                                  << "" << 0 << 6 << 30;
    QTest::newRow("no secret") << "otpauth://totp/x?digits=6" << E::NoSecret << ""
                               << "" << 0 << 6 << 30;
    QTest::newRow("empty secret") << "otpauth://totp/x?secret=" << E::NoSecret << ""
                                  << "" << 0 << 6 << 30;
    QTest::newRow("secret not Base32") << "otpauth://totp/x?secret=JBSWY3DP01" << E::BadSecret << ""
                                       << "" << 0 << 6 << 30;
    QTest::newRow("bare text not Base32") << "hunter2!" << E::BadSecret << ""
                                          << "" << 0 << 6 << 30;
    QTest::newRow("MD5") << "otpauth://totp/x?secret=" + s + "&algorithm=MD5" << E::BadAlgorithm << ""
                         << "" << 0 << 6 << 30;
    QTest::newRow("5 digits") << "otpauth://totp/x?secret=" + s + "&digits=5" << E::BadDigits << ""
                              << "" << 0 << 6 << 30;
    QTest::newRow("11 digits") << "otpauth://totp/x?secret=" + s + "&digits=11" << E::BadDigits << ""
                               << "" << 0 << 6 << 30;
    QTest::newRow("digits not a number") << "otpauth://totp/x?secret=" + s + "&digits=six" << E::BadDigits << ""
                                         << "" << 0 << 6 << 30;
    QTest::newRow("period 0") << "otpauth://totp/x?secret=" + s + "&period=0" << E::BadPeriod << ""
                              << "" << 0 << 6 << 30;
    QTest::newRow("period 30s") << "otpauth://totp/x?secret=" + s + "&period=30s" << E::BadPeriod << ""
                                << "" << 0 << 6 << 30;
    QTest::newRow("period negative") << "otpauth://totp/x?secret=" + s + "&period=-30" << E::BadPeriod << ""
                                     << "" << 0 << 6 << 30;
}

void TestTotp::parse()
{
    QFETCH(QString, text);
    QFETCH(OtpAuthUri::Error, error);
    QFETCH(QString, issuer);
    QFETCH(QString, account);
    QFETCH(int, algorithm);
    QFETCH(int, digits);
    QFETCH(int, period);
    OtpAuthUri::Error got = OtpAuthUri::Error::None;
    const OtpAuthUri uri = OtpAuthUri::Parse(text, &got);
    QCOMPARE(got, error);
    QCOMPARE(uri.isValid(), error == OtpAuthUri::Error::None);
    if (error != OtpAuthUri::Error::None) {
        QVERIFY(uri.parameters.secret.isEmpty());
        QVERIFY(!OtpAuthUri::ErrorText(error).isEmpty());
        return;
    }
    QCOMPARE(uri.parameters.secret, QByteArray("Hello!\xDE\xAD\xBE\xEF"));
    QCOMPARE(uri.issuer, issuer);
    QCOMPARE(uri.account, account);
    QCOMPARE(int(uri.parameters.algorithm), algorithm);
    QCOMPARE(uri.parameters.digits, digits);
    QCOMPARE(uri.parameters.period, period);
}

void TestTotp::writeReadsBack()
{
    OtpAuthUri uri;
    uri.parameters.secret = QByteArray("\x00\x01\xFFsecret", 9);
    uri.parameters.algorithm = Algorithm::Sha256;
    uri.parameters.digits = 8;
    uri.parameters.period = 45;
    uri.issuer = QString::fromUtf8("Bank: & Co/ü");
    uri.account = QStringLiteral("a+b@example.org?x");
    const QString text = uri.toString();
    QVERIFY(text.startsWith("otpauth://totp/Bank%3A%20%26%20Co%2F%C3%BC:a%2Bb%40example.org%3Fx?secret="));
    const OtpAuthUri back = OtpAuthUri::Parse(text);
    QCOMPARE(back.parameters.secret, uri.parameters.secret);
    QCOMPARE(back.parameters.algorithm, uri.parameters.algorithm);
    QCOMPARE(back.parameters.digits, 8);
    QCOMPARE(back.parameters.period, 45);
    QCOMPARE(back.issuer, uri.issuer);
    QCOMPARE(back.account, uri.account);
}

QTEST_GUILESS_MAIN(TestTotp)
#include "tst_totp.moc"
