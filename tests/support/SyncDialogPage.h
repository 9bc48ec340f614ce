#pragma once

// Reading and driving the sync dialog's page (syncdlg.html) from a test while the dialog runs:
// the state it is in, what it tells the user, and its buttons.

#include "pages/XPopupDialog.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace testsupport {

/// What the sync dialog's page shows.
struct SyncDialogView
{
    QString state;
    QString message;
    QString bar;
    bool replaceOffered = false;
};

/// Runs script in the dialog's page and returns its value.
inline QVariant SyncDialogJs(XPopupDialog* dialog, const QString& script)
{
    return dialog->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
}

/// The page's window.syncState.
inline QString SyncDialogState(XPopupDialog* dialog)
{
    return SyncDialogJs(dialog, QStringLiteral("window.syncState")).toString();
}

/// Whether state is one the page shows while an operation runs (empty: none has started yet).
inline bool SyncDialogRunning(const QString& state)
{
    return state.isEmpty() || state == QLatin1String("checking") || state == QLatin1String("uploading") ||
           state == QLatin1String("downloading") || state == QLatin1String("merging");
}

/// Waits while the page says an operation runs, no longer than until clock passes limitMs;
/// returns the state read last.
inline QString WaitWhileSyncRuns(XPopupDialog* dialog, const QElapsedTimer& clock, qint64 limitMs)
{
    QString state;
    while (SyncDialogRunning(state = SyncDialogState(dialog)) && clock.elapsed() < limitMs)
        QTest::qWait(20);
    return state;
}

/// The page's message, bar width and replace button as they are now, with state as read before.
inline SyncDialogView ViewSyncDialog(XPopupDialog* dialog, const QString& state)
{
    SyncDialogView view;
    view.state = state;
    view.message = SyncDialogJs(dialog, QStringLiteral("document.getElementById('message').textContent")).toString();
    view.bar = SyncDialogJs(dialog, QStringLiteral("document.getElementById('bar').style.width")).toString();
    view.replaceOffered =
        SyncDialogJs(dialog, QStringLiteral("document.getElementById('replaceBtn').style.display !== 'none'")).toBool();
    return view;
}

/// Clicks the page's button with this element id ("doneBtn", "closeBtn", "replaceBtn").
inline void ClickSyncDialogButton(XPopupDialog* dialog, const QString& id)
{
    SyncDialogJs(dialog, QStringLiteral("document.getElementById('%1').click()").arg(id));
}

} // namespace testsupport
