#pragma once

#include <QUrl>

#include <QWebPage>

class XWebPageExtension;

/// The page of every XWebViewWindow: JavaScript dialogs as desktop message boxes, no stopping
/// of long-running scripts, and an error page for failed loads.
class XWebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit XWebPage(QObject* parent);
    ~XWebPage() override;

    bool extension(Extension ext, const ExtensionOption* option = nullptr, ExtensionReturn* output = nullptr) override;
    bool supportsExtension(Extension ext) const override;

    /// The installed extension object, or null. The page does not own it.
    XWebPageExtension* pageExtension() const { return m_extension; }
    /// Replaces the extension object and returns the previous one (the caller deletes it).
    XWebPageExtension* setPageExtension(XWebPageExtension* extension);

    /// Lets the program itself load url in the main frame once, even when it is not one of the
    /// application's pages (the program's own LoadUrl). Page content can never do this.
    void allowProgramLoad(const QUrl& url) { m_programLoad = url; }

    /// The error page shown for a failed load when no extension object is installed.
    static QString ErrorPageHtml(const QUrl& url, ErrorDomain domain, int code, const QString& errorText);

signals:
    void SigJavaScriptInterrupted();

public slots:
    /// Asked by the engine when a script runs long. Signals, lets events run for at most
    /// 42 ms and always answers false: scripts are never stopped.
    bool shouldInterruptJavaScript() override;

protected:
    void javaScriptAlert(QWebFrame* frame, const QString& message) override;
    bool javaScriptConfirm(QWebFrame* frame, const QString& message) override;
    bool javaScriptPrompt(QWebFrame* frame, const QString& message, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID) override;
    /// Link clicks and form submissions that lead away from the application's own pages are
    /// not loaded here; they are handed on as linkClicked so the window can decide. Any other
    /// navigation away from them (script redirects, frames) is refused, unless the program
    /// itself asked for that address.
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

private:
    QWidget* dialogParent() const;

    XWebPageExtension* m_extension = nullptr;
    QUrl m_programLoad;
};
