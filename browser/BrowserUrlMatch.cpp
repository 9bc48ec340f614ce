#include "browser/BrowserUrlMatch.h"

#include <QUrl>

namespace BrowserUrlMatch {

namespace {

QUrl ParseUrl(const QString& text)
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

Address Parse(const QString& url)
{
    Address address;
    const QUrl parsed = ParseUrl(url);
    if (!parsed.isValid())
        return address;
    address.host = AsciiHost(parsed);
    address.valid = !address.host.isEmpty();
    address.scheme = parsed.scheme().toLower();
    address.port = parsed.port();
    address.path = parsed.path();
    return address;
}

QString Host(const QString& url)
{
    return Parse(url).host;
}

int Score(const QString& recordUrl, const QString& pageUrl, bool allowHttp)
{
    return Score(Parse(recordUrl), Parse(pageUrl), allowHttp);
}

int Score(const Address& record, const Address& page, bool allowHttp)
{
    if (!record.valid || !page.valid)
        return kNoMatch;
    const QString& recordHost = record.host;
    const QString& pageHost = page.host;

    int score = 0;
    if (pageHost == recordHost)
        score += 400;
    else if (pageHost.size() > recordHost.size() && pageHost.endsWith(recordHost) &&
             pageHost.at(pageHost.size() - recordHost.size() - 1) == QLatin1Char('.'))
        score += 200;
    else
        return kNoMatch;

    const QString& recordScheme = record.scheme;
    const QString& pageScheme = page.scheme;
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
    const int recordPort = record.port != -1 ? record.port : DefaultPort(recordScheme);
    const int pagePort = page.port != -1 ? page.port : DefaultPort(pageScheme);
    if (recordScheme == pageScheme) {
        if (recordPort != pagePort)
            return kNoMatch;
    } else if (record.port != -1 || page.port != -1) {
        if (recordPort != pagePort)
            return kNoMatch;
    }

    if (record.path.length() > 1 && page.path.startsWith(record.path))
        score += qMin(record.path.length(), 49);
    return score;
}

} // namespace BrowserUrlMatch
