#include "kvs/CloudDriveBase.h"

#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
#include "crypto/ZNTAES.h"
#include "kvs/MetaDataBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <lz4.h>

#include <climits>
#include <cstring>

namespace {

constexpr int kHeaderSize = 8;

// The process's content key, derived on first use.
QMutex g_contentKeyMutex;
QString g_contentKey;

// The content key of a credential pair: the key ID's characters woven into a copy of the
// secret at every second position (clamped to the last index), then MD5 of the result.
QString MixKey(const QString& keyId, const QString& secret)
{
    QString mixed = secret;
    int p = 0;
    for (const QChar c : keyId) {
        if (p > secret.length() - 1)
            p = secret.length() - 1;
        mixed.insert(qMax(p, 0), c);
        p += 2;
    }
    return Md5Hex(mixed);
}

void WriteLength(char* out, qint64 value)
{
    for (int i = 0; i < kHeaderSize; ++i)
        out[i] = char((quint64(value) >> (8 * i)) & 0xFF);
}

quint32 ReadLowLength(const char* in)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(in[i])) << (8 * i);
    return value;
}

// The data of an object body; body is released once the block has been decoded (when no one
// else shares it) and the inner frame is decrypted in place.
QByteArray DecodeObjectBody(QByteArray body, const QString& keyText)
{
    if (body.size() < kHeaderSize)
        return QByteArray();
    const quint32 m = ReadLowLength(body.constData());
    const qint64 packedSize = body.size() - kHeaderSize;
    // LZ4 cannot expand a block by more than a factor of 255; a larger claim is a lie, and
    // refusing it here keeps a crafted header from making us allocate gigabytes.
    if (m < kHeaderSize || m > quint32(INT_MAX) || qint64(m) > packedSize * 255 + 16)
        return QByteArray();
    QByteArray inner(int(m), Qt::Uninitialized);
    const char* src = body.constData() + kHeaderSize;
    int produced = LZ4_decompress_safe(src, inner.data(), int(packedSize), int(m));
    if (produced != int(m)) {
        // Bytes after the block make the exact decoder fail; decode just up to M bytes.
        produced = LZ4_decompress_safe_partial(src, inner.data(), int(packedSize), int(m), int(m));
        if (produced != int(m))
            return QByteArray();
    }
    body = QByteArray();

    // The inner frame: an 8-byte plaintext length N, then N bytes rounded up to whole blocks.
    const quint32 n = ReadLowLength(inner.constData());
    const qint64 padded = (qint64(n) + 15) / 16 * 16;
    if (n > quint32(INT_MAX) || kHeaderSize + padded > inner.size())
        return QByteArray();
    char* bytes = inner.data();
    std::memmove(bytes, bytes + kHeaderSize, size_t(padded));
    const QByteArray key = keyText.toUtf8();
    auto* blocks = reinterpret_cast<unsigned char*>(bytes);
    if (!ZNTLIB::ZNTAES(key.constData()).DecryptData(blocks, padded, blocks, n))
        return QByteArray();
    inner.resize(int(n));
    return inner;
}

} // namespace

CloudDriveBase::CloudDriveBase(QObject* parent) : QObject(parent)
{
    const QString folder =
        QDir::toNativeSeparators(DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")) + QStringLiteral("log/"));
    MakePath(folder);
    ZNTLog::Instance()->SetLogDir(folder);
}

CloudDriveBase::~CloudDriveBase() = default;

void CloudDriveBase::setHostIsForeign(bool) {}

int CloudDriveBase::getOperResult()
{
    return m_operResult;
}

QString CloudDriveBase::getErrorDetail()
{
    return m_errorDetail;
}

void CloudDriveBase::PutFileObjectToSvr(const QString&, const QString&) {}
void CloudDriveBase::PutFileObjectToSvr(const QString&, const QString&, const QString&, const QString&) {}
void CloudDriveBase::PutBufferObjectToSvr(const QString&, const QByteArray&) {}
void CloudDriveBase::PutBufferObjectToSvr(const QString&, const QString&, const QString&, const QByteArray&) {}
void CloudDriveBase::GetFileObjectFromSvr(const QString&, const QString&) {}
void CloudDriveBase::GetFileObjectFromSvr(const QString&, const QString&, const QString&, const QString&) {}
void CloudDriveBase::GetBufferObjectFromSvr(const QString&, QByteArray&) {}
void CloudDriveBase::GetBufferObjectFromSvr(const QString&, const QString&, const QString&, QByteArray&) {}
void CloudDriveBase::GetObjectMetaInfoFromSvr(const QString&, MetaDataBase&, MetaDataBase&) {}
void CloudDriveBase::GetObjectMetaInfoFromSvr(const QString&, const QString&, const QString&, MetaDataBase&,
                                              MetaDataBase&)
{
}
void CloudDriveBase::GetObjectMetaInfoFromSvr(const QString&, MetaDataBase&) {}
void CloudDriveBase::GetObjectMetaInfoFromSvr(const QString&, const QString&, const QString&, MetaDataBase&) {}

void CloudDriveBase::SetAccessIDKEY(const QString& id, const QString& key)
{
    m_accessKeyId = id;
    m_accessKeySecret = key;
}

void CloudDriveBase::_operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal)
{
    emit operationProgress(type, bytesCurrent, bytesTotal);
    QCoreApplication::processEvents();
}

QByteArray CloudDriveBase::EncryptBuffer(const QByteArray& data, const QString& keyText)
{
    const QByteArray key = keyText.toUtf8();
    QByteArray inner = ZNTLIB::ZNTAES(key.constData()).EncryptBytes(data);
    const int m = inner.size();
    if (m > LZ4_MAX_INPUT_SIZE)
        return QByteArray();
    QByteArray body(kHeaderSize + LZ4_compressBound(m), Qt::Uninitialized);
    WriteLength(body.data(), m);
    const int packed = LZ4_compress_default(inner.constData(), body.data() + kHeaderSize, m, body.size() - kHeaderSize);
    if (packed <= 0)
        return QByteArray();
    inner = QByteArray();
    body.resize(kHeaderSize + packed);
    return body;
}

QByteArray CloudDriveBase::DecryptBuffer(const QByteArray& body, const QString& keyText)
{
    return DecodeObjectBody(body, keyText);
}

QByteArray CloudDriveBase::DecryptBuffer(QByteArray&& body, const QString& keyText)
{
    return DecodeObjectBody(std::move(body), keyText);
}

QString CloudDriveBase::ContentKey() const
{
    QMutexLocker lock(&g_contentKeyMutex);
    if (g_contentKey.isEmpty())
        g_contentKey = MixKey(m_accessKeyId, m_accessKeySecret);
    return g_contentKey;
}

void CloudDriveBase::ResetContentKeyForTesting()
{
    QMutexLocker lock(&g_contentKeyMutex);
    g_contentKey.clear();
}
