#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

/// Sends usage and crash reports to the maker's web site as single HTTP GET requests whose
/// query "d=" carries the report in Base64. Fire and forget: nobody reads the answers, errors
/// are neither detected nor retried, and requests still in flight at exit are dropped.
class ZNTInfoCollecter : public QObject
{
    Q_OBJECT

public:
    explicit ZNTInfoCollecter(QObject* parent = nullptr);
    ~ZNTInfoCollecter() override;

    /// The process-wide instance, made on first use.
    static ZNTInfoCollecter* Instance();

    /// The report address of page ("cr.html", "ic.html") below the web address of the deployment
    /// settings; empty when the deployment has no web address, so that nothing is sent.
    static QString ReportAddress(const QString& page);

    /// The query text of one report before encoding: each parameter followed by "&", then
    /// "app=" + ApplicationName(), "&ver=" + version, "&_=" + msecsSinceEpoch.
    static QString BuildQueryText(const QStringList& parameters, const QString& version, qint64 msecsSinceEpoch);
    /// url + "?d=" + standard Base64 of the Latin-1 bytes of queryText.
    static QString BuildReportUrl(const QString& url, const QString& queryText);

    /// Sends one report to url with the application version and the current time; the reply is
    /// freed once finished. Returns whether a request was started: an empty or relative url (no
    /// web address) sends nothing.
    bool SendInfo(const QString& url, const QStringList& parameters);
    /// Starts an HTTP GET of url with a default request; the reply is freed with the collector.
    QNetworkReply* Get(const QString& url);

    /// The application name the program set on the application object; empty when it set none
    /// (Qt otherwise reports the executable's file name).
    static QString ApplicationName();

private:
    QNetworkAccessManager* m_manager = nullptr;
};
