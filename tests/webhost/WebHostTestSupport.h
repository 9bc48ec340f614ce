#pragma once

// Helpers shared by the web host and popup tests: a dialog seam that answers from a script,
// a minimal page object and a concrete web view window.

#include "webhost/KxJsOperateBase.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebViewWindow.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

class ScriptedDialogs : public SystemDialogs
{
public:
    struct Call
    {
        QString kind;
        QWidget* parent = nullptr;
        QString title;
        QString text;
        QStringList args;
        QFileDialog::Options options;
    };

    ScriptedDialogs() { SystemDialogs::setCurrent(this); }
    ~ScriptedDialogs() override { SystemDialogs::setCurrent(nullptr); }

    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        calls.append({QStringLiteral("information"), parent, title, text, {}, {}});
    }
    bool confirm(QWidget* parent, const QString& title, const QString& text) override
    {
        calls.append({QStringLiteral("confirm"), parent, title, text, {}, {}});
        return confirmAnswer;
    }
    bool prompt(QWidget* parent, const QString& title, const QString& text, const QString& defaultValue,
                QString* value) override
    {
        calls.append({QStringLiteral("prompt"), parent, title, text, {defaultValue}, {}});
        if (promptAccepted && value)
            *value = promptAnswer;
        return promptAccepted;
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                         QString* selectedFilter, QFileDialog::Options options) override
    {
        return fileDialog(QStringLiteral("open"), parent, caption, dir, filter, selectedFilter, options);
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                         QString* selectedFilter, QFileDialog::Options options) override
    {
        return fileDialog(QStringLiteral("save"), parent, caption, dir, filter, selectedFilter, options);
    }
    bool print(QWidget*, QPrinter*) override { return false; }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }

    QList<Call> calls;
    QList<QUrl> opened;
    bool confirmAnswer = false;
    bool promptAccepted = false;
    QString promptAnswer;
    QString fileAnswer;

private:
    /// Records a file dialog of this kind and answers fileAnswer.
    QString fileDialog(const QString& kind, QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter, QString* selectedFilter, QFileDialog::Options options)
    {
        calls.append({kind,
                      parent,
                      caption,
                      QString(),
                      {dir, filter, selectedFilter ? *selectedFilter : QStringLiteral("<none>")},
                      options});
        return fileAnswer;
    }
};

/// A page object with one callable slot, named as the caller says.
class EchoOpera : public KxJsOperateBase
{
    Q_OBJECT

public:
    EchoOpera(QWebView* view, const QString& name) : KxJsOperateBase(view) { setObjectName(name); }

public slots:
    QString Echo(QString text) { return objectName() + QLatin1Char(':') + text; }
};

/// A concrete window that counts the long-script hook.
class TestWebWindow : public XWebViewWindow
{
    Q_OBJECT

public:
    explicit TestWebWindow(QWidget* parent = nullptr) : XWebViewWindow(parent) {}
    void HandleJavaScriptInterrupted() override { ++interrupted; }
    using XWebViewWindow::SetEditMenuEnabled;

    int interrupted = 0;
    int systemMoves = 0;

protected:
    bool StartSystemMove() override
    {
        ++systemMoves;
        return true;
    }
};
