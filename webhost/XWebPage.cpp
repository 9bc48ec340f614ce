#include "webhost/XWebPage.h"

#include "common/ZNTLog.h"

#include "webhost/ExternalUrl.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebPageExtension.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWidget>

XWebPage::XWebPage(QObject* parent) : QWebPage(parent) {}

// The extension object belongs to whoever installed it (the main window keeps it for the
// life of the process), so it is left alone here.
XWebPage::~XWebPage() = default;

XWebPageExtension* XWebPage::setPageExtension(XWebPageExtension* extension)
{
    XWebPageExtension* previous = m_extension;
    m_extension = extension;
    return previous;
}

bool XWebPage::shouldInterruptJavaScript()
{
    emit SigJavaScriptInterrupted();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 42);
    return false;
}

bool XWebPage::supportsExtension(Extension ext) const
{
    return ext == ErrorPageExtension;
}

QString XWebPage::ErrorPageHtml(const QUrl& url, ErrorDomain domain, int code, const QString& errorText)
{
    QString domainText;
    switch (domain) {
    case QtNetwork:
        domainText = QStringLiteral("QT network layer, code is: ");
        break;
    case Http:
        domainText = QStringLiteral("HTTP layer, HTTP error code is: ");
        break;
    case WebKit:
        domainText = QStringLiteral("WebKit internals, error code is: ");
        break;
    default:
        domainText = QStringLiteral("Unknown domain, error code is: ");
        break;
    }
    return QStringLiteral("<html><body><h1>") + QStringLiteral("Page loading error, URL: ") + url.toString() +
           QStringLiteral("</h1><h3>Error occurred in the ") + domainText + QString::number(code) +
           QStringLiteral("</h3><h4><br>Error text: ") + errorText + QStringLiteral("</h4></body></html>");
}

bool XWebPage::extension(Extension ext, const ExtensionOption* option, ExtensionReturn* output)
{
    if (m_extension)
        return m_extension->extension(ext, option, output);
    if (ext != ErrorPageExtension || !option || !output)
        return false;
    const auto* error = static_cast<const ErrorPageExtensionOption*>(option);
    auto* page = static_cast<ErrorPageExtensionReturn*>(output);
    page->baseUrl = error->url;
    page->content = ErrorPageHtml(error->url, error->domain, error->error, error->errorString).toUtf8();
    return true;
}

QWidget* XWebPage::dialogParent() const
{
    return qobject_cast<QWidget*>(parent());
}

namespace {

// Page text for a rich-text message box: markup shows as text, and line breaks stay line breaks.
QString MessageBoxText(const QString& message)
{
    return message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

void XWebPage::javaScriptAlert(QWebFrame*, const QString& message)
{
    SystemDialogs::current()->information(dialogParent(), mainFrame()->title(), MessageBoxText(message));
}

bool XWebPage::javaScriptConfirm(QWebFrame*, const QString& message)
{
    return SystemDialogs::current()->confirm(dialogParent(), mainFrame()->title(), MessageBoxText(message));
}

bool XWebPage::javaScriptPrompt(QWebFrame*, const QString& message, const QString& defaultValue, QString* result)
{
    QString entered;
    const bool ok = SystemDialogs::current()->prompt(dialogParent(), mainFrame()->title(), MessageBoxText(message),
                                                     defaultValue, &entered);
    if (ok && result)
        *result = entered;
    return ok;
}

void XWebPage::javaScriptConsoleMessage(const QString& message, int lineNumber, const QString& sourceID)
{
    QWebPage::javaScriptConsoleMessage(message, lineNumber, sourceID);
}

bool XWebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    if ((type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted ||
         type == NavigationTypeFormResubmitted) &&
        !IsApplicationPageUrl(request.url())) {
        emit linkClicked(request.url());
        return false;
    }
    const QUrl url = request.url();
    if (!IsApplicationPageUrl(url) && url.scheme() != QLatin1String("about")) {
        const bool programLoad = frame == mainFrame() && !m_programLoad.isEmpty() && url == m_programLoad;
        if (!programLoad) {
            ZNTLog::Instance()->LogDebug(QStringLiteral("XWebPage::acceptNavigationRequest"), __LINE__,
                                         QStringLiteral("Refused navigation to a %1 address.").arg(url.scheme()));
            return false;
        }
        m_programLoad.clear();
    }
    return QWebPage::acceptNavigationRequest(frame, request, type);
}
