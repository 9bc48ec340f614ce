#include "common/DeploySettings.h"
#include "common/GuiUtils.h"
#include "common/SystemUtils.h"
#include "common/UserChosenPaths.h"
#include "tests/support/FileHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QResource>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

class TestSystemUtils : public QObject
{
    Q_OBJECT

private slots:
    void documentsFolderIsComputedOnce();
    void appDataFolderFollowsSubPath();
    void envValueUsesForwardSlashes();
    void fileVersion_data();
    void fileVersion();
    void digests_data();
    void digests();
    void fileMd5();
    void base64();
    void commandLineValue_data();
    void commandLineValue();
    void commandLineSwitch_data();
    void commandLineSwitch();
    void pageUrl_data();
    void pageUrl();
    void uiResourceHoldsTheTrayImages();
    void autoRunEntry();
    void copyDataMessages_data();
    void copyDataMessages();
    void sendTextToWindow_data();
    void sendTextToWindow();
    void sendTextToMissingWindow();
    void deploySettings();
    void deploySettingsMissingFile();
    void deploySettingsComplete_data();
    void deploySettingsComplete();
    void findMainWindowAndDialogParent();
    void autoCursorDisablesTheActiveWindow();
    void userChosenPaths();
    void hardenedProcess_data();
    void hardenedProcess();
};

void TestSystemUtils::documentsFolderIsComputedOnce()
{
    const QString first = DocumentsDataFolder(QStringLiteral("Zentrik/Morvane"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(first, QDir::toNativeSeparators(documents + QStringLiteral("/Zentrik/Morvane/")));
    QVERIFY(QDir(first).exists());
    QCOMPARE(DocumentsDataFolder(QStringLiteral("Other/Place")), first);
    QVERIFY(!QDir(documents + QStringLiteral("/Other")).exists());
}

void TestSystemUtils::appDataFolderFollowsSubPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QCOMPARE(AppDataFolder(QStringLiteral("Zentrik/Morvane")), base + QStringLiteral("/Zentrik/Morvane/"));
    QCOMPARE(AppDataFolder(QStringLiteral("Zentrik/Other")), base + QStringLiteral("/Zentrik/Other/"));
    QVERIFY(QDir(base + QStringLiteral("/Zentrik/Other")).exists());
}

void TestSystemUtils::envValueUsesForwardSlashes()
{
    qputenv("MORVANE_TEST_VALUE", "/a/b");
    QCOMPARE(GetEnvValue(QStringLiteral("MORVANE_TEST_VALUE")), QStringLiteral("/a/b"));
    QCOMPARE(GetEnvValue(QStringLiteral("MORVANE_SURELY_UNSET_VALUE")), QString());
    QVERIFY(!FileExists(QString()));
    QVERIFY(!FileExists(QDir::tempPath())); // a folder is not a file
}

void TestSystemUtils::fileVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("version");
    QTest::newRow("stamped") << QByteArray("junk\0\x01MRV-FILE-VERSION:1.2.3.4\0tail", 36) << "1.2.3.4";
    QTest::newRow("no stamp") << QByteArray("just some text") << QString();
    QTest::newRow("stamp without numbers") << QByteArray("\x01MRV-FILE-VERSION:abc\0", 22) << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestSystemUtils::fileVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, version);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.bin"));
    QVERIFY(testsupport::WriteAll(path, content));
    QCOMPARE(GetFileVersion(path), version);
}

void TestSystemUtils::digests_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("md5");
    QTest::newRow("empty gives empty") << QString() << QString();
    QTest::newRow("abc") << "abc"
                         << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("utf-8 bytes") << QString::fromUtf8("\xc3\xa4") << "8419b71c87a225a2c70b50486fbee545";
}

void TestSystemUtils::digests()
{
    QFETCH(QString, text);
    QFETCH(QString, md5);
    QCOMPARE(Md5Hex(text), md5);
    QCOMPARE(Md5HexOfBytes(text.toUtf8()), md5);
}

void TestSystemUtils::fileMd5()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QVERIFY(testsupport::WriteAll(path, QByteArray("abc")));
    QCOMPARE(FileMd5Hex(path), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(FileMd5Hex(dir.filePath(QStringLiteral("missing"))), QString());
}

void TestSystemUtils::base64()
{
    QCOMPARE(EncodeBase64Text(QString()), QString());
    QCOMPARE(EncodeBase64Text(QStringLiteral("hello")), QStringLiteral("aGVsbG8="));
    // Outside Latin-1 becomes "?".
    QCOMPARE(EncodeBase64Text(QString::fromUtf8("\xe4\xb8\xad")), QStringLiteral("Pw=="));
    QCOMPARE(EncodeBase64Text(QString::fromUtf8("\xc3\xa9")), QStringLiteral("6Q=="));
    const QByteArray bytes("\x00\xff\x10 long enough to wrap? no line breaks ever appear in the output text", 70);
    const QString encoded = EncodeBase64Bytes(bytes);
    QVERIFY(!encoded.contains(QLatin1Char('\n')));
    QCOMPARE(DecodeBase64Bytes(encoded.toLatin1()), bytes);
}

void TestSystemUtils::commandLineValue_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("value");
    const QString exe = QStringLiteral("/usr/bin/morvane");
    QTest::newRow("any case") << QStringList{exe, QStringLiteral("/LNG=zh")} << "zh";
    QTest::newRow("up to the next =") << QStringList{exe, QStringLiteral("/lng=a=b")} << "a";
    QTest::newRow("no =") << QStringList{exe, QStringLiteral("/lng")} << QString();
    QTest::newRow("value case kept") << QStringList{exe, QStringLiteral("/x=1"), QStringLiteral("/Lng=De")} << "De";
    QTest::newRow("first match wins") << QStringList{exe, QStringLiteral("/lng=en"), QStringLiteral("/lng=de")} << "en";
    QTest::newRow("program path skipped") << QStringList{QStringLiteral("/lng=zz"), QStringLiteral("a")} << QString();
    QTest::newRow("prefix is not a match") << QStringList{exe, QStringLiteral("/lngx=de")} << QString();
}

void TestSystemUtils::commandLineValue()
{
    QFETCH(QStringList, args);
    QFETCH(QString, value);
    SetCommandLineArguments(args);
    QCOMPARE(GetCommandLineValue(QStringLiteral("/lng")), value);
}

void TestSystemUtils::commandLineSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("present");
    QTest::newRow("inside another text") << QStringList{QStringLiteral("m"), QStringLiteral("-x/AUTORUN-y")} << true;
    QTest::newRow("program path counts") << QStringList{QStringLiteral("/opt/autorun/m")} << true;
    QTest::newRow("absent") << QStringList{QStringLiteral("m"), QStringLiteral("/lng=en")} << false;
    QTest::newRow("with value") << QStringList{QStringLiteral("m"), QStringLiteral("/autorun=1")} << true;
}

void TestSystemUtils::commandLineSwitch()
{
    QFETCH(QStringList, args);
    QFETCH(bool, present);
    SetCommandLineArguments(args);
    QCOMPARE(HasCommandLineSwitch(QStringLiteral("/autorun")), present);
    SetCommandLineArguments({QStringLiteral("C:/x/MORVANE.exe")});
    QVERIFY(HasCommandLineSwitch(QStringLiteral("morvane")));
}

void TestSystemUtils::pageUrl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::newRow("plain") << "index.html"
                           << "qrc:/App/index.html";
    QTest::newRow("query and fragment") << "index.html?x=1#y"
                                        << "qrc:/App/index.html?x=1#y";
    QTest::newRow("fragment") << "login.html#face=login"
                              << "qrc:/App/login.html#face=login";
}

void TestSystemUtils::pageUrl()
{
    QFETCH(QString, name);
    QFETCH(QString, url);
    QCOMPARE(PageUrl(name), url);
}

void TestSystemUtils::uiResourceHoldsTheTrayImages()
{
    QVERIFY(!QFile::exists(QStringLiteral(":/App/images/menu/home.png")));
    QVERIFY(RegisterUiResource());
    for (const char* name : {"images/menu/home.png", "images/menu/exit.png", "images/logo64.png"}) {
        const QString path = QStringLiteral(":/App/") + QLatin1String(name);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    QVERIFY(QResource::unregisterResource(QCoreApplication::applicationDirPath() + QStringLiteral("/ui.data"),
                                          QStringLiteral("/")));
}

void TestSystemUtils::autoRunEntry()
{
    const QString entry = AutoRunEntryPath(QStringLiteral("Morvane"));
    QVERIFY(entry.startsWith(QDir::homePath()) || entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    SetAutoRun(false, QStringLiteral("Morvane")); // nothing there: nothing changes
    QVERIFY(!QFile::exists(entry));
    SetAutoRun(true, QStringLiteral("Morvane"));
    QSettings desktop(entry, QSettings::IniFormat);
    QCOMPARE(desktop.value(QStringLiteral("Desktop Entry/Type")).toString(), QStringLiteral("Application"));
    QFile raw(entry);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(raw.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("Exec=\"%1\"").arg(QCoreApplication::applicationFilePath())));
    QVERIFY(lines.contains(QStringLiteral("Name=Morvane")));
    QVERIFY(lines.contains(QStringLiteral("Icon=morvane")));
    SetAutoRun(false, QStringLiteral("Morvane"));
    QVERIFY(!QFile::exists(entry));
}

void TestSystemUtils::copyDataMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("round trip") << BuildCopyDataMessage(QStringLiteral("/lng=de QUIT")) << true << "/lng=de QUIT";
    QTest::newRow("empty text") << BuildCopyDataMessage(QString()) << true << QString();
    QByteArray wrongTag = BuildCopyDataMessage(QStringLiteral("x"));
    wrongTag[0] = 0x55;
    QTest::newRow("wrong tag") << wrongTag << false << QString();
    QTest::newRow("too short") << QByteArray("\x54\x0f\x00", 3) << false << QString();
    QByteArray lying = BuildCopyDataMessage(QStringLiteral("abc"));
    lying[4] = 100; // says 100 bytes, carries 3
    QTest::newRow("length lies") << lying << false << QString();
    QByteArray huge = BuildCopyDataMessage(QStringLiteral("abc"));
    huge[5] = 0x10; // 4096 + 3 bytes: over the limit
    QTest::newRow("over the limit") << huge << false << QString();
}

void TestSystemUtils::copyDataMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    QString parsed = QStringLiteral("untouched");
    QCOMPARE(ParseCopyDataMessage(message, &parsed), valid);
    if (valid)
        QCOMPARE(parsed, text);
    else
        QCOMPARE(parsed, QStringLiteral("untouched"));
}

static QByteArray ReceiveOne(QLocalServer& server)
{
    QByteArray received;
    for (int i = 0; i < 100 && !server.hasPendingConnections(); ++i)
        server.waitForNewConnection(20);
    QLocalSocket* peer = server.nextPendingConnection();
    if (!peer)
        return received;
    for (int i = 0; i < 50 && peer->state() == QLocalSocket::ConnectedState; ++i)
        peer->waitForReadyRead(20);
    received = peer->readAll();
    delete peer;
    return received;
}

void TestSystemUtils::sendTextToWindow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");

    QTest::newRow("command line") << "/usr/bin/morvane QUIT" << true;
    QTest::newRow("1023 bytes, the longest") << QString(1023, QLatin1Char('a')) << true;
    QTest::newRow("1024 bytes") << QString(1024, QLatin1Char('a')) << false;
    QTest::newRow("far over") << QString(5000, QLatin1Char('b')) << false;
}

void TestSystemUtils::sendTextToWindow()
{
    QFETCH(QString, text);
    QFETCH(bool, sent);

    const QString window = QStringLiteral("XMorvaneMsgHandler_2014");
    QLocalServer server;
    QLocalServer::removeServer(LocalWindowServerName(window));
    QVERIFY(server.listen(LocalWindowServerName(window)));
    QCOMPARE(SendTextToWindow(window, text), sent);
    QCOMPARE(BuildCopyDataMessage(text).isEmpty(), !sent);

    // A text refused is never sent: the next one is the first to arrive.
    const QString marker = QStringLiteral("marker");
    if (!sent)
        QVERIFY(SendTextToWindow(window, marker));
    QString parsed;
    QVERIFY(ParseCopyDataMessage(ReceiveOne(server), &parsed));
    QCOMPARE(parsed, sent ? text : marker);
}

void TestSystemUtils::sendTextToMissingWindow()
{
    QVERIFY(!SendTextToWindow(QStringLiteral("NoSuchWindowAnywhere"), QStringLiteral("x")));
}

void TestSystemUtils::deploySettings()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deploy.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[deploy]\nVaultKey=\"~5(K)V=W[J;Y{N:F}R,H.Q_G-B*\"\nStorageDomesticHost=127.0.0.1:9000\n"
               "ObjectSalt=abcdefghijkl\n");
    file.close();
    const QByteArray previous = qgetenv("MORVANE_DEPLOY");
    qputenv("MORVANE_DEPLOY", path.toLocal8Bit());
    const DeploySettings s = DeploySettings::Load();
    qputenv("MORVANE_DEPLOY", previous);
    QCOMPARE(s.vaultKey, QStringLiteral("~5(K)V=W[J;Y{N:F}R,H.Q_G-B*"));
    QCOMPARE(s.domesticHost, QStringLiteral("127.0.0.1:9000"));
    QCOMPARE(s.objectSalt, QStringLiteral("abcdefghijkl"));
    QCOMPARE(s.foreignHost, QString());

    // A rewritten file is read afresh, and keys of other sections are ignored.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[deploy]\nVaultKey=\"~5(K)V=W[J;Y{N:F}R,H.Q_G-B*\"\nStorageDomesticHost=127.0.0.1:9001\n"
               "ObjectSalt=abcdefghijkl\n[other]\nStorageForeignHost=not-this-one\n");
    file.close();
    qputenv("MORVANE_DEPLOY", path.toLocal8Bit());
    const DeploySettings again = DeploySettings::Load();
    qputenv("MORVANE_DEPLOY", previous);
    QCOMPARE(again.domesticHost, QStringLiteral("127.0.0.1:9001"));
    QCOMPARE(again.foreignHost, QString());
}

void TestSystemUtils::deploySettingsMissingFile()
{
    const QByteArray previous = qgetenv("MORVANE_DEPLOY");
    qputenv("MORVANE_DEPLOY", "/nonexistent/folder/deploy.ini");
    const DeploySettings s = DeploySettings::Load();
    qputenv("MORVANE_DEPLOY", previous);
    QVERIFY(s.vaultKey.isEmpty());
    QVERIFY(s.domesticHost.isEmpty());
    // The installed file carries the default vault key and a verify text of 18 characters.
    qunsetenv("MORVANE_DEPLOY");
    const DeploySettings installed = DeploySettings::Load();
    qputenv("MORVANE_DEPLOY", previous);
    QCOMPARE(installed.vaultKey, QStringLiteral("~5(K)V=W[J;Y{N:F}R,H.Q_G-B*"));
    QCOMPARE(installed.verifyCodeText.size(), 18);
    QCOMPARE(installed.objectSalt.size(), 12);
    QVERIFY(installed.domesticKeySecret.isEmpty());
}

void TestSystemUtils::deploySettingsComplete_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<bool>("complete");
    const QByteArray key = "VaultKey=\"~5(K)V=W[J;Y{N:F}R,H.Q_G-B*\"\n";
    const QByteArray verify = "VerifyCodeText=MorvaneVerifyCode!\n";
    QTest::newRow("both set") << "[deploy]\n" + key + verify << true;
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("no VaultKey") << "[deploy]\n" + verify << false;
    QTest::newRow("empty VaultKey") << "[deploy]\nVaultKey=\"\"\n" + verify << false;
    QTest::newRow("no VerifyCodeText") << "[deploy]\n" + key << false;
    QTest::newRow("keys in another section") << "[other]\n" + key + verify << false;
}

void TestSystemUtils::deploySettingsComplete()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, complete);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deploy.ini"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QByteArray previous = qgetenv("MORVANE_DEPLOY");
    qputenv("MORVANE_DEPLOY", path.toLocal8Bit());
    const bool result = DeploySettings::Load().isComplete();
    qputenv("MORVANE_DEPLOY", previous);
    QCOMPARE(result, complete);
}

void TestSystemUtils::findMainWindowAndDialogParent()
{
    QWidget hiddenMain;
    hiddenMain.setObjectName(QStringLiteral("Morvane Main Window"));
    QWidget hiddenOther;
    QCOMPARE(FindMainWindow(), &hiddenMain);
    hiddenMain.setObjectName(QStringLiteral("Morvane main window")); // letter case counts
    QCOMPARE(FindMainWindow(), nullptr);
    QCOMPARE(DialogParent(), nullptr);
    QWidget shown;
    shown.show();
    QCOMPARE(FindMainWindow(), &shown);
    QCOMPARE(DialogParent(), &shown);
}

void TestSystemUtils::autoCursorDisablesTheActiveWindow()
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    {
        AutoCursor busy;
        QVERIFY(!window.isEnabled());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(window.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestSystemUtils::userChosenPaths()
{
    UserChosenPaths::Clear();
    QTemporaryDir outside;
    const QString picked = outside.filePath(QStringLiteral("picked.csv"));
    QFile(picked).open(QIODevice::WriteOnly);
    QVERIFY(!UserChosenPaths::IsAllowed(picked));
    QVERIFY(!UserChosenPaths::IsAllowed(QString()));
    UserChosenPaths::Remember(picked);
    QVERIFY(UserChosenPaths::IsAllowed(picked));
    QVERIFY(UserChosenPaths::IsAllowed(outside.path() + QStringLiteral("/./picked.csv")));
    QVERIFY(!UserChosenPaths::IsAllowed(outside.filePath(QStringLiteral("other.csv"))));

    // Inside the data folder is allowed, unless a link leads out of it.
    const QString data = DocumentsDataFolder(QStringLiteral("Zentrik/Morvane"));
    QVERIFY(UserChosenPaths::IsAllowed(data + QStringLiteral("Morvane_20261215.mrvd")));
    QVERIFY(!UserChosenPaths::IsAllowed(data + QStringLiteral("../escape.mrvd")));
    const QString secret = outside.filePath(QStringLiteral("secret.txt"));
    QFile(secret).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(secret, data + QStringLiteral("link.txt")));
    QVERIFY(!UserChosenPaths::IsAllowed(data + QStringLiteral("link.txt")));
    QFile::remove(data + QStringLiteral("link.txt"));
}

void TestSystemUtils::hardenedProcess_data()
{
    QTest::addColumn<QByteArray>("allowCoreDumps");
    QTest::addColumn<bool>("dumpsOff");
    QTest::newRow("default") << QByteArray() << true;
    QTest::newRow("core dumps allowed for debugging") << QByteArray("1") << false;
    QTest::newRow("other value") << QByteArray("yes") << true;
}

void TestSystemUtils::hardenedProcess()
{
    QFETCH(QByteArray, allowCoreDumps);
    QFETCH(bool, dumpsOff);
    // Back to an ordinary process first: the rows run in one process.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    struct rlimit before
    {
    };
    QCOMPARE(::getrlimit(RLIMIT_CORE, &before), 0);
    const mode_t oldMask = ::umask(022);
    if (allowCoreDumps.isNull())
        qunsetenv(kAllowCoreDumpsVariable);
    else
        qputenv(kAllowCoreDumpsVariable, allowCoreDumps);

    QCOMPARE(HardenProcess(), dumpsOff);
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), dumpsOff ? 0 : 1);
    struct rlimit after
    {
    };
    QCOMPARE(::getrlimit(RLIMIT_CORE, &after), 0);
    if (dumpsOff)
        QCOMPARE(quint64(after.rlim_cur), quint64(0));
    else
        QCOMPARE(quint64(after.rlim_cur), quint64(before.rlim_cur));
    // What the process creates from now on is the owner's alone.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("made/deep"));
    MakePath(folder);
    QFile file(folder + QStringLiteral("/settings.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    ::umask(oldMask);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    qunsetenv(kAllowCoreDumpsVariable);
}

QTEST_MAIN(TestSystemUtils)
#include "tst_systemutils.moc"
