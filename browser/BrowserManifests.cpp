#include "browser/BrowserManifests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace BrowserManifests {

const char* const kHostName = "org.keepassxc.keepassxc_browser";

namespace {

/// The published ids of the KeePassXC-Browser extension.
const char* const kFirefoxExtension = "keepassxc-browser@keepassxc.org";
const char* const kChromeOrigins[] = {"chrome-extension://oboonakemofpalcgghocfoadofidjkkk/",
                                      "chrome-extension://pdffhmdngciaglkoonimfcmckehcpafo/"};

QString ManifestPath(const Browser& browser, const QString& home)
{
    return QDir(home).filePath(browser.hosts) + QLatin1Char('/') + QLatin1String(kHostName) + QStringLiteral(".json");
}

QString KeptAsidePath(const QString& manifestPath)
{
    return manifestPath + QStringLiteral(".other");
}

/// The executable a manifest names; empty when the file is not a manifest.
QString NamedProgram(const QString& manifestPath)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.read(64 * 1024)).object().value(QStringLiteral("path")).toString();
}

bool IsOurs(const QString& program)
{
    return QFileInfo(program).fileName() == QLatin1String("morvane-proxy");
}

} // namespace

QVector<Browser> Browsers()
{
    return {
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral(".mozilla"),
         QStringLiteral(".mozilla/native-messaging-hosts"), true},
        {QStringLiteral("chromium"), QStringLiteral("Chromium"), QStringLiteral(".config/chromium"),
         QStringLiteral(".config/chromium/NativeMessagingHosts"), false},
        {QStringLiteral("chrome"), QStringLiteral("Google Chrome"), QStringLiteral(".config/google-chrome"),
         QStringLiteral(".config/google-chrome/NativeMessagingHosts"), false},
        {QStringLiteral("brave"), QStringLiteral("Brave"), QStringLiteral(".config/BraveSoftware/Brave-Browser"),
         QStringLiteral(".config/BraveSoftware/Brave-Browser/NativeMessagingHosts"), false},
        {QStringLiteral("vivaldi"), QStringLiteral("Vivaldi"), QStringLiteral(".config/vivaldi"),
         QStringLiteral(".config/vivaldi/NativeMessagingHosts"), false},
        {QStringLiteral("edge"), QStringLiteral("Microsoft Edge"), QStringLiteral(".config/microsoft-edge"),
         QStringLiteral(".config/microsoft-edge/NativeMessagingHosts"), false},
    };
}

QByteArray ManifestText(const Browser& browser, const QString& proxyPath)
{
    QJsonObject manifest{
        {QStringLiteral("name"), QLatin1String(kHostName)},
        {QStringLiteral("description"), QStringLiteral("Morvane integration with native messaging support")},
        {QStringLiteral("path"), proxyPath},
        {QStringLiteral("type"), QStringLiteral("stdio")}};
    if (browser.firefox) {
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QLatin1String(kFirefoxExtension)});
    } else {
        QJsonArray origins;
        for (const char* origin : kChromeOrigins)
            origins.append(QLatin1String(origin));
        manifest.insert(QStringLiteral("allowed_origins"), origins);
    }
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

QVector<Status> Survey(const QString& home)
{
    QVector<Status> result;
    for (const Browser& browser : Browsers()) {
        Status status;
        status.browser = browser;
        status.found = QFileInfo(QDir(home).filePath(browser.profile)).isDir();
        status.manifestPath = ManifestPath(browser, home);
        if (QFileInfo::exists(status.manifestPath)) {
            const QString program = NamedProgram(status.manifestPath);
            status.state = IsOurs(program) ? State::Ours : State::OtherProgram;
            if (status.state == State::OtherProgram)
                status.otherProgram = program;
        }
        result.append(status);
    }
    return result;
}

bool Install(const Browser& browser, const QString& home, const QString& proxyPath, bool replaceOther)
{
    const QString path = ManifestPath(browser, home);
    if (QFileInfo::exists(path) && !IsOurs(NamedProgram(path))) {
        if (!replaceOther)
            return false;
        QFile::remove(KeptAsidePath(path));
        if (!QFile::copy(path, KeptAsidePath(path)))
            return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ManifestText(browser, proxyPath));
    return file.commit();
}

bool Remove(const Browser& browser, const QString& home)
{
    const QString path = ManifestPath(browser, home);
    if (QFileInfo::exists(path)) {
        if (!IsOurs(NamedProgram(path)))
            return true;
        if (!QFile::remove(path))
            return false;
    }
    if (QFileInfo::exists(KeptAsidePath(path)))
        QFile::rename(KeptAsidePath(path), path);
    return true;
}

} // namespace BrowserManifests
