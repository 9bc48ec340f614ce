#pragma once

#include <QString>
#include <QVector>

/// The native-messaging host manifests that let a browser start morvane-proxy for the
/// KeePassXC-Browser extension. The extension knows one host name only
/// (org.keepassxc.keepassxc_browser), so one program at a time can answer it: a manifest of
/// another program (KeePassXC) is reported and replaced only when asked, and kept aside so that
/// removing ours puts it back.
namespace BrowserManifests {

/// The host name the extension connects to.
extern const char* const kHostName;

struct Browser
{
    QString key;     ///< "firefox", "chromium", "chrome", "brave", "vivaldi", "edge"
    QString name;    ///< as the user knows it
    QString profile; ///< the browser's own folder below HOME; it exists when the browser is used
    QString hosts;   ///< the manifest folder below HOME
    bool firefox = false;
};

/// What stands in a browser's manifest place.
enum class State
{
    Absent,      ///< no manifest
    Ours,        ///< a manifest pointing at a morvane-proxy
    OtherProgram ///< a manifest of another program under the same host name
};

struct Status
{
    Browser browser;
    bool found = false; ///< the browser's folder exists
    State state = State::Absent;
    QString manifestPath;
    QString otherProgram; ///< the executable another program's manifest names
};

/// Every browser this writer knows.
QVector<Browser> Browsers();
/// The manifest text for browser, naming proxyPath.
QByteArray ManifestText(const Browser& browser, const QString& proxyPath);
/// The state of every known browser under home.
QVector<Status> Survey(const QString& home);
/// Writes the manifest of browser under home. Another program's manifest is replaced only with
/// replaceOther (it is kept beside as "<name>.json.other"); false otherwise or when writing fails.
bool Install(const Browser& browser, const QString& home, const QString& proxyPath, bool replaceOther);
/// Removes our manifest of browser (another program's is left alone) and puts back the one kept
/// aside by Install. True when no manifest of ours remains.
bool Remove(const Browser& browser, const QString& home);

} // namespace BrowserManifests
