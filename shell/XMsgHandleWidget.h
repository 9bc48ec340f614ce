#pragma once

#include <QWidget>

class CopyDataServer;
class XAppMainWin;

/// The running instance's message window: an invisible 1 x 1 widget titled
/// "XMorvaneMsgHandler_2014" whose local server receives the command lines of later starts and
/// hands them, split at "@", to the main window. It lives exactly as long as the main window.
/// On a desktop without a notification area, a later start without QUIT brings a hidden main
/// window back through the login dialog, since there is no tray icon to do it.
class XMsgHandleWidget : public QWidget
{
    Q_OBJECT

public:
    static const QString kWindowTitle; // "XMorvaneMsgHandler_2014"

    explicit XMsgHandleWidget(XAppMainWin* owner);
    ~XMsgHandleWidget() override;

    /// Whether the local server could be set up; without it later starts end silently.
    bool IsListening() const;

private:
    void onTextReceived(const QString& text);

    XAppMainWin* m_owner; // creates and deletes this widget
    CopyDataServer* m_server;
};
