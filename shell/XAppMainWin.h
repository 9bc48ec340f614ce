#pragma once

#include "webhost/XWebViewWindow.h"

#include "shell/XFloatWin.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class BrowserIntegration;

class ProgramKeyringHost;
class QDBusConnection;
class SessionWatcher;
class UserInputFilter;
class XMsgHandleWidget;

/// The program's main window: "index.html" in a frameless web-view window, the tray icon and
/// its menu, the single-instance message window and the float window. It applies the options at
/// its first show and whenever the options page saves them, and asks for the master password
/// whenever it is brought back from the tray. It locks (empties the page, takes a copied secret
/// off the clipboard and hides until the master password is given again) after the set time
/// without user input, when the desktop locks its screen, before the machine sleeps and on
/// request. Without a notification area, minimising and closing minimise to the task bar.
class XAppMainWin : public XWebViewWindow
{
    Q_OBJECT

public:
    /// Seconds since 1970-01-01 UTC, the clock of the lock countdown.
    using Clock = std::function<quint32()>;
    /// Whether the desktop has a notification area for the tray icon.
    using TrayAvailability = std::function<bool()>;

    explicit XAppMainWin(QWidget* parent = nullptr);
    ~XAppMainWin() override;

    /// Loads the page, sizes, titles and shows the window (unless started with /AUTORUN),
    /// makes the tray icon and reports the start. Called once.
    void Start();

    /// Acts on the items a later start forwarded: any item containing "QUIT" (any letter case)
    /// makes the program quit; everything else is ignored.
    static void HandleCommandLine(const QStringList& arguments);
    /// Forgets that a main window was shown in this process: the next first show applies the
    /// options again, as at a new start (for test programs that make one window per case).
    static void ForgetFirstShow();

    QMenu* trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    XFloatWin* floatWin() const { return m_floatWin; }
    XMsgHandleWidget* msgWidget() const { return m_msgWidget; }
    int autoLockMinutes() const { return m_autoLockMinutes; }
    bool hideOnMinimize() const { return m_hideOnMinimize; }
    /// When the last user input came (clock seconds): the start of the lock countdown.
    quint32 idleSince() const { return m_idleSince; }
    /// Locked: the page is empty and the master password is needed to show it again.
    bool IsLocked() const { return m_locked; }
    SessionWatcher* sessionWatcher() const { return m_sessionWatcher; }
    /// The browser extension's server, running while the option says so.
    BrowserIntegration* browserIntegration() const { return m_browser; }
    /// The windows that answer the desktop keyring's questions.
    ProgramKeyringHost* keyringHost() const { return m_keyringHost; }

    /// Replaces the countdown's clock (null: the system clock).
    void SetClock(Clock clock);
    /// How often the countdown is checked (ms); 2000 unless changed.
    void SetLockStepInterval(int ms);
    /// Replaces the notification-area check (null: QSystemTrayIcon::isSystemTrayAvailable).
    void SetTrayAvailability(TrayAvailability availability);
    bool IsTrayAvailable() const;
    /// Listens for the screen lock on sessionBus and for sleep on systemBus (Start listens on the
    /// user's session bus and the system bus).
    void WatchSession(const QDBusConnection& sessionBus, const QDBusConnection& systemBus);

signals:
    void FirstShowMainWinSignals();

public slots:
    void setCanQuitApp(QString strCanQuit);
    void quitApp();
    void restartApp();
    bool ExportToFile();
    bool ImportFromFile(QString strFilePath, QString strAppType);
    void MainMiniSizeWin();
    void MiniszieToFloatWin();
    void ReturnMainWin();
    /// Locks now: into the tray, or minimised to the task bar when there is no notification area.
    void LockWin();
    /// Closing the main window hides it into the tray, or minimises it without a notification area.
    void HideWin() override;
    /// A long-running script in the main page runs on.
    void HandleJavaScriptInterrupted() override;

private slots:
    void OnTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void FirstShowMainWin();
    void showFromHide();
    void onReadOptioinsChanged();
    void DecActiveNLock();
    void onHomePage();
    void onScreenLocked();
    void onAboutToSleep();
    void UpdateTrayMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    /// Tells the page whether the window is on screen (the page visibility state).
    void UpdatePageVisibility();

private:
    void CreateTray();
    void Unlock();
    /// Empties the page and the clipboard secret and marks the window locked.
    void EnterLocked();
    void RestartCountdown();
    quint32 Now() const;

    int m_autoLockMinutes = 0;
    quint32 m_idleSince = 0;
    bool m_minimizingToFloat = false;
    bool m_hideOnMinimize = false;
    XMsgHandleWidget* m_msgWidget = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QPointer<QMenu> m_trayMenu;
    QPointer<XFloatWin> m_floatWin;

    bool m_unlocking = false;
    bool m_locked = false;
    Clock m_clock;
    TrayAvailability m_trayAvailability;
    QTimer m_lockTimer;
    QPointer<QAction> m_lockAction;
    UserInputFilter* m_inputFilter = nullptr;
    SessionWatcher* m_sessionWatcher = nullptr;
    BrowserIntegration* m_browser = nullptr;
    ProgramKeyringHost* m_keyringHost = nullptr;
};
