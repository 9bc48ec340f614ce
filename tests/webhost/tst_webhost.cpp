#include "common/UserChosenPaths.h"
#include "tests/webhost/WebHostTestSupport.h"
#include "webhost/ExternalUrl.h"
#include "webhost/XWebPage.h"
#include "webhost/XWebPageExtension_sub.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

namespace {

/// A loopback listener that either answers every request with an empty 404 or never answers.
class TinyHttpServer : public QTcpServer
{
public:
    explicit TinyHttpServer(bool answer) : m_answer(answer)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                if (!m_answer)
                    continue; // kept open, never answered
                const int index = paths.size();
                paths.append(QString());
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    const QList<QByteArray> requestLine = socket->readAll().split('\n').value(0).split(' ');
                    paths[index] = QString::fromLatin1(requestLine.value(1));
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    int connections = 0;
    QStringList paths; ///< of the requests, in the order their connections came (answering server)

private:
    bool m_answer;
};

/// Counts events of one type that reach an object.
class EventCounter : public QObject
{
public:
    EventCounter(QObject* target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }
    int count = 0;

private:
    QEvent::Type m_type;
};

/// text as a JavaScript string literal.
QString JsString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QVariant Js(XWebViewWindow& window, const QString& script)
{
    return window.GetWebPage()->mainFrame()->evaluateJavaScript(script);
}

bool LoadPage(XWebViewWindow& window, const QString& url)
{
    window.LoadUrl(url);
    window.WaitForLoad(XWebViewWindow::kLoadTimeoutMs);
    return window.IsPageLoaded();
}

/// What a context-menu request over a page led to.
struct MenuOutcome
{
    QStringList texts;  ///< the action texts of the menu that opened ("-" for separators), or "<no menu>"
    int pageEvents = 0; ///< contextmenu events the page's script saw
};

/// Sends a context-menu request at `at` (view coordinates). Menus run their own loop while the
/// request is handled; the one that opens is read and closed from there, so the outcome is
/// complete when the request returns.
MenuOutcome RightClick(XWebViewWindow& window, QPoint at)
{
    Js(window, QStringLiteral("if (window.menuEvents === undefined) document.addEventListener('contextmenu',"
                              " function () { ++window.menuEvents; }); window.menuEvents = 0;"));
    MenuOutcome outcome;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (!seen) {
            seen = true;
            for (QAction* action : menu->actions())
                outcome.texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        menu->close();
    });
    poll.start(10);
    QWebView* view = window.GetWebView();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
    poll.stop();
    if (!seen)
        outcome.texts = QStringList{QStringLiteral("<no menu>")};
    outcome.pageEvents = Js(window, QStringLiteral("window.menuEvents")).toInt();
    return outcome;
}

} // namespace

class tst_WebHost : public QObject
{
    Q_OBJECT

private slots:
    void windowIsBuiltWithItsNames();
    void getOperateIgnoresLetterCase_data();
    void getOperateIgnoresLetterCase();
    void addOperateRefusesDuplicatesAndNull();
    void hitTest_data();
    void hitTest();
    void hitTestWhenMaximisedOrFixed();
    void edgePressesDoNotReachThePage();
    void moveStartsOnlyAfterTheDrag();
    void resizeWinFromPage();
    void preferredSize_data();
    void preferredSize();
    void waitForLoadStopsAtTheLimit();
    void everyFrameSeesTztexternal();
    void errorPages_data();
    void errorPages();
    void pageExtensionIsReplacedAndOwned();
    void errorPageTextPerDomain_data();
    void errorPageTextPerDomain();
    void alertShowsMarkupAsText();
    void realMessageBoxesTakeRichText();
    void confirmAndPrompt_data();
    void confirmAndPrompt();
    void externalAddresses_data();
    void externalAddresses();
    void linksLeavingTheApplication();
    void scriptsCannotLeaveTheApplication_data();
    void scriptsCannotLeaveTheApplication();
    void fileDialogs_data();
    void fileDialogs();
    void editContextMenu();
    void setMenuItemText();
    void inputMethodRules();
    void toolTipBecomesRichText();
    void repaintRetriesWhileHidden();
    void longScriptsAreNeverStopped();
    void maximiseRestoreAndClose();
    void clipboardFromPage();
};

void tst_WebHost::windowIsBuiltWithItsNames()
{
    TestWebWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("TZTWebViewWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("TZTWebViewWindow"));
    QCOMPARE(int(window.windowFlags()), 0x801);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(window.GetWebView()->objectName(), QStringLiteral("TZTWebView"));
    QCOMPARE(window.GetWebView()->page(), static_cast<QWebPage*>(window.GetWebPage()));
    QVERIFY(window.findChild<QGridLayout*>(QStringLiteral("TZTWebViewGridLayout")));
    QCOMPARE(window.GetResultCode(), 2);
    QCOMPARE(window.GetWebPage()->linkDelegationPolicy(), QWebPage::DelegateExternalLinks);
}

void tst_WebHost::getOperateIgnoresLetterCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");
    QTest::newRow("lower") << "xpageopera"
                           << "XPageOpera";
    QTest::newRow("upper") << "XPAGEOPERA"
                           << "XPageOpera";
    QTest::newRow("exact second") << "SyncObject"
                                  << "SyncObject";
    QTest::newRow("unknown") << "MRVSyncAdapter"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_WebHost::getOperateIgnoresLetterCase()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    TestWebWindow window;
    QVERIFY(window.AddOperate(new EchoOpera(window.GetWebView(), QStringLiteral("XPageOpera"))));
    QVERIFY(window.AddOperate(new EchoOpera(window.GetWebView(), QStringLiteral("SyncObject"))));
    QObject* object = window.GetOperate(name);
    QCOMPARE(object ? object->objectName() : QString(), found);

    // The page reaches the same object through tztexternal.
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    const QString script = QStringLiteral("var o = tztexternal.GetOperate('%1'); o ? o.Echo('hi') : 'none'").arg(name);
    QCOMPARE(Js(window, script).toString(), found.isEmpty() ? QStringLiteral("none") : found + QStringLiteral(":hi"));
}

void tst_WebHost::addOperateRefusesDuplicatesAndNull()
{
    auto window = std::make_unique<TestWebWindow>();
    QPointer<EchoOpera> first = new EchoOpera(window->GetWebView(), QStringLiteral("XPageOpera"));
    auto duplicate = std::make_unique<EchoOpera>(window->GetWebView(), QStringLiteral("xPAGEopera"));
    QVERIFY(window->AddOperate(first));
    QVERIFY(!window->AddOperate(duplicate.get()));
    QVERIFY(!window->AddOperate(nullptr));
    QCOMPARE(window->GetOperate(QStringLiteral("XPageOpera")), first.data());

    // The window deletes what it kept and leaves the refused object alone.
    window.reset();
    QVERIFY(first.isNull());
    QCOMPARE(duplicate->objectName(), QStringLiteral("xPAGEopera"));
}

void tst_WebHost::hitTest_data()
{
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("code");
    const QPoint zero(0, 0);
    const QPoint moved(120, 45);
    QTest::newRow("right side") << zero << 398 << 50 << int(XWebViewWindow::HTRIGHT);
    QTest::newRow("just inside right") << zero << 397 << 50 << int(XWebViewWindow::HTCLIENT);
    QTest::newRow("left side at 2") << zero << 2 << 50 << int(XWebViewWindow::HTLEFT);
    QTest::newRow("left side at 0") << zero << 0 << 50 << int(XWebViewWindow::HTLEFT);
    QTest::newRow("just inside left") << zero << 3 << 50 << int(XWebViewWindow::HTCLIENT);
    QTest::newRow("bottom left") << zero << 5 << 295 << int(XWebViewWindow::HTBOTTOMLEFT);
    QTest::newRow("top left corner edge") << zero << 10 << 10 << int(XWebViewWindow::HTTOPLEFT);
    QTest::newRow("past top left corner") << zero << 11 << 11 << int(XWebViewWindow::HTCLIENT);
    QTest::newRow("top right") << zero << 390 << 10 << int(XWebViewWindow::HTTOPRIGHT);
    QTest::newRow("bottom right") << zero << 390 << 290 << int(XWebViewWindow::HTBOTTOMRIGHT);
    QTest::newRow("bottom") << zero << 200 << 298 << int(XWebViewWindow::HTBOTTOM);
    QTest::newRow("top") << zero << 200 << 2 << int(XWebViewWindow::HTTOP);
    QTest::newRow("below top") << zero << 200 << 3 << int(XWebViewWindow::HTCLIENT);
    QTest::newRow("moved window, right side") << moved << 398 << 50 << int(XWebViewWindow::HTRIGHT);
    QTest::newRow("moved window, inside") << moved << 200 << 150 << int(XWebViewWindow::HTCLIENT);
}

void tst_WebHost::hitTest()
{
    QFETCH(QPoint, origin);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, code);
    TestWebWindow window;
    window.ResizeWin(400, 300);
    window.move(origin);
    QCOMPARE(window.HitTest(origin.x() + dx, origin.y() + dy), code);
    // A press there drags exactly the edges of that answer.
    const Qt::Edges edges = window.ResizeEdgesAt(origin + QPoint(dx, dy));
    QCOMPARE(edges == Qt::Edges(), code == XWebViewWindow::HTCLIENT);
}

void tst_WebHost::hitTestWhenMaximisedOrFixed()
{
    TestWebWindow window;
    window.ResizeWin(400, 300);
    window.SetWinResizeable(false);
    QCOMPARE(window.HitTest(0, 50), int(XWebViewWindow::HTLEFT));
    QCOMPARE(window.ResizeEdgesAt(QPoint(0, 50)), Qt::Edges());
    QCOMPARE(window.ResizeEdgesAt(QPoint(399, 299)), Qt::Edges());
    window.SetWinResizeable(true);
    QCOMPARE(window.ResizeEdgesAt(QPoint(399, 299)), Qt::BottomEdge | Qt::RightEdge);

    window.ShowMaxWin();
    const QRect g = window.geometry();
    for (const QPoint& p : {g.topLeft(), g.bottomRight(), g.center(), QPoint(g.left(), g.center().y())}) {
        QCOMPARE(window.HitTest(p.x(), p.y()), int(XWebViewWindow::HTCLIENT));
        QCOMPARE(window.ResizeEdgesAt(p), Qt::Edges());
    }
}

void tst_WebHost::edgePressesDoNotReachThePage()
{
    TestWebWindow window;
    window.ResizeWin(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    Js(window,
       QStringLiteral("window.downs = 0; document.addEventListener('mousedown', function () { ++window.downs; })"));
    QWebView* view = window.GetWebView();
    const auto press = [view](QPoint at) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
    };

    press(QPoint(399, 150)); // right edge: a resize grip, not a click
    press(QPoint(5, 5));     // top-left corner
    QCOMPARE(Js(window, QStringLiteral("window.downs")).toInt(), 0);
    press(QPoint(200, 150));
    QCOMPARE(Js(window, QStringLiteral("window.downs")).toInt(), 1);
    window.SetWinResizeable(false);
    press(QPoint(399, 150));
    QCOMPARE(Js(window, QStringLiteral("window.downs")).toInt(), 2);
}

void tst_WebHost::moveStartsOnlyAfterTheDrag()
{
    TestWebWindow window;
    window.ResizeWin(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    // A title bar as the pages make it: a press asks for the move, a double click maximises.
    Js(window, QStringLiteral("window.dbl = 0; var box = document.getElementById('box');"
                              "box.onmousedown = function () { tztexternal.MoveWin(); };"
                              "box.ondblclick = function () { ++window.dbl; };"));
    QWindow* handle = window.windowHandle();
    const QPoint at(100, 60);

    QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(Js(window, QStringLiteral("window.dbl")).toInt(), 1);
    QCOMPARE(window.systemMoves, 0);
    QVERIFY(!window.IsMovePending());

    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(window.IsMovePending());
    QTest::mouseMove(handle, at + QPoint(2, 1));
    QCOMPARE(window.systemMoves, 0);
    QTest::mouseMove(handle, at + QPoint(40, 10));
    QCOMPARE(window.systemMoves, 1);
    QVERIFY(!window.IsMovePending());
    QTest::mouseMove(handle, at + QPoint(80, 20));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at + QPoint(80, 20));
    QCOMPARE(window.systemMoves, 1);

    // A press and release without a drag leaves nothing pending for a later move.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(!window.IsMovePending());
    QTest::mouseMove(handle, at + QPoint(40, 10));
    QCOMPARE(window.systemMoves, 1);
}

void tst_WebHost::resizeWinFromPage()
{
    TestWebWindow window;
    window.move(200, 150);
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    Js(window, QStringLiteral("tztexternal.ResizeWin(400, 300)"));
    QCOMPARE(window.geometry(), QRect(0, 0, 400, 300));
}

void tst_WebHost::preferredSize_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QSize>("size"); // empty: the contents size
    QTest::newRow("640 by 50") << "640"
                               << "50" << QSize(640, 100);
    QTest::newRow("small width") << "20"
                                 << "300" << QSize(100, 300);
    QTest::newRow("height 0") << "640"
                              << "0" << QSize();
    QTest::newRow("height not a number") << "640"
                                         << "abc" << QSize();
}

void tst_WebHost::preferredSize()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QSize, size);
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/size.html")));
    window.FindElementById(QStringLiteral("TZTFormWidth")).setAttribute(QStringLiteral("value"), width);
    window.FindElementById(QStringLiteral("#TZTFormHeight")).setAttribute(QStringLiteral("value"), height);
    const QSize contents = window.GetWebPage()->mainFrame()->contentsSize();
    QVERIFY(contents.width() >= 250 && contents.height() >= 180);
    window.move(50, 60);
    window.ResizeToPreferredSize();
    QCOMPARE(window.geometry(), QRect(QPoint(0, 0), size.isValid() ? size : contents));
}

void tst_WebHost::waitForLoadStopsAtTheLimit()
{
    TinyHttpServer silent(false);
    QVERIFY(silent.isListening());
    TestWebWindow window;
    window.LoadUrl(silent.url(QStringLiteral("/never")));
    QElapsedTimer clock;
    clock.start();
    window.WaitForLoad(1500);
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 1400 && waited < 6000, qPrintable(QString::number(waited)));
    QVERIFY(!window.IsPageLoaded());

    // A page that loads ends the wait at once.
    window.LoadUrl(QStringLiteral("qrc:/App/basic.html"));
    clock.restart();
    window.WaitForLoad(XWebViewWindow::kLoadTimeoutMs);
    QVERIFY(window.IsPageLoaded());
    QVERIFY(clock.elapsed() < 5000);
}

void tst_WebHost::everyFrameSeesTztexternal()
{
    TestWebWindow window;
    window.AddOperate(new EchoOpera(window.GetWebView(), QStringLiteral("XPageOpera")));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/frames.html")));
    const QList<QWebFrame*> children = window.GetWebPage()->mainFrame()->childFrames();
    QCOMPARE(children.size(), 1);
    QWebFrame* inner = children.first();
    QCOMPARE(inner->evaluateJavaScript(QStringLiteral("window.seenAtLoad")).toString(), QStringLiteral("object"));
    QCOMPARE(
        inner->evaluateJavaScript(QStringLiteral("tztexternal.GetOperate('XPageOpera').Echo('in frame')")).toString(),
        QStringLiteral("XPageOpera:in frame"));
}

void tst_WebHost::errorPages_data()
{
    QTest::addColumn<QString>("path"); // "404" for the local listener, else a full address
    QTest::addColumn<bool>("withExtension");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("detail"); // a regular expression for the h3 text
    QTest::newRow("unresolvable") << "http://morvane-test.invalid/page.html" << false
                                  << "Page loading error, URL: http://morvane-test.invalid/page.html"
                                  << "^Error occurred in the QT network layer, code is: \\d+$";
    QTest::newRow("http 404") << "404" << false << "Page loading error, URL: %1"
                              << "^Error occurred in the HTTP layer, HTTP error code is: 404$";
    QTest::newRow("missing own page") << "qrc:/App/missing.html" << false
                                      << "Page loading error, URL: qrc:/App/missing.html"
                                      << "^Error occurred in the QT network layer, code is: \\d+$";
    QTest::newRow("empty page with extension") << "http://morvane-test.invalid/page.html" << true << ""
                                               << "";
}

void tst_WebHost::errorPages()
{
    QFETCH(QString, path);
    QFETCH(bool, withExtension);
    QFETCH(QString, heading);
    QFETCH(QString, detail);
    TinyHttpServer server(true);
    QVERIFY(server.isListening());
    const QString url = path == QLatin1String("404") ? server.url(QStringLiteral("/missing")) : path;

    TestWebWindow window;
    if (withExtension)
        window.SetPageExtension(new XWebPageExtension_sub);
    QVERIFY(LoadPage(window, url));
    QWebFrame* frame = window.GetWebPage()->mainFrame();
    if (withExtension) {
        QCOMPARE(frame->toHtml(), QStringLiteral("<html><head></head><body></body></html>"));
        return;
    }
    QCOMPARE(window.FindElement(QStringLiteral("h1")).toPlainText(), heading.arg(url));
    const QString h3 = window.FindElement(QStringLiteral("h3")).toPlainText();
    QVERIFY2(QRegularExpression(detail).match(h3).hasMatch(), qPrintable(h3));
    QVERIFY(window.FindElement(QStringLiteral("h4")).toPlainText().contains(QStringLiteral("Error text: ")));
}

void tst_WebHost::pageExtensionIsReplacedAndOwned()
{
    auto window = std::make_unique<TestWebWindow>();
    QPointer<XWebPageExtension> first = new XWebPageExtension_sub;
    QPointer<XWebPageExtension> second = new XWebPageExtension_sub;
    window->SetPageExtension(first);
    QCOMPARE(window->GetWebPage()->pageExtension(), first.data());
    window->SetPageExtension(second);
    QVERIFY(first.isNull());
    QCOMPARE(window->GetWebPage()->pageExtension(), second.data());
    window.reset();
    QVERIFY(second.isNull());
}

void tst_WebHost::errorPageTextPerDomain_data()
{
    QTest::addColumn<int>("domain");
    QTest::addColumn<QString>("domainText");
    QTest::newRow("network") << int(QWebPage::QtNetwork) << "QT network layer, code is: ";
    QTest::newRow("http") << int(QWebPage::Http) << "HTTP layer, HTTP error code is: ";
    QTest::newRow("webkit") << int(QWebPage::WebKit) << "WebKit internals, error code is: ";
    QTest::newRow("other") << 7 << "Unknown domain, error code is: ";
}

void tst_WebHost::errorPageTextPerDomain()
{
    QFETCH(int, domain);
    QFETCH(QString, domainText);
    const QString html =
        XWebPage::ErrorPageHtml(QUrl(QStringLiteral("http://host/a?b=1")), static_cast<QWebPage::ErrorDomain>(domain),
                                503, QStringLiteral("Busy"));
    QCOMPARE(html, QStringLiteral("<html><body><h1>Page loading error, URL: http://host/a?b=1</h1><h3>Error "
                                  "occurred in the ") +
                       domainText + QStringLiteral("503</h3><h4><br>Error text: Busy</h4></body></html>"));
}

void tst_WebHost::alertShowsMarkupAsText()
{
    ScriptedDialogs dialogs;
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    Js(window, QStringLiteral("alert('<b>x</b> & \"q\"')"));
    QCOMPARE(dialogs.calls.size(), 1);
    QCOMPARE(dialogs.calls[0].kind, QStringLiteral("information"));
    QCOMPARE(dialogs.calls[0].text, QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot;"));
    QCOMPARE(dialogs.calls[0].title, QStringLiteral("Basic Page"));
    QCOMPARE(dialogs.calls[0].parent, static_cast<QWidget*>(&window));

    // Line breaks survive the rich-text box.
    Js(window, QStringLiteral("alert('first\\nsecond')"));
    QCOMPARE(dialogs.calls.size(), 2);
    QCOMPARE(dialogs.calls[1].text, QStringLiteral("first<br>second"));
}

void tst_WebHost::realMessageBoxesTakeRichText()
{
    // The real boxes: the escaped text must be read as rich text so the tags show as text,
    // and closing a confirmation counts as Cancel.
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    QString shownText;
    int format = -1;
    QTimer::singleShot(200, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            format = box->textFormat();
            box->close();
        }
    });
    QCOMPARE(Js(window, QStringLiteral("confirm('<b>x</b>')")).toBool(), false);
    QCOMPARE(shownText, QStringLiteral("&lt;b&gt;x&lt;/b&gt;"));
    QCOMPARE(format, int(Qt::RichText));
}

void tst_WebHost::confirmAndPrompt_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("result");
    QTest::newRow("confirm ok") << "String(confirm('sure?'))" << true << ""
                                << "true";
    QTest::newRow("confirm cancel") << "String(confirm('sure?'))" << false << ""
                                    << "false";
    QTest::newRow("prompt entered") << "String(prompt('name?', 'def'))" << true << "Ann"
                                    << "Ann";
    QTest::newRow("prompt cancelled") << "String(prompt('name?', 'def'))" << false << "Ann"
                                      << "null";
}

void tst_WebHost::confirmAndPrompt()
{
    QFETCH(QString, script);
    QFETCH(bool, accept);
    QFETCH(QString, answer);
    QFETCH(QString, result);
    ScriptedDialogs dialogs;
    dialogs.confirmAnswer = accept;
    dialogs.promptAccepted = accept;
    dialogs.promptAnswer = answer;
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    QCOMPARE(Js(window, script).toString(), result);
    QCOMPARE(dialogs.calls.size(), 1);
    if (dialogs.calls[0].kind == QLatin1String("prompt")) {
        QCOMPARE(dialogs.calls[0].text, QStringLiteral("name?"));
        QCOMPARE(dialogs.calls[0].args, QStringList{QStringLiteral("def")});
    }
}

void tst_WebHost::externalAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://example.com/a" << true;
    QTest::newRow("https") << "https://example.com/a?b=c" << true;
    QTest::newRow("mailto") << "mailto:someone@example.com" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("custom handler") << "morvane-helper:run" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    QTest::newRow("no scheme") << "/etc/passwd" << false;
    QTest::newRow("http without host") << "http:///x" << false;
}

void tst_WebHost::externalAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    ScriptedDialogs dialogs;
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    Js(window, QStringLiteral("tztexternal.OpenNewWin(%1)").arg(JsString(address)));
    QCOMPARE(dialogs.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(dialogs.opened.first(), QUrl(address));

    // A page moving itself elsewhere follows the same rule and stays where it is: the window
    // starts no load (the engine starts a load it is asked for before the call returns).
    dialogs.opened.clear();
    QSignalSpy started(window.GetWebPage(), &QWebPage::loadStarted);
    Js(window, QStringLiteral("tztexternal.gotoUrl(%1)").arg(JsString(address)));
    QCOMPARE(dialogs.opened.size(), opened ? 1 : 0);
    QCOMPARE(started.count(), 0);
    QCOMPARE(window.GetWebView()->url(), QUrl(QStringLiteral("qrc:/App/basic.html")));
}

void tst_WebHost::linksLeavingTheApplication()
{
    ScriptedDialogs dialogs;
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    QSignalSpy started(window.GetWebPage(), &QWebPage::loadStarted);
    Js(window, QStringLiteral("document.getElementById('http').click()"));
    QTRY_COMPARE(dialogs.opened, QList<QUrl>{QUrl(QStringLiteral("http://example.com/page"))});
    Js(window, QStringLiteral("document.getElementById('file').click()"));

    // A link to another own page loads in the window; it is the only load, and the file link
    // clicked before it opened nothing.
    Js(window, QStringLiteral("document.getElementById('own').click()"));
    QTRY_COMPARE(window.GetWebView()->url(), QUrl(QStringLiteral("qrc:/App/size.html")));
    QCOMPARE(started.count(), 1);
    QCOMPARE(dialogs.opened.size(), 1);
}

void tst_WebHost::scriptsCannotLeaveTheApplication_data()
{
    QTest::addColumn<QString>("script"); // %1 is an address on the local listener
    QTest::newRow("location") << "window.location = '%1';";
    QTest::newRow("location.replace") << "window.location.replace('%1');";
    QTest::newRow("iframe") << "var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f);";
    QTest::newRow("file address") << "window.location = 'file:///etc/hostname';";
}

void tst_WebHost::scriptsCannotLeaveTheApplication()
{
    QFETCH(QString, script);
    ScriptedDialogs dialogs;
    TinyHttpServer server(true);
    QVERIFY(server.isListening());
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    QSignalSpy started(window.GetWebPage(), &QWebPage::loadStarted);
    Js(window, QString(script).replace(QStringLiteral("%1"), server.url(QStringLiteral("/outside"))));
    // The page may still fetch a picture from anywhere: one fetched after the script's attempt is
    // the first and only request the listener gets.
    Js(window, QStringLiteral("setTimeout(function () { new Image().src = %1; }, 0);")
                   .arg(JsString(server.url(QStringLiteral("/marker")))));
    QTRY_VERIFY(server.paths.contains(QStringLiteral("/marker")));
    QCOMPARE(server.paths, QStringList{QStringLiteral("/marker")});
    QCOMPARE(started.count(), 0);
    QCOMPARE(window.GetWebView()->url(), QUrl(QStringLiteral("qrc:/App/basic.html")));
    QVERIFY(dialogs.opened.isEmpty());

    // The program itself may still load any address into the window.
    window.LoadUrl(server.url(QStringLiteral("/by-program")));
    QTRY_VERIFY(server.paths.contains(QStringLiteral("/by-program")));
}

void tst_WebHost::fileDialogs_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("args"); // caption, dir, filter, initial filter
    QTest::addColumn<int>("options");
    const QString none;
    QTest::newRow("open, no arguments") << "getOpenFileName()"
                                        << "open" << QStringList{none, none, none, none} << 0;
    QTest::newRow("open, caption") << "getOpenFileName('Pick')"
                                   << "open" << QStringList{"Pick", none, none, none} << 0;
    QTest::newRow("open, caption and dir") << "getOpenFileName('Pick', '/tmp')"
                                           << "open" << QStringList{"Pick", "/tmp", none, none} << 0;
    QTest::newRow("open, filter") << "getOpenFileName('Pick', '/tmp', 'Text (*.txt)')"
                                  << "open" << QStringList{"Pick", "/tmp", "Text (*.txt)", none} << 0;
    QTest::newRow("open, selected filter")
        << "getOpenFileName('Pick', '/tmp', 'Text (*.txt);;All (*)', 'All (*)')"
        << "open" << QStringList{"Pick", "/tmp", "Text (*.txt);;All (*)", "All (*)"} << 0;
    QTest::newRow("open, options with bar") << "getOpenFileName('Pick', '/tmp', '', '', 'ShowDirsOnly|ReadOnly')"
                                            << "open" << QStringList{"Pick", "/tmp", none, none} << (1 | 32);
    QTest::newRow("save, options with spaces")
        << "getSaveFileName('Save', '/tmp', '', '', 'ReadOnly ShowDirsOnly DontConfirmOverwrite')"
        << "save" << QStringList{"Save", "/tmp", none, none} << (1 | 4 | 32);
    QTest::newRow("save, every option")
        << "getSaveFileName('S', '', '', '', 'ShowDirsOnly DontResolveSymlinks DontConfirmOverwrite DontUseSheet "
           "DontUseNativeDialog ReadOnly HideNameFilterDetails DontUseCustomDirectoryIcons')"
        << "save" << QStringList{"S", none, none, none} << 255;
    QTest::newRow("save, wrong letter case ignored") << "getSaveFileName('S', '', '', '', 'readonly SHOWDIRSONLY')"
                                                     << "save" << QStringList{"S", none, none, none} << 0;
    QTest::newRow("save, no arguments") << "getSaveFileName()"
                                        << "save" << QStringList{none, none, none, none} << 0;
}

void tst_WebHost::fileDialogs()
{
    QFETCH(QString, call);
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    QFETCH(int, options);
    ScriptedDialogs dialogs;
    dialogs.fileAnswer = QStringLiteral("/chosen/file.txt");
    UserChosenPaths::Clear();
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    QVERIFY(!UserChosenPaths::IsAllowed(dialogs.fileAnswer));
    QCOMPARE(Js(window, QStringLiteral("tztexternal.") + call).toString(), dialogs.fileAnswer);
    // What the user picked becomes a path page operations may use.
    QVERIFY(UserChosenPaths::IsAllowed(dialogs.fileAnswer));
    QCOMPARE(dialogs.calls.size(), 1);
    const ScriptedDialogs::Call& c = dialogs.calls.first();
    QCOMPARE(c.kind, kind);
    QCOMPARE(QStringList({c.title, c.args[0], c.args[1], c.args[2]}), args);
    QCOMPARE(int(c.options), options);

    dialogs.fileAnswer.clear();
    QCOMPARE(Js(window, QStringLiteral("tztexternal.") + call).toString(), QString());
}

void tst_WebHost::editContextMenu()
{
    TestWebWindow window;
    window.SetEditMenuEnabled(true);
    window.ResizeWin(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/inputs.html")));
    QWebPage* page = window.GetWebPage();
    page->action(QWebPage::Cut)->setText(QStringLiteral("Cut"));
    page->action(QWebPage::Copy)->setText(QStringLiteral("Copy"));
    page->action(QWebPage::Paste)->setText(QStringLiteral("Paste"));
    page->action(QWebPage::SelectAll)->setText(QStringLiteral("Select All"));
    page->action(QWebPage::DeleteEndOfWord)->setText(QStringLiteral("Delete"));
    const QStringList ours{"Cut", "Copy", "Paste", "-", "Select All", "Delete"};

    // Over editable content our menu opens and the request ends there.
    for (const QPoint at : {QPoint(30, 20), QPoint(30, 60)}) { // text input, password input
        const MenuOutcome outcome = RightClick(window, at);
        QCOMPARE(outcome.texts, ours);
        QCOMPARE(outcome.pageEvents, 0);
    }
    // Over plain text, and anywhere with the menu off, the request goes on to the page.
    MenuOutcome outcome = RightClick(window, QPoint(30, 110));
    QVERIFY2(outcome.texts != ours, qPrintable(outcome.texts.join(QLatin1Char('|'))));
    QCOMPARE(outcome.pageEvents, 1);
    window.SetEditMenuEnabled(false);
    outcome = RightClick(window, QPoint(30, 20));
    QVERIFY2(outcome.texts != ours, qPrintable(outcome.texts.join(QLatin1Char('|'))));
    QCOMPARE(outcome.pageEvents, 1);
}

void tst_WebHost::setMenuItemText()
{
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    QWebPage* page = window.GetWebPage();
    Js(window, QStringLiteral("tztexternal.SetMenuItemText(13, 'Kopieren', ':/App/icon.png')"));
    QCOMPARE(page->action(QWebPage::Copy)->text(), QStringLiteral("Kopieren"));
    QVERIFY(!page->action(QWebPage::Copy)->icon().isNull());
    Js(window, QStringLiteral("tztexternal.SetMenuItemText(42, 'Wort löschen')"));
    QCOMPARE(page->action(QWebPage::DeleteEndOfWord)->text(), QStringLiteral("Wort löschen"));
    QVERIFY(page->action(QWebPage::DeleteEndOfWord)->icon().isNull());
    // Numbers outside the page's actions are ignored.
    Js(window, QStringLiteral("tztexternal.SetMenuItemText(-1, 'x'); tztexternal.SetMenuItemText(100000, 'x')"));
    QCOMPARE(page->action(QWebPage::Copy)->text(), QStringLiteral("Kopieren"));
}

void tst_WebHost::inputMethodRules()
{
    TestWebWindow window;
    window.ResizeWin(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/inputs.html")));
    QWebView* view = window.GetWebView();
    const auto commit = [view](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(view, &event);
        QTest::qWait(50);
    };

    Js(window, QStringLiteral("document.getElementById('t').focus()"));
    QVERIFY(!window.IsPasswordInputFocused());
    commit(QStringLiteral("ab"));
    QCOMPARE(Js(window, QStringLiteral("document.getElementById('t').value")).toString(), QStringLiteral("ab"));
    QCOMPARE(Js(window, QStringLiteral("window.keyups")).toInt(), 1);

    Js(window, QStringLiteral("document.getElementById('p').focus()"));
    QVERIFY(window.IsPasswordInputFocused());
    commit(QStringLiteral("secret"));
    QCOMPARE(Js(window, QStringLiteral("document.getElementById('p').value")).toString(), QString());
}

void tst_WebHost::toolTipBecomesRichText()
{
    TestWebWindow window;
    window.ResizeWin(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWebView* view = window.GetWebView();
    view->setToolTip(QStringLiteral("line 1\nline 2\n"));
    QHelpEvent event(QEvent::ToolTip, QPoint(50, 50), view->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(view, &event);
    QCOMPARE(view->toolTip(), QStringLiteral("line 1<br />line 2<br />"));
    QCOMPARE(window.FormatToolTip(nullptr), QString());
}

void tst_WebHost::repaintRetriesWhileHidden()
{
    TestWebWindow window;
    window.ResizeWin(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    EventCounter updates(window.GetWebView(), QEvent::UpdateRequest);

    QTimer* retry = window.findChild<QTimer*>(QStringLiteral("repaintRetry"));
    QVERIFY(retry);
    QVERIFY(!retry->isActive());

    // Hidden: a repaint at once, then one a second for as long as the window stays hidden. The
    // test steps the timer instead of waiting a second for each.
    window.hide();
    QTRY_VERIFY(updates.count >= 1);
    QVERIFY(retry->isActive());
    QCOMPARE(retry->interval(), 1000);
    for (int step = 1; step <= 3; ++step) {
        const int before = updates.count;
        retry->stop();
        QVERIFY(QMetaObject::invokeMethod(retry, "timeout"));
        QTRY_VERIFY(updates.count > before);
        QVERIFY2(retry->isActive(), qPrintable(QString::number(step)));
    }

    // Shown again: the retries end (the timer is their only source).
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!retry->isActive());
}

void tst_WebHost::longScriptsAreNeverStopped()
{
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    XWebPage* page = window.GetWebPage();
    QSignalSpy interrupted(page, &XWebPage::SigJavaScriptInterrupted);

    // The engine asks the slot by name; it signals, lets pending events run and says no.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    bool answer = true;
    QVERIFY(
        QMetaObject::invokeMethod(page, "shouldInterruptJavaScript", Qt::DirectConnection, Q_RETURN_ARG(bool, answer)));
    QCOMPARE(answer, false);
    QVERIFY(timerRan);
    QCOMPARE(interrupted.count(), 1);
    QCOMPARE(window.interrupted, 1);

    // A script that runs for seconds finishes with its own result.
    interrupted.clear();
    const QVariant result =
        Js(window, QStringLiteral("var end = Date.now() + 2500, n = 0; while (Date.now() < end) { ++n; } 'finished'"));
    QCOMPARE(result.toString(), QStringLiteral("finished"));
    qInfo("engine asked about the long script %d time(s)", int(interrupted.count()));
}

void tst_WebHost::maximiseRestoreAndClose()
{
    TestWebWindow window;
    window.setGeometry(40, 30, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));

    Js(window, QStringLiteral("tztexternal.ShowMaxWin()"));
    QVERIFY(window.IsMaximized());
    QTRY_COMPARE(window.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    Js(window, QStringLiteral("tztexternal.MoveWin()")); // ignored while maximised
    QCOMPARE(window.geometry(), QGuiApplication::primaryScreen()->availableGeometry());

    Js(window, QStringLiteral("tztexternal.ShowRestoreWin()"));
    QVERIFY(!window.IsMaximized());
    QTRY_COMPARE(window.geometry(), QRect(40, 30, 300, 200));

    Js(window, QStringLiteral("tztexternal.HideWin()"));
    QVERIFY(!window.isVisible());
    window.RestoreWinFromHidden();
    QVERIFY(window.isVisible());

    QSignalSpy loaded(&window, &XWebViewWindow::exitwait);
    window.LoadUrl(QStringLiteral("qrc:/App/size.html"));
    QVERIFY(loaded.wait(5000));

    Js(window, QStringLiteral("tztexternal.CloseWin(7)"));
    QVERIFY(!window.isVisible());
    QCOMPARE(window.GetResultCode(), 7);
}

void tst_WebHost::clipboardFromPage()
{
    TestWebWindow window;
    QVERIFY(LoadPage(window, QStringLiteral("qrc:/App/basic.html")));
    Js(window, QStringLiteral("tztexternal.SetClipboardText('from page ü')"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("from page ü"));
    QApplication::clipboard()->setText(QStringLiteral("from desktop"));
    QCOMPARE(Js(window, QStringLiteral("tztexternal.GetClipboardText()")).toString(), QStringLiteral("from desktop"));
}

QTEST_MAIN(tst_WebHost)
#include "tst_webhost.moc"
