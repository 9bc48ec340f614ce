// The native-messaging manifests over a fake HOME, for every browser the writer knows.

#include "browser/BrowserManifests.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kProxy = QStringLiteral("/opt/morvane/lib/morvane/morvane-proxy");
const QByteArray kKeePassXC = "{\"name\": \"org.keepassxc.keepassxc_browser\", \"path\": \"/usr/bin/keepassxc-proxy\", "
                              "\"type\": \"stdio\", \"allowed_extensions\": [\"keepassxc-browser@keepassxc.org\"]}";

BrowserManifests::Browser Find(const QString& key)
{
    for (const BrowserManifests::Browser& browser : BrowserManifests::Browsers()) {
        if (browser.key == key)
            return browser;
    }
    return {};
}

BrowserManifests::Status StatusOf(const QString& home, const QString& key)
{
    for (const BrowserManifests::Status& status : BrowserManifests::Survey(home)) {
        if (status.browser.key == key)
            return status;
    }
    return {};
}

QJsonObject ReadJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestBrowserManifests : public QObject
{
    Q_OBJECT

private slots:
    void eachBrowser_data();
    void eachBrowser();
    void keepassxcManifestIsKept_data() { eachBrowser_data(); }
    void keepassxcManifestIsKept();
};

void TestBrowserManifests::eachBrowser_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("manifest"); // below HOME
    QTest::addColumn<bool>("firefox");
    QTest::newRow("Firefox") << "firefox"
                             << ".mozilla/native-messaging-hosts/org.keepassxc.keepassxc_browser.json" << true;
    QTest::newRow("Chromium") << "chromium"
                              << ".config/chromium/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json" << false;
    QTest::newRow("Google Chrome") << "chrome"
                                   << ".config/google-chrome/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json"
                                   << false;
    QTest::newRow("Brave")
        << "brave"
        << ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json" << false;
    QTest::newRow("Vivaldi") << "vivaldi"
                             << ".config/vivaldi/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json" << false;
    QTest::newRow("Edge") << "edge"
                          << ".config/microsoft-edge/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json"
                          << false;
}

void TestBrowserManifests::eachBrowser()
{
    QFETCH(QString, key);
    QFETCH(QString, manifest);
    QFETCH(bool, firefox);
    QTemporaryDir home;
    const BrowserManifests::Browser browser = Find(key);
    QCOMPARE(browser.key, key);

    QVERIFY(!StatusOf(home.path(), key).found);
    QVERIFY(QDir(home.path()).mkpath(browser.profile));
    QVERIFY(StatusOf(home.path(), key).found);
    QCOMPARE(int(StatusOf(home.path(), key).state), int(BrowserManifests::State::Absent));

    QVERIFY(BrowserManifests::Install(browser, home.path(), kProxy, false));
    const QString path = home.filePath(manifest);
    const QJsonObject written = ReadJson(path);
    QCOMPARE(written.value("name").toString(), QString("org.keepassxc.keepassxc_browser"));
    QCOMPARE(written.value("path").toString(), kProxy);
    QCOMPARE(written.value("type").toString(), QString("stdio"));
    if (firefox) {
        QCOMPARE(written.value("allowed_extensions").toArray(), QJsonArray{"keepassxc-browser@keepassxc.org"});
        QVERIFY(!written.contains("allowed_origins"));
    } else {
        QVERIFY(written.value("allowed_origins")
                    .toArray()
                    .contains("chrome-extension://oboonakemofpalcgghocfoadofidjkkk/"));
        QVERIFY(!written.contains("allowed_extensions"));
    }
    QCOMPARE(int(StatusOf(home.path(), key).state), int(BrowserManifests::State::Ours));
    // Writing again (a new place of the program) replaces our own manifest.
    QVERIFY(BrowserManifests::Install(browser, home.path(), "/usr/lib/morvane/morvane-proxy", false));
    QCOMPARE(ReadJson(path).value("path").toString(), QString("/usr/lib/morvane/morvane-proxy"));

    QVERIFY(BrowserManifests::Remove(browser, home.path()));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(int(StatusOf(home.path(), key).state), int(BrowserManifests::State::Absent));
}

void TestBrowserManifests::keepassxcManifestIsKept()
{
    QFETCH(QString, key);
    QFETCH(QString, manifest);
    QTemporaryDir home;
    const BrowserManifests::Browser browser = Find(key);
    const QString path = home.filePath(manifest);
    QVERIFY(WriteFile(path, kKeePassXC));

    const BrowserManifests::Status status = StatusOf(home.path(), key);
    QCOMPARE(int(status.state), int(BrowserManifests::State::OtherProgram));
    QCOMPARE(status.otherProgram, QString("/usr/bin/keepassxc-proxy"));

    // Not without the user's word; and removing ours never touches theirs.
    QVERIFY(!BrowserManifests::Install(browser, home.path(), kProxy, false));
    QVERIFY(BrowserManifests::Remove(browser, home.path()));
    QCOMPARE(ReadJson(path).value("path").toString(), QString("/usr/bin/keepassxc-proxy"));

    QVERIFY(BrowserManifests::Install(browser, home.path(), kProxy, true));
    QCOMPARE(ReadJson(path).value("path").toString(), kProxy);
    QVERIFY(BrowserManifests::Remove(browser, home.path()));
    QCOMPARE(ReadJson(path).value("path").toString(), QString("/usr/bin/keepassxc-proxy"));
    QCOMPARE(int(StatusOf(home.path(), key).state), int(BrowserManifests::State::OtherProgram));
}

QTEST_GUILESS_MAIN(TestBrowserManifests)
#include "tst_browsermanifests.moc"
