#include "common/VersionCheck.h"

#include "common/ZNTLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

const QString VersionCheck::kDocumentName = QStringLiteral("version.json");

namespace {

bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString Compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

VersionCheck::VersionCheck(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

VersionCheck::~VersionCheck()
{
    if (m_reply)
        m_reply->abort();
}

bool VersionCheck::Start(const QString& webAddress, const QString& currentVersion)
{
    if (!IsWebAddress(webAddress))
        return false;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_currentVersion = currentVersion;
    QNetworkRequest request(QUrl(webAddress + kDocumentName));
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &VersionCheck::onProgress);
    connect(m_reply, &QNetworkReply::finished, this, &VersionCheck::onFinished);
    return true;
}

void VersionCheck::onProgress(qint64 received, qint64 total)
{
    // A reply announced or grown beyond the limit is dropped before it is read.
    if (received > kMaxReplyBytes || total > kMaxReplyBytes) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        fail(QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes));
    }
}

void VersionCheck::onFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("request failed: %1").arg(reply->errorString()));
        return;
    }
    const QByteArray body = reply->read(kMaxReplyBytes + 1);
    if (body.size() > kMaxReplyBytes) {
        fail(QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes));
        return;
    }
    VersionDocument document;
    QString reason;
    if (!ParseDocument(body, &document, &reason)) {
        fail(reason);
        return;
    }
    // A program without a version of its own is never told to update.
    const bool newer = IsVersionText(m_currentVersion) && CompareVersions(document.version, m_currentVersion) > 0;
    emit finished(Compact(QJsonObject{{QStringLiteral("ok"), true},
                                      {QStringLiteral("newer"), newer},
                                      {QStringLiteral("version"), document.version},
                                      {QStringLiteral("download"), document.download},
                                      {QStringLiteral("news"), document.news}}));
}

void VersionCheck::fail(const QString& reason)
{
    MRV_LOG(QStringLiteral("version document ignored: %1").arg(reason));
    emit finished(Compact(QJsonObject{{QStringLiteral("ok"), false}}));
}

bool VersionCheck::ParseDocument(const QByteArray& body, VersionDocument* document, QString* reason)
{
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (body.size() > kMaxReplyBytes)
        return refuse(QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes));
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isString() || !IsVersionText(version.toString()))
        return refuse(QStringLiteral("no valid version"));
    const QJsonValue download = object.value(QStringLiteral("download"));
    if (!download.isUndefined() && !download.isNull() && !download.isString())
        return refuse(QStringLiteral("download is not text"));
    const QString downloadText = download.toString();
    if (!downloadText.isEmpty() && (downloadText.size() > kMaxDownloadChars || !IsWebAddress(downloadText)))
        return refuse(QStringLiteral("download is not an http or https address"));
    const QJsonValue news = object.value(QStringLiteral("news"));
    if (!news.isUndefined() && !news.isNull() && !news.isString())
        return refuse(QStringLiteral("news is not text"));
    if (news.toString().size() > kMaxNewsChars)
        return refuse(QStringLiteral("news longer than %1 characters").arg(kMaxNewsChars));
    if (document) {
        document->version = version.toString();
        document->download = downloadText;
        document->news = news.toString();
    }
    return true;
}

bool VersionCheck::IsVersionText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return pattern.match(text).hasMatch();
}

int VersionCheck::CompareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        const qlonglong x = left.value(i).toLongLong();
        const qlonglong y = right.value(i).toLongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
