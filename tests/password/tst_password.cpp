#include "crypto/MRVPassphrase.h"
#include "crypto/MRVPassword.h"
#include "crypto/MRVPasswordStrength.h"
#include "tests/support/FileHelpers.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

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
    void init();
    // The field key is empty until SetKey accepts a text (init() clears it before each test).
    void emptyKeyPassesThrough();
    void setKey_data();
    void setKey();
    void fieldKeyEncryption();
    void givenKeyEncryption();
    void remapCharacters_data();
    void remapCharacters();
    void generatedLengthAndPools_data();
    void generatedLengthAndPools();
    void digitsOnlyRarelyRepeat();
    void charactersAreUniform();
    void passphrase_data();
    void passphrase();
    void passphraseFromTheSystemList();
    void strength_data();
    void strength();
    void strengthScale_data();
    void strengthScale();
    void longPasswordIsRatedByItsBeginning();
};

// The field key is process-wide: every test starts without one, whatever ran before.
void TestPassword::init()
{
    MRVPassword::Instance()->ClearKey();
}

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
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expectedLength");
    for (int flags = 0; flags < 16; ++flags) {
        for (int length : {4, 5, 16, 40, 128})
            QTest::addRow("flags %d, length %d", flags, length) << flags << length << length;
    }
    QTest::newRow("below the shortest") << 0xF << 3 << 4;
    QTest::newRow("negative") << 0x2 << -7 << 4;
    QTest::newRow("above the longest") << 0x9 << 129 << 128;
    QTest::newRow("far above") << 0xF << 100000 << 128;
}

void TestPassword::generatedLengthAndPools()
{
    QFETCH(int, flags);
    QFETCH(int, length);
    QFETCH(int, expectedLength);

    // No flag at all means every class.
    const int classes = flags == 0 ? 0xF : flags;
    const QStringList pools{kUpper, kLower, kSpecial, kDigits};
    for (int round = 0; round < 20; ++round) {
        const QString generated =
            MRVPassword::Instance()->GenerateRandomPassword(length, flags & 1, flags & 2, flags & 4, flags & 8);
        QCOMPARE(generated.size(), expectedLength);
        for (int cls = 0; cls < 4; ++cls) {
            const int found = std::count_if(generated.cbegin(), generated.cend(),
                                            [&](QChar ch) { return pools.at(cls).contains(ch); });
            if (classes & (1 << cls))
                QVERIFY2(found > 0, qPrintable(QStringLiteral("class %1 missing in %2").arg(cls).arg(generated)));
            else
                QVERIFY2(found == 0, qPrintable(QStringLiteral("class %1 in %2").arg(cls).arg(generated)));
        }
        const int inPools = std::count_if(generated.cbegin(), generated.cend(), [&](QChar ch) {
            return std::any_of(pools.cbegin(), pools.cend(), [&](const QString& pool) { return pool.contains(ch); });
        });
        QCOMPARE(inPools, generated.size());
    }
}

void TestPassword::digitsOnlyRarelyRepeat()
{
    // 10^6 six-digit passwords: 2,000 draws repeat about twice on average.
    QSet<QString> distinct;
    for (int i = 0; i < 2000; ++i)
        distinct.insert(MRVPassword::Instance()->GenerateRandomPassword(6, false, false, false, true));
    QVERIFY2(distinct.size() >= 1990, qPrintable(QString::number(distinct.size())));
}

void TestPassword::charactersAreUniform()
{
    // At 128 characters a password lacks a class with a chance below 1e-8, so the rule that
    // every class appears does not shift the frequencies measurably.
    const QString alphabet = kUpper + kLower + kSpecial + kDigits;
    QCOMPARE(alphabet.size(), 74);
    QHash<QChar, int> counts;
    int total = 0;
    while (total < 200000) {
        const QString generated = MRVPassword::Instance()->GenerateRandomPassword(128, true, true, true, true);
        for (QChar ch : generated)
            ++counts[ch];
        total += generated.size();
    }
    QCOMPARE(counts.size(), alphabet.size());
    const double expected = double(total) / alphabet.size();
    double chiSquare = 0;
    for (QChar ch : alphabet) {
        const double difference = counts.value(ch) - expected;
        chiSquare += difference * difference / expected;
    }
    // The 99.9 % point of the chi-square distribution with 73 degrees of freedom.
    QVERIFY2(chiSquare < 116.1, qPrintable(QString::number(chiSquare)));
}

void TestPassword::passphrase_data()
{
    QTest::addColumn<int>("words");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("capitalise");
    QTest::addColumn<bool>("digit");
    QTest::addColumn<int>("expectedWords");
    QTest::addColumn<QString>("expectedSeparator");

    QTest::newRow("defaults") << 5 << "-" << false << false << 5 << "-";
    QTest::newRow("fewest") << 3 << "." << true << false << 3 << ".";
    QTest::newRow("most, with a digit") << 12 << " " << true << true << 12 << " ";
    QTest::newRow("below the fewest") << 1 << "_" << false << true << 3 << "_";
    QTest::newRow("above the most") << 40 << "-" << false << false << 12 << "-";
    QTest::newRow("empty separator") << 4 << "" << false << false << 4 << "-";
    QTest::newRow("only the first character") << 4 << "+/" << false << false << 4 << "+";
}

void TestPassword::passphrase()
{
    QFETCH(int, words);
    QFETCH(QString, separator);
    QFETCH(bool, capitalise);
    QFETCH(bool, digit);
    QFETCH(int, expectedWords);
    QFETCH(QString, expectedSeparator);

    // A list with lines the filter must drop: too short, too long, capitals, apostrophes,
    // letters outside a-z, doubles.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words"));
    QVERIFY(testsupport::WriteAll(path, QByteArray("apple\nbanana\ncherry\nab\nabcdefghij\nDelta\nechoes'"
                                                   "s\nfigure\n\xc3\xa9tude\ngrape\r\napple\nkiwifruit\n")));
    const MRVPassphrase source(path);
    const QStringList list{"apple", "banana", "cherry", "figure", "grape", "kiwifruit"};
    QCOMPARE(source.Words(), list);
    QVERIFY(qAbs(source.BitsPerWord() - std::log2(6.0)) < 1e-9);

    const QString phrase = source.Generate(words, separator, capitalise, digit);
    const QStringList parts = phrase.split(expectedSeparator);
    QCOMPARE(parts.size(), expectedWords);
    int digits = 0;
    for (QString part : parts) {
        if (!part.isEmpty() && part.back().isDigit()) {
            ++digits;
            part.chop(1);
        }
        QCOMPARE(part.at(0).isUpper(), capitalise);
        QVERIFY2(list.contains(part.toLower()), qPrintable(part));
    }
    QCOMPARE(digits, digit ? 1 : 0);
}

void TestPassword::passphraseFromTheSystemList()
{
    const MRVPassphrase* system = MRVPassphrase::Instance();
    if (!QFile::exists(MRVPassphrase::SystemWordListPath())) {
        QVERIFY(!system->IsAvailable());
        QVERIFY(system->Generate(5, QStringLiteral("-"), false, false).isEmpty());
        QSKIP("no system word list");
    }
    // Tens of thousands of words: a five-word phrase carries well over 60 bits.
    QVERIFY2(system->Words().size() > 20000, qPrintable(QString::number(system->Words().size())));
    QVERIFY(system->BitsPerWord() * 5 > 60);
    const QRegularExpression word(QStringLiteral("^[a-z]{3,9}$"));
    for (const QString& part : system->Generate(5, QStringLiteral("-"), false, false).split(QLatin1Char('-'))) {
        QVERIFY2(word.match(part).hasMatch(), qPrintable(part));
        QVERIFY(system->Words().contains(part));
    }
    QVERIFY(!MRVPassphrase(QStringLiteral("/nonexistent/words")).IsAvailable());
}

void TestPassword::strength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("minScore");
    QTest::addColumn<int>("maxScore");

    QTest::newRow("empty") << QString() << 0 << 0;
    QTest::newRow("common word") << QStringLiteral("password") << 0 << 0;
    QTest::newRow("keyboard walk") << QStringLiteral("qwerty123") << 0 << 1;
    QTest::newRow("repeats") << QStringLiteral("aaaaaaaaaaaa") << 0 << 1;
    QTest::newRow("random 20") << QStringLiteral("k#9Vq!2mZr@7Lw$4Tx8p") << 4 << 4;
    QTest::newRow("five words") << QStringLiteral("maple-orbit-glance-tundra-wicker") << 4 << 4;
}

void TestPassword::strength()
{
    QFETCH(QString, password);
    QFETCH(int, minScore);
    QFETCH(int, maxScore);

    const MRVPasswordStrength strength = MRVPasswordStrength::Estimate(password);
    QVERIFY2(strength.score >= minScore && strength.score <= maxScore,
             qPrintable(QStringLiteral("%1 bits, score %2").arg(strength.bits).arg(strength.score)));
    QCOMPARE(strength.score, MRVPasswordStrength::ScoreOfBits(strength.bits));
    QCOMPARE(strength.verdictKey, MRVPasswordStrength::VerdictKeyOfScore(strength.score));

    const QJsonObject json = QJsonDocument::fromJson(strength.ToJson().toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("score")).toInt(-1), strength.score);
    QVERIFY(qAbs(json.value(QStringLiteral("bits")).toDouble(-1) - strength.bits) <= 0.05);
    QCOMPARE(json.value(QStringLiteral("verdict")).toString(), strength.verdictKey);
}

void TestPassword::strengthScale_data()
{
    QTest::addColumn<double>("bits");
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("verdict");
    // 10^3, 10^6, 10^8, 10^10 guesses are 9.97, 19.93, 26.58 and 33.22 bits.
    QTest::newRow("0") << 0.0 << 0 << "#strength_VeryWeak";
    QTest::newRow("9.9") << 9.9 << 0 << "#strength_VeryWeak";
    QTest::newRow("10") << 10.0 << 1 << "#strength_Weak";
    QTest::newRow("26.5") << 26.5 << 2 << "#strength_Fair";
    QTest::newRow("26.6") << 26.6 << 3 << "#strength_Good";
    QTest::newRow("33.3") << 33.3 << 4 << "#strength_Strong";
}

void TestPassword::strengthScale()
{
    QFETCH(double, bits);
    QFETCH(int, score);
    QFETCH(QString, verdict);
    QCOMPARE(MRVPasswordStrength::ScoreOfBits(bits), score);
    QCOMPARE(MRVPasswordStrength::VerdictKeyOfScore(score), verdict);
}

void TestPassword::longPasswordIsRatedByItsBeginning()
{
    // A pasted text far beyond any password is cut at a whole character, not rejected.
    const QString longText = QString(300, QChar(0x00e9)) + QStringLiteral("tail");
    const MRVPasswordStrength strength = MRVPasswordStrength::Estimate(longText);
    QVERIFY(strength.bits > 0);
    QCOMPARE(strength.score, MRVPasswordStrength::ScoreOfBits(strength.bits));
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
