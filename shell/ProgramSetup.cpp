#include "shell/ProgramSetup.h"

#include "common/LngMessageBox.h"
#include "common/SystemUtils.h"
#include "pages/XPageOpera.h"
#include "shell/GuiVaultEnvironment.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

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

bool ProgramSetup::InstallQtTranslations(const QString& languageId)
{
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    QString name = languageId;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (name.isEmpty() || name.startsWith(QLatin1String("en"), Qt::CaseInsensitive))
        return false;
    auto translator = std::make_unique<QTranslator>();
    // The locale's fallbacks apply: "de_AT" finds qtbase_de.qm.
    if (!translator->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return false;
    installed = std::move(translator);
    QCoreApplication::installTranslator(installed.get());
    return true;
}
