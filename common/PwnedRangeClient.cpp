#include "common/PwnedRangeClient.h"

#include "common/ZNTLog.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

const QString PwnedRangeClient::kDefaultEndpoint = QStringLiteral("https://api.pwnedpasswords.com/range/");

namespace {

constexpr int kPrefixDigits = 5;
constexpr int kSuffixDigits = 35;

bool IsHex(const QByteArray& text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

PwnedRangeClient::PwnedRangeClient(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

PwnedRangeClient::~PwnedRangeClient()
{
    dropReplies();
}

bool PwnedRangeClient::IsEndpoint(const QString& endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

QUrl PwnedRangeClient::RangeUrl(const QString& endpoint, const QByteArray& prefix)
{
    QString address = endpoint;
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return QUrl(address + QString::fromLatin1(prefix));
}

bool PwnedRangeClient::ParseRangeBody(const QByteArray& body, QHash<QByteArray, qint64>* counts)
{
    if (body.size() > kMaxReplyBytes)
        return false;
    QHash<QByteArray, qint64> found;
    int at = 0;
    while (at < body.size()) {
        int end = body.indexOf('\n', at);
        const int next = end < 0 ? body.size() : end + 1;
        if (end < 0)
            end = body.size();
        if (end > at && body.at(end - 1) == '\r')
            --end;
        const QByteArray line = body.mid(at, end - at);
        at = next;
        if (line.isEmpty() && at >= body.size())
            break; // the line end of the last line
        const int colon = line.indexOf(':');
        if (colon != kSuffixDigits || line.size() == colon + 1 || line.size() > colon + 1 + 19)
            return false;
        const QByteArray suffix = line.left(colon);
        if (!IsHex(suffix))
            return false;
        qint64 count = 0;
        for (int i = colon + 1; i < line.size(); ++i) {
            const char c = line.at(i);
            if (c < '0' || c > '9')
                return false;
            count = count * 10 + (c - '0');
        }
        if (count > 0)
            found.insert(suffix.toUpper(), count);
    }
    *counts = found;
    return true;
}

void PwnedRangeClient::start(const QString& endpoint, const QVector<QByteArray>& sha1Hex)
{
    cancel();
    m_endpoint = endpoint;
    m_counts.clear();
    m_error = BreachCheckError::None;
    m_done = 0;
    for (const QByteArray& hash : sha1Hex) {
        const QByteArray upper = hash.toUpper();
        if (upper.size() != kPrefixDigits + kSuffixDigits || !IsHex(upper))
            continue;
        const QByteArray prefix = upper.left(kPrefixDigits);
        if (!m_wanted.contains(prefix))
            m_queue.enqueue(prefix);
        m_wanted[prefix].append(upper.mid(kPrefixDigits));
    }
    m_total = m_queue.size();
    if (!IsEndpoint(endpoint)) {
        fail(BreachCheckError::BadEndpoint);
        return;
    }
    if (m_queue.isEmpty()) {
        finish();
        return;
    }
    for (int i = 0; i < kParallelRequests; ++i)
        sendNext();
}

void PwnedRangeClient::cancel()
{
    dropReplies();
    m_queue.clear();
    m_wanted.clear();
    m_finishQueued = false;
}

void PwnedRangeClient::dropReplies()
{
    const QList<QNetworkReply*> replies = m_replies.keys();
    m_replies.clear();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}

void PwnedRangeClient::sendNext()
{
    if (m_queue.isEmpty() || m_error != BreachCheckError::None)
        return;
    const QByteArray prefix = m_queue.dequeue();
    QNetworkRequest request(RangeUrl(m_endpoint, prefix));
    request.setRawHeader("Add-Padding", "true");
    request.setRawHeader("User-Agent", QByteArray("Morvane/") + MORVANE_VERSION);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_manager->get(request);
    m_replies.insert(reply, Pending{prefix, QByteArray(), false});
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A reply that announces more than the bound is dropped before its body is read.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes)
            fail(BreachCheckError::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void PwnedRangeClient::onReadyRead(QNetworkReply* reply)
{
    auto it = m_replies.find(reply);
    if (it == m_replies.end() || !reply->isOpen())
        return;
    if (it->body.size() + reply->bytesAvailable() > kMaxReplyBytes) {
        fail(BreachCheckError::TooLarge);
        return;
    }
    it->body.append(reply->readAll());
}

void PwnedRangeClient::onFinished(QNetworkReply* reply)
{
    auto it = m_replies.find(reply);
    if (it == m_replies.end())
        return;
    onReadyRead(reply);
    it = m_replies.find(reply);
    if (it == m_replies.end())
        return;
    const Pending pending = it.value();
    m_replies.erase(it);
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (reply->error() != QNetworkReply::NoError && status < 400)) {
        fail(BreachCheckError::NoAnswer);
        return;
    }
    if (status != 200) {
        fail(BreachCheckError::ErrorStatus);
        return;
    }
    QHash<QByteArray, qint64> suffixes;
    if (!ParseRangeBody(pending.body, &suffixes)) {
        fail(BreachCheckError::Garbage);
        return;
    }
    for (const QByteArray& suffix : m_wanted.value(pending.prefix)) {
        const qint64 count = suffixes.value(suffix);
        if (count > 0)
            m_counts.insert(pending.prefix + suffix, count);
    }
    ++m_done;
    emit progress(m_done, m_total);
    if (m_replies.isEmpty() && m_queue.isEmpty())
        finish();
    else
        sendNext();
}

void PwnedRangeClient::fail(BreachCheckError error)
{
    if (m_error != BreachCheckError::None)
        return;
    m_error = error;
    // The reason only: the address of a request would carry a hash prefix.
    MRV_LOG(QStringLiteral("breach check stopped: %1").arg(BreachCheckErrorKey(error)));
    dropReplies();
    m_queue.clear();
    m_counts.clear();
    finish();
}

void PwnedRangeClient::finish()
{
    m_wanted.clear();
    // From the event loop, so a caller that started the check sees finished() after start().
    if (m_finishQueued)
        return;
    m_finishQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_finishQueued)
            return;
        m_finishQueued = false;
        emit finished();
    });
}

BreachCheckError PwnedRangeClient::LookUp(const QString& endpoint, const QVector<QByteArray>& sha1Hex,
                                          QHash<QByteArray, qint64>* counts)
{
    PwnedRangeClient client;
    QEventLoop loop;
    connect(&client, &PwnedRangeClient::finished, &loop, &QEventLoop::quit);
    client.start(endpoint, sha1Hex);
    loop.exec();
    *counts = client.counts();
    return client.error();
}
