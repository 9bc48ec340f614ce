#include "shell/XMsgHandleWidget.h"

#include "common/ZNTLog.h"
#include "shell/CopyDataServer.h"
#include "shell/ForwardedCommand.h"
#include "shell/XAppMainWin.h"

#include <QSystemTrayIcon>

const QString XMsgHandleWidget::kWindowTitle = QStringLiteral("XMorvaneMsgHandler_2014");

XMsgHandleWidget::XMsgHandleWidget(XAppMainWin* owner)
    : QWidget(nullptr), m_owner(owner), m_server(new CopyDataServer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(1, 1);
    setMaximumSize(1, 1);
    setWindowTitle(kWindowTitle);
    winId();
    connect(m_server, &CopyDataServer::textReceived, this, &XMsgHandleWidget::onTextReceived);
    if (!m_server->Listen(kWindowTitle))
        MRV_LOG(QStringLiteral("The message server could not listen."));
}

XMsgHandleWidget::~XMsgHandleWidget() = default;

bool XMsgHandleWidget::IsListening() const
{
    return m_server->IsListening();
}

void XMsgHandleWidget::onTextReceived(const QString& text)
{
    const QStringList items = ForwardedCommand::Split(text);
    XAppMainWin::HandleCommandLine(items);
    // Without a notification area there is no tray icon to bring a hidden main window back;
    // starting the program again then does it (through the login dialog, as the tray would).
    if (!ForwardedCommand::IsQuit(items) && m_owner && !m_owner->isVisible() &&
        !QSystemTrayIcon::isSystemTrayAvailable())
        QMetaObject::invokeMethod(m_owner, "ReturnMainWin", Qt::QueuedConnection);
}
