#pragma once

#include "webhost/XWebViewWindow.h"

#include "shell/XFloatWin.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class XMsgHandleWidget;

/// The program's main window: "index.html" in a frameless web-view window, the tray icon and
/// its menu, the single-instance message window and the float window. It applies the options at
/// its first show and whenever the options page saves them, locks itself (hides until the master
/// password is given again) a set time after it stopped being the active window, and asks for
/// the master password whenever it is brought back from the tray.
class XAppMainWin : public XWebViewWindow
{
    Q_OBJECT

public:
    /// Seconds since 1970-01-01 UTC, the clock of the lock countdown.
    using Clock = std::function<quint32()>;

    explicit XAppMainWin(QWidget* parent = nullptr);
    ~XAppMainWin() override;

    /// Loads the page, sizes, titles and shows the window (unless started with /AUTORUN),
    /// makes the tray icon and reports the start. Called once.
    void Start();

    /// Acts on the items a later start forwarded: any item containing "QUIT" (any letter case)
    /// makes the program quit; everything else is ignored.
    static void HandleCommandLine(const QStringList& arguments);

    QMenu* trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    XFloatWin* floatWin() const { return m_floatWin; }
    XMsgHandleWidget* msgWidget() const { return m_msgWidget; }
    int autoLockMinutes() const { return m_autoLockMinutes; }
    bool hideOnMinimize() const { return m_hideOnMinimize; }
    quint32 deactivatedAt() const { return m_deactivatedAt; }

    /// Replaces the countdown's clock (null: the system clock).
    void SetClock(Clock clock);
    /// The countdown's first and following step intervals (ms); 1000 and 2000 unless changed.
    void SetLockStepIntervals(int firstMs, int nextMs);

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
    /// A long-running script in the main page runs on.
    void HandleJavaScriptInterrupted() override;

private slots:
    void OnTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void FirstShowMainWin();
    void showFromHide();
    void onReadOptioinsChanged();
    void DecActiveNLock();
    void onHomePage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreateTray();
    void Unlock();
    quint32 Now() const;

    int m_autoLockMinutes = 0;
    quint32 m_deactivatedAt = 0;
    bool m_minimizingToFloat = false;
    bool m_hideOnMinimize = false;
    XMsgHandleWidget* m_msgWidget = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QPointer<QMenu> m_trayMenu;
    QPointer<XFloatWin> m_floatWin;

    bool m_unlocking = false;
    Clock m_clock;
    QTimer m_lockTimer;
    int m_firstStepMs = 1000;
    int m_nextStepMs = 2000;
};
