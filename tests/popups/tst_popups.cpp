#include "common/OptionsStore.h"
#include "pages/DefaultPageOpera.h"
#include "pages/XPopupDialog.h"
#include "shell/XFloatWin.h"
#include "shell/XMinisizeAnimationWin.h"
#include "tests/support/Artifacts.h"
#include "tests/webhost/WebHostTestSupport.h"
#include "webhost/XWebPage.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>
#include <memory>

namespace {

/// Runs action once, as soon as ready() holds (checked every 20 ms from the event loop).
void WhenReady(std::function<bool()> ready, std::function<void()> action)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, action] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

void WhenVisible(QWidget* widget, std::function<void()> action)
{
    QPointer<QWidget> guard(widget);
    WhenReady([guard] { return guard && guard->isVisible(); }, action);
}

QVariant Js(XWebViewWindow* window, const QString& script)
{
    return window->GetWebPage()->mainFrame()->evaluateJavaScript(script);
}

using testsupport::ArtifactPath;

/// Records the geometry a widget had at its last move or resize and whether its label had a picture.
class GeometryRecorder : public QObject
{
public:
    explicit GeometryRecorder(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            last = m_widget->geometry();
        if (event->type() == QEvent::Show) {
            const QLabel* label = m_widget->findChild<QLabel*>();
            shownPictureSize = label ? label->pixmap(Qt::ReturnByValue).size() : QSize();
        }
        return false;
    }
    QRect last;
    QSize shownPictureSize;

private:
    QWidget* m_widget;
};

int g_defaultObjectsMade = 0;

} // namespace

class tst_Popups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dialogIsModalFramelessWithPageObject();
    void execResult_data();
    void execResult();
    void recursiveExecIsRefused();
    void scriptsRunAfterLoadInOrder();
    void title_data();
    void title();
    void centring_data();
    void centring();
    void nestedPopupSeesParents();
    void destroyedWhileRunning();
    void popupScreenshot();
    void floatWindowFlags();
    void floatWindowPosition_data();
    void floatWindowPosition();
    void floatWindowRemembersWhereItWasHidden();
    void animationFliesToTargetAndDeletesItself();
    void animationWithoutSource();
    // These make the application quit; each runs inside its own QApplication::exec().
    void runawayScriptQuits_data();
    void runawayScriptQuits();
    void execEndsWhenApplicationQuits();
    void animationEndsWhenApplicationQuits();
};

void tst_Popups::initTestCase()
{
    DefaultPageOpera::SetFactory([](QWebView* view, QWidget*) -> KxJsOperateBase* {
        ++g_defaultObjectsMade;
        return new EchoOpera(view, QStringLiteral("XPageOpera"));
    });
}

void tst_Popups::init()
{
    OptionsStore::OpenSettings()->clear();
}

void tst_Popups::dialogIsModalFramelessWithPageObject()
{
    const int before = g_defaultObjectsMade;
    XPopupDialog dialog;
    QCOMPARE(int(dialog.windowFlags()), 0x803);
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(g_defaultObjectsMade, before + 1);
    QVERIFY(dialog.GetOperate(QStringLiteral("xpageopera")));

    // An object given by the owner is published instead of a default one.
    auto* given = new EchoOpera(nullptr, QStringLiteral("XPageOpera"));
    XPopupDialog owned(nullptr, given);
    QCOMPARE(g_defaultObjectsMade, before + 1);
    QCOMPARE(owned.GetOperate(QStringLiteral("XPageOpera")), static_cast<QObject*>(given));
}

void tst_Popups::execResult_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("how"); // a script for the page, or "close" for the window's close command
    QTest::addColumn<int>("result");
    QTest::newRow("CloseWin(1)") << "dialog.html"
                                 << "tztexternal.CloseWin(1)" << 1;
    QTest::newRow("CloseWin(0)") << "dialog.html"
                                 << "tztexternal.CloseWin(0)" << 0;
    QTest::newRow("CloseWin(-5)") << "dialog.html"
                                  << "tztexternal.CloseWin(-5)" << -5;
    QTest::newRow("close command") << "dialog.html"
                                   << "close" << 2;
    QTest::newRow("closed while loading") << "closeonload.html"
                                          << "" << 3;
    QTest::newRow("missing page, error page shown") << "nothing-here.html"
                                                    << "tztexternal.CloseWin(6)" << 6;
}

void tst_Popups::execResult()
{
    QFETCH(QString, page);
    QFETCH(QString, how);
    QFETCH(int, result);
    XPopupDialog dialog;
    if (!how.isEmpty()) {
        XPopupDialog* d = &dialog;
        WhenVisible(d, [d, how] {
            if (how == QLatin1String("close"))
                d->close();
            else
                Js(d, how);
        });
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(dialog.Exec(QStringLiteral("qrc:/App/") + page), result);
    QVERIFY(!dialog.isVisible());
    QVERIFY(clock.elapsed() < 8000);
}

void tst_Popups::recursiveExecIsRefused()
{
    XPopupDialog dialog;
    XPopupDialog* d = &dialog;
    int inner = -1;
    WhenVisible(d, [d, &inner] {
        QTest::ignoreMessage(QtWarningMsg, "QDialog::exec: Recursive call detected");
        inner = d->Exec(QStringLiteral("qrc:/App/notitle.html"));
        d->CloseWin(1);
    });
    QCOMPARE(dialog.Exec(QStringLiteral("qrc:/App/dialog.html")), 1);
    QCOMPARE(inner, 0);
    // The refused call did not load its page.
    QCOMPARE(dialog.GetWebView()->url(), QUrl(QStringLiteral("qrc:/App/dialog.html")));
}

void tst_Popups::scriptsRunAfterLoadInOrder()
{
    XPopupDialog dialog;
    dialog.AddScript(QStringLiteral("window.order = [window.loaded];"));
    dialog.AddScript(QStringLiteral("window.order.push('second');"));
    XPopupDialog* d = &dialog;
    QString seen;
    WhenVisible(d, [d, &seen] {
        seen = Js(d, QStringLiteral("window.order.join(',')")).toString();
        d->CloseWin(1);
    });
    QCOMPARE(dialog.Exec(QStringLiteral("qrc:/App/scripts.html")), 1);
    QCOMPARE(seen, QStringLiteral("yes,second"));
}

void tst_Popups::title_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("MainWinTitle wins") << "dialog.html"
                                       << "Sample Popup";
    QTest::newRow("title element") << "titleonly.html"
                                   << "Only Title";
    QTest::newRow("neither") << "notitle.html"
                             << "TZTWebViewWindow";
}

void tst_Popups::title()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    XPopupDialog dialog;
    XPopupDialog* d = &dialog;
    QString seen;
    WhenVisible(d, [d, &seen] {
        seen = d->windowTitle();
        d->CloseWin(1);
    });
    dialog.Exec(QStringLiteral("qrc:/App/") + page);
    QCOMPARE(seen, title);
}

void tst_Popups::centring_data()
{
    QTest::addColumn<int>("parentState"); // 0 none, 1 hidden parent, 2 visible parent
    QTest::newRow("no parent") << 0;
    QTest::newRow("hidden parent") << 1;
    QTest::newRow("visible parent") << 2;
}

void tst_Popups::centring()
{
    QFETCH(int, parentState);
    TestWebWindow parent;
    parent.setGeometry(30, 20, 500, 400);
    if (parentState == 2) {
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }
    XPopupDialog dialog(parentState ? &parent : nullptr);
    XPopupDialog* d = &dialog;
    QRect seen;
    WhenVisible(d, [d, &seen] {
        seen = d->geometry();
        d->CloseWin(1);
    });
    QCOMPARE(dialog.Exec(QStringLiteral("qrc:/App/titleonly.html")), 1);
    const QRect reference =
        parentState == 2 ? parent.geometry() : QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(seen.size(), QSize(200, 120));
    QVERIFY2(qAbs(seen.center().x() - reference.center().x()) <= 1 &&
                 qAbs(seen.center().y() - reference.center().y()) <= 1,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                            .arg(seen.center().x())
                            .arg(seen.center().y())
                            .arg(reference.center().x())
                            .arg(reference.center().y())));
}

void tst_Popups::nestedPopupSeesParents()
{
    TestWebWindow mainWindow;
    mainWindow.setObjectName(QStringLiteral("Morvane Main Window"));
    mainWindow.setGeometry(0, 0, 600, 450);
    mainWindow.LoadUrl(QStringLiteral("qrc:/App/main.html"));
    mainWindow.WaitForLoad(XWebViewWindow::kLoadTimeoutMs);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    XPopupDialog outer(&mainWindow);
    XPopupDialog* o = &outer;
    QPointer<XPopupDialog> sub;
    QStringList seen;
    Qt::WindowModality subModality = Qt::NonModal;
    int subFlags = 0;

    WhenVisible(o, [o, &sub, &seen, &subModality, &subFlags] {
        WhenReady(
            [o, &sub] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* dialog = qobject_cast<XPopupDialog*>(w);
                    if (dialog && dialog->parentWidget() == o && dialog->isVisible())
                        sub = dialog;
                }
                return !sub.isNull();
            },
            [&sub, &seen, &subModality, &subFlags] {
                subModality = sub->windowModality();
                subFlags = int(sub->windowFlags());
                seen << Js(sub, QStringLiteral("document.title")).toString()
                     << Js(sub, QStringLiteral("tztexternal.GetOperate('XPageOpera').Echo('sub')")).toString()
                     << Js(sub, QStringLiteral("parent_up.evaluateJavaScript('document.title')")).toString()
                     << Js(sub, QStringLiteral("parent_top.evaluateJavaScript('document.title')")).toString();
                Js(sub, QStringLiteral("tztexternal.CloseWin(1)"));
            });
        // The outer page opens the nested dialog by page name; the call returns when it closes.
        Js(o, QStringLiteral("tztexternal.popupSubWin('sub.html')"));
        seen << QStringLiteral("outer page goes on");
        o->CloseWin(4);
    });
    QCOMPARE(outer.Exec(QStringLiteral("qrc:/App/outer.html")), 4);
    QCOMPARE(seen, QStringList({"Sub", "XPageOpera:sub", "Outer", "Main", "outer page goes on"}));
    QCOMPARE(subModality, Qt::ApplicationModal);
    QCOMPARE(subFlags, 0x803);
    QVERIFY(sub.isNull()); // destroyed when popupSubWin returned

    // The outer popup itself sees the main window both ways.
    QCOMPARE(Js(&outer, QStringLiteral("parent_top.evaluateJavaScript('document.title')")).toString(),
             QStringLiteral("Main"));
    QCOMPARE(Js(&outer, QStringLiteral("parent_up.evaluateJavaScript('document.title')")).toString(),
             QStringLiteral("Main"));
}

void tst_Popups::destroyedWhileRunning()
{
    QPointer<XPopupDialog> dialog = new XPopupDialog;
    WhenVisible(dialog, [dialog] { delete dialog.data(); });
    QCOMPARE(dialog->Exec(QStringLiteral("qrc:/App/notitle.html")), 1);
    QVERIFY(dialog.isNull());
}

void tst_Popups::popupScreenshot()
{
    XPopupDialog dialog;
    XPopupDialog* d = &dialog;
    QImage shot;
    WhenVisible(d, [d, &shot] {
        QTest::qWait(200);
        shot = d->grab().toImage();
        d->CloseWin(1);
    });
    dialog.Exec(QStringLiteral("qrc:/App/dialog.html"));
    QCOMPARE(shot.size(), QSize(362, 202));
    // The page's own colours reached the picture: title bar blue, body almost white.
    QCOMPARE(QColor(shot.pixel(20, 10)), QColor(0x3d, 0x7c, 0xc9));
    QVERIFY(qGray(shot.pixel(300, 120)) > 240);
    QVERIFY(shot.save(ArtifactPath(QStringLiteral("popup-dialog.png"))));
}

void tst_Popups::floatWindowFlags()
{
    const int before = g_defaultObjectsMade;
    XFloatWin floatWin;
    QCOMPARE(int(floatWin.windowFlags()), 0x4080B);
    QCOMPARE(g_defaultObjectsMade, before + 1);
    QVERIFY(floatWin.GetOperate(QStringLiteral("XPageOpera")));
}

void tst_Popups::floatWindowPosition_data()
{
    QTest::addColumn<QString>("stored"); // "<absent>" for no value
    QTest::addColumn<QPoint>("position");
    QTest::newRow("absent") << "<absent>" << QPoint(700, 20);
    QTest::newRow("on the screen") << "120,80" << QPoint(120, 80);
    QTest::newRow("off every screen") << "5000,5000" << QPoint(700, 20);
    QTest::newRow("not numbers") << "abc,def" << QPoint(0, 0);
    QTest::newRow("no comma") << "300" << QPoint(700, 20);
    QTest::newRow("negative") << "-40,10" << QPoint(700, 20);
}

void tst_Popups::floatWindowPosition()
{
    QFETCH(QString, stored);
    QFETCH(QPoint, position);
    if (stored != QLatin1String("<absent>"))
        OptionsStore::WriteText(OptionsStore::kFloatWinPos, stored);
    XFloatWin floatWin;
    floatWin.ShowAt(QStringLiteral("qrc:/App/floatdlg.html"));
    QVERIFY(floatWin.isVisible());
    QCOMPARE(floatWin.pos(), position);
    QCOMPARE(floatWin.size(), QSize(150, 44));
}

void tst_Popups::floatWindowRemembersWhereItWasHidden()
{
    XFloatWin floatWin;
    floatWin.ShowAt(QStringLiteral("qrc:/App/floatdlg.html"));
    QTest::qWait(200);
    const QImage shot = floatWin.grab().toImage();
    QVERIFY(shot.save(ArtifactPath(QStringLiteral("float-window.png"))));
    QCOMPARE(QColor(shot.pixel(12, 22)), QColor(0x3d, 0x7c, 0xc9));
    QCOMPARE(qAlpha(shot.pixel(1, 1)), 0); // the rounded page corner shows through the translucent window

    floatWin.move(150, 90);
    floatWin.hide();
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kFloatWinPos), QStringLiteral("150,90"));

    // Shown again, also by a new window of the next run, it comes back there.
    XFloatWin another;
    another.ShowAt(QStringLiteral("qrc:/App/floatdlg.html"));
    QCOMPARE(another.pos(), QPoint(150, 90));
}

void tst_Popups::animationFliesToTargetAndDeletesItself()
{
    QWidget source;
    source.setGeometry(100, 80, 300, 200);
    source.setStyleSheet(QStringLiteral("background:#3d7cc9;"));
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));

    QPointer<XMinisizeAnimationWin> animation = new XMinisizeAnimationWin;
    QCOMPARE(int(animation->windowFlags()), 0x4080B);
    GeometryRecorder recorder(animation);
    const QRect target(700, 20, 150, 44);
    QElapsedTimer clock;
    clock.start();
    animation->Animate(&source, target, true);
    QVERIFY(clock.elapsed() >= 450);
    QVERIFY(!source.isVisible());
    QCOMPARE(recorder.last, target);
    QCOMPARE(recorder.shownPictureSize, QSize(300, 200));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(animation.isNull());
}

void tst_Popups::animationWithoutSource()
{
    QPointer<XMinisizeAnimationWin> animation = new XMinisizeAnimationWin;
    animation->Animate(nullptr, QRect(0, 0, 10, 10), true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(animation.isNull());
}

void tst_Popups::runawayScriptQuits_data()
{
    QTest::addColumn<bool>("floatWindow"); // else a popup dialog

    QTest::newRow("popup dialog") << false;
    QTest::newRow("float window") << true;
}

// The engine asks the window whether to stop a long script: the page's BrokenApp runs and the
// application quits (the popup's own loop ends with 2).
void tst_Popups::runawayScriptQuits()
{
    QFETCH(bool, floatWindow);

    QApplication::clipboard()->clear();
    std::unique_ptr<XWebViewWindow> made;
    if (floatWindow)
        made = std::make_unique<XFloatWin>();
    else
        made = std::make_unique<XPopupDialog>();
    XWebViewWindow* window = made.get();
    const auto askToStop = [window] {
        bool stop = true;
        QMetaObject::invokeMethod(window->GetWebPage(), "shouldInterruptJavaScript", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, stop));
    };
    int result = -1;
    if (floatWindow) {
        QTimer::singleShot(0, [&] {
            static_cast<XFloatWin*>(window)->ShowAt(QStringLiteral("qrc:/App/floatdlg.html"));
            askToStop();
        });
    } else {
        auto* dialog = static_cast<XPopupDialog*>(window);
        QTimer::singleShot(0, [&result, dialog] { result = dialog->Exec(QStringLiteral("qrc:/App/dialog.html")); });
        WhenVisible(dialog, askToStop);
    }
    // Ends only because the window told the application to quit (7 when it never did).
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("BrokenApp ran"));
    if (!floatWindow) {
        QCOMPARE(Js(window, QStringLiteral("window.broken")).toBool(), true);
        QCOMPARE(result, 2);
    }
}

void tst_Popups::execEndsWhenApplicationQuits()
{
    XPopupDialog dialog;
    XPopupDialog* d = &dialog;
    int result = -1;
    bool returned = false;
    QTimer::singleShot(0, [d, &result, &returned] {
        result = d->Exec(QStringLiteral("qrc:/App/dialog.html"));
        returned = true;
    });
    WhenVisible(d, [] { QTimer::singleShot(100, qApp, &QCoreApplication::quit); });
    QApplication::exec();
    QVERIFY(returned);
    QCOMPARE(result, 2);
}

void tst_Popups::animationEndsWhenApplicationQuits()
{
    QWidget source;
    source.setGeometry(100, 80, 300, 200);
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    QPointer<XMinisizeAnimationWin> animation = new XMinisizeAnimationWin;
    bool returned = false;
    qint64 took = -1;
    QTimer::singleShot(0, [&] {
        QElapsedTimer clock;
        clock.start();
        animation->Animate(&source, QRect(700, 20, 150, 44), false);
        took = clock.elapsed();
        returned = true;
    });
    QTimer::singleShot(100, qApp, &QCoreApplication::quit);
    QApplication::exec();
    QVERIFY(returned);
    QVERIFY2(took < 450, qPrintable(QString::number(took))); // before the 500 ms animation ended
    QVERIFY(source.isVisible());
    delete animation.data();
}

QTEST_MAIN(tst_Popups)
#include "tst_popups.moc"
