// The browser integration section of the options page: the connected browsers and the
// native-messaging manifests of the browsers found in the user's home folder.
#include "browser/BrowserManifests.h"
#include "browser/MRVBrowserVault.h"
#include "pages/XPageOpera.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString ProxyPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-proxy");
}

bool FindBrowser(const QString& key, BrowserManifests::Browser* out)
{
    for (const BrowserManifests::Browser& browser : BrowserManifests::Browsers()) {
        if (browser.key == key) {
            *out = browser;
            return true;
        }
    }
    return false;
}

} // namespace

QString XPageOpera::getBrowserIntegration()
{
    QJsonArray clients;
    MRVBrowserVault vault(vaultStore());
    for (const BrowserClient& client : vault.clients())
        clients.append(QJsonObject{{QStringLiteral("name"), client.name}, {QStringLiteral("created"), client.created}});
    QJsonArray browsers;
    for (const BrowserManifests::Status& status : BrowserManifests::Survey(QDir::homePath())) {
        const char* state = status.state == BrowserManifests::State::Ours           ? "ours"
                            : status.state == BrowserManifests::State::OtherProgram ? "other"
                                                                                    : "absent";
        browsers.append(QJsonObject{{QStringLiteral("key"), status.browser.key},
                                    {QStringLiteral("name"), status.browser.name},
                                    {QStringLiteral("found"), status.found},
                                    {QStringLiteral("state"), QLatin1String(state)},
                                    {QStringLiteral("other"), status.otherProgram}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("clients"), clients},
                                                       {QStringLiteral("browsers"), browsers},
                                                       {QStringLiteral("proxy"), QFileInfo::exists(ProxyPath())}})
                                 .toJson(QJsonDocument::Compact));
}

bool XPageOpera::removeBrowserClient(const QString& name)
{
    MRVBrowserVault vault(vaultStore());
    return vault.removeClient(name);
}

bool XPageOpera::installBrowserManifest(const QString& key, bool replaceOther)
{
    BrowserManifests::Browser browser;
    return FindBrowser(key, &browser) && QFileInfo::exists(ProxyPath()) &&
           BrowserManifests::Install(browser, QDir::homePath(), ProxyPath(), replaceOther);
}

bool XPageOpera::removeBrowserManifest(const QString& key)
{
    BrowserManifests::Browser browser;
    return FindBrowser(key, &browser) && BrowserManifests::Remove(browser, QDir::homePath());
}
