#include "shell/XAppMainWin.h"

#include "browser/BrowserServer.h"
#include "common/AppQuitting.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/UserChosenPaths.h"
#include "common/ZNTInfoCollecter.h"
#include "common/ZNTLng.h"
#include "keyring/KeyringService.h"
#include "keyring/KeyringSettings.h"
#include "pages/MRVPageOpera.h"
#include "pages/MRVSyncAdapterPageOpera.h"
#include "shell/BrowserIntegration.h"
#include "shell/ForwardedCommand.h"
#include "shell/ProgramKeyringHost.h"
#include "shell/SessionWatcher.h"
#include "shell/ShellBrowserPrompts.h"
#include "shell/UserInputFilter.h"
#include "shell/XFloatWin.h"
#include "shell/XMinisizeAnimationWin.h"
#include "shell/XMsgHandleWidget.h"
#include "vault/MRVData.h"
#include "webhost/SecretClipboard.h"
#include "webhost/XWebPage.h"
#include "webhost/XWebPageExtension_sub.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDateTime>
#include <QDesktopWidget>
#include <QIcon>
#include <QMenu>
#include <QWebFrame>
#include <QWebHitTestResult>
#include <QWebView>

namespace {

/// Set by the first show of any main window in this process.
bool g_firstShowDone = false;

const QString kAppIcon = QStringLiteral(":/App/images/logo64.png");

} // namespace

XAppMainWin::XAppMainWin(QWidget* parent) : XWebViewWindow(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    // Dialog parents and the pages' parent_top find the main window by " Main Window".
    setObjectName(QStringLiteral("Zentrik Morvane Main Window"));
    setWindowTitle(QStringLiteral("Morvane"));
    setWindowIcon(QIcon(kAppIcon));
    // Below this the page's narrow layout (icon sidebar) no longer fits.
    setMinimumSize(700, 480);

    m_msgWidget = new XMsgHandleWidget(this);
    m_keyringHost = new ProgramKeyringHost(this);

    auto* vaultOperations = new MRVPageOpera(MRVData::getInstance());
    connect(vaultOperations, &XPageOpera::onOptioinsChanged, this, &XAppMainWin::onReadOptioinsChanged);
    AddOperate(vaultOperations);
    AddOperate(new MRVSyncAdapterPageOpera());

    SetEditMenuEnabled(true);
    SetPageExtension(new XWebPageExtension_sub());

    // The countdown measures idle time: any user input in any of the program's windows and
    // dialogs starts it afresh.
    m_lockTimer.setInterval(2000);
    connect(&m_lockTimer, &QTimer::timeout, this, &XAppMainWin::DecActiveNLock);
    m_inputFilter = new UserInputFilter([this] { m_idleSince = Now(); }, this);

    // A browser may lock the vault and, while it is locked, ask for the unlock window; both run
    // after the request that asked has been answered.
    m_browser = new BrowserIntegration(MRVData::getInstance(), this);
    m_browser->prompts()->setLockHandler([this]() {
        QTimer::singleShot(0, this, [this]() {
            if (!m_locked)
                LockWin();
        });
    });
    m_browser->prompts()->setUnlockHandler([this]() {
        QTimer::singleShot(0, this, [this]() {
            if (m_locked)
                Unlock();
        });
    });
}

XAppMainWin::~XAppMainWin()
{
    KeyringService::instance()->setHost(nullptr, nullptr);
    delete m_keyringHost;
    m_keyringHost = nullptr;
    delete m_msgWidget;
    m_msgWidget = nullptr;
    delete m_trayMenu;
}

void XAppMainWin::Start()
{
    winId();
    LoadUrl(PageUrl(QStringLiteral("index.html")));
    WaitForLoad(kLoadTimeoutMs);
    ResizeToPreferredSize();

    const QString title = ZNTLng::Translate(QStringLiteral("title"), QString());
    if (!title.isEmpty()) {
        setWindowTitle(title);
        OptionsStore::SetApplication(title);
    }

    CenterOnScreen();
    if (!HasCommandLineSwitch(QStringLiteral("/AUTORUN")))
        show();

    CreateTray();
    if (!m_sessionWatcher)
        WatchSession(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    ZNTInfoCollecter::Instance()->SendInfo(ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html")),
                                           {QStringLiteral("P1=active")});
}

void XAppMainWin::CreateTray()
{
    m_trayMenu = new QMenu(QApplication::desktop());
    m_lockAction =
        m_trayMenu->addAction(ZNTLng::Translate(QStringLiteral("#Popmenu_Lock"), QStringLiteral("Lock now")));
    connect(m_lockAction, &QAction::triggered, this, &XAppMainWin::LockWin);
    QAction* show = m_trayMenu->addAction(ZNTLng::Translate(QStringLiteral("#Popmenu_Show"), QStringLiteral("Show")));
    connect(show, &QAction::triggered, this, &XAppMainWin::showFromHide);
    m_trayMenu->addSeparator();
    QAction* home =
        m_trayMenu->addAction(QIcon(QStringLiteral(":/App/images/menu/home.png")),
                              ZNTLng::Translate(QStringLiteral("#Popmenu_Homepage"), QStringLiteral("Homepage")));
    connect(home, &QAction::triggered, this, &XAppMainWin::onHomePage);
    m_trayMenu->addSeparator();
    QAction* exit = m_trayMenu->addAction(QIcon(QStringLiteral(":/App/images/menu/exit.png")),
                                          ZNTLng::Translate(QStringLiteral("#Popmenu_Exit"), QStringLiteral("Exit")));
    connect(exit, &QAction::triggered, this, &XAppMainWin::quitApp);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setIcon(QIcon(kAppIcon));
    m_trayIcon->setVisible(true);
    m_trayIcon->setToolTip(ZNTLng::Translate(QStringLiteral("title"), QStringLiteral("Morvane")));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &XAppMainWin::OnTrayIconActivated);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &XAppMainWin::UpdateTrayMenu);
    UpdateTrayMenu();
}

void XAppMainWin::UpdateTrayMenu()
{
    // Lock now is offered only while there is something to lock.
    if (m_lockAction)
        m_lockAction->setVisible(!m_locked && isVisible());
}

void XAppMainWin::WatchSession(const QDBusConnection& sessionBus, const QDBusConnection& systemBus)
{
    delete m_sessionWatcher;
    m_sessionWatcher = new SessionWatcher(sessionBus, systemBus, this);
    connect(m_sessionWatcher, &SessionWatcher::screenLocked, this, &XAppMainWin::onScreenLocked);
    connect(m_sessionWatcher, &SessionWatcher::aboutToSleep, this, &XAppMainWin::onAboutToSleep);
}

void XAppMainWin::SetTrayAvailability(TrayAvailability availability)
{
    m_trayAvailability = std::move(availability);
}

bool XAppMainWin::IsTrayAvailable() const
{
    return m_trayAvailability ? m_trayAvailability() : QSystemTrayIcon::isSystemTrayAvailable();
}

void XAppMainWin::HandleCommandLine(const QStringList& arguments)
{
    if (ForwardedCommand::IsQuit(arguments))
        QCoreApplication::quit();
}

void XAppMainWin::ForgetFirstShow()
{
    g_firstShowDone = false;
}

void XAppMainWin::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

void XAppMainWin::SetLockStepInterval(int ms)
{
    m_lockTimer.setInterval(ms);
}

quint32 XAppMainWin::Now() const
{
    return m_clock ? m_clock() : quint32(QDateTime::currentSecsSinceEpoch());
}

// ---- page entry points ----

void XAppMainWin::setCanQuitApp(QString strCanQuit)
{
    if (!m_trayMenu || m_trayMenu->actions().isEmpty())
        return;
    m_trayMenu->actions().last()->setEnabled(strCanQuit != QLatin1String("0"));
}

void XAppMainWin::quitApp()
{
    QCoreApplication::quit();
}

void XAppMainWin::restartApp()
{
    SetAppQuitting(true);
    QCoreApplication::quit();
}

bool XAppMainWin::ExportToFile()
{
    return MRVData::getInstance()->ExportToFile();
}

bool XAppMainWin::ImportFromFile(QString strFilePath, QString strAppType)
{
    // Only a file the user picked in a file dialog (or one inside the data folder) is read.
    if (!UserChosenPaths::IsAllowed(strFilePath))
        return false;
    return MRVData::getInstance()->ImportFromFile(strFilePath, strAppType);
}

void XAppMainWin::MainMiniSizeWin()
{
    // Without a notification area a hidden window could only come back through a new start.
    if (m_hideOnMinimize && IsTrayAvailable())
        hide();
    else
        MiniSizeWin();
}

void XAppMainWin::HideWin()
{
    if (IsTrayAvailable())
        hide();
    else
        MiniSizeWin();
}

void XAppMainWin::LockWin()
{
    if (!m_locked)
        EnterLocked();
    if (!isVisible())
        return;
    if (IsTrayAvailable())
        hide();
    else if (!isMinimized())
        MiniSizeWin();
}

void XAppMainWin::MiniszieToFloatWin()
{
    m_minimizingToFloat = true;
    if (!m_floatWin)
        m_floatWin = new XFloatWin(this);
    m_floatWin->ShowAt(PageUrl(QStringLiteral("floatdlg.html")));
    if (!m_floatWin)
        return;
    auto* animation = new XMinisizeAnimationWin(nullptr);
    animation->Animate(this, QRect(m_floatWin->pos(), QSize(150, 30)), true);
    if (m_floatWin)
        m_floatWin->setFocus();
}

void XAppMainWin::ReturnMainWin()
{
    Unlock();
}

void XAppMainWin::HandleJavaScriptInterrupted() {}

// ---- private slots ----

void XAppMainWin::OnTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click shows or hides the window; showing it always asks for the master password.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (isVisible() && !isMinimized() && !m_locked)
        LockWin();
    else
        Unlock();
}

void XAppMainWin::FirstShowMainWin()
{
    KeyringService::instance()->setHost(m_keyringHost, MRVData::getInstance());
    onReadOptioinsChanged();
    emit FirstShowMainWinSignals();
}

void XAppMainWin::showFromHide()
{
    Unlock();
}

void XAppMainWin::onReadOptioinsChanged()
{
    SetAutoRun(OptionsStore::StartWithWindow() == 1, QStringLiteral("Morvane"));
    m_autoLockMinutes = OptionsStore::AutoLockForMainWindow();
    RestartCountdown();
    m_hideOnMinimize = OptionsStore::HideInMinisize() == 1;
    // The desktop's keyring runs while its option is on (set up by the first show).
    if (KeyringService::instance()->isRunning() || KeyringSettings::enabled())
        KeyringService::instance()->apply();
    m_browser->applyOptions();
    if (OptionsStore::NeedRestart() == 1) {
        OptionsStore::SetNeedRestart(QString());
        SetAppQuitting(true);
        QCoreApplication::quit();
    }
}

void XAppMainWin::RestartCountdown()
{
    m_idleSince = Now();
    // Zero and negative values switch the lock off.
    if (m_autoLockMinutes > 0 && !m_locked)
        m_lockTimer.start();
    else
        m_lockTimer.stop();
}

void XAppMainWin::DecActiveNLock()
{
    if (m_autoLockMinutes <= 0 || m_locked) {
        m_lockTimer.stop();
        return;
    }
    // A modal dialog or popup counts as use: the input of a native dialog (a file dialog of the
    // desktop) never reaches the program, and locking under a dialog's own loop would leave the
    // dialog standing. The countdown starts afresh when it closes.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        m_idleSince = Now();
        return;
    }
    if (quint32(Now() - m_idleSince) < quint32(m_autoLockMinutes) * 60u)
        return;
    LockWin();
}

void XAppMainWin::onScreenLocked()
{
    if (OptionsStore::LockOnScreenLock() == 1 && !m_locked)
        LockWin();
}

void XAppMainWin::onAboutToSleep()
{
    if (OptionsStore::LockOnSleep() == 1 && !m_locked)
        LockWin();
}

void XAppMainWin::onHomePage()
{
    GetWebView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.onHomePage();"));
}

// ---- events ----

void XAppMainWin::Unlock()
{
    // One login dialog at a time, however often the tray is clicked meanwhile.
    if (m_unlocking)
        return;
    m_unlocking = true;
    if (m_floatWin)
        m_floatWin->hide();
    const bool loggedIn = MRVPageOpera::initMRVData(MRVData::getInstance());
    m_unlocking = false;
    if (!loggedIn) {
        // Without a notification area the locked window waits on the task bar.
        if (m_locked && isVisible() && !isMinimized())
            MiniSizeWin();
        return;
    }
    const bool wasLocked = m_locked;
    m_locked = false;
    RestoreWinFromHidden();
    if (wasLocked) {
        GetWebView()->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("if (window.onUnlock) window.onUnlock();"));
        KeyringService::instance()->vaultLockChanged();
        m_browser->server()->notifyUnlocked();
    }
    RestartCountdown();
    UpdateTrayMenu();
}

void XAppMainWin::EnterLocked()
{
    m_locked = true;
    m_lockTimer.stop();
    // Nothing of the vault stays in the page or on the clipboard while locked.
    GetWebView()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("if (window.onLock) window.onLock();"));
    SecretClipboard::Instance()->ClearIfUnchanged();
    // Locked: the vault key and the field key leave memory until the next login.
    MRVData::getInstance()->lock();
    KeyringService::instance()->vaultLockChanged();
    m_browser->server()->notifyLocked();
    UpdateTrayMenu();
}

bool XAppMainWin::eventFilter(QObject* watched, QEvent* event)
{
    if (XWebViewWindow::eventFilter(watched, event))
        return true;
    if (event->type() == QEvent::ContextMenu && watched == GetWebView()) {
        // The engine's own menu (reload, back, ...) never shows; editable content keeps its menu.
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QWebHitTestResult hit = GetWebView()->page()->mainFrame()->hitTestContent(menuEvent->pos());
        return !hit.isContentEditable();
    }
    return false;
}

void XAppMainWin::UpdatePageVisibility()
{
    // The page's timers that only matter on screen (the countdown of a one-time code) stop
    // while the window is hidden or minimised.
    const bool onScreen = isVisible() && !isMinimized();
    GetWebView()->page()->setVisibilityState(onScreen ? QWebPage::VisibilityStateVisible
                                                      : QWebPage::VisibilityStateHidden);
}

void XAppMainWin::changeEvent(QEvent* event)
{
    XWebViewWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdatePageVisibility();
    // A locked window brought back from the task bar asks for the master password first.
    if (event->type() == QEvent::WindowStateChange && m_locked && isVisible() && !isMinimized())
        QTimer::singleShot(0, this, &XAppMainWin::Unlock);
}

void XAppMainWin::showEvent(QShowEvent* event)
{
    XWebViewWindow::showEvent(event);
    UpdatePageVisibility();
    if (!g_firstShowDone) {
        g_firstShowDone = true;
        QTimer::singleShot(100, this, &XAppMainWin::FirstShowMainWin);
    }
}

void XAppMainWin::hideEvent(QHideEvent* event)
{
    XWebViewWindow::hideEvent(event);
    UpdatePageVisibility();
    if (!m_minimizingToFloat && !isMinimized() && m_trayIcon && !event->spontaneous()) {
        m_trayIcon->showMessage(ZNTLng::Translate(QStringLiteral("title"), QStringLiteral("Morvane")),
                                ZNTLng::Translate(QStringLiteral("minitotray"), QStringLiteral("We are here.")),
                                QSystemTrayIcon::Information, 10000);
    }
    m_minimizingToFloat = false;
    // A window hidden by the program comes back only through the master password: it is locked.
    if (!event->spontaneous() && !isMinimized() && !m_locked)
        EnterLocked();
}
