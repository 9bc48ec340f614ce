#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

/// The version document the installation's web address serves as "version.json":
///
///     {"version": "1.2.0.0", "download": "https://example.org/download/", "news": "text"}
///
/// version: one to four dot-separated decimal numbers (required); download: an http or https
/// address of at most 2048 characters (optional); news: plain text of at most 2000 characters
/// (optional). Anything else in the object is ignored.
struct VersionDocument
{
    QString version;
    QString download;
    QString news;
};

/// Fetches the version document once and tells whether it names a newer version. A reply that
/// is not a valid document, too large, late or a transport failure is ignored with a log line.
class VersionCheck : public QObject
{
    Q_OBJECT

public:
    /// Name of the document below the web address.
    static const QString kDocumentName;
    /// Largest reply read; a longer one is dropped unread.
    static constexpr qint64 kMaxReplyBytes = 16 * 1024;
    static constexpr int kMaxNewsChars = 2000;
    static constexpr int kMaxDownloadChars = 2048;
    static constexpr int kTimeoutMs = 15000;

    explicit VersionCheck(QObject* parent = nullptr);
    ~VersionCheck() override;

    /// Requests webAddress + kDocumentName; a running request is abandoned. Returns false, and
    /// requests nothing, when webAddress is not an http or https address.
    bool Start(const QString& webAddress, const QString& currentVersion);

    /// Reads a reply body. false with *reason set when it is not a valid document.
    static bool ParseDocument(const QByteArray& body, VersionDocument* document, QString* reason);
    /// Compares dotted versions number by number, missing numbers counting as 0: -1, 0 or 1.
    /// Both must pass IsVersionText.
    static int CompareVersions(const QString& a, const QString& b);
    static bool IsVersionText(const QString& text);

signals:
    /// The outcome as JSON for the page: {"ok":false} when the reply was ignored, otherwise
    /// {"ok":true,"newer":bool,"version":..,"download":..,"news":..}.
    void finished(QString result);

private:
    void onFinished();
    void onProgress(qint64 received, qint64 total);
    void fail(const QString& reason);

    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    QString m_currentVersion;
};
