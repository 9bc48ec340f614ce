#pragma once

#include "kvs/CloudDriveBase.h"
#include "kvs/MetaData.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QNetworkRequest;
class QUrl;

/// The client of the object-storage service. Every operation sends one signed request to
/// "scheme://host/bucket/objectKey" and blocks in a local event loop until the reply has been
/// handled; the result is read with getOperResult() and getErrorDetail(). Object bodies are
/// encrypted under the content key and LZ4-compressed on upload, and undone on download.
///
/// The endpoint, dialect, buckets and credentials come from the storage settings (the user's
/// own over the installation's). The "kvs" dialect signs with "KVS id:signature" and sends
/// user metadata as "x-kvs-" headers; the "s3" dialect signs with AWS Signature Version 4 and
/// sends "x-kvs-meta-<name>" entries as "x-amz-meta-<name>", reading them back under their
/// "x-kvs-meta-" names whatever the letter case of the reply. An "https://" endpoint is
/// verified against the system's certificate authorities. When the host or a credential of
/// the kind in force is missing, every operation ends with TransportFailure without sending
/// anything.
class KVS_EXPORT ZNTKVS : public CloudDriveBase
{
    Q_OBJECT

public:
    /// Chooses the domestic endpoint for the locale "zh-cn" (any letter case) and the foreign
    /// one for every other name.
    explicit ZNTKVS(const QString& localeName, QObject* parent = nullptr);
    ~ZNTKVS() override;

    /// Takes host, bucket (by default "morvane" or "morvane-hk") and the credential pair of the
    /// kind from the storage settings. Results and request headers are left alone.
    void setHostIsForeign(bool foreign) override;

    /// Uploads the whole file. A file that cannot be opened gives FileUnreadable and nothing
    /// else: no reset, no progress, no request.
    void PutFileObjectToSvr(const QString& objectKey, const QString& localPath) override;
    void PutFileObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                            const QString& localPath) override;
    /// Uploads data as the object's body, with the user metadata set on this client.
    void PutBufferObjectToSvr(const QString& objectKey, const QByteArray& data) override;
    void PutBufferObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                              const QByteArray& data) override;

    /// Downloads the object into data and its reply headers into meta ("x-kvs-" headers into
    /// the user map, the others into the HTTP map). On failure both are left as they were.
    void GetBufferObjectFromSvr(const QString& objectKey, QByteArray& data, MetaData& meta);
    void GetBufferObjectFromSvr(const QString& host, const QString& bucket, const QString& objectKey, QByteArray& data,
                                MetaData& meta);
    /// Downloads the object and, when its data is not empty, replaces the file at localPath
    /// with it (a new file renamed into place). Otherwise the file is left as it was.
    void GetFileObjectFromSvr(const QString& objectKey, const QString& localPath, MetaData& meta);
    void GetFileObjectFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                              const QString& localPath, MetaData& meta);
    /// Queries the object's headers (HEAD) into out, whether the query succeeds or not.
    void GetObjectMetaInfoFromSvr(const QString& objectKey, MetaData& out);
    void GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey, MetaData& out);
    /// As above, after replacing this client's user metadata by a copy of in's.
    void GetObjectMetaInfoFromSvr(const QString& objectKey, MetaData& in, MetaData& out);
    void GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey, MetaData& in,
                                  MetaData& out);

    /// The resource as it is signed; unchanged.
    QString GenerateCanonicalizedResource(const QString& resource);
    /// Base64 HMAC-SHA1, under the access key secret, of the string to sign for verb and
    /// resource built from the request headers held by this client. Emits progress 2.
    QString GenerateAuthenticationSignature(const QString& verb, const QString& resource);

    /// Empties the request headers and user metadata held by this client.
    void ClearUserMetaData();
    /// Sets one user-metadata entry (complete header name, e.g. "x-kvs-meta-lastmd5") that
    /// every later request of this client sends and signs.
    void set_User_MetaData_KeyValue(const QString& key, const QString& value);

    /// The endpoint host ("host[:port]") and bucket in force.
    QString getHost() const { return m_host; }
    QString getBucket() const { return m_bucket; }
    /// "http" or "https".
    QString getScheme() const { return m_scheme; }
    /// Whether the s3 dialect is in force.
    bool isS3() const { return m_s3; }

    /// What a connection test found.
    enum ConnectionOutcome
    {
        ConnectionOk = 0,               ///< reachable, and the credentials are accepted
        ConnectionUnreachable,          ///< no answer at all
        ConnectionCertificateUntrusted, ///< the https endpoint's certificate is not trusted
        ConnectionRefused,              ///< 401/403: wrong key, wrong secret or clock skew
        ConnectionBucketMissing,        ///< the bucket does not exist
        ConnectionOtherError,           ///< any other answer
    };
    /// Reads a probe object that need not exist and classifies the answer. serverCode receives
    /// the service's error code ("SignatureDoesNotMatch", ...) or the HTTP status when the
    /// answer carries no code.
    ConnectionOutcome TestConnection(QString* serverCode = nullptr);
    /// Creates the bucket in force (s3 dialect only). Returns whether the service created it
    /// or already had it.
    bool CreateBucket();
    /// The "Code" element of an error document, or empty.
    static QString ErrorCode(const QString& errorDocument);

    /// A request that makes no progress (nothing sent or received) for this long is aborted
    /// and ends with TransportFailure. 60000 ms unless set; 0 or less means no limit.
    void SetNoProgressTimeout(int msecs);
    int NoProgressTimeout() const { return m_noProgressTimeout; }

    /// The largest object body a download accepts, and the largest size its decoded content
    /// may claim: larger ones end with TransportFailure before they are held in memory.
    /// 256 MiB unless set.
    void SetMaxObjectSize(qint64 bytes);
    qint64 MaxObjectSize() const { return m_maxObjectSize; }

    /// Every request must be complete by a deadline that grows with the bytes it moves:
    /// baseMsecs plus 1 s per 64 KiB (of an upload's body, or of the larger of a download's
    /// announced length and the bytes received so far), at most maxMsecs. A request still
    /// running then is aborted and ends with TransportFailure, however steadily it trickles.
    /// 30 s and 300 s unless set; values of 0 or less restore those.
    void SetDeadline(int baseMsecs, int maxMsecs);
    int DeadlineBase() const { return m_deadlineBase; }
    int DeadlineMax() const { return m_deadlineMax; }

    /// A request whose body is under way (an upload's, or a reply's once its headers have come)
    /// must move at least minBytes in every windowMsecs, or it is aborted and ends with
    /// TransportFailure: a peer that trickles a byte now and then cannot hold it until the
    /// deadline. 1 KiB per 30 s unless set; values of 0 or less restore those.
    void SetMinimumRate(qint64 minBytes, int windowMsecs);
    qint64 MinimumRateBytes() const { return m_minRateBytes; }
    int MinimumRateWindow() const { return m_minRateWindow; }

    /// How much of an error reply's body is kept (for the error detail and the log); the rest
    /// is never read: the request ends as soon as this much has come.
    static constexpr int kKeptErrorBody = 64 * 1024;
    /// The deadline, in milliseconds from its start, of a request that moves this many bytes.
    qint64 DeadlineFor(qint64 bytes) const;

    /// Replaces the clock that stamps the Date header (UTC). An empty function restores the
    /// system clock.
    void SetClock(std::function<QDateTime()> clock);
    /// The Date header text for the clock's current time, in English whatever the locale.
    QString GenerateDateText() const;

public slots:
    /// Cancels the running operation: its request is aborted, or not sent when it has not gone
    /// out yet, and the operation ends with Cancelled. Meant for event handlers that run while
    /// an operation waits (a progress handler, a button); the next operation clears it, so a
    /// cancel while nothing runs has no effect.
    void Cancel();

private slots:
    void replyFinished(QNetworkReply* reply, bool Ignore204);
    void replyFinished(QNetworkReply* reply);

private:
    /// Reports the upload or download progress (type) of reply to the listeners. The reports
    /// are queued, so they run from the event loop and never inside the network layer's own
    /// signal: the listeners let events run (a page repaints), and events handled inside that
    /// signal find the network layer half-way through its bookkeeping (an upload then waits for
    /// the rest of its body for ever). WaiteReplyFinished delivers what is still queued when the
    /// reply has finished; a report that comes after that is dropped.
    void reportProgressOf(QNetworkReply* reply, ProgressType type);
    void resetResult();
    void _PutBufferObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                               const QByteArray& data);
    void _GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey, MetaData& out);
    /// Sets Host and Date, signs and sends one request; nullptr (nothing sent) when the
    /// endpoint or the credentials are missing or the address is not valid.
    QNetworkReply* sendSignedRequest(const QByteArray& verb, const QString& host, const QString& bucket,
                                     const QString& objectKey, const QByteArray& body = QByteArray());
    bool isConfigured(const QString& host, const QString& bucket) const;
    /// Records TransportFailure for an operation that could not send its request.
    void failWithoutRequest();
    /// Runs a local event loop until the reply has finished, stalled past the time limit, run
    /// past its deadline (for a request that moves bytes) or been cancelled.
    void WaiteReplyFinished(QNetworkReply* reply, qint64 bytes = 0);
    /// Why this client aborted the pending request, if it did.
    enum class Abort
    {
        None,
        NoProgress,
        Deadline,
        TooSlow,
        Cancelled,
    };
    /// Aborts the pending request for reason.
    void abortPending(Abort reason);
    void SortReplyHeaders(QNetworkReply* reply, MetaData& meta) const;
    /// Moves what reply has brought into m_replyBody up to kKeptErrorBody; once that much is
    /// kept the request is ended (its status stays the server's answer).
    void keepErrorBody(QNetworkReply* reply);
    /// Ends the pending request when its body moved fewer than m_minRateBytes in the last window.
    void checkTransferRate();
    QNetworkRequest s3Request(const QByteArray& verb, const QString& host, const QString& bucket,
                              const QString& objectKey, const QByteArray& body, QUrl& url);
    QString StringToSign(const QString& verb, const QString& resource) const;

    QString m_host;
    QString m_bucket;
    QString m_scheme = QStringLiteral("http");
    QString m_region;
    bool m_s3 = false;
    bool m_virtualHost = false;
    MetaData m_requestMeta;
    QNetworkAccessManager* m_networkManager = nullptr;
    QTimer* m_stallTimer = nullptr;
    QTimer* m_deadlineTimer = nullptr;
    QTimer* m_rateTimer = nullptr;
    qint64 m_bytesMoved = 0;        ///< of the pending request, sent and received
    qint64 m_bytesAtWindow = 0;     ///< m_bytesMoved when the current rate window began
    bool m_callerReadsBody = false; ///< the pending request's 200 body is read by its operation
    QElapsedTimer m_requestClock;
    qint64 m_deadlineMs = 0; ///< of the pending request, from m_requestClock's start
    QPointer<QNetworkReply> m_pendingReply;
    QByteArray m_replyBody; ///< body of a failed download already taken out of its reply
    Abort m_abort = Abort::None;
    bool m_cancelled = false; ///< Cancel() was called during the running operation
    int m_noProgressTimeout = 60000;
    int m_deadlineBase = 30000;
    int m_deadlineMax = 300000;
    qint64 m_minRateBytes = 1024;
    int m_minRateWindow = 30000;
    qint64 m_maxObjectSize = qint64(256) * 1024 * 1024;
    std::function<QDateTime()> m_clock;
};
