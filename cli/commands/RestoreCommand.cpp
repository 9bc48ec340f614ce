#include "cli/CliCommand.h"
#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "vault/MRVData.h"

#include <QFileInfo>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli restore - put a copy of the vault back in place

SYNOPSIS
    morvane-cli restore FILE

DESCRIPTION
    Replaces the vault by a copy of FILE (a backup, or a copy in the backup folder), without
    unlocking either: a damaged vault cannot be unlocked. The vault it replaces is kept in the
    backup folder first. FILE must be a Morvane vault; its master password is the one it was
    made with.

EXAMPLES
    morvane-cli restore ~/Documents/Zentrik/Morvane/Backup/Data_20240101-120000.mrvd
)txt";

class RestoreCommand : public CliCommand
{
public:
    RestoreCommand() : CliCommand(Rule("restore", "", "", "", 1, 1), "put a vault copy back in place", kHelp) {}
    bool needsVault() const override { return false; }
    int run(CliSession& session) override;
};

int RestoreCommand::run(CliSession& session)
{
    const QString copy = QFileInfo(session.args().positional.value(0)).absoluteFilePath();
    if (!QFileInfo(copy).isFile() || !MRVData::testDataFile(copy))
        return session.fail(ExitNoVault, QStringLiteral("%1 is not a Morvane vault").arg(copy));
    MRVData store(session.vaultPath());
    store.setEnvironment(session.sharedEnvironment());
    // The vault it replaces is kept in the backup folder first.
    if (store.recoverMRVData(copy) != 0)
        return session.fail(ExitFailed, QStringLiteral("could not put %1 in place; the vault is unchanged").arg(copy));
    session.out() << "Restored " << copy << "; the vault it replaced is kept in " << store.backupFolder() << ".\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(115, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<RestoreCommand>();
});

} // namespace
