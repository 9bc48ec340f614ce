#include "shell/ProgramSetup.h"

#include "common/LngMessageBox.h"
#include "common/SystemUtils.h"
#include "shell/GuiVaultEnvironment.h"
#include "pages/XPageOpera.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

const QString ProgramSetup::kAppIcon = QStringLiteral(":/App/images/logo64.png");

void ProgramSetup::InstallServices()
{
    RegisterZntSqliteDriver();
    InstallLngMessageBox();
    XPageOpera::InstallAsDefault();
    MRVData::setDefaultEnvironment(std::make_shared<GuiVaultEnvironment>());
}

void ProgramSetup::PrepareApplication(QApplication& app)
{
    QApplication::setFont(QFont());
    app.setWindowIcon(QIcon(kAppIcon));
    // Ties the windows to the installed menu entry (morvane.desktop) on Wayland and in docks.
    QGuiApplication::setDesktopFileName(QStringLiteral("morvane"));
    app.setQuitOnLastWindowClosed(false);
}

QString ProgramSetup::ApplicationVersion()
{
    const QString version = GetFileVersion(QCoreApplication::applicationFilePath());
    return version.isEmpty() ? BuildVersion() : version;
}

QString ProgramSetup::LogFolder()
{
    return QDir::toNativeSeparators(DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")) + QStringLiteral("log/"));
}
