#include "webhost/XWebPageExtension_sub.h"

XWebPageExtension_sub::~XWebPageExtension_sub() = default;

bool XWebPageExtension_sub::extension(QWebPage::Extension ext, const QWebPage::ExtensionOption* option,
                                      QWebPage::ExtensionReturn* output)
{
    if (ext != QWebPage::ErrorPageExtension || !option || !output)
        return false;
    const auto* error = static_cast<const QWebPage::ErrorPageExtensionOption*>(option);
    auto* page = static_cast<QWebPage::ErrorPageExtensionReturn*>(output);
    page->baseUrl = error->url;
    page->content = QStringLiteral("<html><body></body></html>").toUtf8();
    return true;
}
