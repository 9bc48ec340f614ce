#pragma once

#include <QPointer>
#include <QWidget>

/// The first top-level widget that is visible, or hidden with an object name containing
/// " Main Window"; null when there is none.
QWidget* FindMainWindow();

/// The parent for a dialog: the active modal widget, else the active popup, else the active
/// window, else FindMainWindow().
QWidget* DialogParent();

/// Scope guard for a busy period: wait cursor and the active window disabled while it lives.
class AutoCursor
{
public:
    AutoCursor();
    virtual ~AutoCursor();
    AutoCursor(const AutoCursor&) = delete;
    AutoCursor& operator=(const AutoCursor&) = delete;

private:
    QPointer<QWidget> m_window;
};
