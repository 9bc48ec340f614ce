#include "shell/XAppMainWin.h"

#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/UserChosenPaths.h"
#include "common/ZNTInfoCollecter.h"
#include "common/ZNTLng.h"
#include "common/AppQuitting.h"
#include "shell/ForwardedCommand.h"
#include "shell/XFloatWin.h"
#include "shell/XMinisizeAnimationWin.h"
#include "shell/XMsgHandleWidget.h"
#include "pages/MRVSyncAdapterPageOpera.h"
#include "vault/MRVData.h"
#include "pages/MRVPageOpera.h"
#include "webhost/XWebPage.h"
#include "webhost/XWebPageExtension_sub.h"

#include <QApplication>
#include <QContextMenuEvent>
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

    auto* vaultOperations = new MRVPageOpera(MRVData::getInstance());
    connect(vaultOperations, &XPageOpera::onOptioinsChanged, this, &XAppMainWin::onReadOptioinsChanged);
    AddOperate(vaultOperations);
    AddOperate(new MRVSyncAdapterPageOpera());

    SetEditMenuEnabled(true);
    SetPageExtension(new XWebPageExtension_sub());

    m_lockTimer.setSingleShot(true);
    connect(&m_lockTimer, &QTimer::timeout, this, &XAppMainWin::DecActiveNLock);
}

XAppMainWin::~XAppMainWin()
{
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
    ZNTInfoCollecter::Instance()->SendInfo(ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html")),
                                           {QStringLiteral("P1=active")});
}

void XAppMainWin::CreateTray()
{
    m_trayMenu = new QMenu(QApplication::desktop());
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
}

void XAppMainWin::HandleCommandLine(const QStringList& arguments)
{
    if (ForwardedCommand::IsQuit(arguments))
        QCoreApplication::quit();
}

void XAppMainWin::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

void XAppMainWin::SetLockStepIntervals(int firstMs, int nextMs)
{
    m_firstStepMs = firstMs;
    m_nextStepMs = nextMs;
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
    if (m_hideOnMinimize)
        hide();
    else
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
    if (reason == QSystemTrayIcon::DoubleClick)
        Unlock();
}

void XAppMainWin::FirstShowMainWin()
{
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
    // A step still pending from the previous countdown finds no countdown and ends.
    m_deactivatedAt = 0;
    m_hideOnMinimize = OptionsStore::HideInMinisize() == 1;
    if (OptionsStore::NeedRestart() == 1) {
        OptionsStore::SetNeedRestart(QString());
        SetAppQuitting(true);
        QCoreApplication::quit();
    }
}

void XAppMainWin::DecActiveNLock()
{
    if (m_deactivatedAt == 0)
        return;
    if (quint32(Now() - m_deactivatedAt) < quint32(m_autoLockMinutes) * 60u) {
        m_lockTimer.start(m_nextStepMs);
        return;
    }
    if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        hide();
        // Locked: the vault key and the field key leave memory until the next login.
        MRVData::getInstance()->lock();
    }
    m_deactivatedAt = 0;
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
    if (loggedIn)
        RestoreWinFromHidden();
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

bool XAppMainWin::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && m_autoLockMinutes != 0 && m_deactivatedAt == 0) {
        m_deactivatedAt = Now();
        m_lockTimer.start(m_firstStepMs);
    }
    return XWebViewWindow::event(event);
}

void XAppMainWin::showEvent(QShowEvent* event)
{
    XWebViewWindow::showEvent(event);
    if (!g_firstShowDone) {
        g_firstShowDone = true;
        QTimer::singleShot(100, this, &XAppMainWin::FirstShowMainWin);
    }
}

void XAppMainWin::hideEvent(QHideEvent* event)
{
    XWebViewWindow::hideEvent(event);
    if (!m_minimizingToFloat && !isMinimized() && m_trayIcon && !event->spontaneous()) {
        m_trayIcon->showMessage(ZNTLng::Translate(QStringLiteral("title"), QStringLiteral("Morvane")),
                                ZNTLng::Translate(QStringLiteral("minitotray"), QStringLiteral("We are here.")),
                                QSystemTrayIcon::Information, 10000);
    }
    m_minimizingToFloat = false;
}
