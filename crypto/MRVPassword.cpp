#include "crypto/MRVPassword.h"

#include "common/SystemUtils.h"
#include "crypto/ZNTAES.h"

#include <QRandomGenerator>
#include <QVector>

#include <QtAlgorithms>

#include <algorithm>
#include <array>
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

/// Random bytes from the system's secure generator, fetched in blocks: one system call per
/// block instead of one per character. The block is wiped when the source goes.
class RandomBytes
{
public:
    ~RandomBytes() { m_block.fill(0); }

    int next()
    {
        if (m_used == int(sizeof(quint32)) * kWords) {
            QRandomGenerator::system()->fillRange(m_block.data(), kWords);
            m_used = 0;
        }
        return reinterpret_cast<const uchar*>(m_block.data())[m_used++];
    }

private:
    static constexpr int kWords = 64;
    std::array<quint32, kWords> m_block{};
    int m_used = int(sizeof(quint32)) * kWords;
};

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
        m_cipher = std::make_unique<ZNTLIB::ZNTAES>(keyText.toUtf8().constData());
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
    const int n = qBound(kMinGeneratedLength, length, kMaxGeneratedLength);
    const bool allowed[kClassCount] = {upper, lower, special, digits};

    // The alphabet is the union of the allowed pools; classOf tells which pool each character
    // came from, so the check below needs no lookups.
    char alphabet[80];
    uchar classOf[80];
    int size = 0;
    int classesAllowed = 0;
    for (int cls = 0; cls < kClassCount; ++cls) {
        if (!allowed[cls])
            continue;
        ++classesAllowed;
        for (int i = 0; i < kPoolSizes[cls]; ++i) {
            alphabet[size] = kPools[cls][i];
            classOf[size] = uchar(cls);
            ++size;
        }
    }
    // Bytes at or above the largest multiple of size are thrown away, so every character of
    // the alphabet is equally likely (a plain modulo would favour the first 256 % size ones).
    const int limit = 256 - 256 % size;
    const bool needEveryClass = n >= classesAllowed;

    RandomBytes source;
    QByteArray password(n, Qt::Uninitialized);
    for (;;) {
        int seen = 0;
        for (int i = 0; i < n; ++i) {
            int byte;
            do
                byte = source.next();
            while (byte >= limit);
            const int index = byte % size;
            password[i] = alphabet[index];
            seen |= 1 << classOf[index];
        }
        // Drawing again until every allowed class is there keeps the result uniform over the
        // passwords that contain every class, which fixing chosen positions would not.
        if (!needEveryClass || int(qPopulationCount(quint32(seen))) == classesAllowed)
            break;
    }
    const QString result = QString::fromLatin1(password);
    password.fill('\0');
    return result;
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
