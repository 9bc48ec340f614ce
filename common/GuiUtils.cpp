#include "common/GuiUtils.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

QWidget* ActiveWindowForCursor()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activePopupWidget())
        return w;
    return QApplication::activeWindow();
}

} // namespace

QWidget* FindMainWindow()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* w : widgets) {
        if (w->isVisible() || w->objectName().contains(QStringLiteral(" Main Window")))
            return w;
    }
    return nullptr;
}

QWidget* DialogParent()
{
    if (QWidget* w = ActiveWindowForCursor())
        return w;
    return FindMainWindow();
}

AutoCursor::AutoCursor() : m_window(ActiveWindowForCursor())
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_window)
        m_window->setEnabled(false);
    QCoreApplication::processEvents();
}

AutoCursor::~AutoCursor()
{
    QApplication::restoreOverrideCursor();
    // The window disabled above is enabled again even when another one became active meanwhile.
    if (m_window)
        m_window->setEnabled(true);
    QCoreApplication::processEvents();
}
