#include "crypto/ZNTAES.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <cstring>

using ZNTLIB::ZNTAES;

namespace {

constexpr quint32 kRc6P32 = 0xB7E15163u;
constexpr quint32 kRc6Q32 = 0x9E3779B9u;

const unsigned char* Bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

QByteArray EncryptOneBlock(const ZNTAES& cipher, const QByteArray& block)
{
    QByteArray out(16, '\0');
    cipher.EncryptBlock(Bytes(block), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray Frame(qint64 header, const QByteArray& body)
{
    QByteArray framed(8, '\0');
    qToLittleEndian<qint64>(header, framed.data());
    return framed + body;
}

QByteArray Pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    char* bytes = data.data();
    for (quint32 i = 0; i < quint32(size); ++i)
        bytes[i] = char((i * 131u + 7u) & 0xFFu);
    return data;
}

} // namespace

class TestCipher : public QObject
{
    Q_OBJECT

private slots:
    void publishedRc6Vectors_data();
    void publishedRc6Vectors();
    void ownTableConstants();
    void keyUsesFirstFourBytes_data();
    void keyUsesFirstFourBytes();
    void framedLayout_data();
    void framedLayout();
    void emptyPlaintext();
    void malformedFrames_data();
    void malformedFrames();
    void headerHighWordIgnored();
    void decryptDataChecksLengths();
    void textForm_data();
    void textForm();
    void wrongKeyGivesOtherText();
    void eventsRunAtEndOfShortRun();
    void eventsRunDuringLongRun();
};

void TestCipher::publishedRc6Vectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    const QByteArray zero(16, '\0');
    const QByteArray plain = QByteArray::fromHex("02132435465768798a9bacbdcedfe0f1");
    QTest::newRow("128-bit zero") << QByteArray(16, '\0') << zero
                                  << QByteArray::fromHex("8fc3a53656b1f778c129df4e9848a41e");
    QTest::newRow("128-bit") << QByteArray::fromHex("0123456789abcdef0112233445566778") << plain
                             << QByteArray::fromHex("524e192f4715c6231f51f6367ea43f18");
    QTest::newRow("192-bit zero") << QByteArray(24, '\0') << zero
                                  << QByteArray::fromHex("6cd61bcb190b30384e8a3f168690ae82");
    QTest::newRow("192-bit") << QByteArray::fromHex("0123456789abcdef0112233445566778899aabbccddeeff0") << plain
                             << QByteArray::fromHex("688329d019e505041e52e92af95291d4");
    QTest::newRow("256-bit zero") << QByteArray(32, '\0') << zero
                                  << QByteArray::fromHex("8f5fbd0510d15fa893fa3fda6e857ec2");
    QTest::newRow("256-bit") << QByteArray::fromHex("0123456789abcdef0112233445566778899aabbccddeeff01032547698badcfe")
                             << plain << QByteArray::fromHex("c8241816f0d7e48920ad16a1674e5d48");
}

void TestCipher::publishedRc6Vectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    const ZNTAES rc6(Bytes(key), key.size() * 8, kRc6P32, kRc6Q32);
    QCOMPARE(EncryptOneBlock(rc6, plain).toHex(), cipher.toHex());

    // Decryption inverts, also when it works in place.
    QByteArray buffer = cipher;
    auto* inPlace = reinterpret_cast<unsigned char*>(buffer.data());
    rc6.DecryptBlock(inPlace, inPlace);
    QCOMPARE(buffer.toHex(), plain.toHex());
}

void TestCipher::ownTableConstants()
{
    QVERIFY(ZNTAES::kTableStart != kRc6P32);
    QVERIFY(ZNTAES::kTableStep != kRc6Q32);

    const QByteArray key("abcd");
    const ZNTAES system(key.constData());
    const ZNTAES explicitForm(Bytes(key), 32, ZNTAES::kTableStart, ZNTAES::kTableStep);
    const ZNTAES rc6Constants(Bytes(key), 32, kRc6P32, kRc6Q32);
    const QByteArray block = Pattern(16);
    QCOMPARE(EncryptOneBlock(system, block), EncryptOneBlock(explicitForm, block));
    QVERIFY(EncryptOneBlock(system, block) != EncryptOneBlock(rc6Constants, block));

    // Reference values from an independent implementation of the block function with the
    // system's constants. Data stored by earlier versions and by libKVS depends on them.
    QCOMPARE(EncryptOneBlock(system, QByteArray(16, '\0')).toHex(), QByteArray("45fbbef03a5746ea4026306d358f6b16"));
    const QString stored = QStringLiteral("CwAAAAAAAABcKRKevtsDsNSfK2H7Bf7w");
    const QString plain = QString::fromUtf8("Morvane \u2713");
    QCOMPARE(system.EncryptText(plain), stored);
    QCOMPARE(system.DecryptText(stored), plain);
}

void TestCipher::keyUsesFirstFourBytes_data()
{
    QTest::addColumn<QByteArray>("keyA");
    QTest::addColumn<QByteArray>("keyB");
    QTest::addColumn<bool>("same");

    QTest::newRow("differ from fifth byte") << QByteArray("abcdPassword1") << QByteArray("abcdOther") << true;
    QTest::newRow("differ in fourth byte") << QByteArray("abcd") << QByteArray("abce") << false;
    QTest::newRow("differ in first byte") << QByteArray("xbcd") << QByteArray("abcd") << false;
    QTest::newRow("bytes after terminator") << QByteArray("ab") << QByteArray("ab\0z", 4) << true;
    QTest::newRow("short and longer") << QByteArray("ab") << QByteArray("abc") << false;
    QTest::newRow("empty and zero") << QByteArray("") << QByteArray("\0\0\0\0", 4) << true;
}

void TestCipher::keyUsesFirstFourBytes()
{
    QFETCH(QByteArray, keyA);
    QFETCH(QByteArray, keyB);
    QFETCH(bool, same);

    const QByteArray data = Pattern(40);
    const QByteArray a = ZNTAES(keyA.constData()).EncryptBytes(data);
    const QByteArray b = ZNTAES(keyB.constData()).EncryptBytes(data);
    QCOMPARE(a == b, same);

    // A short key is its bytes padded with zeros to 32 bits.
    QByteArray padded = QByteArray(keyA.constData()).leftJustified(4, '\0', true);
    const ZNTAES explicitForm(Bytes(padded), 32, ZNTAES::kTableStart, ZNTAES::kTableStep);
    QCOMPARE(explicitForm.EncryptBytes(data), a);
}

void TestCipher::framedLayout_data()
{
    QTest::addColumn<int>("length");
    for (int length : {1, 15, 16, 17, 31, 32, 33, 1000})
        QTest::newRow(qPrintable(QString::number(length))) << length;
}

void TestCipher::framedLayout()
{
    QFETCH(int, length);

    const ZNTAES cipher("k3y!");
    const QByteArray data = Pattern(length);
    const QByteArray framed = cipher.EncryptBytes(data);

    const int blocks = (length + 15) / 16;
    QCOMPARE(framed.size(), 8 + 16 * blocks);
    QCOMPARE(qFromLittleEndian<qint64>(framed.constData()), qint64(length));

    // Blocks are encrypted one by one; the last one zero-padded.
    QByteArray padded = data;
    padded.append(QByteArray(16 * blocks - length, '\0'));
    for (int k = 0; k < blocks; ++k)
        QCOMPARE(framed.mid(8 + 16 * k, 16), EncryptOneBlock(cipher, padded.mid(16 * k, 16)));

    QCOMPARE(cipher.DecryptBytes(framed), data);

    // The data forms agree with the framed form.
    QByteArray out(16 * blocks, '\0');
    QVERIFY(cipher.EncryptData(Bytes(data), length, reinterpret_cast<unsigned char*>(out.data())));
    QCOMPARE(out, framed.mid(8));
}

void TestCipher::emptyPlaintext()
{
    const ZNTAES cipher("abcd");
    QCOMPARE(cipher.EncryptBytes(QByteArray()), QByteArray(8, '\0'));
    QVERIFY(cipher.DecryptBytes(QByteArray(8, '\0')).isEmpty());
    QCOMPARE(cipher.EncryptText(QString()), QStringLiteral("AAAAAAAAAAA="));
    QCOMPARE(cipher.DecryptText(QStringLiteral("AAAAAAAAAAA=")), QString());
}

void TestCipher::malformedFrames_data()
{
    QTest::addColumn<QByteArray>("framed");

    const QByteArray oneBlock(16, 'x');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("7 bytes") << QByteArray(7, '\0');
    QTest::newRow("header only, says 1") << Frame(1, QByteArray());
    QTest::newRow("says 17, one block") << Frame(17, oneBlock);
    QTest::newRow("says 16, 15 bytes") << Frame(16, QByteArray(15, 'x'));
    QTest::newRow("says 2^31-1") << Frame(0x7FFFFFFF, oneBlock);
    QTest::newRow("negative") << Frame(-1, oneBlock);
    QTest::newRow("negative low word") << Frame(0x80000010, oneBlock);
}

void TestCipher::malformedFrames()
{
    QFETCH(QByteArray, framed);

    const ZNTAES cipher("abcd");
    // A detached copy of exactly the frame's size, so a read past it is a real overrun.
    const QByteArray exact(framed.constData(), framed.size());
    QVERIFY(cipher.DecryptBytes(exact).isEmpty());
    QVERIFY(cipher.DecryptText(QString::fromLatin1(exact.toBase64())).isEmpty());
}

void TestCipher::headerHighWordIgnored()
{
    const ZNTAES cipher("abcd");
    const QByteArray data = Pattern(21);
    QByteArray framed = cipher.EncryptBytes(data);
    qToLittleEndian<quint32>(0xFFFFFFFFu, framed.data() + 4);
    QCOMPARE(cipher.DecryptBytes(framed), data);

    // Bytes past the frame's own length are ignored.
    QCOMPARE(cipher.DecryptBytes(framed + QByteArray(16, 'z')), data);
}

void TestCipher::decryptDataChecksLengths()
{
    const ZNTAES cipher("abcd");
    const QByteArray plain = Pattern(32);
    QByteArray encrypted(32, '\0');
    QVERIFY(cipher.EncryptData(Bytes(plain), 32, reinterpret_cast<unsigned char*>(encrypted.data())));

    const QByteArray untouched(40, '#');
    QByteArray out = untouched;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    QVERIFY(!cipher.DecryptData(Bytes(encrypted), 20, outBytes, 20));
    QCOMPARE(out, untouched);
    QVERIFY(!cipher.DecryptData(Bytes(encrypted), 32, outBytes, -1));
    QCOMPARE(out, untouched);
    QVERIFY(!cipher.EncryptData(Bytes(plain), -16, outBytes));
    QCOMPARE(out, untouched);

    // Only outLength bytes are written.
    QVERIFY(cipher.DecryptData(Bytes(encrypted), 32, outBytes, 20));
    QCOMPARE(out.left(20), plain.left(20));
    QCOMPARE(out.mid(20), untouched.mid(20));
}

void TestCipher::textForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ascii") << QStringLiteral("hello") << QStringLiteral("hello");
    QTest::newRow("one block") << QStringLiteral("0123456789abcdef") << QStringLiteral("0123456789abcdef");
    QTest::newRow("non-ascii") << QString::fromUtf8("Pässwörd \u4e2d\u6587 \U0001F511")
                               << QString::fromUtf8("Pässwörd \u4e2d\u6587 \U0001F511");
    QTest::newRow("stops at zero") << QString::fromLatin1("ab\0cd", 5) << QStringLiteral("ab");
    QTest::newRow("long") << QString(5000, QLatin1Char('q')) << QString(5000, QLatin1Char('q'));
}

void TestCipher::textForm()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const ZNTAES cipher("some key");
    const QString encrypted = cipher.EncryptText(text);
    const QByteArray framed = QByteArray::fromBase64(encrypted.toLatin1());
    QCOMPARE(QString::fromLatin1(framed.toBase64()), encrypted);
    QCOMPARE(cipher.DecryptBytes(framed), text.toUtf8());
    QCOMPARE(cipher.DecryptText(encrypted), expected);
}

void TestCipher::wrongKeyGivesOtherText()
{
    const QString text = QStringLiteral("correct horse battery staple");
    const QString encrypted = ZNTAES("key1").EncryptText(text);
    QVERIFY(encrypted != text);
    QVERIFY(ZNTAES("key2").DecryptText(encrypted) != text);
    QCOMPARE(ZNTAES("key1").DecryptText(encrypted), text);
}

void TestCipher::eventsRunAtEndOfShortRun()
{
    const ZNTAES cipher("abcd");
    int delivered = 0;
    QTimer::singleShot(0, this, [&] { ++delivered; });
    const QByteArray framed = cipher.EncryptBytes(Pattern(16));
    QCOMPARE(delivered, 1);
    QTimer::singleShot(0, this, [&] { ++delivered; });
    cipher.DecryptBytes(framed);
    QCOMPARE(delivered, 2);
}

void TestCipher::eventsRunDuringLongRun()
{
    const ZNTAES cipher("abcd");
    const int size = 16 * 1024 * 1024;
    QByteArray data = Pattern(size);
    const QByteArray original(data.constData(), data.size()); // deep copy: data stays unshared

    // A handler that runs mid-way overwrites the caller's array and uses the cipher again.
    int ticks = 0;
    bool nestedOk = true;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (ticks++ == 0)
            data.fill('\0');
        nestedOk = nestedOk && cipher.DecryptBytes(cipher.EncryptBytes("nested")) == "nested";
    });
    timer.start();

    QElapsedTimer clock;
    clock.start();
    const QByteArray framed = cipher.EncryptBytes(data);
    const qint64 elapsedMs = clock.elapsed();
    timer.stop();

    QVERIFY(nestedOk);
    QCOMPARE(cipher.DecryptBytes(framed), original);
    // Pending events run about every 15 ms of work (plus once at the end), not after each of
    // the million blocks; the lower bound leaves room for a busy machine.
    QVERIFY2(ticks >= 1 + elapsedMs / 50, qPrintable(QStringLiteral("%1 passes in %2 ms").arg(ticks).arg(elapsedMs)));
    QVERIFY2(ticks <= 2 + elapsedMs, qPrintable(QStringLiteral("%1 passes in %2 ms").arg(ticks).arg(elapsedMs)));
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
