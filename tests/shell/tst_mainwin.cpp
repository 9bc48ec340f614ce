// The main window on the real pages: first show, tray menu, idle lock countdown, screen-lock and
// sleep locks, what a lock leaves behind, unlocking through the login page, options from the
// page, minimising without a notification area, the float window and the restart request.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/FileHelpers.h"

#include "common/AppQuitting.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/UserChosenPaths.h"
#include "shell/CopyDataServer.h"
#include "shell/ProgramSetup.h"
#include "shell/SessionWatcher.h"
#include "shell/XAppMainWin.h"
#include "shell/XFloatWin.h"
#include "shell/XMsgHandleWidget.h"
#include "vault/MRVData.h"
#include "webhost/SecretClipboard.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <unistd.h>

namespace {

const QString kEmail = QStringLiteral("main.window@example.com");
const QString kPassword = QStringLiteral("Window pass 42");

/// Runs the application's own loop until something quits it or timeoutMs passes; returns the
/// loop's result (timeoutCode when it timed out). The application's end-of-run signal is held
/// back: on it the page engine stops the script timers of every page in the process, and the
/// later cases still run pages.
int RunApplicationLoop(int timeoutMs, int timeoutCode)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [timeoutCode] { QCoreApplication::exit(timeoutCode); });
    timeout.start(timeoutMs);
    const QSignalBlocker holdBack(QCoreApplication::instance());
    return QCoreApplication::exec();
}

QVariant PageJs(XAppMainWin& window, const QString& script)
{
    return window.GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
}

/// Receives the same bus signals as the window's watcher, on the same connection: once the probe
/// has one, the watcher has had it too.
class BusProbe : public QObject
{
    Q_OBJECT

public:
    int received = 0;

public slots:
    void got(bool) { ++received; }
};

/// login1's manager as far as the sleep delay goes: Inhibit hands out a descriptor.
class FakeLogin : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QStringList calls; ///< "what/mode" of every Inhibit

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        Q_UNUSED(who)
        Q_UNUSED(why)
        calls.append(what + QLatin1Char('/') + mode);
        int fds[2];
        if (::pipe(fds) != 0)
            return QDBusUnixFileDescriptor();
        QDBusUnixFileDescriptor descriptor(fds[1]); // keeps its own copy
        ::close(fds[0]);
        ::close(fds[1]);
        return descriptor;
    }
};

/// Starts a private bus; returns its address, empty when it did not start.
QString StartPrivateBus(QProcess& daemon)
{
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted())
        return QString();
    QElapsedTimer clock;
    clock.start();
    while (!daemon.canReadLine() && clock.elapsed() < 10000)
        daemon.waitForReadyRead(100);
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

} // namespace

class TestMainWin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstShowAppliesTheOptions();
    void windowAndTrayMenu();
    void canQuitApp_data();
    void canQuitApp();
    void lockCountdown_data();
    void lockCountdown();
    void idleCountdownRestartsOnInput();
    void lockLeavesNothingBehind();
    void keyboardCopyOfAPasswordIsASecret_data();
    void keyboardCopyOfAPasswordIsASecret();
    void screenLockAndSleepLock_data();
    void screenLockAndSleepLock();
    void sleepWaitsForTheLock();
    void noBusNoWatch();
    void unlockAsksForTheMasterPassword_data();
    void unlockAsksForTheMasterPassword();
    void trayClickHidesTheVisibleWindow();
    void minimiseWithoutTrayKeepsTheWindowReachable();
    void laterStartWithoutTrayBringsTheWindowBack();
    void optionsSavedByThePageAreApplied();
    void pageReadsAnUnescapedRecordList();
    void noEngineMenuOverThePage();
    void minimiseToFloatWindow();
    void autorunStartStaysInTheTray();
    void restartRequestQuitsForTheRestart();
    void importTakesOnlyChosenFiles();
    void trayExitQuits();

private:
    void unlock();
    /// Runs one step of the lock countdown now, as its timer does.
    void countdownStep() { QVERIFY(QMetaObject::invokeMethod(m_window.get(), "DecActiveNLock")); }

    std::unique_ptr<XAppMainWin> m_window;
};

void TestMainWin::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
}

/// Every case starts as a new run would: default options, no autostart entry, a new vault and a
/// new main window, shown for the first time, with the options applied.
void TestMainWin::init()
{
    OptionsStore::OpenSettings()->clear();
    SetAutoRun(false, QStringLiteral("Morvane"));
    SetAppQuitting(false);
    UserChosenPaths::Clear();
    SetCommandLineArguments({QCoreApplication::applicationFilePath()});
    MRVData::getInstance()->clearMRVData();
    QVERIFY(MRVData::getInstance()->createNewMRVData(kEmail, QString(), kPassword));

    XAppMainWin::ForgetFirstShow();
    m_window = std::make_unique<XAppMainWin>();
    QSignalSpy firstShow(m_window.get(), &XAppMainWin::FirstShowMainWinSignals);
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
    QVERIFY(firstShow.wait(3000));
    // As on a desktop with a notification area; the tests without one say so.
    m_window->SetTrayAvailability([] { return true; });
}

void TestMainWin::cleanup()
{
    m_window.reset();
    SecretClipboard::Instance()->ClearIfUnchanged();
    QApplication::clipboard()->clear();
}

/// Brings the window back through the login dialog unless it is shown and unlocked.
void TestMainWin::unlock()
{
    if (m_window->isVisible() && !m_window->isMinimized() && !m_window->IsLocked())
        return;
    PopupDriver driver;
    driver.add([&](XPopupDialog* dialog) {
        PopupDriver::Js(dialog, QStringLiteral("doLogin('%1', '%2')").arg(kEmail, kPassword));
    });
    m_window->ReturnMainWin();
    QTRY_VERIFY(m_window->isVisible() && !m_window->isMinimized() && !m_window->IsLocked());
}

void TestMainWin::importTakesOnlyChosenFiles()
{
    QTemporaryDir outside;
    const QString csv = outside.filePath(QStringLiteral("import.csv"));
    QVERIFY(testsupport::WriteAll(csv, QByteArray("Imported title,some user,some secret\n")));
    const QString before = MRVData::getInstance()->getAllPasswordData();

    // A page that names a file the user never picked gets nothing.
    UserChosenPaths::Clear();
    QVERIFY(!m_window->ImportFromFile(csv, QStringLiteral("CSV")));
    QCOMPARE(MRVData::getInstance()->getAllPasswordData(), before);

    UserChosenPaths::Remember(csv); // as the open-file dialog does
    QVERIFY(m_window->ImportFromFile(csv, QStringLiteral("CSV")));
    QVERIFY(MRVData::getInstance()->getAllPasswordData().contains(QStringLiteral("Imported title")));
}

void TestMainWin::firstShowAppliesTheOptions()
{
    // init showed a new window on fresh settings: start with the session, hide on minimise, no lock.
    QSignalSpy firstShow(m_window.get(), &XAppMainWin::FirstShowMainWinSignals);
    QVERIFY(QFileInfo::exists(AutoRunEntryPath(QStringLiteral("Morvane"))));
    QVERIFY(m_window->hideOnMinimize());
    QCOMPARE(m_window->autoLockMinutes(), 0);

    // Later shows do not apply them again: the first show applies them 100 ms after it, and a
    // mark set for 300 ms after this show comes with nothing before it.
    OptionsStore::SetAutoLock(QStringLiteral("7"));
    m_window->hide();
    m_window->show();
    QTimer mark;
    mark.setSingleShot(true);
    QSignalSpy marked(&mark, &QTimer::timeout);
    mark.start(300);
    QVERIFY(marked.wait(3000));
    QCOMPARE(firstShow.count(), 0);
    QCOMPARE(m_window->autoLockMinutes(), 0);
}

void TestMainWin::windowAndTrayMenu()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("Zentrik Morvane Main Window"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Morvane"));
    QCOMPARE(OptionsStore::Application(), QStringLiteral("Morvane"));
    QCOMPARE(m_window->size(), QSize(980, 640));
    QVERIFY(m_window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(m_window->msgWidget());
    QVERIFY(m_window->msgWidget()->IsListening());
    QVERIFY(m_window->GetOperate(QStringLiteral("XPageOpera")));
    QVERIFY(m_window->GetOperate(QStringLiteral("MRVSyncAdapter")));

    // Entries in the language of the run (English here), with the images of ui.data.
    QMenu* menu = m_window->trayMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 6);
    QCOMPARE(actions[0]->text(), QStringLiteral("Lock now"));
    QVERIFY(actions[0]->isVisible());
    QCOMPARE(actions[1]->text(), QStringLiteral("Show Morvane"));
    QVERIFY(actions[2]->isSeparator());
    QCOMPARE(actions[3]->text(), QStringLiteral("Visit website"));
    QVERIFY(!actions[3]->icon().isNull());
    QVERIFY(actions[4]->isSeparator());
    QCOMPARE(actions[5]->text(), QStringLiteral("Exit"));
    QVERIFY(!actions[5]->icon().isNull());
    QCOMPARE(m_window->trayIcon()->contextMenu(), menu);
    QCOMPARE(m_window->trayIcon()->toolTip(), QStringLiteral("Morvane"));

    // Homepage runs the page's onHomePage.
    PageJs(*m_window, QStringLiteral("window.homeCalls = 0; var realHome = window.onHomePage;"
                                     "window.onHomePage = function () { window.homeCalls++; };"));
    actions[3]->trigger();
    QCOMPARE(PageJs(*m_window, QStringLiteral("window.homeCalls")).toInt(), 1);
    PageJs(*m_window, QStringLiteral("window.onHomePage = realHome;"));
}

void TestMainWin::canQuitApp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("00") << "00" << true;
}

void TestMainWin::canQuitApp()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    m_window->setCanQuitApp(QStringLiteral("0"));
    m_window->setCanQuitApp(QStringLiteral("1"));
    // From the page, as pages call it.
    PageJs(*m_window, QStringLiteral("tztexternal.setCanQuitApp('%1')").arg(text));
    QCOMPARE(m_window->trayMenu()->actions().last()->isEnabled(), enabled);
    QVERIFY(m_window->trayMenu()->actions().first()->isEnabled());
    m_window->setCanQuitApp(QStringLiteral("1"));
}

void TestMainWin::lockCountdown_data()
{
    QTest::addColumn<QString>("autoLock");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("modalDialog");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("locked");

    QTest::newRow("5 minutes, 299 s") << "5" << 299 << false << false << false;
    QTest::newRow("5 minutes, 300 s") << "5" << 300 << false << false << true;
    QTest::newRow("minimised, 300 s") << "5" << 300 << false << true << true;
    QTest::newRow("off") << "0" << 1000000 << false << false << false;
    QTest::newRow("negative") << "-1" << 1000000 << false << false << false;
    QTest::newRow("not a number") << "abc" << 1000000 << false << false << false;
    QTest::newRow("modal dialog open") << "1" << 61 << true << false << false;
}

void TestMainWin::lockCountdown()
{
    QFETCH(QString, autoLock);
    QFETCH(int, secondsLater);
    QFETCH(bool, modalDialog);
    QFETCH(bool, minimised);
    QFETCH(bool, locked);

    quint32 now = 1700000000;
    m_window->SetClock([&now] { return now; });
    m_window->SetLockStepInterval(5);
    OptionsStore::SetAutoLock(autoLock);
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onReadOptioinsChanged"));
    QCOMPARE(m_window->idleSince(), now);

    if (minimised) {
        m_window->MiniSizeWin();
        QTRY_VERIFY(m_window->isMinimized());
    }
    QDialog dialog;
    if (modalDialog) {
        dialog.setModal(true);
        dialog.show();
    }
    // Leaving the window for another application is no input and changes nothing.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(m_window.get(), &deactivate);
    now += quint32(secondsLater);
    if (locked)
        QTRY_VERIFY(m_window->IsLocked()); // the countdown's own timer gets there
    else
        countdownStep();
    QCOMPARE(m_window->isVisible(), !locked);
    QCOMPARE(m_window->IsLocked(), locked);
    if (modalDialog) {
        // The countdown starts afresh once the dialog is gone.
        QCOMPARE(m_window->idleSince(), now);
        dialog.hide();
        now += 59;
        countdownStep();
        QVERIFY(!m_window->IsLocked());
        now += 1;
        QTRY_VERIFY(m_window->IsLocked());
    }

    dialog.hide();
    OptionsStore::SetAutoLock(QStringLiteral("0"));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onReadOptioinsChanged"));
}

void TestMainWin::idleCountdownRestartsOnInput()
{
    quint32 now = 1700000000;
    m_window->SetClock([&now] { return now; });
    m_window->SetLockStepInterval(5);
    OptionsStore::SetAutoLock(QStringLiteral("1"));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onReadOptioinsChanged"));

    // A dialog of the program's own, open beside the window: typing in it is use.
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    now += 50;
    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(m_window->idleSince(), now);
    dialog.hide();

    now += 50; // 100 s after the start, 50 s after the input
    countdownStep();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->IsLocked());

    // A key in the main page counts the same.
    QTest::keyClick(m_window->GetWebView(), Qt::Key_Shift);
    QCOMPARE(m_window->idleSince(), now);
    now += 59;
    countdownStep();
    QVERIFY(!m_window->IsLocked());
    now += 1;
    QTRY_VERIFY(m_window->IsLocked());
    QVERIFY(!m_window->isVisible());

    OptionsStore::SetAutoLock(QStringLiteral("0"));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onReadOptioinsChanged"));
}

void TestMainWin::lockLeavesNothingBehind()
{
    const QString id = PageJs(*m_window, QStringLiteral("MRVIndex.newRecord();"
                                                        "document.getElementById('editTitle').value = 'Lock test bank';"
                                                        "var v = document.querySelectorAll('#editFields .efvalue');"
                                                        "v[0].value = 'lock.user'; v[1].value = 'Vault pw 9';"
                                                        "MRVIndex.saveEditor();"))
                           .toString();
    QVERIFY(!id.isEmpty());
    // The item open with its password shown, the password copied, then the editor open on it.
    PageJs(*m_window, QStringLiteral("MRVIndex.select('%1');"
                                     "document.querySelectorAll('#viewFields .fops a')[1].onclick();")
                          .arg(id));
    QVERIFY(PageJs(*m_window, QStringLiteral("document.body.innerText")).toString().contains("Vault pw 9"));
    PageJs(*m_window, QStringLiteral("MRVIndex.copyField('%1', 1)").arg(id));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Vault pw 9"));
    QCOMPARE(PageJs(*m_window, QStringLiteral("document.getElementById('status').textContent")).toString(),
             QString::fromUtf8("Copied \u2013 clears in 20 s"));
    PageJs(*m_window, QStringLiteral("MRVIndex.editRecord('%1')").arg(id));

    m_window->trayMenu()->actions().first()->trigger(); // Lock now
    QVERIFY(m_window->IsLocked());
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->trayMenu()->actions().first()->isVisible());
    QCOMPARE(QApplication::clipboard()->text(), QString());
    const QString leftovers = QStringLiteral("(function () { var t = document.body.innerText;"
                                             " var e = document.querySelectorAll('input, textarea');"
                                             " for (var i = 0; i < e.length; i++) t += '|' + e[i].value;"
                                             " return MRVIndex.records().length + ':' + t; })()");
    const QString page = PageJs(*m_window, leftovers).toString();
    QVERIFY2(page.startsWith(QLatin1String("0:")), qPrintable(page));
    QVERIFY2(!page.contains(QLatin1String("Vault pw 9")), qPrintable(page));
    QVERIFY2(!page.contains(QLatin1String("Lock test bank")), qPrintable(page));
    QVERIFY2(!page.contains(QLatin1String("lock.user")), qPrintable(page));

    // The master password brings the records back.
    unlock();
    QVERIFY(PageJs(*m_window, QStringLiteral("MRVIndex.records().length")).toInt() > 0);
    QVERIFY(m_window->trayMenu()->actions().first()->isVisible());
}

void TestMainWin::keyboardCopyOfAPasswordIsASecret_data()
{
    QTest::addColumn<QString>("selectScript"); // selects text in the page; %1 is the record's id
    QTest::addColumn<QString>("copied");
    QTest::addColumn<bool>("secret");

    QTest::newRow("revealed password")
        << QStringLiteral("MRVIndex.select('%1'); document.querySelectorAll('#viewFields .fops a')[1].onclick();"
                          "var r = document.createRange(); r.selectNodeContents(document.querySelectorAll('#viewFields "
                          ".fvalue')[1]);"
                          "window.getSelection().removeAllRanges(); window.getSelection().addRange(r);")
        << "Copy pw 7" << true;
    QTest::newRow("user name") << QStringLiteral(
                                      "MRVIndex.select('%1');"
                                      "var r = document.createRange(); "
                                      "r.selectNodeContents(document.querySelectorAll('#viewFields .fvalue')[0]);"
                                      "window.getSelection().removeAllRanges(); window.getSelection().addRange(r);")
                               << "copy.user" << false;
    QTest::newRow("editor password, shown")
        << QStringLiteral("MRVIndex.editRecord('%1'); var p = document.querySelectorAll('#editFields .efvalue')[1];"
                          "p.type = 'text'; p.focus(); p.setSelectionRange(0, 4);")
        << "Copy" << true;
}

void TestMainWin::keyboardCopyOfAPasswordIsASecret()
{
    QFETCH(QString, selectScript);
    QFETCH(QString, copied);
    QFETCH(bool, secret);

    const QString id = PageJs(*m_window, QStringLiteral("MRVIndex.newRecord();"
                                                        "document.getElementById('editTitle').value = 'Copy test';"
                                                        "var v = document.querySelectorAll('#editFields .efvalue');"
                                                        "v[0].value = 'copy.user'; v[1].value = 'Copy pw 7';"
                                                        "MRVIndex.saveEditor();"))
                           .toString();
    QVERIFY(!id.isEmpty());
    SecretClipboard::Instance()->ClearIfUnchanged();
    QApplication::clipboard()->clear();
    m_window->GetWebView()->setFocus();
    PageJs(*m_window, selectScript.arg(id));
    QTest::keyClick(m_window->GetWebView(), Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), copied);
    QTRY_COMPARE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")), secret);
    QCOMPARE(SecretClipboard::Instance()->HasPendingSecret(), secret);

    PageJs(*m_window, QStringLiteral("MRVIndex.cancelEditor(); MRVIndex.setDeleted('%1', true);").arg(id));
    SecretClipboard::Instance()->ClearIfUnchanged();
}

void TestMainWin::screenLockAndSleepLock_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("argument");
    QTest::addColumn<QString>("option"); // the option's value name
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("locked");

    const QString saver = QStringLiteral("/org/freedesktop/ScreenSaver");
    const QString saverIf = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString login = QStringLiteral("/org/freedesktop/login1");
    const QString loginIf = QStringLiteral("org.freedesktop.login1.Manager");
    const QString active = QStringLiteral("ActiveChanged");
    const QString sleep = QStringLiteral("PrepareForSleep");

    QTest::newRow("screen locks") << saver << saverIf << active << true << OptionsStore::kLockOnScreenLock << "1"
                                  << true;
    QTest::newRow("KDE's path") << "/ScreenSaver" << saverIf << active << true << OptionsStore::kLockOnScreenLock << "1"
                                << true;
    QTest::newRow("screen unlocks") << saver << saverIf << active << false << OptionsStore::kLockOnScreenLock << "1"
                                    << false;
    QTest::newRow("screen locks, option off")
        << saver << saverIf << active << true << OptionsStore::kLockOnScreenLock << "0" << false;
    QTest::newRow("sleep") << login << loginIf << sleep << true << OptionsStore::kLockOnSleep << "1" << true;
    QTest::newRow("resume") << login << loginIf << sleep << false << OptionsStore::kLockOnSleep << "1" << false;
    QTest::newRow("sleep, option off") << login << loginIf << sleep << true << OptionsStore::kLockOnSleep << "0"
                                       << false;
}

void TestMainWin::screenLockAndSleepLock()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, name);
    QFETCH(bool, argument);
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(bool, locked);

    // A private bus stands in for both the session and the system bus.
    QProcess daemon;
    const QString address = StartPrivateBus(daemon);
    QVERIFY2(!address.isEmpty(), "dbus-daemon (Debian package dbus-daemon) is needed");
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("window ") + tag);
        QDBusConnection sender = QDBusConnection::connectToBus(address, QStringLiteral("sender ") + tag);
        QVERIFY(bus.isConnected());
        QVERIFY(sender.isConnected());
        m_window->WatchSession(bus, bus);
        QVERIFY(m_window->sessionWatcher()->WatchesScreenLock());
        QVERIFY(m_window->sessionWatcher()->WatchesSleep());
        BusProbe probe;
        QVERIFY(bus.connect(QString(), path, interface, name, &probe, SLOT(got(bool))));

        OptionsStore::WriteText(option, value);
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal << argument;
        QVERIFY(sender.send(signal));
        QTRY_COMPARE(probe.received, 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_window->IsLocked(), locked);
        QCOMPARE(m_window->isVisible(), !locked);

        bus.disconnect(QString(), path, interface, name, &probe, SLOT(got(bool)));
        m_window->WatchSession(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("window ") + tag);
    QDBusConnection::disconnectFromBus(QStringLiteral("sender ") + tag);
    OptionsStore::WriteText(option, QStringLiteral("1"));
    daemon.kill();
    daemon.waitForFinished();
}

void TestMainWin::sleepWaitsForTheLock()
{
    QProcess daemon;
    const QString address = StartPrivateBus(daemon);
    QVERIFY2(!address.isEmpty(), "dbus-daemon (Debian package dbus-daemon) is needed");
    FakeLogin login;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("window sleep"));
        QDBusConnection system = QDBusConnection::connectToBus(address, QStringLiteral("login1"));
        QVERIFY(
            system.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
        QVERIFY(system.registerService(QStringLiteral("org.freedesktop.login1")));

        // The machine waits for the program while it watches.
        m_window->WatchSession(bus, bus);
        QTRY_VERIFY(m_window->sessionWatcher()->HoldsSleepDelay());
        QCOMPARE(login.calls, QStringList{QStringLiteral("sleep/delay")});

        const auto prepareForSleep = [](bool start) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << start;
            return signal;
        };
        QVERIFY(system.send(prepareForSleep(true)));
        QTRY_VERIFY(m_window->IsLocked());
        QVERIFY(!m_window->sessionWatcher()->HoldsSleepDelay());

        // On resume the delay is taken again for the next sleep.
        QVERIFY(system.send(prepareForSleep(false)));
        QTRY_VERIFY(m_window->sessionWatcher()->HoldsSleepDelay());
        QCOMPARE(login.calls.size(), 2);
        m_window->WatchSession(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("window sleep"));
    QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
    daemon.kill();
    daemon.waitForFinished();
}

void TestMainWin::noBusNoWatch()
{
    // Without buses the options can do nothing; the window runs on.
    m_window->WatchSession(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
    QVERIFY(!m_window->sessionWatcher()->WatchesScreenLock());
    QVERIFY(!m_window->sessionWatcher()->WatchesSleep());
    QVERIFY(m_window->isVisible());
}

void TestMainWin::unlockAsksForTheMasterPassword_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("login");

    QTest::newRow("click, right password") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("click, dialog closed") << int(QSystemTrayIcon::Trigger) << false;
    QTest::newRow("double click, right password") << int(QSystemTrayIcon::DoubleClick) << true;
}

void TestMainWin::unlockAsksForTheMasterPassword()
{
    QFETCH(int, reason);
    QFETCH(bool, login);

    m_window->hide();
    PopupDriver driver;
    QVariant wrong;
    QVariant right;
    driver.add([&](XPopupDialog* dialog) {
        wrong = PopupDriver::Js(dialog, QStringLiteral("doLogin('%1', 'not it')").arg(kEmail));
        if (login)
            right = PopupDriver::Js(dialog, QStringLiteral("doLogin('%1', '%2')").arg(kEmail, kPassword));
        else
            PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(0)"));
    });
    emit m_window->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QVERIFY(!driver.timedOut());
    QCOMPARE(driver.handled(), 1);
    QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/login.html#face=login"));
    QCOMPARE(wrong.toBool(), false);
    QCOMPARE(right.toBool(), login);
    QCOMPARE(m_window->isVisible(), login);
    QCOMPARE(m_window->IsLocked(), !login);

    // The context-menu request and the middle button do nothing.
    m_window->hide();
    emit m_window->trayIcon()->activated(QSystemTrayIcon::Context);
    emit m_window->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!m_window->isVisible());
}

void TestMainWin::trayClickHidesTheVisibleWindow()
{
    // A login dialog would run inside the click; the driver would note and close it.
    PopupDriver driver(5000);
    driver.add([](XPopupDialog* dialog) { PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(0)")); });
    emit m_window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_window->IsLocked());
    QCOMPARE(driver.handled(), 0);
}

void TestMainWin::minimiseWithoutTrayKeepsTheWindowReachable()
{
    m_window->SetTrayAvailability([] { return false; });
    OptionsStore::SetHideInMinisize(QStringLiteral("1"));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "onReadOptioinsChanged"));

    // Minimise and close put the window on the task bar, unlocked.
    for (const QString& call : {QStringLiteral("MainMiniSizeWin"), QStringLiteral("HideWin")}) {
        PageJs(*m_window, QStringLiteral("tztexternal.%1()").arg(call));
        QTRY_VERIFY(m_window->isMinimized());
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->IsLocked());
        m_window->RestoreWinFromHidden();
        QTRY_VERIFY(!m_window->isMinimized());
    }

    // A lock waits on the task bar too; bringing the window up asks for the master password.
    m_window->LockWin();
    QTRY_VERIFY(m_window->isMinimized());
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->IsLocked());
    QCOMPARE(PageJs(*m_window, QStringLiteral("MRVIndex.records().length")).toInt(), 0);
    PopupDriver driver;
    driver.add([&](XPopupDialog* dialog) {
        PopupDriver::Js(dialog, QStringLiteral("doLogin('%1', '%2')").arg(kEmail, kPassword));
    });
    m_window->showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(driver.handled(), 1, 10000);
    QTRY_VERIFY(!m_window->IsLocked());
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(PageJs(*m_window, QStringLiteral("MRVIndex.records().length")).toInt() > 0);
}

void TestMainWin::laterStartWithoutTrayBringsTheWindowBack()
{
    // The offscreen platform has no notification area, like many desktops.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    m_window->hide();
    PopupDriver driver;
    driver.add([&](XPopupDialog* dialog) {
        PopupDriver::Js(dialog, QStringLiteral("doLogin('%1', '%2')").arg(kEmail, kPassword));
    });
    QVERIFY(SendTextToWindow(XMsgHandleWidget::kWindowTitle, QStringLiteral("/usr/bin/morvane@/lng=en")));
    QTRY_COMPARE_WITH_TIMEOUT(driver.handled(), 1, 10000);
    QTRY_VERIFY(m_window->isVisible());

    // A visible window is left alone: by the time a second start's text has come, the first
    // brought up no login dialog (the driver would have noted and closed it).
    auto* server = m_window->msgWidget()->findChild<CopyDataServer*>();
    QVERIFY(server);
    QSignalSpy received(server, &CopyDataServer::textReceived);
    PopupDriver noDialog(5000);
    noDialog.add([](XPopupDialog* dialog) { PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(0)")); });
    QVERIFY(SendTextToWindow(XMsgHandleWidget::kWindowTitle, QStringLiteral("/usr/bin/morvane")));
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(SendTextToWindow(XMsgHandleWidget::kWindowTitle, QStringLiteral("/usr/bin/morvane@mark")));
    QTRY_COMPARE(received.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(noDialog.handled(), 0);
    QVERIFY(m_window->isVisible());
}

void TestMainWin::optionsSavedByThePageAreApplied()
{
    PageJs(*m_window, QStringLiteral("MRVIndex.showOptions();"
                                     "document.getElementById('optAutoLock').value = '10';"
                                     "document.getElementById('optHide').checked = false;"
                                     "document.getElementById('optStart').checked = false;"
                                     "MRVIndex.saveOptions();"));
    QCOMPARE(m_window->autoLockMinutes(), 10);
    QVERIFY(!m_window->hideOnMinimize());
    QVERIFY(!QFileInfo::exists(AutoRunEntryPath(QStringLiteral("Morvane"))));
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kNeedRestart), QStringLiteral("0"));
    QVERIFY(!IsAppQuitting());

    // Minimising now minimises instead of hiding into the tray.
    PageJs(*m_window, QStringLiteral("tztexternal.MainMiniSizeWin()"));
    QTRY_VERIFY(m_window->isMinimized());
    m_window->RestoreWinFromHidden();

    PageJs(*m_window, QStringLiteral("MRVIndex.showOptions();"
                                     "document.getElementById('optAutoLock').value = '0';"
                                     "document.getElementById('optHide').checked = true;"
                                     "MRVIndex.saveOptions();"));
    QCOMPARE(m_window->autoLockMinutes(), 0);
    QVERIFY(m_window->hideOnMinimize());
    PageJs(*m_window, QStringLiteral("tztexternal.MainMiniSizeWin()"));
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
}

void TestMainWin::pageReadsAnUnescapedRecordList()
{
    // A store that leaves the slots unescaped still gives the page the texts as they are.
    const QString list = QStringLiteral(
        "[{\"ID\":\"7\",\"Title\":\"He said \"hi\", ok\",\"Deleted\":\"0\",\"Star\":\"1\",\"Labels\":\",2,\","
        "\"IconBGColor\":\"#fff\",\"Icon\":\"\",\"TimeStamp\":\"1\",\"ExternSeting\":\"\","
        "\"Fields\":{ \"Fields\" : [ { \"Title\" : \"Pass\", \"Type\" : \"2\", \"value\" : \"a\\\"}b\" } ] }} ,\r\n"
        "{\"ID\":\"8\",\"Title\":\"x\",\"Deleted\":\"1\",\"Star\":\"0\",\"Labels\":\"\",\"IconBGColor\":\"\","
        "\"Icon\":\"\",\"TimeStamp\":\"2\",\"ExternSeting\":\"\",\"Fields\":} ]");
    const QString script = QStringLiteral("(function () { var r = MRV.parseRecords(%1);"
                                          " return r.length + '|' + r[0].Title + '|' + r[0].Fields.Fields[0].value"
                                          " + '|' + r[1].ID + '|' + r[1].Fields.Fields.length; })()");
    QString quoted = list;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\''), QLatin1String("\\'"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    QCOMPARE(PageJs(*m_window, script.arg(QLatin1Char('\'') + quoted + QLatin1Char('\''))).toString(),
             QStringLiteral("2|He said \"hi\", ok|a\"}b|8|0"));
}

void TestMainWin::noEngineMenuOverThePage()
{
    // A context-menu request over plain page content shows no menu (the engine's reload, back
    // and the like never appear); any menu that does show is closed and noted.
    bool sawMenu = false;
    QTimer guard;
    connect(&guard, &QTimer::timeout, [&sawMenu] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            sawMenu = true;
            popup->close();
        }
    });
    guard.start(10);
    PageJs(*m_window,
           QStringLiteral("window.menuEvents = 0;"
                          "document.addEventListener('contextmenu', function () { ++window.menuEvents; });"));
    QWebView* view = m_window->GetWebView();
    const QPoint pos(90, 300); // the label sidebar
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->mapToGlobal(pos));
    // A menu runs its own loop inside the request, so once the request returns any menu has come
    // and gone; the engine hands the request to the page before it makes its menu.
    QApplication::sendEvent(view, &event);
    QVERIFY(!sawMenu);
    QCOMPARE(PageJs(*m_window, QStringLiteral("window.menuEvents")).toInt(), 0);
}

void TestMainWin::minimiseToFloatWindow()
{
    QVERIFY(m_window->isVisible());
    PageJs(*m_window, QStringLiteral("tztexternal.MiniszieToFloatWin()"));
    QVERIFY(!m_window->isVisible());
    XFloatWin* floatWin = m_window->floatWin();
    QVERIFY(floatWin);
    QTRY_VERIFY(floatWin->isVisible());
    QCOMPARE(floatWin->windowTitle(), QStringLiteral("Morvane"));
    QCOMPARE(floatWin->parentWidget(), m_window.get());
    QCOMPARE(floatWin->GetWebView()->url().toString(), QStringLiteral("qrc:/App/floatdlg.html"));

    // The float page brings the main window back through the login dialog.
    PopupDriver driver;
    driver.add([&](XPopupDialog* dialog) {
        PopupDriver::Js(dialog, QStringLiteral("doLogin('%1', '%2')").arg(kEmail, kPassword));
    });
    floatWin->GetWebView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("returnToMain()"));
    QTRY_COMPARE_WITH_TIMEOUT(driver.handled(), 1, 10000);
    QTRY_VERIFY(m_window->isVisible());
    QVERIFY(!floatWin->isVisible());
}

void TestMainWin::autorunStartStaysInTheTray()
{
    SetCommandLineArguments({QCoreApplication::applicationFilePath(), QStringLiteral("x/autorunx")});
    XAppMainWin autorun;
    autorun.Start();
    SetCommandLineArguments({QCoreApplication::applicationFilePath()});
    QVERIFY(autorun.IsPageLoaded());
    QVERIFY(!autorun.isVisible());
    QVERIFY(autorun.trayIcon());
    QVERIFY(autorun.trayIcon()->isVisible());
}

void TestMainWin::restartRequestQuitsForTheRestart()
{
    SetAppQuitting(false);
    OptionsStore::SetNeedRestart(QStringLiteral("1"));
    QTimer::singleShot(0, m_window.get(),
                       [this] { QMetaObject::invokeMethod(m_window.get(), "onReadOptioinsChanged"); });
    QCOMPARE(RunApplicationLoop(5000, 7), 0);
    QVERIFY(IsAppQuitting());
    QVERIFY(OptionsStore::Contains(OptionsStore::kNeedRestart));
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kNeedRestart, QStringLiteral("x")), QString());
    SetAppQuitting(false);
}

void TestMainWin::trayExitQuits()
{
    QTimer::singleShot(0, m_window.get(), [this] { m_window->trayMenu()->actions().last()->trigger(); });
    QCOMPARE(RunApplicationLoop(5000, 7), 0);
    QVERIFY(!IsAppQuitting());
}

QTEST_MAIN(TestMainWin)
#include "tst_mainwin.moc"
