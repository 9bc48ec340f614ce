#include "pages/XPopupDialog.h"

#include "common/SystemUtils.h"
#include "pages/DefaultPageOpera.h"
#include "webhost/KxJsOperateBase.h"
#include "webhost/XWebPage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

XPopupDialog::XPopupDialog(QWidget* parent, KxJsOperateBase* operation) : XWebViewWindow(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    AddOperate(operation ? operation : DefaultPageOpera::Make(GetWebView(), this));
    SetEditMenuEnabled(true);
}

XPopupDialog::XPopupDialog(QWidget* parent) : XPopupDialog(parent, nullptr) {}

XPopupDialog::~XPopupDialog()
{
    if (m_eventLoop)
        m_eventLoop->exit(1);
}

void XPopupDialog::AddScript(const QString& text)
{
    m_scriptQueue.append(text);
}

int XPopupDialog::Exec(const QString& url)
{
    if (m_eventLoop) {
        qWarning("QDialog::exec: Recursive call detected");
        return 0;
    }

    // A page may close its dialog before the loop below runs (while it loads, or from a
    // timer during the event passes); the close is remembered so Exec does not wait for a
    // second close that never comes.
    bool closedEarly = false;
    QMetaObject::Connection early =
        connect(this, &XPopupDialog::closedlg, this, [&closedEarly] { closedEarly = true; });
    QPointer<XPopupDialog> self(this);

    // The loop counts as running from here on, so a second Exec from the page or from an
    // event handled while this one loads is refused as well.
    QEventLoop loop;
    m_eventLoop = &loop;

    m_url = url;
    LoadUrl(url);
    WaitForLoad(kLoadTimeoutMs);
    QCoreApplication::processEvents();
    if (!self)
        return 1;

    QPointer<QWebFrame> frame = GetWebPage()->mainFrame();
    for (const QString& script : qAsConst(m_scriptQueue)) {
        if (!frame)
            break;
        frame->evaluateJavaScript(script);
    }
    if (!self)
        return 1;

    ResizeToContentsSize();
    setFocusProxy(GetWebView());

    QWebElement title = FindElementById(QStringLiteral("MainWinTitle"));
    if (title.isNull())
        title = FindElement(QStringLiteral("TITLE"));
    if (!title.isNull())
        setWindowTitle(title.toPlainText());

    CenterOnReference();

    if (closedEarly) {
        disconnect(early);
        m_eventLoop = nullptr;
        return GetResultCode();
    }

    show();
    setFocusProxy(GetWebView());
    setFocus();
    activateWindow();
    invokeUpdateWebView();
    QCoreApplication::processEvents();
    if (!self)
        return 1;

    disconnect(early);
    if (closedEarly) {
        m_eventLoop = nullptr;
        return GetResultCode();
    }

    connect(this, &XPopupDialog::closedlg, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    const int loopResult = loop.exec(QEventLoop::DialogExec);
    if (!self)
        return loopResult; // the dialog was destroyed while it ran

    m_eventLoop = nullptr;
    QCoreApplication::processEvents();
    if (!self)
        return loopResult;
    return GetResultCode();
}

void XPopupDialog::CenterOnReference()
{
    QRect reference;
    QWidget* parent = parentWidget();
    if (parent && parent->isVisible())
        reference = parent->geometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        reference = screen->availableGeometry();
    else
        return;
    QRect frame = geometry();
    frame.moveCenter(reference.center());
    move(frame.topLeft());
}

void XPopupDialog::popupSubWin(QString strUrl)
{
    QPointer<XPopupDialog> dialog = new XPopupDialog(this);
    dialog->Exec(PageUrl(strUrl));
    delete dialog.data(); // null when this dialog (its parent) went away meanwhile
}

void XPopupDialog::HandleJavaScriptInterrupted()
{
    GetWebPage()->mainFrame()->evaluateJavaScript(QStringLiteral("window.BrokenApp();"));
    QCoreApplication::quit();
}

void XPopupDialog::closeEvent(QCloseEvent* event)
{
    emit closedlg();
    XWebViewWindow::closeEvent(event);
}
