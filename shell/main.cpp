// Process entry: one instance per user, the page resource, the login, the main window, and a
// restart when one was asked for.

#include "common/AppQuitting.h"
#include "common/CrashRecod.h"
#include "common/DeploySettings.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTInfoCollecter.h"
#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "pages/MRVPageOpera.h"
#include "shell/ForwardedCommand.h"
#include "shell/InstanceLock.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "shell/XMsgHandleWidget.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <memory>

namespace {

/// A later start: hand the command line to the running instance and end.
int ForwardToRunningInstance(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Without a running instance's message window, or when the text is too long for one
    // message, nothing is sent and the start ends silently.
    SendTextToWindow(XMsgHandleWidget::kWindowTitle, ForwardedCommand::Join(arguments));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    HardenProcess();
    auto lock = std::make_unique<InstanceLock>(InstanceLock::kProgramLockName);
    if (!lock->tryLock())
        return ForwardToRunningInstance(argc, argv);

    auto app = std::make_unique<QApplication>(argc, argv);
    ProgramSetup::PrepareApplication(*app);

    if (!RegisterUiResource()) {
        QMessageBox::critical(QApplication::desktop(), QStringLiteral("ReInstall Application"),
                              QStringLiteral("ui.data don't exist!\nPlease reinstall application."), QMessageBox::Ok);
        app.reset();
        return -1;
    }
    // Without the vault key every vault would be written unencrypted, and without the verify
    // text the cloud password check would fail: the installation is broken.
    if (!DeploySettings::Load().isComplete()) {
        QMessageBox::critical(QApplication::desktop(), QStringLiteral("ReInstall Application"),
                              QStringLiteral("morvane.ini is missing or incomplete!\nPlease reinstall application."),
                              QMessageBox::Ok);
        app.reset();
        return -1;
    }

    QCoreApplication::setApplicationVersion(ProgramSetup::ApplicationVersion());
    auto crashRecord = std::make_unique<CrashRecod>(OptionsStore::SettingsKey(),
                                                    ZNTInfoCollecter::ReportAddress(QStringLiteral("cr.html")));
    ZNTLog::Instance()->SetLogDir(ProgramSetup::LogFolder());
    ProgramSetup::InstallServices();
    ProgramSetup::InstallQtTranslations(ZNTLng::GetLanguageId());
    MRVData::getInstance()->prepareDataFolder();

    int exitCode = 0;
    if (MRVPageOpera::initMRVData(MRVData::getInstance())) {
        auto mainWindow = std::make_unique<XAppMainWin>();
        mainWindow->Start();
        exitCode = app->exec();
        mainWindow.reset();
    }

    lock->release();

    if (IsAppQuitting()) {
        // The lock is free again, so the new process becomes the first instance.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
    }

    crashRecord.reset();
    app.reset();
    return exitCode;
}
