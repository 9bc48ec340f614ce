#include "crypto/MRVPassword.h"

#include <QDateTime>
#include <QtTest>

namespace {

const QString kUpper = QStringLiteral("CDEFBIJKLNOAXWYZPQRSTUVMGH");
const QString kLower = QStringLiteral("mqrgnabcfpyzjkldosehivxwtu");
const QString kSpecial = QStringLiteral("?&!@%*-/+#$=");
const QString kDigits = QStringLiteral("2781459036");

/// Interleaves the 16 characters of evens with filler, giving a 32-character text whose even
/// positions spell evens.
QString Interleave(const QString& evens, QChar filler)
{
    QString text;
    for (QChar ch : evens)
        text.append(ch).append(filler);
    return text;
}

} // namespace

class TestPassword : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the field key of the process is empty until SetKey accepts a text.
    void emptyKeyPassesThrough();
    void setKey_data();
    void setKey();
    void fieldKeyEncryption();
    void givenKeyEncryption();
    void remapCharacters_data();
    void remapCharacters();
    void generatedLengthAndPools_data();
    void generatedLengthAndPools();
    void noFlagsMeansAllClasses();
    void callsInSameMillisecondDiffer();
};

void TestPassword::emptyKeyPassesThrough()
{
    MRVPassword* password = MRVPassword::Instance();
    QCOMPARE(password, MRVPassword::Instance());
    QVERIFY(password->GetKey().isEmpty());
    const QString text = QStringLiteral("{\"Fields\":[],\"Note\":[]}");
    QCOMPARE(password->EncryptText(text), text);
    QCOMPARE(password->DecryptText(text), text);
    QCOMPARE(password->EncryptText(text, QString()), text);
    QCOMPARE(password->DecryptText(text, QString()), text);
}

void TestPassword::setKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: the previous key stays

    QTest::newRow("32 characters") << Interleave(QStringLiteral("0123456789abcdef"), QLatin1Char('x'))
                                   << QStringLiteral("4032af8d61035123906e58e067140cc5");
    QTest::newRow("non-ascii") << Interleave(QString::fromUtf8("Pässwort-Schlüss"), QLatin1Char('#'))
                               << QStringLiteral("5cf2c28967cc2c3ee5e54dd2bf923d4a");
    QTest::newRow("31 characters") << QString(31, QLatin1Char('a')) << QString();
    QTest::newRow("33 characters") << QString(33, QLatin1Char('a')) << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestPassword::setKey()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    MRVPassword* password = MRVPassword::Instance();
    password->SetKey(Interleave(QStringLiteral("previous-key-txt"), QLatin1Char('.')));
    const QString previous = password->GetKey();
    QCOMPARE(previous.size(), 32);

    password->SetKey(text);
    QCOMPARE(password->GetKey(), expected.isEmpty() ? previous : expected);
}

void TestPassword::fieldKeyEncryption()
{
    MRVPassword* password = MRVPassword::Instance();
    password->SetKey(Interleave(QStringLiteral("master password!"), QLatin1Char('-')));
    const QString key = password->GetKey();
    const QString text = QString::fromUtf8("{\"Fields\":[{\"n\":\"Passwort\",\"v\":\"gehe1m \u2713\"}],\"Note\":[]}");

    const QString encrypted = password->EncryptText(text);
    QVERIFY(encrypted != text);
    QCOMPARE(password->DecryptText(encrypted), text);
    QCOMPARE(encrypted, password->EncryptText(text, key));

    // Only the first four characters of the key count.
    QCOMPARE(password->DecryptText(encrypted, key.left(4) + QStringLiteral("0000")), text);
    QVERIFY(password->DecryptText(encrypted, QStringLiteral("zzzz")) != text);
}

void TestPassword::givenKeyEncryption()
{
    MRVPassword* password = MRVPassword::Instance();
    password->SetKey(Interleave(QStringLiteral("field key text.."), QLatin1Char('+')));
    const QString fieldKey = password->GetKey();

    // A value stored under the key "abcd" by the cipher.
    const QString stored = QStringLiteral("CwAAAAAAAABcKRKevtsDsNSfK2H7Bf7w");
    QCOMPARE(password->DecryptText(stored, QStringLiteral("abcdef")), QString::fromUtf8("Morvane \u2713"));
    QCOMPARE(password->EncryptText(QString::fromUtf8("Morvane \u2713"), QStringLiteral("abcd")), stored);
    QCOMPARE(password->GetKey(), fieldKey);
}

void TestPassword::remapCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags"); // bits: upper, lower, special, digits
    QTest::addColumn<QString>("expected");

    // Worked by hand: the text is reversed, each code modulo 4 picks the first class, the
    // previous replacement picks the character inside the pool.
    QTest::newRow("all classes") << QStringLiteral("0123") << 0xF << QStringLiteral("2!cU");
    QTest::newRow("upper only") << QStringLiteral("0123") << 0x1 << QStringLiteral("C");
    QTest::newRow("lower and digits") << QStringLiteral("0123") << 0xA << QStringLiteral("22tj");
    QTest::newRow("special only") << QStringLiteral("abc") << 0x4 << QStringLiteral("?@");
    QTest::newRow("non-ascii stays") << QString::fromUtf8("é0") << 0xF << QString::fromUtf8("Cé");
    QTest::newRow("empty") << QString() << 0xF << QString();
}

void TestPassword::remapCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(QString, expected);

    QCOMPARE(MRVPassword::Instance()->RemapCharacters(text, flags & 1, flags & 2, flags & 4, flags & 8), expected);
}

void TestPassword::generatedLengthAndPools_data()
{
    QTest::addColumn<int>("flags");
    for (int flags = 0; flags < 16; ++flags)
        QTest::newRow(qPrintable(QStringLiteral("flags %1").arg(flags))) << flags;
}

void TestPassword::generatedLengthAndPools()
{
    QFETCH(int, flags);

    const bool upper = flags & 1;
    const bool lower = flags & 2;
    const bool special = flags & 4;
    const bool digits = flags & 8;
    QString allowed;
    if (upper || flags == 0)
        allowed += kUpper;
    if (lower || flags == 0)
        allowed += kLower;
    if (special || flags == 0)
        allowed += kSpecial;
    if (digits || flags == 0)
        allowed += kDigits;

    for (int length = 1; length <= 40; ++length) {
        const QString generated =
            MRVPassword::Instance()->GenerateRandomPassword(length, upper, lower, special, digits);
        QCOMPARE(generated.size(), qBound(6, length, 26));
        for (QChar ch : generated)
            QVERIFY2(allowed.contains(ch), qPrintable(QStringLiteral("'%1' in %2").arg(ch).arg(generated)));
    }
}

void TestPassword::noFlagsMeansAllClasses()
{
    QString seen;
    for (int i = 0; i < 20; ++i)
        seen += MRVPassword::Instance()->GenerateRandomPassword(26, false, false, false, false);
    for (const QString& pool : {kUpper, kLower, kSpecial, kDigits}) {
        const bool found = std::any_of(seen.cbegin(), seen.cend(), [&](QChar ch) { return pool.contains(ch); });
        QVERIFY2(found, qPrintable(pool));
    }
}

void TestPassword::callsInSameMillisecondDiffer()
{
    MRVPassword* password = MRVPassword::Instance();
    int sameMillisecond = 0;
    for (int attempt = 0; attempt < 1000 && sameMillisecond < 20; ++attempt) {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString first = password->GenerateRandomPassword(16, true, true, true, true);
        const QString second = password->GenerateRandomPassword(16, true, true, true, true);
        if (QDateTime::currentMSecsSinceEpoch() != before)
            continue;
        ++sameMillisecond;
        QVERIFY2(first != second, qPrintable(first));
    }
    QVERIFY2(sameMillisecond > 0, "no two calls fell into one millisecond");
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
