#pragma once

#include "webhost/XWebViewWindow.h"

#include <QEventLoop>
#include <QPointer>
#include <QStringList>

class KxJsOperateBase;

/// A page shown as an application-modal, frameless dialog. Exec returns the code the page
/// gave CloseWin, or 2 when the dialog was closed otherwise.
class XPopupDialog : public XWebViewWindow
{
    Q_OBJECT

public:
    /// operation is published to the page (under its own name, normally "XPageOpera") and
    /// owned by the dialog; without one the dialog makes the default page object.
    XPopupDialog(QWidget* parent, KxJsOperateBase* operation);
    explicit XPopupDialog(QWidget* parent = nullptr);
    ~XPopupDialog() override;

    /// Queues a script to run in the page once it has loaded.
    void AddScript(const QString& text);
    /// Shows url modally and returns when the dialog closes; 0 when called again while running.
    int Exec(const QString& url);

signals:
    void closedlg();

public slots:
    /// Opens the page strUrl in a nested dialog on top of this one.
    void popupSubWin(QString strUrl);
    void HandleJavaScriptInterrupted() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CenterOnReference();

    QPointer<QEventLoop> m_eventLoop;
    QString m_url;
    QStringList m_scriptQueue;
};
