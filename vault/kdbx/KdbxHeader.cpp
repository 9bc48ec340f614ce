#include "vault/kdbx/KdbxHeader.h"

#include "vault/kdbx/KdbxLimits.h"
#include "vault/kdbx/KdbxVariantDictionary.h"

#include <QtEndian>

namespace {

constexpr quint32 kSignature1 = 0x9AA2D903;
constexpr quint32 kSignature2 = 0xB54BFB67;

const QByteArray kAesUuid = QByteArray::fromHex("31c1f2e6bf714350be5805216afc5aff");
const QByteArray kChaChaUuid = QByteArray::fromHex("d6038a2b8b6f4cb5a524339a31dbb59a");
const QByteArray kTwofishUuid = QByteArray::fromHex("ad68f29f576f4bb9a36ad47af965346c");
const QByteArray kAesKdfUuid = QByteArray::fromHex("c9d9f39a628a4460bf740d08c18a4fea");
const QByteArray kArgon2dUuid = QByteArray::fromHex("ef636ddf8c29444b91f7a9a403e30a0c");
const QByteArray kArgon2idUuid = QByteArray::fromHex("9e298b1956db4773b23dfc3ec6f0a1e6");

enum Field : quint8
{
    EndOfHeader = 0,
    CipherId = 2,
    CompressionFlags = 3,
    MasterSeed = 4,
    TransformSeed = 5,
    TransformRounds = 6,
    EncryptionIv = 7,
    ProtectedStreamKey = 8,
    StreamStartBytes = 9,
    InnerRandomStreamId = 10,
    KdfParameters = 11,
    PublicCustomData = 12
};

template <typename T> T readLe(const QByteArray& data, qint64 pos)
{
    return qFromLittleEndian<T>(reinterpret_cast<const uchar*>(data.constData() + pos));
}

template <typename T> QByteArray leBytes(T value)
{
    QByteArray out(int(sizeof(T)), '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(out.data()));
    return out;
}

} // namespace

QByteArray KdbxHeader::cipherUuid(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Aes256:
        return kAesUuid;
    case Cipher::Twofish:
        return kTwofishUuid;
    case Cipher::ChaCha20:
        break;
    }
    return kChaChaUuid;
}

KdbxError KdbxHeader::parse(const QByteArray& file)
{
    if (file.size() < 12 || readLe<quint32>(file, 0) != kSignature1 || readLe<quint32>(file, 4) != kSignature2)
        return KdbxError::NotKdbx;
    m_minor = readLe<quint16>(file, 8);
    m_major = readLe<quint16>(file, 10);
    if (m_major != 3 && m_major != 4)
        return KdbxError::UnsupportedVersion;
    const int lengthSize = m_major == 3 ? 2 : 4;
    qint64 pos = 12;
    const qint64 size = file.size();
    for (;;) {
        if (size - pos < 1 + lengthSize)
            return KdbxError::Damaged;
        const quint8 id = quint8(file.at(int(pos)));
        const quint32 length = m_major == 3 ? readLe<quint16>(file, pos + 1) : readLe<quint32>(file, pos + 1);
        pos += 1 + lengthSize;
        if (length > KdbxLimits::kMaxHeaderField || pos + length > KdbxLimits::kMaxHeaderSize)
            return KdbxError::TooLarge;
        if (length > quint64(size - pos))
            return KdbxError::Damaged;
        const QByteArray data = file.mid(int(pos), int(length));
        pos += length;
        if (id == EndOfHeader)
            break;
        const KdbxError error = readField(id, data);
        if (error != KdbxError::None)
            return error;
    }
    m_raw = file.left(int(pos));
    if (!m_haveCipher || masterSeed.size() != 32 || !m_haveKdf)
        return KdbxError::Damaged;
    if (encryptionIv.size() != (cipher == Cipher::ChaCha20 ? 12 : 16))
        return KdbxError::Damaged;
    if (m_major == 3 && (streamStartBytes.size() != 32 || protectedStreamKey.isEmpty()))
        return KdbxError::Damaged;
    return KdbxError::None;
}

KdbxError KdbxHeader::readField(quint8 id, const QByteArray& data)
{
    switch (id) {
    case CipherId:
        if (data == kAesUuid)
            cipher = Cipher::Aes256;
        else if (data == kChaChaUuid)
            cipher = Cipher::ChaCha20;
        else if (data == kTwofishUuid)
            cipher = Cipher::Twofish;
        else
            return KdbxError::UnsupportedCipher;
        m_haveCipher = true;
        return KdbxError::None;
    case CompressionFlags:
        if (data.size() != 4)
            return KdbxError::Damaged;
        if (readLe<quint32>(data, 0) > 1)
            return KdbxError::UnsupportedCompression;
        gzip = readLe<quint32>(data, 0) == 1;
        return KdbxError::None;
    case MasterSeed:
        masterSeed = data;
        return KdbxError::None;
    case EncryptionIv:
        encryptionIv = data;
        return KdbxError::None;
    case TransformSeed:
        if (m_major != 3)
            return KdbxError::None;
        kdfSeed = data;
        kdf = Kdf::AesKdf;
        return KdbxError::None;
    case TransformRounds:
        if (m_major != 3)
            return KdbxError::None;
        if (data.size() != 8)
            return KdbxError::Damaged;
        aesRounds = readLe<quint64>(data, 0);
        m_haveKdf = true;
        return aesRounds > KdbxLimits::kMaxAesKdfRounds ? KdbxError::TooLarge : KdbxError::None;
    case ProtectedStreamKey:
        protectedStreamKey = data;
        return KdbxError::None;
    case StreamStartBytes:
        streamStartBytes = data;
        return KdbxError::None;
    case InnerRandomStreamId:
        if (data.size() != 4)
            return KdbxError::Damaged;
        innerStreamId = readLe<quint32>(data, 0);
        return KdbxError::None;
    case KdfParameters:
        return m_major == 4 ? readKdfParameters(data) : KdbxError::None;
    default:
        // Comments, public custom data and fields of later minor versions carry nothing needed here.
        return KdbxError::None;
    }
}

KdbxError KdbxHeader::readKdfParameters(const QByteArray& data)
{
    KdbxVariantDictionary dict;
    if (!dict.parse(data))
        return KdbxError::Damaged;
    const QByteArray uuid = dict.bytes(QStringLiteral("$UUID"));
    if (uuid == kAesKdfUuid) {
        kdf = Kdf::AesKdf;
        kdfSeed = dict.bytes(QStringLiteral("S"));
        if (!dict.uint64(QStringLiteral("R"), aesRounds) || kdfSeed.size() != 32)
            return KdbxError::Damaged;
        if (aesRounds > KdbxLimits::kMaxAesKdfRounds)
            return KdbxError::TooLarge;
    } else if (uuid == kArgon2dUuid || uuid == kArgon2idUuid) {
        kdf = uuid == kArgon2idUuid ? Kdf::Argon2id : Kdf::Argon2d;
        argon2.id = kdf == Kdf::Argon2id;
        argon2.salt = kdfSeed = dict.bytes(QStringLiteral("S"));
        argon2.secret = dict.bytes(QStringLiteral("K"));
        argon2.associated = dict.bytes(QStringLiteral("A"));
        if (!dict.uint64(QStringLiteral("M"), argon2.memoryBytes) ||
            !dict.uint64(QStringLiteral("I"), argon2.iterations) ||
            !dict.uint32(QStringLiteral("P"), argon2.parallelism) ||
            !dict.uint32(QStringLiteral("V"), argon2.version) || argon2.salt.size() < 8)
            return KdbxError::Damaged;
        if (argon2.version != 0x10 && argon2.version != 0x13)
            return KdbxError::UnsupportedKdf;
        if (argon2.memoryBytes > KdbxLimits::kMaxArgon2Memory || argon2.iterations > KdbxLimits::kMaxArgon2Iterations ||
            argon2.parallelism > KdbxLimits::kMaxArgon2Parallelism)
            return KdbxError::TooLarge;
        if (argon2.memoryBytes < 8 * 1024ull * argon2.parallelism || argon2.iterations < 1 || argon2.parallelism < 1)
            return KdbxError::Damaged;
    } else {
        return KdbxError::UnsupportedKdf;
    }
    m_haveKdf = true;
    return KdbxError::None;
}

KdbxError KdbxHeader::transformKey(const QByteArray& compositeKey, QByteArray& transformed) const
{
    const bool ok = kdf == Kdf::AesKdf ? KdbxCrypto::aesKdf(compositeKey, kdfSeed, aesRounds, transformed)
                                       : KdbxCrypto::argon2(compositeKey, argon2, transformed);
    return ok ? KdbxError::None : KdbxError::UnsupportedKdf;
}

QByteArray KdbxHeader::serialize() const
{
    auto field = [](quint8 id, const QByteArray& data) {
        return QByteArray(1, char(id)) + leBytes<quint32>(quint32(data.size())) + data;
    };
    KdbxVariantDictionary kdfParameters;
    if (kdf == Kdf::AesKdf) {
        kdfParameters.setBytes(QStringLiteral("$UUID"), kAesKdfUuid);
        kdfParameters.setUInt64(QStringLiteral("R"), aesRounds);
        kdfParameters.setBytes(QStringLiteral("S"), kdfSeed);
    } else {
        kdfParameters.setBytes(QStringLiteral("$UUID"), kdf == Kdf::Argon2id ? kArgon2idUuid : kArgon2dUuid);
        kdfParameters.setBytes(QStringLiteral("S"), argon2.salt);
        kdfParameters.setUInt32(QStringLiteral("P"), argon2.parallelism);
        kdfParameters.setUInt64(QStringLiteral("M"), argon2.memoryBytes);
        kdfParameters.setUInt64(QStringLiteral("I"), argon2.iterations);
        kdfParameters.setUInt32(QStringLiteral("V"), argon2.version);
    }
    QByteArray out;
    out += leBytes<quint32>(kSignature1) + leBytes<quint32>(kSignature2);
    out += leBytes<quint16>(0) + leBytes<quint16>(4);
    out += field(CipherId, cipherUuid(cipher));
    out += field(CompressionFlags, leBytes<quint32>(gzip ? 1 : 0));
    out += field(MasterSeed, masterSeed);
    out += field(EncryptionIv, encryptionIv);
    out += field(KdfParameters, kdfParameters.serialize());
    out += field(EndOfHeader, QByteArrayLiteral("\r\n\r\n"));
    return out;
}
