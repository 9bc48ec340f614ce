#pragma once

#include <functional>

class KxJsOperateBase;
class QWebView;
class QWidget;

/// Makes the general page object that popups and the float window publish as "XPageOpera"
/// when their owner gives them none. The object's class lives with the page operations; it
/// plugs itself in here, so the windows do not depend on it.
class DefaultPageOpera
{
public:
    using Factory = std::function<KxJsOperateBase*(QWebView* view, QWidget* window)>;

    /// Installs the maker; an empty one removes it.
    static void SetFactory(Factory factory);
    /// A new object serving view in window, or null while no maker is installed.
    static KxJsOperateBase* Make(QWebView* view, QWidget* window);
};
