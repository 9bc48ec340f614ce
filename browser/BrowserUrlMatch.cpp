#include "browser/BrowserUrlMatch.h"

#include <QUrl>

namespace BrowserUrlMatch {

namespace {

QUrl Parse(const QString& text)
{
    QString trimmed = text.trimmed();
    if (!trimmed.contains(QLatin1String("://")))
        trimmed.prepend(QStringLiteral("https://"));
    return QUrl(trimmed, QUrl::StrictMode);
}

QString AsciiHost(const QUrl& url)
{
    QString host = url.host(QUrl::EncodeUnicode).toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

int DefaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return -1;
}

} // namespace

QString Host(const QString& url)
{
    const QUrl parsed = Parse(url);
    return parsed.isValid() ? AsciiHost(parsed) : QString();
}

int Score(const QString& recordUrl, const QString& pageUrl, bool allowHttp)
{
    const QUrl record = Parse(recordUrl);
    const QUrl page = Parse(pageUrl);
    if (!record.isValid() || !page.isValid())
        return kNoMatch;
    const QString recordHost = AsciiHost(record);
    const QString pageHost = AsciiHost(page);
    if (recordHost.isEmpty() || pageHost.isEmpty())
        return kNoMatch;

    int score = 0;
    if (pageHost == recordHost)
        score += 400;
    else if (pageHost.endsWith(QLatin1Char('.') + recordHost))
        score += 200;
    else
        return kNoMatch;

    const QString recordScheme = record.scheme().toLower();
    const QString pageScheme = page.scheme().toLower();
    if (recordScheme == pageScheme)
        score += 100;
    else if (recordScheme == QLatin1String("http") && pageScheme == QLatin1String("https"))
        score += 50;
    else if (recordScheme == QLatin1String("https") && pageScheme == QLatin1String("http") && allowHttp)
        score += 50;
    else
        return kNoMatch;

    // Ports compare as written or as their scheme's default, so "https://a" and "https://a:443"
    // are the same address; the http-to-https step needs both ports left to their defaults.
    const int recordPort = record.port(DefaultPort(recordScheme));
    const int pagePort = page.port(DefaultPort(pageScheme));
    if (recordScheme == pageScheme) {
        if (recordPort != pagePort)
            return kNoMatch;
    } else if (record.port() != -1 || page.port() != -1) {
        if (recordPort != pagePort)
            return kNoMatch;
    }

    const QString recordPath = record.path();
    const QString pagePath = page.path();
    if (recordPath.length() > 1 && pagePath.startsWith(recordPath))
        score += qMin(recordPath.length(), 49);
    return score;
}

} // namespace BrowserUrlMatch
