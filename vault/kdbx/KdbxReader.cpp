#include "vault/kdbx/KdbxReader.h"

#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxGzip.h"
#include "vault/kdbx/KdbxInnerStream.h"
#include "vault/kdbx/KdbxLimits.h"
#include "vault/kdbx/KdbxXmlReader.h"

#include <QFile>
#include <QtEndian>

namespace {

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

/// Compares without an early exit, so the time taken says nothing about where bytes differ.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

/// Frees key material when it leaves scope.
struct Wiped
{
    QByteArray bytes;
    ~Wiped() { KdbxCrypto::wipe(bytes); }
};

} // namespace

KdbxError KdbxReader::readFile(const QString& path, const KdbxCompositeKey& key, KdbxDatabase& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return KdbxError::Unreadable;
    if (file.size() > KdbxLimits::kMaxFileSize)
        return KdbxError::TooLarge;
    const QByteArray data = file.readAll();
    if (data.size() != file.size())
        return KdbxError::Unreadable;
    return read(data, key, out);
}

KdbxError KdbxReader::read(const QByteArray& file, const KdbxCompositeKey& key, KdbxDatabase& out)
{
    m_header = KdbxHeader();
    m_binaryCount = 0;
    KdbxError error = m_header.parse(file);
    if (error != KdbxError::None)
        return error;
    Wiped rawKey{key.rawKey()};
    Wiped payload;
    error = m_header.major() == 4 ? readVersion4(file, rawKey.bytes, payload.bytes)
                                  : readVersion3(file, rawKey.bytes, payload.bytes);
    if (error != KdbxError::None)
        return error;

    int xmlStart = 0;
    if (m_header.major() == 4) {
        error = readInnerHeader(payload.bytes, xmlStart);
        if (error != KdbxError::None)
            return error;
    } else {
        m_innerStreamId = m_header.innerStreamId;
        m_innerStreamKey = m_header.protectedStreamKey;
    }
    KdbxInnerStream stream;
    if (!stream.init(m_innerStreamId, m_innerStreamKey))
        return KdbxError::UnsupportedInnerStream;
    KdbxXmlReader xml(stream);
    KdbxDatabase database;
    error = xml.read(QByteArray::fromRawData(payload.bytes.constData() + xmlStart, payload.bytes.size() - xmlStart),
                     database);
    if (error != KdbxError::None)
        return error;
    if (m_header.major() == 3 && !xml.headerHash().isEmpty() &&
        !sameBytes(xml.headerHash(), KdbxCrypto::sha256(m_header.raw())))
        return KdbxError::Damaged;
    database.binaryCount += m_binaryCount;
    out = database;
    return KdbxError::None;
}

KdbxError KdbxReader::readVersion4(const QByteArray& file, const QByteArray& rawKey, QByteArray& payload)
{
    qint64 pos = m_header.size();
    if (file.size() - pos < 64)
        return KdbxError::Damaged;
    if (!sameBytes(file.mid(int(pos), 32), KdbxCrypto::sha256(m_header.raw())))
        return KdbxError::Damaged;
    const QByteArray storedHmac = file.mid(int(pos) + 32, 32);
    pos += 64;

    Wiped transformed;
    const KdbxError error = m_header.transformKey(rawKey, transformed.bytes);
    if (error != KdbxError::None)
        return error;
    Wiped hmacBase{KdbxCrypto::sha512(m_header.masterSeed + transformed.bytes + QByteArray(1, '\x01'))};
    auto blockKey = [&hmacBase](quint64 index) { return KdbxCrypto::sha512(leBytes(index) + hmacBase.bytes); };
    // The header's code is the only check of the key: a mismatch means a wrong password or key file.
    if (!sameBytes(storedHmac, KdbxCrypto::hmacSha256(blockKey(~quint64(0)), m_header.raw())))
        return KdbxError::WrongKey;

    Wiped cipherText;
    for (quint64 index = 0;; ++index) {
        if (file.size() - pos < 36)
            return KdbxError::Damaged;
        const QByteArray blockHmac = file.mid(int(pos), 32);
        const qint32 size = readLe<qint32>(file, pos + 32);
        if (size < 0)
            return KdbxError::Damaged;
        if (size > KdbxLimits::kMaxBlockSize)
            return KdbxError::TooLarge;
        if (file.size() - pos - 36 < size)
            return KdbxError::Damaged;
        const QByteArray data = QByteArray::fromRawData(file.constData() + pos + 36, size);
        if (!sameBytes(blockHmac, KdbxCrypto::hmacSha256(blockKey(index), leBytes(index) + leBytes(size) + data)))
            return KdbxError::Damaged;
        pos += 36 + size;
        if (size == 0)
            break;
        cipherText.bytes.append(data);
    }
    Wiped key{KdbxCrypto::sha256(m_header.masterSeed + transformed.bytes)};
    Wiped plain;
    const KdbxError decrypted = decrypt(key.bytes, cipherText.bytes, plain.bytes);
    if (decrypted != KdbxError::None)
        return decrypted == KdbxError::WrongKey ? KdbxError::Damaged : decrypted;
    if (!m_header.gzip) {
        if (plain.bytes.size() > KdbxLimits::kMaxPayloadSize)
            return KdbxError::TooLarge;
        payload = plain.bytes;
        return KdbxError::None;
    }
    return KdbxGzip::inflate(plain.bytes, KdbxLimits::kMaxPayloadSize, payload);
}

KdbxError KdbxReader::readVersion3(const QByteArray& file, const QByteArray& rawKey, QByteArray& payload)
{
    if (m_header.kdfSeed.size() != 32)
        return KdbxError::Damaged;
    Wiped transformed;
    const KdbxError error = m_header.transformKey(rawKey, transformed.bytes);
    if (error != KdbxError::None)
        return error;
    Wiped key{KdbxCrypto::sha256(m_header.masterSeed + transformed.bytes)};
    Wiped plain;
    const KdbxError decrypted = decrypt(key.bytes, file.mid(m_header.size()), plain.bytes);
    if (decrypted != KdbxError::None)
        return decrypted;
    // The first 32 plain bytes repeat the header's stream start bytes: the check of the key.
    if (plain.bytes.size() < 32 || !sameBytes(plain.bytes.left(32), m_header.streamStartBytes))
        return KdbxError::WrongKey;

    Wiped joined;
    qint64 pos = 32;
    const QByteArray& data = plain.bytes;
    for (quint32 index = 0;; ++index) {
        if (data.size() - pos < 40)
            return KdbxError::Damaged;
        const QByteArray hash = data.mid(int(pos) + 4, 32);
        const qint32 size = readLe<qint32>(data, pos + 36);
        if (readLe<quint32>(data, pos) != index || size < 0)
            return KdbxError::Damaged;
        if (size > KdbxLimits::kMaxBlockSize || joined.bytes.size() + qint64(size) > KdbxLimits::kMaxPayloadSize)
            return KdbxError::TooLarge;
        if (data.size() - pos - 40 < size)
            return KdbxError::Damaged;
        pos += 40;
        if (size == 0) {
            if (hash != QByteArray(32, '\0'))
                return KdbxError::Damaged;
            break;
        }
        const QByteArray block = QByteArray::fromRawData(data.constData() + pos, size);
        if (!sameBytes(hash, KdbxCrypto::sha256(block)))
            return KdbxError::Damaged;
        joined.bytes.append(block);
        pos += size;
    }
    if (!m_header.gzip) {
        payload = joined.bytes;
        return KdbxError::None;
    }
    return KdbxGzip::inflate(joined.bytes, KdbxLimits::kMaxPayloadSize, payload);
}

KdbxError KdbxReader::decrypt(const QByteArray& key, const QByteArray& cipherText, QByteArray& plain) const
{
    switch (m_header.cipher) {
    case KdbxHeader::Cipher::Aes256:
        // A bad padding after the last block is what a wrong key gives in version 3.
        return KdbxCrypto::aesCbcDecrypt(key, m_header.encryptionIv, cipherText, plain) ? KdbxError::None
                                                                                        : KdbxError::WrongKey;
    case KdbxHeader::Cipher::Twofish:
        return KdbxCrypto::twofishCbcDecrypt(key, m_header.encryptionIv, cipherText, plain) ? KdbxError::None
                                                                                            : KdbxError::WrongKey;
    case KdbxHeader::Cipher::ChaCha20:
        return KdbxCrypto::chacha20(key, m_header.encryptionIv, cipherText, plain) ? KdbxError::None
                                                                                   : KdbxError::Damaged;
    }
    return KdbxError::UnsupportedCipher;
}

KdbxError KdbxReader::readInnerHeader(const QByteArray& payload, int& xmlStart)
{
    qint64 pos = 0;
    m_innerStreamId = 0;
    m_innerStreamKey.clear();
    for (;;) {
        if (payload.size() - pos < 5)
            return KdbxError::Damaged;
        const quint8 id = quint8(payload.at(int(pos)));
        const qint32 size = readLe<qint32>(payload, pos + 1);
        pos += 5;
        if (size < 0 || payload.size() - pos < size)
            return KdbxError::Damaged;
        if (size > KdbxLimits::kMaxInnerField)
            return KdbxError::TooLarge;
        if (id == 0) {
            pos += size;
            break;
        }
        if (id == 1) {
            if (size != 4)
                return KdbxError::Damaged;
            m_innerStreamId = readLe<quint32>(payload, pos);
        } else if (id == 2) {
            m_innerStreamKey = payload.mid(int(pos), size);
        } else if (id == 3) {
            ++m_binaryCount; // a flags byte, then the attachment's bytes
        }
        pos += size;
    }
    xmlStart = int(pos);
    return KdbxError::None;
}
