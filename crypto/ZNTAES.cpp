#include "crypto/ZNTAES.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <array>
#include <climits>
#include <cstring>

namespace ZNTLIB {

namespace {

constexpr int kRounds = 20;
constexpr int kTableWords = 2 * kRounds + 4;
constexpr int kBlockSize = 16;
constexpr int kHeaderSize = 8;

inline quint32 RotateLeft(quint32 value, quint32 shift)
{
    shift &= 31;
    return (value << shift) | (value >> ((32 - shift) & 31));
}

inline quint32 RotateRight(quint32 value, quint32 shift)
{
    shift &= 31;
    return (value >> shift) | (value << ((32 - shift) & 31));
}

inline quint32 Mix(quint32 x)
{
    return RotateLeft(x * (2 * x + 1), 5);
}

inline quint32 LoadWord(const unsigned char* p)
{
    return qFromLittleEndian<quint32>(p);
}

inline void StoreWord(quint32 value, unsigned char* p)
{
    qToLittleEndian<quint32>(value, p);
}

/// The first four bytes of a zero-terminated key; positions from the terminator on are zero.
std::array<unsigned char, 4> FirstKeyBytes(const char* key)
{
    std::array<unsigned char, 4> bytes{};
    for (int i = 0; key && i < 4 && key[i] != '\0'; ++i)
        bytes[i] = static_cast<unsigned char>(key[i]);
    return bytes;
}

/// Lets pending events of the calling thread run once a time slice of work is used up, so
/// a long run keeps the user interface alive while a short one pays one pass at its end.
/// Checking the clock only every few blocks keeps its cost out of the block loop.
class EventPump
{
public:
    explicit EventPump(bool enabled) : m_enabled(enabled) { m_clock.start(); }

    void blocksDone(qint64 blocks)
    {
        if (!m_enabled)
            return;
        m_pending += blocks;
        if (m_pending < kCheckEvery)
            return;
        m_pending = 0;
        if (m_clock.elapsed() >= kSliceMs)
            run();
    }

    void finish()
    {
        if (m_enabled)
            run();
    }

private:
    static constexpr qint64 kCheckEvery = 64;
    static constexpr qint64 kSliceMs = 15;

    void run()
    {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        m_clock.restart();
    }

    QElapsedTimer m_clock;
    qint64 m_pending = 0;
    bool m_enabled;
};

} // namespace

ZNTAES::ZNTAES(const char* key) : ZNTAES(FirstKeyBytes(key).data(), 32, kTableStart, kTableStep) {}

ZNTAES::ZNTAES(const unsigned char* key, int keyBits, quint32 tableStart, quint32 tableStep)
{
    // RC6 key schedule over keyBits / 32 key words; only the bytes the caller named are read.
    const int keyBytes = key ? qBound(0, keyBits / 8, 32) : 0;
    const int keyWords = qBound(1, keyBits / 32, 8);
    quint32 words[8] = {};
    for (int i = 0; i < keyBytes && i < keyWords * 4; ++i)
        words[i / 4] |= quint32(key[i]) << (8 * (i % 4));

    m_table[0] = tableStart;
    for (int i = 1; i < kTableWords; ++i)
        m_table[i] = m_table[i - 1] + tableStep;

    quint32 a = 0;
    quint32 b = 0;
    int i = 0;
    int j = 0;
    for (int step = 0; step < 3 * qMax(kTableWords, keyWords); ++step) {
        a = m_table[i] = RotateLeft(m_table[i] + a + b, 3);
        b = words[j] = RotateLeft(words[j] + a + b, a + b);
        i = (i + 1) % kTableWords;
        j = (j + 1) % keyWords;
    }
    std::memset(words, 0, sizeof(words));
}

ZNTAES::~ZNTAES()
{
    std::memset(m_table, 0, sizeof(m_table));
}

void ZNTAES::EncryptBlock(const unsigned char* in, unsigned char* out) const
{
    const quint32* s = m_table;
    quint32 a = LoadWord(in);
    quint32 b = LoadWord(in + 4) + s[0];
    quint32 c = LoadWord(in + 8);
    quint32 d = LoadWord(in + 12) + s[1];
    for (int r = 1; r <= kRounds; ++r) {
        const quint32 t = Mix(b);
        const quint32 u = Mix(d);
        const quint32 nextD = RotateLeft(a ^ t, u) + s[2 * r];
        a = b;
        b = RotateLeft(c ^ u, t) + s[2 * r + 1];
        c = d;
        d = nextD;
    }
    StoreWord(a + s[42], out);
    StoreWord(b, out + 4);
    StoreWord(c + s[43], out + 8);
    StoreWord(d, out + 12);
}

void ZNTAES::DecryptBlock(const unsigned char* in, unsigned char* out) const
{
    const quint32* s = m_table;
    quint32 a = LoadWord(in) - s[42];
    quint32 b = LoadWord(in + 4);
    quint32 c = LoadWord(in + 8) - s[43];
    quint32 d = LoadWord(in + 12);
    for (int r = kRounds; r >= 1; --r) {
        const quint32 prevA = d;
        d = c;
        c = b;
        b = a;
        a = prevA;
        const quint32 u = Mix(d);
        const quint32 t = Mix(b);
        c = RotateRight(c - s[2 * r + 1], t) ^ u;
        a = RotateRight(a - s[2 * r], u) ^ t;
    }
    StoreWord(a, out);
    StoreWord(b - s[0], out + 4);
    StoreWord(c, out + 8);
    StoreWord(d - s[1], out + 12);
}

bool ZNTAES::EncryptData(const unsigned char* in, qint64 length, unsigned char* out) const
{
    if (length < 0)
        return false;
    EventPump pump(m_pumpEvents);
    const qint64 blocks = length / kBlockSize;
    for (qint64 k = 0; k < blocks; ++k) {
        EncryptBlock(in + k * kBlockSize, out + k * kBlockSize);
        pump.blocksDone(1);
    }
    const qint64 rest = length % kBlockSize;
    if (rest > 0) {
        unsigned char last[kBlockSize] = {};
        std::memcpy(last, in + blocks * kBlockSize, size_t(rest));
        EncryptBlock(last, out + blocks * kBlockSize);
    }
    pump.finish();
    return true;
}

bool ZNTAES::DecryptData(const unsigned char* in, qint64 length, unsigned char* out, qint64 outLength) const
{
    if (length < 0 || length % kBlockSize != 0 || outLength < 0)
        return false;
    EventPump pump(m_pumpEvents);
    // Only the bytes up to outLength are written, and blocks past it are not decrypted.
    const qint64 wanted = qMin(length, outLength);
    const qint64 wholeBlocks = wanted / kBlockSize;
    for (qint64 k = 0; k < wholeBlocks; ++k) {
        DecryptBlock(in + k * kBlockSize, out + k * kBlockSize);
        pump.blocksDone(1);
    }
    const qint64 rest = wanted % kBlockSize;
    if (rest > 0) {
        unsigned char last[kBlockSize];
        DecryptBlock(in + wholeBlocks * kBlockSize, last);
        std::memcpy(out + wholeBlocks * kBlockSize, last, size_t(rest));
        std::memset(last, 0, sizeof(last));
    }
    pump.finish();
    return true;
}

QByteArray ZNTAES::EncryptBytes(const QByteArray& data) const
{
    // A copy that shares the caller's bytes keeps them alive and unchanged while event
    // handlers run in the middle of the work.
    const QByteArray input = data;
    const qint64 length = input.size();
    const qint64 padded = (length + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (kHeaderSize + padded > INT_MAX)
        return QByteArray();
    QByteArray framed(int(kHeaderSize + padded), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(framed.data());
    qToLittleEndian<qint64>(length, out);
    EncryptData(reinterpret_cast<const unsigned char*>(input.constData()), length, out + kHeaderSize);
    return framed;
}

QByteArray ZNTAES::DecryptBytes(const QByteArray& framed) const
{
    const QByteArray input = framed;
    if (input.size() < kHeaderSize)
        return QByteArray();
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    // Only the low 32 bits of the header carry the length.
    const qint32 length = qFromLittleEndian<qint32>(in);
    if (length < 0)
        return QByteArray();
    const qint64 padded = (qint64(length) + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (padded > input.size() - kHeaderSize)
        return QByteArray();
    QByteArray plain(length, Qt::Uninitialized);
    DecryptData(in + kHeaderSize, padded, reinterpret_cast<unsigned char*>(plain.data()), length);
    return plain;
}

QString ZNTAES::EncryptText(const QString& text) const
{
    return QString::fromLatin1(EncryptBytes(text.toUtf8()).toBase64());
}

QString ZNTAES::DecryptText(const QString& text) const
{
    QByteArray plain = DecryptBytes(QByteArray::fromBase64(text.toLatin1()));
    const int end = plain.indexOf('\0');
    if (end >= 0)
        plain.truncate(end);
    return QString::fromUtf8(plain);
}

} // namespace ZNTLIB
