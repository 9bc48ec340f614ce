#include "cli/CliCommand.h"
#include "cli/CliEnvironment.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "vault/MRVData.h"

#include <QFileInfo>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli backup - copy the vault file

SYNOPSIS
    morvane-cli backup FILE

DESCRIPTION
    Writes a copy of the (still encrypted) vault file to FILE, readable by its owner only.
    An existing FILE is not replaced.

EXAMPLES
    morvane-cli backup ~/backups/Morvane_$(date +%Y%m%d).mrvd
)txt";

class BackupCommand : public CliCommand
{
public:
    BackupCommand() : CliCommand(Rule("backup", "", "", "", 1, 1), "copy the vault file", kHelp) {}
    int run(CliSession& session) override;
};

int BackupCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    const QString path = QFileInfo(args.positional.value(0)).absoluteFilePath();
    if (QFileInfo::exists(path))
        return session.fail(ExitFailed, QStringLiteral("%1 exists; it is not replaced").arg(path));
    session.environment().setNextFileAnswer(path);
    if (session.vault()->BackupMRVDFile().isEmpty())
        return session.fail(ExitFailed, QStringLiteral("could not write the backup %1").arg(path));
    out << "Backed up to " << path << ".\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(110, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<BackupCommand>();
});

} // namespace
