#include "webhost/KxJsOperateBase.h"

#include <QWebView>

KxJsOperateBase::KxJsOperateBase(QWebView* webView) : QObject(nullptr), m_webView(webView) {}

KxJsOperateBase::~KxJsOperateBase() = default;
