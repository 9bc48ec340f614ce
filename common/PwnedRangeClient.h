#pragma once

#include "common/BreachCheckError.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QUrl>
#include <QVector>

class QNetworkAccessManager;
class QNetworkReply;

/// Looks password hashes up in a Pwned Passwords range service by k-anonymity: for each hash
/// only its first five hexadecimal digits leave the machine (GET <endpoint><PREFIX>, with
/// "Add-Padding: true" so the reply's size does not tell the prefix either); the service
/// answers every suffix it knows under that prefix and the match is made here.
///
/// A reply is bounded like the storage client's bodies: one that announces or brings more than
/// kMaxReplyBytes is dropped at once. The first failure ends the whole check. Nothing about a
/// request (address, prefix, hash) is logged. GUI thread (or any thread with an event loop).
class PwnedRangeClient : public QObject
{
    Q_OBJECT

public:
    /// The public service, used unless the user's setting names a mirror.
    static const QString kDefaultEndpoint;
    /// Largest reply read; a padded reply of the public service is about 40 KiB.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    static constexpr int kTimeoutMs = 15000;
    /// Requests in flight at once.
    static constexpr int kParallelRequests = 4;

    explicit PwnedRangeClient(QObject* parent = nullptr);
    ~PwnedRangeClient() override;

    /// Whether endpoint is an http or https address a prefix can be appended to.
    static bool IsEndpoint(const QString& endpoint);
    /// The address of one range: the endpoint, a "/" when it has none at its end, the prefix.
    static QUrl RangeUrl(const QString& endpoint, const QByteArray& prefix);
    /// Reads a range reply: lines "SUFFIX:COUNT" (35 hexadecimal digits; LF or CRLF). Fills
    /// *counts with the upper-case suffixes of a count above 0 (padding lines count 0). False
    /// when any line is not of the form or the reply is larger than the bound.
    static bool ParseRangeBody(const QByteArray& body, QHash<QByteArray, qint64>* counts);

    /// Starts looking up every hash (40 hexadecimal digits) at endpoint; finished() follows,
    /// also for an endpoint that is not an address (error BadEndpoint) and for no hashes.
    /// A check under way is cancelled first.
    void start(const QString& endpoint, const QVector<QByteArray>& sha1Hex);
    /// Stops the check; finished() is not emitted for it.
    void cancel();
    bool isRunning() const { return !m_replies.isEmpty() || !m_queue.isEmpty(); }
    /// How long a request may go without its reply completing (kTimeoutMs unless set).
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    /// The breach count of each looked-up hash the service knows (upper-case hash -> count).
    QHash<QByteArray, qint64> counts() const { return m_counts; }
    BreachCheckError error() const { return m_error; }

    /// Runs a check to its end in a local event loop (for the command line).
    static BreachCheckError LookUp(const QString& endpoint, const QVector<QByteArray>& sha1Hex,
                                   QHash<QByteArray, qint64>* counts);

signals:
    /// Ranges answered so far out of all ranges of the check.
    void progress(int done, int total);
    void finished();

private:
    struct Pending
    {
        QByteArray prefix;
        QByteArray body;
        bool tooLarge = false;
    };
    void sendNext();
    void onReadyRead(QNetworkReply* reply);
    void onFinished(QNetworkReply* reply);
    void fail(BreachCheckError error);
    void dropReplies();
    void finish();

    QNetworkAccessManager* m_manager;
    QString m_endpoint;
    QQueue<QByteArray> m_queue;                      ///< prefixes not yet asked
    QHash<QByteArray, QVector<QByteArray>> m_wanted; ///< prefix -> the suffixes looked for
    QHash<QNetworkReply*, Pending> m_replies;
    QHash<QByteArray, qint64> m_counts;
    BreachCheckError m_error = BreachCheckError::None;
    int m_timeoutMs = kTimeoutMs;
    int m_done = 0;
    int m_total = 0;
    bool m_finishQueued = false;
};
