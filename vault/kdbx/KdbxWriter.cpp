#include "vault/kdbx/KdbxWriter.h"

#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxGzip.h"
#include "vault/kdbx/KdbxHeader.h"
#include "vault/kdbx/KdbxInnerStream.h"
#include "vault/kdbx/KdbxXmlWriter.h"

#include <QSaveFile>
#include <QtEndian>

namespace {

constexpr int kBlockSize = 1024 * 1024;

template <typename T> QByteArray leBytes(T value)
{
    QByteArray out(int(sizeof(T)), '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(out.data()));
    return out;
}

QByteArray innerField(quint8 id, const QByteArray& data)
{
    return QByteArray(1, char(id)) + leBytes<qint32>(data.size()) + data;
}

} // namespace

KdbxError KdbxWriter::write(const KdbxDatabase& database, const KdbxCompositeKey& key, QByteArray& out) const
{
    const QByteArray innerKey = KdbxCrypto::randomBytes(64);
    KdbxInnerStream stream;
    if (innerKey.isEmpty() || !stream.init(KdbxInnerStream::ChaCha20, innerKey))
        return KdbxError::WriteFailed;
    QByteArray payload = innerField(1, leBytes<quint32>(KdbxInnerStream::ChaCha20)) + innerField(2, innerKey) +
                         innerField(0, QByteArray());
    payload += KdbxXmlWriter(stream).write(database);
    QByteArray compressed;
    const bool deflated = KdbxGzip::deflate(payload, compressed);
    KdbxCrypto::wipe(payload);
    const KdbxError error = deflated ? writeCompressed(compressed, key, out) : KdbxError::WriteFailed;
    KdbxCrypto::wipe(compressed);
    return error;
}

KdbxError KdbxWriter::writeCompressed(const QByteArray& gzipPayload, const KdbxCompositeKey& key, QByteArray& out) const
{
    KdbxHeader header;
    header.cipher = KdbxHeader::Cipher::ChaCha20;
    header.gzip = true;
    header.masterSeed = KdbxCrypto::randomBytes(32);
    header.encryptionIv = KdbxCrypto::randomBytes(12);
    header.kdf = KdbxHeader::Kdf::Argon2id;
    header.argon2.id = true;
    header.argon2.salt = KdbxCrypto::randomBytes(32);
    header.argon2.memoryBytes = m_cost.memoryBytes;
    header.argon2.iterations = m_cost.iterations;
    header.argon2.parallelism = m_cost.parallelism;
    if (header.masterSeed.isEmpty() || header.encryptionIv.isEmpty() || header.argon2.salt.isEmpty())
        return KdbxError::WriteFailed;
    const QByteArray raw = header.serialize();

    QByteArray rawKey = key.rawKey();
    QByteArray transformed;
    const KdbxError kdfError = header.transformKey(rawKey, transformed);
    KdbxCrypto::wipe(rawKey);
    if (kdfError != KdbxError::None)
        return KdbxError::WriteFailed;
    QByteArray hmacBase = KdbxCrypto::sha512(header.masterSeed + transformed + QByteArray(1, '\x01'));
    QByteArray cipherKey = KdbxCrypto::sha256(header.masterSeed + transformed);
    KdbxCrypto::wipe(transformed);
    auto blockKey = [&hmacBase](quint64 index) { return KdbxCrypto::sha512(leBytes(index) + hmacBase); };

    QByteArray cipherText;
    const bool encrypted = KdbxCrypto::chacha20(cipherKey, header.encryptionIv, gzipPayload, cipherText);
    KdbxCrypto::wipe(cipherKey);
    if (!encrypted) {
        KdbxCrypto::wipe(hmacBase);
        return KdbxError::WriteFailed;
    }

    out = raw;
    out += KdbxCrypto::sha256(raw);
    out += KdbxCrypto::hmacSha256(blockKey(~quint64(0)), raw);
    out.reserve(out.size() + cipherText.size() + (cipherText.size() / kBlockSize + 2) * 36);
    quint64 index = 0;
    for (int pos = 0;; ++index) {
        const int size = qMin(kBlockSize, cipherText.size() - pos);
        const QByteArray data = QByteArray::fromRawData(cipherText.constData() + pos, size);
        out += KdbxCrypto::hmacSha256(blockKey(index), leBytes(index) + leBytes<qint32>(size) + data);
        out += leBytes<qint32>(size);
        out += data;
        pos += size;
        if (size == 0)
            break;
    }
    KdbxCrypto::wipe(hmacBase);
    return KdbxError::None;
}

KdbxError KdbxWriter::writeFile(const QString& path, const KdbxDatabase& database, const KdbxCompositeKey& key) const
{
    QByteArray data;
    const KdbxError error = write(database, key, data);
    if (error != KdbxError::None)
        return error;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return KdbxError::WriteFailed;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        return KdbxError::WriteFailed;
    return KdbxError::None;
}
