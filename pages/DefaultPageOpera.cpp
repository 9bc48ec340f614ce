#include "pages/DefaultPageOpera.h"

namespace {

DefaultPageOpera::Factory& InstalledFactory()
{
    static DefaultPageOpera::Factory factory;
    return factory;
}

} // namespace

void DefaultPageOpera::SetFactory(Factory factory)
{
    InstalledFactory() = std::move(factory);
}

KxJsOperateBase* DefaultPageOpera::Make(QWebView* view, QWidget* window)
{
    const Factory& factory = InstalledFactory();
    return factory ? factory(view, window) : nullptr;
}
