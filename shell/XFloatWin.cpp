#include "shell/XFloatWin.h"

#include "common/OptionsStore.h"
#include "common/ZNTLng.h"
#include "pages/DefaultPageOpera.h"
#include "webhost/KxJsOperateBase.h"
#include "webhost/XWebPage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

XFloatWin::XFloatWin(QWidget* parent) : XWebViewWindow(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Task switchers and window lists show the program's name, not the web window's class name.
    setWindowTitle(ZNTLng::Translate(QStringLiteral("title"), QStringLiteral("Morvane")));
    AddOperate(DefaultPageOpera::Make(GetWebView(), this));
    SetEditMenuEnabled(true);
}

XFloatWin::~XFloatWin() = default;

QPoint XFloatWin::RememberedPosition()
{
    QVector<OptionsStore::ScreenArea> screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all)
        screens.append({screen->geometry(), screen->availableGeometry()});
    return OptionsStore::FitFloatWinPos(OptionsStore::FloatWinPos(), screens);
}

void XFloatWin::ShowAt(const QString& url)
{
    LoadUrl(url);
    WaitForLoad(kLoadTimeoutMs);
    QCoreApplication::processEvents();

    ResizeToContentsSize();
    setFocusProxy(GetWebView());

    move(RememberedPosition());
    show();
    setFocusProxy(GetWebView());
    setFocus();
    activateWindow();
    invokeUpdateWebView();
    QCoreApplication::processEvents();

    QTimer::singleShot(1000, this, &XFloatWin::KeepInTopWin);
}

void XFloatWin::KeepInTopWin()
{
    // The window carries the stay-on-top hint; raising it again puts it back above other
    // always-on-top windows that came up since, without taking the focus.
    if (isVisible())
        raise();
}

void XFloatWin::HandleJavaScriptInterrupted()
{
    GetWebPage()->mainFrame()->evaluateJavaScript(QStringLiteral("window.BrokenApp();"));
    QCoreApplication::quit();
}

void XFloatWin::hideEvent(QHideEvent* event)
{
    OptionsStore::SetFloatWinPos(pos());
    XWebViewWindow::hideEvent(event);
}
