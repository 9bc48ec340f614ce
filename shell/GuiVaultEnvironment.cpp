#include "shell/GuiVaultEnvironment.h"

#include "pages/XPageOpera.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebViewWindow.h"

#include <QApplication>

GuiVaultEnvironment::GuiVaultEnvironment() = default;

GuiVaultEnvironment::~GuiVaultEnvironment() = default;

void GuiVaultEnvironment::setBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString GuiVaultEnvironment::getOpenFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return SystemDialogs::current()->openFileName(XWebViewWindow::FileDialogParent(), caption, folder, filter, nullptr,
                                                  QFileDialog::Options());
}

QString GuiVaultEnvironment::getSaveFileName(const QString& caption, const QString& proposedPath, const QString& filter)
{
    return SystemDialogs::current()->saveFileName(XWebViewWindow::FileDialogParent(), caption, proposedPath, filter,
                                                  nullptr, QFileDialog::Options());
}
