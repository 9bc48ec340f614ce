#pragma once

#include <QObject>
#include <QWebPage>

/// An object that can take over the page's extensions (in practice the error page) from
/// XWebPage. Installed through XWebViewWindow::SetPageExtension.
class XWebPageExtension : public QObject
{
public:
    XWebPageExtension() = default;
    ~XWebPageExtension() override;

    /// Same meaning as QWebPage::extension: fills output for ext and returns true when handled.
    virtual bool extension(QWebPage::Extension ext, const QWebPage::ExtensionOption* option,
                           QWebPage::ExtensionReturn* output) = 0;
};
