#pragma once

// Helpers shared by the page-operation tests: a dialog seam that answers from prepared values,
// a host window for page objects, and a driver that acts inside modal popups while they run.

#include "pages/XPopupDialog.h"
#include "tests/support/SyncDialogPage.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebViewWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPrinter>
#include <QQueue>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <functional>

/// Answers the desktop dialogs without showing them and records how they were asked.
class PreparedDialogs : public SystemDialogs
{
public:
    struct Call
    {
        QString kind;
        QWidget* parent = nullptr;
        QString caption;
        QString dir;
        QString filter;
    };

    PreparedDialogs() { SystemDialogs::setCurrent(this); }
    ~PreparedDialogs() override { SystemDialogs::setCurrent(nullptr); }

    void information(QWidget*, const QString&, const QString&) override {}
    bool confirm(QWidget*, const QString& title, const QString& text) override
    {
        confirmTexts << title + QLatin1Char('|') + text;
        return confirmAnswer;
    }
    bool prompt(QWidget*, const QString&, const QString&, const QString&, QString*) override { return false; }
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString*,
                         QFileDialog::Options) override
    {
        calls.append({QStringLiteral("open"), parent, caption, dir, filter});
        return fileAnswer;
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString*,
                         QFileDialog::Options) override
    {
        calls.append({QStringLiteral("save"), parent, caption, dir, filter});
        return fileAnswer;
    }
    bool print(QWidget* parent, QPrinter* printer) override
    {
        calls.append({QStringLiteral("print"), parent, QString(), QString(), QString()});
        if (printToPdf.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printToPdf);
        return true;
    }
    bool openUrl(const QUrl&) override { return true; }

    QList<Call> calls;
    QString fileAnswer;
    QString printToPdf; ///< empty: the print dialog is cancelled
    bool confirmAnswer = false;
    QStringList confirmTexts; ///< "title|text" of every confirm box asked
};

/// A concrete window that hosts page objects for a test page.
class HostWindow : public XWebViewWindow
{
    Q_OBJECT

public:
    explicit HostWindow(QWidget* parent = nullptr) : XWebViewWindow(parent) {}
    void HandleJavaScriptInterrupted() override {}

    /// Loads qrc:/App/<page> and waits for it.
    bool Load(const QString& page)
    {
        LoadUrl(QStringLiteral("qrc:/App/") + page);
        WaitForLoad(kLoadTimeoutMs);
        return IsPageLoaded();
    }
    /// Runs script in the page's main frame and returns its value.
    QVariant Js(const QString& script) { return GetWebView()->page()->mainFrame()->evaluateJavaScript(script); }
};

/// Acts inside popup dialogs while their modal loop runs: each visible, loaded popup that has not
/// been handled yet gets the next queued action. Popups still open after the time limit are
/// closed, so a broken case fails instead of hanging.
class PopupDriver : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(XPopupDialog*)>;

    explicit PopupDriver(int limitMs = 20000) : m_limitMs(limitMs)
    {
        connect(&m_timer, &QTimer::timeout, this, &PopupDriver::poll);
        m_timer.start(20);
        m_clock.start();
    }

    void add(Action action) { m_actions.enqueue(std::move(action)); }

    /// Runs script in a popup's page and returns its value.
    static QVariant Js(XPopupDialog* dialog, const QString& script)
    {
        return dialog->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    }

    int handled() const { return m_handledCount; }
    bool timedOut() const { return m_timedOut; }
    QStringList urls; ///< address of every handled popup, in order

private:
    void poll()
    {
        if (m_busy)
            return;
        if (m_clock.elapsed() > m_limitMs) {
            m_timedOut = true;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<XPopupDialog*>(w); dialog && dialog->isVisible())
                    dialog->close();
            }
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<XPopupDialog*>(w);
            if (!dialog || !dialog->isVisible() || !dialog->IsPageLoaded() || m_handled.contains(dialog))
                continue;
            if (m_actions.isEmpty())
                return;
            m_handled.append(dialog);
            ++m_handledCount;
            urls << dialog->GetWebView()->url().toString();
            const Action action = m_actions.dequeue();
            m_busy = true;
            action(dialog);
            m_busy = false;
            return;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QQueue<Action> m_actions;
    QList<QPointer<XPopupDialog>> m_handled;
    int m_handledCount = 0;
    int m_limitMs;
    bool m_busy = false;
    bool m_timedOut = false;
};

/// Clicks the main page's sync button (through pressSync), waits in the sync dialog until its
/// page reaches a final state (at most waitMs) and closes the dialog with its own button.
/// Returns that state, or "no dialog" when the sync dialog did not come up.
inline QString SyncThroughThePage(const std::function<void()>& pressSync, int waitMs)
{
    PopupDriver driver(waitMs + 20000);
    QString state;
    driver.add([&](XPopupDialog* dialog) {
        QElapsedTimer clock;
        clock.start();
        state = testsupport::WaitWhileSyncRuns(dialog, clock, waitMs);
        testsupport::ClickSyncDialogButton(dialog, QStringLiteral("doneBtn"));
    });
    pressSync();
    if (driver.timedOut() || driver.urls.value(0) != QStringLiteral("qrc:/App/syncdlg.html"))
        return QStringLiteral("no dialog");
    return state;
}
