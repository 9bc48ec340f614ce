#include "kvs/ZNTKVS.h"

#include "common/DeploySettings.h"
#include "common/StorageSettings.h"
#include "common/ZNTLog.h"
#include "kvs/S3Signer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <memory>

#define KVS_LOG(function, message) ZNTLog::Instance()->LogDebug(QStringLiteral(function), __LINE__, (message))

namespace {

const QString kHttpHost = QStringLiteral("Host");
const QString kHttpDate = QStringLiteral("Date");
const QString kHttpAuthorization = QStringLiteral("Authorization");
const QString kHttpContentLength = QStringLiteral("Content-Length");
const QString kHttpContentType = QStringLiteral("Content-Type");
const QString kHttpContentMd5 = QStringLiteral("Content-Md5");
// Room for a download body is reserved up front only up to this size; a larger announced
// length grows the buffer as data really arrives.
constexpr qint64 kMaxReservedBody = 512 * 1024 * 1024;
// How far the network layer reads a download ahead of the client.
constexpr qint64 kReadBufferSize = 4 * 1024 * 1024;

/// The decoded size an object body's 8-byte header claims (little-endian).
qint64 ClaimedContentSize(const QByteArray& body)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(body.at(i));
    return value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(value);
}

/// At most the first 512 bytes of a server's text for the log, control characters escaped, so
/// an error body can neither flood the log nor forge lines in it.
QString LoggableText(const QString& text)
{
    const QString head = text.left(512);
    QString out;
    out.reserve(head.size());
    for (const QChar c : head) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > head.size())
        out += QStringLiteral("...");
    return out;
}

QString Resource(const QString& bucket, const QString& objectKey)
{
    return QStringLiteral("/%1/%2").arg(bucket, objectKey);
}

const QString kCertificateUntrusted = QStringLiteral("the storage's certificate is not trusted");

// "scheme://host/bucket/objectKey" with the key taken literally, so characters such as "?" or
// "#" in a key end up escaped in the path instead of changing the address.
QUrl Address(const QString& scheme, const QString& host, const QString& path)
{
    QUrl url;
    url.setScheme(scheme);
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

// Splits "https://host:port/" into its scheme and "host:port"; no scheme means http.
void SplitEndpoint(const QString& endpoint, QString& scheme, QString& host)
{
    QString rest = endpoint.trimmed();
    scheme = QStringLiteral("http");
    const int sep = rest.indexOf(QLatin1String("://"));
    if (sep > 0) {
        scheme = rest.left(sep).toLower();
        rest = rest.mid(sep + 3);
    }
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    host = rest;
}

} // namespace

ZNTKVS::ZNTKVS(const QString& localeName, QObject* parent)
    : CloudDriveBase(parent), m_networkManager(new QNetworkAccessManager(this)), m_stallTimer(new QTimer(this)),
      m_deadlineTimer(new QTimer(this)), m_rateTimer(new QTimer(this))
{
    connect(m_rateTimer, &QTimer::timeout, this, &ZNTKVS::checkTransferRate);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, [this] { abortPending(Abort::NoProgress); });
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, [this] {
        // The deadline may have moved out while the timer ran: wait for the rest.
        const qint64 left = m_deadlineMs - m_requestClock.elapsed();
        if (left > 0)
            m_deadlineTimer->start(int(qMin<qint64>(left, std::numeric_limits<int>::max())));
        else
            abortPending(Abort::Deadline);
    });
    setHostIsForeign(localeName.toLower() != QLatin1String("zh-cn"));
    KVS_LOG("ZNTKVS::ZNTKVS", QStringLiteral("LOCAL:%1").arg(localeName));
}

ZNTKVS::~ZNTKVS() = default;

void ZNTKVS::setHostIsForeign(bool foreign)
{
    const DeploySettings deploy = DeploySettings::Load();
    const StorageSettings storage = StorageSettings::Load();
    // The user's own pair and endpoint serve both kinds; otherwise the deployment's of the kind.
    const bool ownPair = !storage.accessKeyId.isEmpty() && !storage.secretKey.isEmpty();
    if (ownPair)
        SetAccessIDKEY(storage.accessKeyId, storage.secretKey);
    else if (foreign)
        SetAccessIDKEY(deploy.foreignKeyId, deploy.foreignKeySecret);
    else
        SetAccessIDKEY(deploy.domesticKeyId, deploy.domesticKeySecret);
    const QString deployHost = foreign ? deploy.foreignHost : deploy.domesticHost;
    SplitEndpoint(storage.endpoint.isEmpty() ? deployHost : storage.endpoint, m_scheme, m_host);
    m_bucket = foreign ? storage.foreignBucket : storage.bucket;
    m_s3 = storage.isS3();
    m_region = storage.region;
    m_virtualHost = storage.virtualHost;
}

void ZNTKVS::PutFileObjectToSvr(const QString& objectKey, const QString& localPath)
{
    PutFileObjectToSvr(m_host, m_bucket, objectKey, localPath);
}

void ZNTKVS::PutFileObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                const QString& localPath)
{
    KVS_LOG("ZNTKVS::PutFileObjectToSvr", QStringLiteral("PutFileObjectToSvr"));
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_operResult = FileUnreadable;
        return;
    }
    resetResult();
    const QByteArray data = file.readAll();
    file.close();
    _PutBufferObjectToSvr(host, bucket, objectKey, data);
}

void ZNTKVS::PutBufferObjectToSvr(const QString& objectKey, const QByteArray& data)
{
    PutBufferObjectToSvr(m_host, m_bucket, objectKey, data);
}

void ZNTKVS::PutBufferObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                  const QByteArray& data)
{
    resetResult();
    _PutBufferObjectToSvr(host, bucket, objectKey, data);
}

void ZNTKVS::_PutBufferObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                   const QByteArray& data)
{
    KVS_LOG("ZNTKVS::_PutBufferObjectToSvr", QStringLiteral("PutBufferObjectToSvr"));
    _operationProgress(ProgressPreparing, -1, -1);
    KVS_LOG("ZNTKVS::_PutBufferObjectToSvr", QStringLiteral("COMPRESSING"));
    // The content key is only ever derived from a complete credential pair, so a run that
    // starts without settings cannot pin an empty key for the rest of the process.
    const bool configured = isConfigured(host, bucket);
    QByteArray body;
    if (configured)
        body = EncryptBuffer(data, ContentKey());
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpContentLength, QString::number(body.size()));
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpContentType, QStringLiteral("application/octet-stream"));
    // The digest is a line of the string to sign, so the signature covers the body too: a
    // captured upload cannot be replayed with other content.
    m_requestMeta.set_Http_MetaData_KeyValue(
        kHttpContentMd5, QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64()));
    QNetworkReply* reply = nullptr;
    const qint64 bodySize = body.size();
    if (configured && body.isEmpty()) // too large for one LZ4 block: nothing is sent
        GenerateAuthenticationSignature(QStringLiteral("PUT"), Resource(bucket, objectKey));
    else
        reply = sendSignedRequest("PUT", host, bucket, objectKey, body);
    body = QByteArray();
    if (!reply) {
        failWithoutRequest();
    } else {
        reportProgressOf(reply, ProgressUpload);
        WaiteReplyFinished(reply, bodySize);
        replyFinished(reply, false);
    }
    _operationProgress(ProgressFinished, -1, -1);
    KVS_LOG("ZNTKVS::_PutBufferObjectToSvr", QStringLiteral("PROGRESSFINISH"));
}

void ZNTKVS::GetBufferObjectFromSvr(const QString& objectKey, QByteArray& data, MetaData& meta)
{
    GetBufferObjectFromSvr(m_host, m_bucket, objectKey, data, meta);
}

void ZNTKVS::GetBufferObjectFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                    QByteArray& data, MetaData& meta)
{
    resetResult();
    KVS_LOG("ZNTKVS::GetBufferObjectFromSvr", QStringLiteral("GetBufferObjectFromSvr"));
    QNetworkReply* reply = sendSignedRequest("GET", host, bucket, objectKey);
    if (!reply) {
        failWithoutRequest();
    } else {
        reportProgressOf(reply, ProgressDownload);
        // The body is taken out of the reply as it arrives, so the network layer never holds a
        // second whole copy of it; and the network layer reads no further ahead of that than
        // its buffer, so a server that sends without end cannot pile up data faster than the
        // bound below is checked.
        reply->setReadBufferSize(kReadBufferSize);
        QByteArray body;
        // A body over the bound is refused as soon as its announced length or its bytes so far
        // pass it, so a hostile server cannot make the client hold gigabytes.
        bool tooLarge = false;
        const qint64 limit = m_maxObjectSize;
        auto refuse = [reply, &body, &tooLarge] {
            tooLarge = true;
            body = QByteArray();
            reply->abort();
        };
        const QMetaObject::Connection connections[] = {
            connect(reply, &QNetworkReply::metaDataChanged, this,
                    [reply, &body, limit, refuse] {
                        // An error reply's body is kept apart, within its own bound.
                        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                            return;
                        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                        if (length > limit)
                            refuse();
                        else if (length > 0 && length <= kMaxReservedBody)
                            body.reserve(int(length));
                    }),
            connect(reply, &QNetworkReply::readyRead, this,
                    [reply, &body, &tooLarge, limit, refuse] {
                        if (tooLarge || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                            return;
                        if (body.size() + reply->bytesAvailable() > limit)
                            refuse();
                        else
                            body.append(reply->readAll());
                    }),
        };
        m_callerReadsBody = true;
        WaiteReplyFinished(reply);
        m_callerReadsBody = false;
        for (const auto& c : connections)
            disconnect(c);
        const bool ok200 = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        if (reply->isOpen() && !tooLarge && ok200) {
            if (body.size() + reply->bytesAvailable() > limit)
                refuse();
            else
                body.append(reply->readAll());
        }
        bool undecodable = false;
        // A reply cut short by the time limit may still carry a status of 200: it is a
        // transport failure, and its partial body is not the object.
        if (tooLarge) {
            m_replyBody.clear();
        } else if (reply->error() == QNetworkReply::NoError && m_abort == Abort::None) {
            // The decoded size the body claims is checked before anything is allocated for it.
            const bool claimFits = body.size() < 8 || ClaimedContentSize(body) <= limit;
            // An object of no bytes encodes as an inner frame of just its 8-byte header.
            const bool emptyObject = body.isEmpty() || (body.size() >= 8 && ClaimedContentSize(body) == 8);
            data = claimFits ? DecryptBuffer(std::move(body), ContentKey()) : QByteArray();
            undecodable = data.isEmpty() && !emptyObject;
            SortReplyHeaders(reply, meta);
        }
        replyFinished(reply, false);
        if (tooLarge || undecodable) {
            // Never a success with empty data: a body that is too large or cannot be decoded
            // is a failed transfer.
            m_operResult = TransportFailure;
            m_errorDetail = tooLarge ? QStringLiteral("the object is larger than %1 bytes").arg(limit)
                                     : QStringLiteral("the object body cannot be decoded");
            data = QByteArray();
            KVS_LOG("ZNTKVS::GetBufferObjectFromSvr", m_errorDetail);
            _operationProgress(ProgressFailed, -1, -1);
        }
    }
    _operationProgress(ProgressFinished, -1, -1);
    KVS_LOG("ZNTKVS::GetBufferObjectFromSvr", QStringLiteral("PROGRESSFINISH"));
}

void ZNTKVS::GetFileObjectFromSvr(const QString& objectKey, const QString& localPath, MetaData& meta)
{
    GetFileObjectFromSvr(m_host, m_bucket, objectKey, localPath, meta);
}

void ZNTKVS::GetFileObjectFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                  const QString& localPath, MetaData& meta)
{
    KVS_LOG("ZNTKVS::GetFileObjectFromSvr", QStringLiteral("GetFileObjectFromSvr"));
    QByteArray data;
    GetBufferObjectFromSvr(host, bucket, objectKey, data, meta);
    // An empty object is still an object: its file is written (empty) like any other.
    if (m_operResult != 0)
        return;
    // The new content goes to a temporary file that replaces the old one only once it is
    // complete, so a failed write leaves the previous file intact.
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        // The object arrived but is not on disk: that is no success.
        KVS_LOG("ZNTKVS::GetFileObjectFromSvr", QStringLiteral("WRITEFAILED"));
        m_operResult = FileUnreadable;
        m_errorDetail = QStringLiteral("the downloaded file could not be written");
    }
}

void ZNTKVS::GetObjectMetaInfoFromSvr(const QString& objectKey, MetaData& out)
{
    GetObjectMetaInfoFromSvr(m_host, m_bucket, objectKey, out);
}

void ZNTKVS::GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                      MetaData& out)
{
    resetResult();
    _GetObjectMetaInfoFromSvr(host, bucket, objectKey, out);
}

void ZNTKVS::GetObjectMetaInfoFromSvr(const QString& objectKey, MetaData& in, MetaData& out)
{
    GetObjectMetaInfoFromSvr(m_host, m_bucket, objectKey, in, out);
}

void ZNTKVS::GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                      MetaData& in, MetaData& out)
{
    resetResult();
    m_requestMeta.set_User_MetaData(in.get_User_MetaData());
    _GetObjectMetaInfoFromSvr(host, bucket, objectKey, out);
}

void ZNTKVS::_GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                       MetaData& out)
{
    KVS_LOG("ZNTKVS::_GetObjectMetaInfoFromSvr", QStringLiteral("_GetObjectMetaInfoFromSvr"));
    QNetworkReply* reply = sendSignedRequest("HEAD", host, bucket, objectKey);
    if (!reply) {
        failWithoutRequest();
    } else {
        WaiteReplyFinished(reply);
        SortReplyHeaders(reply, out);
        replyFinished(reply, false);
    }
    _operationProgress(ProgressFinished, -1, -1);
    KVS_LOG("ZNTKVS::_GetObjectMetaInfoFromSvr", QStringLiteral("PROGRESSFINISH"));
}

QString ZNTKVS::GenerateCanonicalizedResource(const QString& resource)
{
    return resource;
}

QString ZNTKVS::StringToSign(const QString& verb, const QString& resource) const
{
    QString text = verb + QLatin1Char('\n');
    text += m_requestMeta.get_Http_MetaData_KeyValue(kHttpContentMd5) + QLatin1Char('\n');
    text += m_requestMeta.get_Http_MetaData_KeyValue(kHttpContentType);
    const QString parts[] = {m_requestMeta.get_Http_MetaData_KeyValue(kHttpDate),
                             m_requestMeta.GenerateCanonicalizedKVSHeaders(), resource};
    for (const QString& part : parts) {
        if (!part.isEmpty())
            text += QLatin1Char('\n') + part;
    }
    return text;
}

QString ZNTKVS::GenerateAuthenticationSignature(const QString& verb, const QString& resource)
{
    _operationProgress(ProgressSigning, -1, -1);
    KVS_LOG("ZNTKVS::GenerateAuthenticationSignature", QStringLiteral("AUTH_SIGN"));
    const QByteArray message = StringToSign(verb, GenerateCanonicalizedResource(resource)).toUtf8();
    const QByteArray digest =
        QMessageAuthenticationCode::hash(message, m_accessKeySecret.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

void ZNTKVS::ClearUserMetaData()
{
    m_requestMeta.ClearMetaDataList();
}

void ZNTKVS::set_User_MetaData_KeyValue(const QString& key, const QString& value)
{
    m_requestMeta.set_User_MetaData_KeyValue(key, value);
}

void ZNTKVS::SetMaxObjectSize(qint64 bytes)
{
    m_maxObjectSize = bytes > 0 ? bytes : qint64(256) * 1024 * 1024;
}

void ZNTKVS::SetNoProgressTimeout(int msecs)
{
    m_noProgressTimeout = msecs;
}

void ZNTKVS::SetMinimumRate(qint64 minBytes, int windowMsecs)
{
    m_minRateBytes = minBytes > 0 ? minBytes : 1024;
    m_minRateWindow = windowMsecs > 0 ? windowMsecs : 30000;
}

void ZNTKVS::checkTransferRate()
{
    if (m_bytesMoved - m_bytesAtWindow < m_minRateBytes) {
        abortPending(Abort::TooSlow);
        return;
    }
    m_bytesAtWindow = m_bytesMoved;
}

void ZNTKVS::keepErrorBody(QNetworkReply* reply)
{
    if (!reply->isOpen())
        return;
    const qint64 room = kKeptErrorBody - m_replyBody.size();
    if (room > 0)
        m_replyBody.append(reply->read(room));
    if (m_replyBody.size() >= kKeptErrorBody && !reply->isFinished()) {
        // Enough for the log: the rest is not worth the time or the memory.
        KVS_LOG("ZNTKVS::keepErrorBody", QStringLiteral("ERRORBODYCUT:%1").arg(kKeptErrorBody));
        reply->abort();
    }
}

void ZNTKVS::SetDeadline(int baseMsecs, int maxMsecs)
{
    m_deadlineBase = baseMsecs > 0 ? baseMsecs : 30000;
    m_deadlineMax = maxMsecs > 0 ? maxMsecs : 300000;
}

qint64 ZNTKVS::DeadlineFor(qint64 bytes) const
{
    const qint64 scaled = qint64(m_deadlineBase) + qMax<qint64>(bytes, 0) / (64 * 1024) * 1000;
    return qMin<qint64>(scaled, m_deadlineMax);
}

void ZNTKVS::Cancel()
{
    m_cancelled = true;
    abortPending(Abort::Cancelled);
}

void ZNTKVS::abortPending(Abort reason)
{
    if (!m_pendingReply || m_pendingReply->isFinished() || m_abort != Abort::None)
        return;
    m_abort = reason;
    switch (reason) {
    case Abort::NoProgress:
        KVS_LOG("ZNTKVS::WaiteReplyFinished", QStringLiteral("NOPROGRESS:%1").arg(m_noProgressTimeout));
        break;
    case Abort::Deadline:
        KVS_LOG("ZNTKVS::WaiteReplyFinished", QStringLiteral("DEADLINE:%1").arg(m_deadlineMs));
        break;
    case Abort::TooSlow:
        KVS_LOG("ZNTKVS::WaiteReplyFinished", QStringLiteral("TOOSLOW:%1/%2").arg(m_minRateBytes).arg(m_minRateWindow));
        break;
    case Abort::Cancelled:
        KVS_LOG("ZNTKVS::WaiteReplyFinished", QStringLiteral("CANCELLED"));
        break;
    case Abort::None:
        break;
    }
    m_pendingReply->abort();
}

void ZNTKVS::SetClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QString ZNTKVS::GenerateDateText() const
{
    const QDateTime now = (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toUTC();
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) + QStringLiteral(" GMT");
}

void ZNTKVS::replyFinished(QNetworkReply* reply, bool Ignore204)
{
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    // A status of 200 with a network error means the body was cut off (connection lost, a time
    // limit hit or a cancel): the exchange did not complete.
    const bool aborted = m_abort != Abort::None;
    const bool cutOff = aborted || (status == 200 && reply->error() != QNetworkReply::NoError);
    if ((status != 200 || cutOff) && !Ignore204) {
        m_operResult = (status == 0 || cutOff) ? int(TransportFailure) : status;
        keepErrorBody(reply);
        m_errorDetail = QString::fromUtf8(m_replyBody);
        // What a request that this client aborted brought is not the service's answer.
        if (m_abort == Abort::Cancelled) {
            m_operResult = Cancelled;
            m_errorDetail = QStringLiteral("cancelled");
        } else if (m_abort == Abort::Deadline) {
            m_errorDetail = QStringLiteral("no complete reply within %1 s").arg((m_deadlineMs + 999) / 1000);
        } else if (m_abort == Abort::TooSlow) {
            m_errorDetail = QStringLiteral("fewer than %1 bytes moved in %2 s")
                                .arg(m_minRateBytes)
                                .arg((m_minRateWindow + 999) / 1000);
        } else if (m_abort == Abort::NoProgress) {
            m_errorDetail = QStringLiteral("no progress for %1 s").arg((m_noProgressTimeout + 999) / 1000);
        }
        // A certificate that cannot be verified is never ignored, and never mistaken for a
        // plain connection failure.
        if (status == 0 && !aborted && reply->error() == QNetworkReply::SslHandshakeFailedError) {
            m_operResult = CertificateUntrusted;
            m_errorDetail = kCertificateUntrusted;
        }
        if (!m_errorDetail.isEmpty())
            KVS_LOG("ZNTKVS::replyFinished", LoggableText(m_errorDetail));
        _operationProgress(ProgressFailed, -1, -1);
    }
    m_replyBody.clear();
    reply->deleteLater();
}

void ZNTKVS::replyFinished(QNetworkReply* reply)
{
    replyFinished(reply, false);
}

void ZNTKVS::reportProgressOf(QNetworkReply* reply, ProgressType type)
{
    const QPointer<QNetworkReply> request(reply);
    auto report = [this, request, type](qint64 done, qint64 total) {
        if (!request || request != m_pendingReply)
            return;
        // The body of an error reply is not the object: its arrival is no download progress.
        if (type == ProgressDownload && request->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        _operationProgress(type, done, total);
    };
    if (type == ProgressUpload)
        connect(reply, &QNetworkReply::uploadProgress, this, report, Qt::QueuedConnection);
    else
        connect(reply, &QNetworkReply::downloadProgress, this, report, Qt::QueuedConnection);
}

void ZNTKVS::resetResult()
{
    m_operResult = 0;
    m_errorDetail.clear();
    m_cancelled = false;
}

bool ZNTKVS::isConfigured(const QString& host, const QString& bucket) const
{
    return !host.isEmpty() && !bucket.isEmpty() && !m_accessKeyId.isEmpty() && !m_accessKeySecret.isEmpty();
}

void ZNTKVS::failWithoutRequest()
{
    m_operResult = m_cancelled ? int(Cancelled) : int(TransportFailure);
    if (m_cancelled)
        m_errorDetail = QStringLiteral("cancelled");
    _operationProgress(ProgressFailed, -1, -1);
}

QNetworkReply* ZNTKVS::sendSignedRequest(const QByteArray& verb, const QString& host, const QString& bucket,
                                         const QString& objectKey, const QByteArray& body)
{
    if (m_s3) {
        QUrl url;
        const QNetworkRequest request = s3Request(verb, host, bucket, objectKey, body, url);
        if (!isConfigured(host, bucket) || !url.isValid() || url.host().isEmpty()) {
            KVS_LOG("ZNTKVS::sendSignedRequest", QStringLiteral("NOENDPOINT"));
            return nullptr;
        }
        // Signing let events run: a cancel that came meanwhile sends nothing.
        if (m_cancelled)
            return nullptr;
        m_abort = Abort::None;
        if (verb == "PUT")
            return m_networkManager->put(request, body);
        if (verb == "HEAD")
            return m_networkManager->head(request);
        return m_networkManager->get(request);
    }
    const QString resource = Resource(bucket, objectKey);
    const QUrl url = Address(m_scheme, host, QLatin1Char('/') + bucket + QLatin1Char('/') + objectKey);
    // An upload's Content-Length stays in the request headers; sent with a request that has
    // no body it would make the server wait for bytes that never come.
    if (verb != "PUT") {
        m_requestMeta.set_Http_MetaData_KeyValue(kHttpContentLength, QString());
        m_requestMeta.set_Http_MetaData_KeyValue(kHttpContentMd5, QString());
    }
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpHost, host);
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpDate, GenerateDateText());
    const QString signature = GenerateAuthenticationSignature(QString::fromLatin1(verb), resource);
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpAuthorization,
                                             QStringLiteral("KVS %1:%2").arg(m_accessKeyId, signature));
    if (!isConfigured(host, bucket) || !url.isValid() || url.host().isEmpty()) {
        KVS_LOG("ZNTKVS::sendSignedRequest", QStringLiteral("NOENDPOINT"));
        return nullptr;
    }
    if (m_cancelled)
        return nullptr;
    QNetworkRequest request = m_requestMeta.GenerateHttpHeaders();
    request.setUrl(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_abort = Abort::None;
    QNetworkReply* reply = nullptr;
    if (verb == "PUT")
        reply = m_networkManager->put(request, body);
    else if (verb == "HEAD")
        reply = m_networkManager->head(request);
    else
        reply = m_networkManager->get(request);
    return reply;
}

void ZNTKVS::WaiteReplyFinished(QNetworkReply* reply, qint64 bytes)
{
    m_pendingReply = reply;
    m_replyBody.clear();
    // The network layer holds no more of a reply than this; what this client does not keep is
    // read and dropped as it comes.
    reply->setReadBufferSize(kReadBufferSize);
    m_bytesMoved = 0;
    m_bytesAtWindow = 0;
    // Read only by the handlers below, which are disconnected before this function returns.
    qint64 sent = 0;
    qint64 received = 0;
    // The rate is watched while a body is under way: the upload's until it is out, the reply's
    // from its headers on. The wait for an answer in between is the no-progress limit's.
    auto startWindow = [this] {
        m_bytesAtWindow = m_bytesMoved;
        m_rateTimer->start(m_minRateWindow);
    };
    auto restart = [this] {
        if (m_noProgressTimeout > 0)
            m_stallTimer->start(m_noProgressTimeout);
    };
    // Any sign of life from the connection restarts the time limit, but not the deadline: that
    // only moves out as a download turns out to be larger.
    const QMetaObject::Connection connections[] = {
        connect(reply, &QNetworkReply::uploadProgress, m_stallTimer, restart),
        connect(reply, &QNetworkReply::downloadProgress, m_stallTimer, restart),
        connect(reply, &QNetworkReply::metaDataChanged, m_stallTimer, restart),
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 got, qint64 total) { m_deadlineMs = qMax(m_deadlineMs, DeadlineFor(qMax(got, total))); }),
        connect(reply, &QNetworkReply::uploadProgress, this,
                [this, reply, &sent, &received](qint64 done, qint64 total) {
                    sent = done;
                    m_bytesMoved = sent + received;
                    if (total > 0 && done >= total &&
                        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                        m_rateTimer->stop();
                }),
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, &sent, &received](qint64 got, qint64) {
                    received = got;
                    m_bytesMoved = sent + received;
                }),
        connect(reply, &QNetworkReply::metaDataChanged, this, startWindow),
        connect(reply, &QNetworkReply::readyRead, this,
                [this, reply] {
                    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                        keepErrorBody(reply);
                    else if (!m_callerReadsBody)
                        reply->readAll();
                }),
    };
    restart();
    if (bytes > 0)
        startWindow();
    m_requestClock.start();
    m_deadlineMs = DeadlineFor(bytes);
    m_deadlineTimer->start(int(qMin<qint64>(m_deadlineMs, std::numeric_limits<int>::max())));
    if (m_cancelled)
        abortPending(Abort::Cancelled);
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Progress reports still queued (reportProgressOf) belong before the end of the request.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    for (const auto& c : connections)
        disconnect(c);
    m_stallTimer->stop();
    m_deadlineTimer->stop();
    m_rateTimer->stop();
    m_pendingReply = nullptr;
}

void ZNTKVS::SortReplyHeaders(QNetworkReply* reply, MetaData& meta) const
{
    for (const auto& pair : reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(pair.first);
        const QString value = QString::fromUtf8(pair.second);
        if (m_s3) {
            const QString userName = s3::UserMetaNameFromReplyHeader(name);
            if (userName.isEmpty())
                meta.set_Http_MetaData_KeyValue(name, value);
            else
                meta.set_User_MetaData_KeyValue(userName, value);
        } else if (name.contains(QLatin1String("x-kvs-")))
            meta.set_User_MetaData_KeyValue(name, value);
        else
            meta.set_Http_MetaData_KeyValue(name, value);
    }
}

QNetworkRequest ZNTKVS::s3Request(const QByteArray& verb, const QString& host, const QString& bucket,
                                  const QString& objectKey, const QByteArray& body, QUrl& url)
{
    // Path style: host/bucket/key; virtual-host style: bucket.host/key. An empty key
    // addresses the bucket itself.
    const QString requestHost = m_virtualHost ? bucket + QLatin1Char('.') + host : host;
    QString path = m_virtualHost ? QStringLiteral("/") : QLatin1Char('/') + bucket;
    if (!objectKey.isEmpty())
        path += (m_virtualHost ? QString() : QStringLiteral("/")) + objectKey;
    url = Address(m_scheme, requestHost, path);

    const QString amzDate = s3::AmzDate(m_clock ? m_clock() : QDateTime::currentDateTimeUtc());
    const QByteArray payloadHash = s3::PayloadHash(body);
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpHost, requestHost);
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpDate, GenerateDateText());
    // The Host header as the network layer writes it: the port only when it is not the
    // scheme's default.
    QString hostHeader = url.host();
    if (url.port() > 0 && url.port() != (m_scheme == QLatin1String("https") ? 443 : 80))
        hostHeader += QLatin1Char(':') + QString::number(url.port());

    s3::SignedRequest toSign;
    toSign.method = verb;
    toSign.path = path;
    toSign.payloadHash = payloadHash;
    toSign.headers.append({QStringLiteral("host"), hostHeader});
    toSign.headers.append({QStringLiteral("x-amz-date"), amzDate});
    toSign.headers.append({QStringLiteral("x-amz-content-sha256"), QString::fromLatin1(payloadHash)});
    const bool objectUpload = verb == "PUT" && !objectKey.isEmpty();
    if (objectUpload) {
        toSign.headers.append(
            {QStringLiteral("content-type"), m_requestMeta.get_Http_MetaData_KeyValue(kHttpContentType)});
        const QMap<QString, QString> user = m_requestMeta.get_User_MetaData();
        for (auto it = user.cbegin(); it != user.cend(); ++it)
            toSign.headers.append({s3::UserMetaHeaderForRequest(it.key()), it.value()});
    }

    _operationProgress(ProgressSigning, -1, -1);
    KVS_LOG("ZNTKVS::GenerateAuthenticationSignature", QStringLiteral("AUTH_SIGN"));
    const s3::Signature signature = s3::Sign(toSign, m_accessKeyId, m_accessKeySecret, amzDate, m_region);
    m_requestMeta.set_Http_MetaData_KeyValue(kHttpAuthorization, signature.authorization);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& h : toSign.headers) {
        if (h.first == QLatin1String("host"))
            continue; // written by the network layer, identical to hostHeader
        // A null value would drop the header while it is still signed; an empty value is sent.
        QByteArray value = h.second.toUtf8();
        if (value.isNull())
            value = QByteArray("", 0);
        request.setRawHeader(h.first.toLatin1(), value);
    }
    request.setRawHeader("Authorization", signature.authorization.toLatin1());
    if (verb == "PUT")
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    return request;
}

ZNTKVS::ConnectionOutcome ZNTKVS::TestConnection(QString* serverCode)
{
    QByteArray data;
    MetaData meta;
    GetBufferObjectFromSvr(QStringLiteral("morvane-connection-probe"), data, meta);
    const int result = m_operResult;
    const QString code = ErrorCode(m_errorDetail);
    if (serverCode)
        *serverCode = code.isEmpty() && result > 99 ? QString::number(result) : code;
    if (result == 0)
        return ConnectionOk;
    if (result == CertificateUntrusted)
        return ConnectionCertificateUntrusted;
    if (result < 100)
        return ConnectionUnreachable;
    if (result == 401 || result == 403)
        return ConnectionRefused;
    if (result == 404)
        return code == QLatin1String("NoSuchBucket") ? ConnectionBucketMissing : ConnectionOk;
    return ConnectionOtherError;
}

bool ZNTKVS::CreateBucket()
{
    resetResult();
    if (!m_s3)
        return false;
    QNetworkReply* reply = sendSignedRequest("PUT", m_host, m_bucket, QString(), QByteArray());
    if (!reply) {
        failWithoutRequest();
        return false;
    }
    WaiteReplyFinished(reply);
    replyFinished(reply, false);
    const QString code = ErrorCode(m_errorDetail);
    if (code == QLatin1String("BucketAlreadyOwnedByYou"))
        resetResult();
    return m_operResult == 0;
}

QString ZNTKVS::ErrorCode(const QString& errorDocument)
{
    static const QRegularExpression code(QStringLiteral("<Code>([^<]*)</Code>"));
    return code.match(errorDocument).captured(1).trimmed();
}
