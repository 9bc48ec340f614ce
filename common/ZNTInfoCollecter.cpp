#include "common/ZNTInfoCollecter.h"

#include "common/DeploySettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

ZNTInfoCollecter::ZNTInfoCollecter(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this)) {}

ZNTInfoCollecter::~ZNTInfoCollecter() = default;

ZNTInfoCollecter* ZNTInfoCollecter::Instance()
{
    static std::unique_ptr<ZNTInfoCollecter> instance(new ZNTInfoCollecter());
    return instance.get();
}

QString ZNTInfoCollecter::ReportAddress(const QString& page)
{
    const QString webAddress = DeploySettings::Load().webAddress;
    if (webAddress.isEmpty())
        return QString();
    return webAddress + page;
}

QString ZNTInfoCollecter::BuildQueryText(const QStringList& parameters, const QString& version, qint64 msecsSinceEpoch)
{
    QString query;
    for (const QString& parameter : parameters)
        query += parameter + QLatin1Char('&');
    query += QStringLiteral("app=") + ApplicationName();
    query += QStringLiteral("&ver=") + version;
    query += QStringLiteral("&_=") + QString::number(msecsSinceEpoch);
    return query;
}

QString ZNTInfoCollecter::BuildReportUrl(const QString& url, const QString& queryText)
{
    return url + QStringLiteral("?d=") + QString::fromLatin1(queryText.toLatin1().toBase64());
}

bool ZNTInfoCollecter::SendInfo(const QString& url, const QStringList& parameters)
{
    const QUrl target(url);
    if (url.isEmpty() || target.isRelative() || target.host().isEmpty())
        return false;
    const QString query =
        BuildQueryText(parameters, QCoreApplication::applicationVersion(), QDateTime::currentMSecsSinceEpoch());
    QNetworkReply* reply = Get(BuildReportUrl(url, query));
    if (!reply)
        return false;
    // Nobody reads the answer; free it when it is done rather than keeping every reply of a long
    // session until exit.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    return true;
}

QNetworkReply* ZNTInfoCollecter::Get(const QString& url)
{
    return m_manager->get(QNetworkRequest(QUrl(url)));
}

QString ZNTInfoCollecter::ApplicationName()
{
    const QString name = QCoreApplication::applicationName();
    const QStringList arguments = QCoreApplication::arguments();
    // Without an explicit name Qt falls back to the file name of argv[0].
    if (!arguments.isEmpty() && name == QFileInfo(arguments.first()).fileName())
        return QString();
    return name;
}
