#include "crypto/MRVPassword.h"

#include "common/SystemUtils.h"
#include "crypto/ZNTAES.h"

#include <QRandomGenerator>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace {

// The pools in the order the generator tries them; the order inside each pool decides which
// character a code picks, so it is part of the generator's behaviour.
constexpr int kClassCount = 4;
const char* const kPools[kClassCount] = {
    "CDEFBIJKLNOAXWYZPQRSTUVMGH", // upper case
    "mqrgnabcfpyzjkldosehivxwtu", // lower case
    "?&!@%*-/+#$=",               // special
    "2781459036",                 // digits
};
const int kPoolSizes[kClassCount] = {26, 26, 12, 10};

constexpr int kMinLength = 6;
constexpr int kMaxLength = 26;

bool IsRemoved(uint code, const bool allowed[kClassCount])
{
    if (code >= 'A' && code <= 'Z')
        return !allowed[0];
    if (code >= 'a' && code <= 'z')
        return !allowed[1];
    if (code != 0 && code < 0x80 && std::strchr(kPools[2], int(code)))
        return !allowed[2];
    if (code >= '0' && code <= '9')
        return !allowed[3];
    return false;
}

} // namespace

MRVPassword::MRVPassword() = default;

MRVPassword::~MRVPassword()
{
    ClearKey();
}

MRVPassword* MRVPassword::Instance()
{
    static MRVPassword instance;
    return &instance;
}

void MRVPassword::ClearKey()
{
    if (!m_key.isEmpty())
        m_key.fill(QLatin1Char('\0'));
    m_key.clear();
}

void MRVPassword::SetKey(const QString& text)
{
    if (text.size() != 32)
        return;
    QString evenCharacters;
    evenCharacters.reserve(16);
    for (int i = 0; i < 32; i += 2)
        evenCharacters.append(text.at(i));
    m_key = Md5Hex(evenCharacters);
}

QString MRVPassword::GetKey() const
{
    return m_key;
}

QString MRVPassword::EncryptText(const QString& text) const
{
    return EncryptText(text, m_key);
}

QString MRVPassword::DecryptText(const QString& text) const
{
    return DecryptText(text, m_key);
}

const ZNTLIB::ZNTAES& MRVPassword::cipherFor(const QString& keyText) const
{
    if (!m_cipher || m_cipherKey != keyText) {
        m_cipher = std::make_unique<ZNTLIB::ZNTAES>(keyText.toLocal8Bit().constData());
        // Fields are short; the loops over many records let events run between records.
        m_cipher->SetEventPumping(false);
        m_cipherKey = keyText;
    }
    return *m_cipher;
}

QString MRVPassword::EncryptText(const QString& text, const QString& keyText) const
{
    if (keyText.isEmpty())
        return text;
    return cipherFor(keyText).EncryptText(text);
}

QString MRVPassword::DecryptText(const QString& text, const QString& keyText) const
{
    if (keyText.isEmpty())
        return text;
    return cipherFor(keyText).DecryptText(text);
}

QString MRVPassword::GenerateRandomPassword(int length, bool upper, bool lower, bool special, bool digits) const
{
    if (!upper && !lower && !special && !digits)
        upper = lower = special = digits = true;
    const int n = qBound(kMinLength, length, kMaxLength);

    // The chain starts from 64 bits of the system's secure generator: a start value taken from
    // the clock would make every password guessable from the moment it was made.
    QString digest = Md5Hex(QString::number(QRandomGenerator::system()->generate64()));
    QString survivors = RemapCharacters(digest, upper, lower, special, digits);
    auto nextRound = [&]() {
        // A round whose survivors are all removed would end the chain (the digest of an empty
        // text is empty), so it continues from the previous digest instead.
        digest = Md5Hex(survivors.isEmpty() ? digest : survivors);
        survivors = RemapCharacters(digest, upper, lower, special, digits);
    };
    nextRound();

    // With some classes excluded a round keeps only part of its 32 characters; further rounds
    // go in front until n characters are there, so the password always has the asked length.
    QString password = survivors;
    while (password.size() < n) {
        nextRound();
        password.prepend(survivors);
    }
    return password.right(n);
}

QString MRVPassword::RemapCharacters(const QString& text, bool upper, bool lower, bool special, bool digits) const
{
    const bool allowed[kClassCount] = {upper, lower, special, digits};

    // Reversed by code points, so characters outside the BMP keep their surrogate order.
    QVector<uint> codes = text.toUcs4();
    std::reverse(codes.begin(), codes.end());

    uchar previous = 0;
    for (uint& code : codes) {
        // Only ASCII codes select a class; any other character has a negative 8-bit code in
        // the local encoding and stays as it is.
        if (code >= 0x80)
            continue;
        for (int cls = int(code % kClassCount); cls < kClassCount; ++cls) {
            if (allowed[cls]) {
                previous = uchar(kPools[cls][previous % kPoolSizes[cls]]);
                code = previous;
                break;
            }
        }
    }

    codes.erase(std::remove_if(codes.begin(), codes.end(), [&](uint code) { return IsRemoved(code, allowed); }),
                codes.end());
    return QString::fromUcs4(codes.constData(), codes.size());
}
