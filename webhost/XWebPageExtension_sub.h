#pragma once

#include "webhost/XWebPageExtension.h"

/// The extension of the main window: a page that failed to load is shown as an empty page.
class XWebPageExtension_sub : public XWebPageExtension
{
public:
    XWebPageExtension_sub() = default;
    ~XWebPageExtension_sub() override;

    bool extension(QWebPage::Extension ext, const QWebPage::ExtensionOption* option,
                   QWebPage::ExtensionReturn* output) override;
};
