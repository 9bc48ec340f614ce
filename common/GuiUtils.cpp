#include "common/GuiUtils.h"

#include <QApplication>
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

AutoCursor::AutoCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (QWidget* w = ActiveWindowForCursor())
        w->setEnabled(false);
    QCoreApplication::processEvents();
}

AutoCursor::~AutoCursor()
{
    QApplication::restoreOverrideCursor();
    if (QWidget* w = ActiveWindowForCursor())
        w->setEnabled(true);
    QCoreApplication::processEvents();
}
