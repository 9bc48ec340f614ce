#pragma once

#include <QObject>
#include <QPointer>
#include <QWebView>

/// Base of every object a window hands to its page through GetOperate. The object has no
/// parent: the window that keeps it deletes it. Subclasses set their object name to their
/// class name, which is the name pages look them up by.
class KxJsOperateBase : public QObject
{
    Q_OBJECT

public:
    explicit KxJsOperateBase(QWebView* webView);
    ~KxJsOperateBase() override;

    /// The web view whose page this object serves; null once that view is gone.
    QWebView* webView() const { return m_webView; }

protected:
    QPointer<QWebView> m_webView;
};
