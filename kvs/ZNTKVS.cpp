#include "kvs/ZNTKVS.h"

#include "common/DeploySettings.h"
#include "common/ZNTLog.h"

#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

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

QString Resource(const QString& bucket, const QString& objectKey)
{
    return QStringLiteral("/%1/%2").arg(bucket, objectKey);
}

// "http://host/bucket/objectKey" with the key taken literally, so characters such as "?" or
// "#" in a key end up escaped in the path instead of changing the address.
QUrl Address(const QString& host, const QString& bucket, const QString& objectKey)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(QLatin1Char('/') + bucket + QLatin1Char('/') + objectKey, QUrl::DecodedMode);
    return url;
}

} // namespace

ZNTKVS::ZNTKVS(const QString& localeName, QObject* parent)
    : CloudDriveBase(parent), m_networkManager(new QNetworkAccessManager(this)), m_stallTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        if (m_pendingReply && !m_pendingReply->isFinished()) {
            m_timedOut = true;
            KVS_LOG("ZNTKVS::WaiteReplyFinished", QStringLiteral("NOPROGRESS:%1").arg(m_noProgressTimeout));
            m_pendingReply->abort();
        }
    });
    setHostIsForeign(localeName.toLower() != QLatin1String("zh-cn"));
    KVS_LOG("ZNTKVS::ZNTKVS", QStringLiteral("LOCAL:%1").arg(localeName));
}

ZNTKVS::~ZNTKVS() = default;

void ZNTKVS::setHostIsForeign(bool foreign)
{
    const DeploySettings settings = DeploySettings::Load();
    if (foreign) {
        SetAccessIDKEY(settings.foreignKeyId, settings.foreignKeySecret);
        m_host = settings.foreignHost;
        m_bucket = QStringLiteral("morvane") + QStringLiteral("-hk");
    } else {
        SetAccessIDKEY(settings.domesticKeyId, settings.domesticKeySecret);
        m_host = settings.domesticHost;
        m_bucket = QStringLiteral("morvane");
    }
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
    if (configured && body.isEmpty()) // too large for one LZ4 block: nothing is sent
        GenerateAuthenticationSignature(QStringLiteral("PUT"), Resource(bucket, objectKey));
    else
        reply = sendSignedRequest("PUT", host, bucket, objectKey, body);
    body = QByteArray();
    if (!reply) {
        failWithoutRequest();
    } else {
        connect(reply, &QNetworkReply::uploadProgress, this, &ZNTKVS::uploadProgress);
        WaiteReplyFinished(reply);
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
        connect(reply, &QNetworkReply::downloadProgress, this, &ZNTKVS::downloadProgress);
        // The body is taken out of the reply as it arrives, so the network layer never holds a
        // second whole copy of it.
        QByteArray body;
        const QMetaObject::Connection connections[] = {
            connect(reply, &QNetworkReply::metaDataChanged, this,
                    [reply, &body] {
                        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                        if (length > 0 && length <= kMaxReservedBody)
                            body.reserve(int(length));
                    }),
            connect(reply, &QNetworkReply::readyRead, this, [reply, &body] { body.append(reply->readAll()); }),
        };
        WaiteReplyFinished(reply);
        for (const auto& c : connections)
            disconnect(c);
        if (reply->isOpen())
            body.append(reply->readAll());
        // A reply cut short by the time limit may still carry a status of 200: it is a
        // transport failure, and its partial body is not the object.
        if (reply->error() == QNetworkReply::NoError && !m_timedOut) {
            data = DecryptBuffer(std::move(body), ContentKey());
            SortReplyHeaders(reply, meta);
        } else {
            m_replyBody = body;
        }
        replyFinished(reply, false);
        m_replyBody.clear();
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
    if (data.isEmpty())
        return;
    // The new content goes to a temporary file that replaces the old one only once it is
    // complete, so a failed write leaves the previous file intact.
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        KVS_LOG("ZNTKVS::GetFileObjectFromSvr", QStringLiteral("WRITEFAILED"));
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
        QMessageAuthenticationCode::hash(message, m_accessKeySecret.toLocal8Bit(), QCryptographicHash::Sha1);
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

void ZNTKVS::SetNoProgressTimeout(int msecs)
{
    m_noProgressTimeout = msecs;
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
    // A status of 200 with a network error means the body was cut off (connection lost or the
    // time limit hit): the exchange did not complete.
    const bool cutOff = m_timedOut || (status == 200 && reply->error() != QNetworkReply::NoError);
    if ((status != 200 || cutOff) && !Ignore204) {
        m_operResult = (status == 0 || cutOff) ? int(TransportFailure) : status;
        m_errorDetail = QString::fromUtf8(m_replyBody + (reply->isOpen() ? reply->readAll() : QByteArray()));
        if (!m_errorDetail.isEmpty())
            KVS_LOG("ZNTKVS::replyFinished", m_errorDetail);
        _operationProgress(ProgressFailed, -1, -1);
    }
    reply->deleteLater();
}

void ZNTKVS::replyFinished(QNetworkReply* reply)
{
    replyFinished(reply, false);
}

void ZNTKVS::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    _operationProgress(ProgressUpload, bytesSent, bytesTotal);
}

void ZNTKVS::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // The body of an error reply is not the object: its arrival is no download progress.
    if (m_pendingReply && m_pendingReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    _operationProgress(ProgressDownload, bytesReceived, bytesTotal);
}

void ZNTKVS::resetResult()
{
    m_operResult = 0;
    m_errorDetail.clear();
}

bool ZNTKVS::isConfigured(const QString& host, const QString& bucket) const
{
    return !host.isEmpty() && !bucket.isEmpty() && !m_accessKeyId.isEmpty() && !m_accessKeySecret.isEmpty();
}

void ZNTKVS::failWithoutRequest()
{
    m_operResult = TransportFailure;
    _operationProgress(ProgressFailed, -1, -1);
}

QNetworkReply* ZNTKVS::sendSignedRequest(const QByteArray& verb, const QString& host, const QString& bucket,
                                         const QString& objectKey, const QByteArray& body)
{
    const QString resource = Resource(bucket, objectKey);
    const QUrl url = Address(host, bucket, objectKey);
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
    QNetworkRequest request = m_requestMeta.GenerateHttpHeaders();
    request.setUrl(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_timedOut = false;
    QNetworkReply* reply = nullptr;
    if (verb == "PUT")
        reply = m_networkManager->put(request, body);
    else if (verb == "HEAD")
        reply = m_networkManager->head(request);
    else
        reply = m_networkManager->get(request);
    return reply;
}

void ZNTKVS::WaiteReplyFinished(QNetworkReply* reply)
{
    m_pendingReply = reply;
    auto restart = [this] {
        if (m_noProgressTimeout > 0)
            m_stallTimer->start(m_noProgressTimeout);
    };
    // Any sign of life from the connection restarts the time limit.
    const QMetaObject::Connection connections[] = {
        connect(reply, &QNetworkReply::uploadProgress, m_stallTimer, restart),
        connect(reply, &QNetworkReply::downloadProgress, m_stallTimer, restart),
        connect(reply, &QNetworkReply::metaDataChanged, m_stallTimer, restart),
    };
    restart();
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (const auto& c : connections)
        disconnect(c);
    m_stallTimer->stop();
    m_pendingReply = nullptr;
}

void ZNTKVS::SortReplyHeaders(QNetworkReply* reply, MetaData& meta)
{
    for (const auto& pair : reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(pair.first);
        const QString value = QString::fromUtf8(pair.second);
        if (name.contains(QLatin1String("x-kvs-")))
            meta.set_User_MetaData_KeyValue(name, value);
        else
            meta.set_Http_MetaData_KeyValue(name, value);
    }
}
