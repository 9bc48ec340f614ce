#include "webhost/XWebViewWindow.h"

#include "common/UserChosenPaths.h"
#include "common/ZNTLog.h"
#include "webhost/ExternalUrl.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebPage.h"
#include "webhost/XWebPageExtension.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWebElementCollection>
#include <QWebFrame>
#include <QWebHitTestResult>
#include <QWebSettings>
#include <QWebView>
#include <QWindow>

namespace {

// How far from the edges the resize hit test grabs (see HitTest).
constexpr int kCornerGrip = 10;
constexpr int kSideGrip = 2;

QScreen* ScreenAt(const QPoint& point)
{
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen;
    return QGuiApplication::primaryScreen();
}

Qt::Edges EdgesForHitTest(int code)
{
    switch (code) {
    case XWebViewWindow::HTLEFT:
        return Qt::LeftEdge;
    case XWebViewWindow::HTRIGHT:
        return Qt::RightEdge;
    case XWebViewWindow::HTTOP:
        return Qt::TopEdge;
    case XWebViewWindow::HTBOTTOM:
        return Qt::BottomEdge;
    case XWebViewWindow::HTTOPLEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case XWebViewWindow::HTTOPRIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case XWebViewWindow::HTBOTTOMLEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case XWebViewWindow::HTBOTTOMRIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape CursorForEdges(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

} // namespace

XWebViewWindow::XWebViewWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TZTWebViewWindow"));
    setWindowTitle(QStringLiteral("TZTWebViewWindow"));
    setAcceptDrops(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_InputMethodEnabled);

    m_webView = new QWebView(this);
    m_webView->setObjectName(QStringLiteral("TZTWebView"));
    // High-quality antialiasing is what Qt 5 calls plain antialiasing.
    m_webView->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    m_webView->setAcceptDrops(false);
    m_webView->setAttribute(Qt::WA_TranslucentBackground);
    m_webView->setStyleSheet(QStringLiteral("#TZTWebView{background:transparent;}"));
    setStyleSheet(QStringLiteral("QToolTip{min-height:20px;}"));

    QWebSettings* settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::SpatialNavigationEnabled, true);
    settings->setAttribute(QWebSettings::LinksIncludedInFocusChain, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebSettings::AutoLoadImages, true);

    m_page = new XWebPage(this);
    m_webView->setPage(m_page);
    m_page->setLinkDelegationPolicy(QWebPage::DelegateExternalLinks);
    connect(m_page, &QWebPage::frameCreated, this, &XWebViewWindow::onFrameCreated);
    connect(m_page, &XWebPage::SigJavaScriptInterrupted, this, &XWebViewWindow::onJavaScriptInterrupted);

    m_layout = new QGridLayout(this);
    m_layout->setSpacing(0);
    m_layout->setVerticalSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setObjectName(QStringLiteral("TZTWebViewGridLayout"));
    m_layout->addWidget(m_webView, 0, 0, 1, 1);

    connect(m_webView, &QWebView::loadStarted, this, &XWebViewWindow::StartedDo);
    connect(m_webView, &QWebView::loadFinished, this, &XWebViewWindow::FinishedDo);
    connect(m_webView, &QWebView::linkClicked, this, &XWebViewWindow::onLinkClicked);
    connect(m_page->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &XWebViewWindow::SetupWindowObject);

    m_webView->installEventFilter(this);
    m_page->installEventFilter(this);
    m_page->mainFrame()->installEventFilter(this);

    // Named, so a test can step it instead of waiting for it.
    m_repaintRetry = new QTimer(this);
    m_repaintRetry->setObjectName(QStringLiteral("repaintRetry"));
    m_repaintRetry->setSingleShot(true);
    m_repaintRetry->setInterval(1000);
    connect(m_repaintRetry, &QTimer::timeout, this, &XWebViewWindow::continueUpdateWebView);
}

XWebViewWindow::~XWebViewWindow()
{
    qDeleteAll(m_operates);
    m_operates.clear();
    if (m_extension) {
        m_page->setPageExtension(nullptr);
        delete m_extension;
    }
}

bool XWebViewWindow::AddOperate(QObject* object)
{
    if (!object)
        return false;
    for (QObject* existing : qAsConst(m_operates)) {
        if (existing->objectName().compare(object->objectName(), Qt::CaseInsensitive) == 0)
            return false;
    }
    m_operates.append(object);
    return true;
}

QObject* XWebViewWindow::GetOperate(QString OperateName)
{
    for (QObject* object : qAsConst(m_operates)) {
        if (object->objectName().compare(OperateName, Qt::CaseInsensitive) == 0)
            return object;
    }
    return nullptr;
}

void XWebViewWindow::LoadUrl(const QString& url)
{
    m_page->allowProgramLoad(QUrl(url));
    m_webView->load(QUrl(url));
}

void XWebViewWindow::gotoUrl(QString strUrl)
{
    // Pages may only move between the application's own pages; anything else is treated
    // as an outside link.
    const QUrl url = m_page->mainFrame()->url().resolved(QUrl(strUrl));
    if (IsApplicationPageUrl(url))
        m_webView->load(url);
    else
        OpenExternalUrl(url);
}

void XWebViewWindow::WaitForLoad(int timeoutMs)
{
    if (!m_pageLoaded) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &XWebViewWindow::exitwait, &loop, &QEventLoop::quit);
        limit.start(timeoutMs);
        loop.exec();
    }
    invokeUpdateWebView();
}

void XWebViewWindow::CenterOnScreen()
{
    QScreen* screen = ScreenAt(geometry().topLeft());
    if (!screen)
        return;
    QRect frame = geometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

QSize XWebViewWindow::PreferredSize() const
{
    QWebElement height = FindElement(QStringLiteral("#TZTFormHeight"));
    QWebElement width = FindElement(QStringLiteral("#TZTFormWidth"));
    if (!height.isNull() && !width.isNull()) {
        const int h = height.evaluateJavaScript(QStringLiteral("this.value")).toInt();
        const int w = width.evaluateJavaScript(QStringLiteral("this.value")).toInt();
        if (h != 0)
            return QSize(qMax(w, 100), qMax(h, 100));
    }
    return m_page->mainFrame()->contentsSize();
}

void XWebViewWindow::ResizeToPreferredSize()
{
    ResizeWin();
}

void XWebViewWindow::ResizeWin()
{
    setGeometry(QRect(QPoint(0, 0), PreferredSize()));
}

void XWebViewWindow::ResizeWin(int w, int h)
{
    setGeometry(QRect(0, 0, w, h));
}

void XWebViewWindow::ResizeToContentsSize()
{
    setGeometry(QRect(QPoint(0, 0), m_page->mainFrame()->contentsSize()));
}

QWebElement XWebViewWindow::FindElement(const QString& selector) const
{
    return m_page->mainFrame()->findFirstElement(selector);
}

QWebElement XWebViewWindow::FindElementById(const QString& id) const
{
    return FindElement(id.startsWith(QLatin1Char('#')) ? id : QLatin1Char('#') + id);
}

void XWebViewWindow::SetPageExtension(XWebPageExtension* extension)
{
    m_page->setPageExtension(extension);
    delete m_extension;
    m_extension = extension;
}

bool XWebViewWindow::IsPasswordInputFocused() const
{
    QWebFrame* frame = m_page->currentFrame();
    if (!frame)
        return false;
    const QWebElementCollection inputs = frame->findAllElements(QStringLiteral("input[type=password]"));
    for (const QWebElement& input : inputs) {
        if (input.hasFocus())
            return true;
    }
    return false;
}

int XWebViewWindow::HitTest(int x, int y) const
{
    if (m_maximized)
        return HTCLIENT;
    const QRect g = geometry();
    const int dx = x - g.x();
    const int dy = y - g.y();
    const int w = g.width();
    const int h = g.height();
    if (dx <= kCornerGrip && dy <= kCornerGrip)
        return HTTOPLEFT;
    if (dx <= kCornerGrip && dy >= h - kCornerGrip)
        return HTBOTTOMLEFT;
    if (dx <= kSideGrip)
        return HTLEFT;
    if (dx >= w - kCornerGrip && dy <= kCornerGrip)
        return HTTOPRIGHT;
    if (dx >= w - kCornerGrip && dy >= h - kCornerGrip)
        return HTBOTTOMRIGHT;
    if (dx >= w - kSideGrip)
        return HTRIGHT;
    if (dy >= h - kSideGrip)
        return HTBOTTOM;
    if (dy <= kSideGrip)
        return HTTOP;
    return HTCLIENT;
}

Qt::Edges XWebViewWindow::ResizeEdgesAt(const QPoint& globalPos) const
{
    if (!m_resizable)
        return {};
    return EdgesForHitTest(HitTest(globalPos.x(), globalPos.y()));
}

QFileDialog::Options XWebViewWindow::FileDialogOptionsFromText(const QString& text)
{
    static const struct
    {
        const char* name;
        QFileDialog::Option flag;
    } kNames[] = {
        {"ShowDirsOnly", QFileDialog::ShowDirsOnly},
        {"DontResolveSymlinks", QFileDialog::DontResolveSymlinks},
        {"DontConfirmOverwrite", QFileDialog::DontConfirmOverwrite},
        {"DontUseSheet", QFileDialog::Option(8)}, // a macOS sheet flag, kept for its value
        {"DontUseNativeDialog", QFileDialog::DontUseNativeDialog},
        {"ReadOnly", QFileDialog::ReadOnly},
        {"HideNameFilterDetails", QFileDialog::HideNameFilterDetails},
        {"DontUseCustomDirectoryIcons", QFileDialog::DontUseCustomDirectoryIcons},
    };
    QFileDialog::Options options;
    for (const auto& entry : kNames) {
        if (text.contains(QLatin1String(entry.name), Qt::CaseSensitive))
            options |= entry.flag;
    }
    return options;
}

void XWebViewWindow::SetWinResizeable(bool bResizeale)
{
    m_resizable = bResizeale;
}

void XWebViewWindow::processEvents()
{
    QCoreApplication::processEvents();
}

void XWebViewWindow::HideWin()
{
    hide();
}

void XWebViewWindow::MiniSizeWin()
{
    m_savedGeometry = saveGeometry();
    showMinimized();
}

void XWebViewWindow::MoveWin()
{
    if (m_maximized)
        return;
    // Pages ask for the move on a button press. Once the window manager has the pointer the
    // page sees no more clicks, so the move starts only after the pointer has travelled a few
    // pixels with the button held: a click or a double click on a title bar still reaches it.
    m_movePending = true;
}

bool XWebViewWindow::StartSystemMove()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    QWindow* window = windowHandle();
    return window && window->startSystemMove();
}

void XWebViewWindow::TrackPendingMove(QMouseEvent* event)
{
    // Only real input: the repaint nudge posts button-less moves that must not end a drag.
    if (!event->spontaneous())
        return;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_movePending = false;
        m_pressGlobalPos = event->globalPos();
        break;
    case QEvent::MouseMove:
        if (!m_movePending)
            break;
        if (!(event->buttons() & Qt::LeftButton)) {
            m_movePending = false;
        } else if ((event->globalPos() - m_pressGlobalPos).manhattanLength() >= QApplication::startDragDistance()) {
            m_movePending = false;
            StartSystemMove();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_movePending = false;
        break;
    default:
        break;
    }
}

void XWebViewWindow::ShowMaxWin()
{
    m_maximized = true;
    m_savedGeometry = saveGeometry();
    QScreen* screen = ScreenAt(pos());
    const QRect workArea = screen ? screen->availableGeometry() : geometry();
    showMaximized();
    setGeometry(workArea);
}

void XWebViewWindow::ShowRestoreWin()
{
    restoreGeometry(m_savedGeometry);
    m_maximized = false;
}

void XWebViewWindow::RestoreWinFromHidden()
{
    showNormal();
    QCoreApplication::processEvents();
    if (m_maximized)
        ShowMaxWin();
    activateWindow();
    raise();
    show();
}

void XWebViewWindow::CloseWin(int iResult)
{
    m_closeRequested = true;
    m_resultCode = iResult;
    close();
}

void XWebViewWindow::OpenNewWin(QString strUrl)
{
    OpenExternalUrl(QUrl(strUrl));
}

void XWebViewWindow::PasswordInputFocus(bool bFocusIn)
{
    Q_UNUSED(bFocusIn)
}

QString XWebViewWindow::GetClipboardText()
{
    return QApplication::clipboard()->text();
}

void XWebViewWindow::SetClipboardText(QString strText)
{
    QApplication::clipboard()->setText(strText);
}

QWidget* XWebViewWindow::FileDialogParent()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activePopupWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (int i = widgets.size() - 1; i >= 0; --i) {
        if (widgets.at(i)->isVisible())
            return widgets.at(i);
    }
    return nullptr;
}

QString XWebViewWindow::getOpenFileName(QString caption, QString dir, QString filter, QString selectedFilter,
                                        QString options)
{
    const QString path = SystemDialogs::current()->openFileName(FileDialogParent(), caption, dir, filter,
                                                                &selectedFilter, FileDialogOptionsFromText(options));
    UserChosenPaths::Remember(path);
    return path;
}

QString XWebViewWindow::getSaveFileName(QString caption, QString dir, QString filter, QString selectedFilter,
                                        QString options)
{
    const QString path = SystemDialogs::current()->saveFileName(FileDialogParent(), caption, dir, filter,
                                                                &selectedFilter, FileDialogOptionsFromText(options));
    UserChosenPaths::Remember(path);
    return path;
}

void XWebViewWindow::invokeUpdateWebView()
{
    QCoreApplication::postEvent(m_page, new QEvent(QEvent::UpdateRequest), Qt::NormalEventPriority);
    QCoreApplication::postEvent(m_webView, new QEvent(QEvent::UpdateRequest), Qt::NormalEventPriority);
    const QPoint at(10, 10);
    QCoreApplication::postEvent(
        m_webView,
        new QMouseEvent(QEvent::MouseMove, at, m_webView->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier),
        Qt::LowEventPriority);
    QCoreApplication::postEvent(
        this, new QMouseEvent(QEvent::MouseMove, at, mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier),
        Qt::LowEventPriority);
}

void XWebViewWindow::continueUpdateWebView()
{
    // A translucent window that is hidden or minimised misses WebKit's paints; keep asking
    // until it is back on the screen.
    invokeUpdateWebView();
    if (!isVisible() || isMinimized())
        m_repaintRetry->start();
    else
        m_repaintRetry->stop();
}

void XWebViewWindow::SetMenuItemText(int type, QString strItemText, QString strIconName)
{
    if (type < 0 || type >= QWebPage::WebActionCount)
        return;
    QAction* action = m_page->action(static_cast<QWebPage::WebAction>(type));
    if (!action)
        return;
    action->setText(strItemText);
    if (!strIconName.isEmpty())
        action->setIcon(QIcon(strIconName));
}

void XWebViewWindow::SetMenuItemText(int type, QString strItemText)
{
    SetMenuItemText(type, strItemText, QString());
}

QString XWebViewWindow::FormatToolTip(QWidget* widget)
{
    if (!widget)
        return QString();
    QString text = widget->toolTip();
    text.replace(QLatin1String("\n"), QLatin1String("<br />"));
    widget->setToolTip(text);
    return text;
}

void XWebViewWindow::StartedDo()
{
    m_pageLoaded = false;
}

void XWebViewWindow::FinishedDo(bool ok)
{
    Q_UNUSED(ok)
    m_webView->setFocus(Qt::ActiveWindowFocusReason);
    m_pageLoaded = true;
    emit exitwait();
}

void XWebViewWindow::SetupWindowObject()
{
    QWebFrame* frame = qobject_cast<QWebFrame*>(sender());
    if (!frame)
        frame = m_page->mainFrame();
    frame->addToJavaScriptWindowObject(QStringLiteral("tztexternal"), this);

    QWidget* parent = parentWidget();
    if (!parent)
        return;
    QWebFrame* mainFrame = m_page->mainFrame();

    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        if (!widget->objectName().contains(QLatin1String(" Main Window"), Qt::CaseSensitive))
            continue;
        if (auto* view = qobject_cast<QWebView*>(widget->childAt(widget->rect().center())))
            mainFrame->addToJavaScriptWindowObject(QStringLiteral("parent_top"), view->page()->mainFrame());
        break;
    }

    if (auto* view = qobject_cast<QWebView*>(parent->childAt(parent->rect().center())))
        mainFrame->addToJavaScriptWindowObject(QStringLiteral("parent_up"), view->page()->mainFrame());
}

void XWebViewWindow::onFrameCreated(QWebFrame* frame)
{
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &XWebViewWindow::SetupWindowObject);
}

void XWebViewWindow::onLinkClicked(QUrl url)
{
    OpenExternalUrl(url);
}

void XWebViewWindow::onJavaScriptInterrupted()
{
    HandleJavaScriptInterrupted();
}

bool XWebViewWindow::ShowEditMenu(QContextMenuEvent* event)
{
    const QWebHitTestResult hit = m_page->mainFrame()->hitTestContent(event->pos());
    if (!hit.isContentEditable())
        return false;
    QMenu menu(m_webView);
    menu.addAction(m_page->action(QWebPage::Cut));
    menu.addAction(m_page->action(QWebPage::Copy));
    menu.addAction(m_page->action(QWebPage::Paste));
    menu.addSeparator();
    menu.addAction(m_page->action(QWebPage::SelectAll));
    menu.addAction(m_page->action(QWebPage::DeleteEndOfWord));
    menu.exec(event->globalPos());
    event->ignore();
    return true;
}

bool XWebViewWindow::HandleEdgeMouseEvent(QMouseEvent* event)
{
    // Only real mouse input: the repaint nudge posts a move at (10, 10), which is a corner.
    if (!event->spontaneous() || event->buttons() & ~Qt::LeftButton)
        return false;
    const Qt::Edges edges = ResizeEdgesAt(event->globalPos());
    if (!edges) {
        if (m_webView->testAttribute(Qt::WA_SetCursor) && event->type() == QEvent::MouseMove &&
            event->buttons() == Qt::NoButton)
            m_webView->unsetCursor();
        return false;
    }
    if (event->type() == QEvent::MouseMove && event->buttons() == Qt::NoButton) {
        m_webView->setCursor(CursorForEdges(edges));
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
        if (QWindow* window = windowHandle())
            window->startSystemResize(edges);
        return true;
    }
    return false;
}

bool XWebViewWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::InputMethod: {
        if (IsPasswordInputFocused())
            return true;
        auto* im = static_cast<QInputMethodEvent*>(event);
        if (!im->commitString().isEmpty())
            QCoreApplication::postEvent(m_webView, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString()));
        break;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        FormatToolTip(childAt(mapFromGlobal(help->globalPos())));
        break;
    }
    case QEvent::Show:
        if (watched == m_webView) {
            m_repaintRetry->stop();
            invokeUpdateWebView();
        }
        break;
    case QEvent::Hide:
        if (watched == m_webView)
            continueUpdateWebView();
        break;
    case QEvent::ContextMenu:
        if (m_editMenuEnabled && watched == m_webView && ShowEditMenu(static_cast<QContextMenuEvent*>(event)))
            return true;
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        if (watched != m_webView)
            break;
        TrackPendingMove(static_cast<QMouseEvent*>(event));
        if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonDblClick &&
            HandleEdgeMouseEvent(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void XWebViewWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeRequested) {
        event->accept();
        return;
    }
    QWidget::closeEvent(event);
}
