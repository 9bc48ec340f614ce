#include "webhost/ExternalUrl.h"

#include "common/ZNTLog.h"
#include "webhost/SystemDialogs.h"

#include <QUrl>

bool IsAllowedExternalUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto");
}

bool OpenExternalUrl(const QUrl& url)
{
    if (!IsAllowedExternalUrl(url)) {
        // Only the scheme goes to the log: the rest of the address may carry page data.
        MRV_LOG(QStringLiteral("Refused to open an address with scheme \"%1\".").arg(url.scheme()));
        return false;
    }
    return SystemDialogs::current()->openUrl(url);
}

bool IsApplicationPageUrl(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0 && url.host().isEmpty() &&
           url.adjusted(QUrl::NormalizePathSegments).path().startsWith(QLatin1String("/App/"));
}
