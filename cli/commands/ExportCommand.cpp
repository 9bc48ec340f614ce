#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "vault/MRVData.h"

#include <QFileInfo>

using CliValues::FileFormat;

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli export - export every record in clear

SYNOPSIS
    morvane-cli export [--format csv|mrve] FILE

DESCRIPTION
    Writes every record, decrypted, as a CSV file or as the program's own MRVE file, which
    import reads back. The format comes from --format, else from the file's suffix. The file
    is readable by its owner only and replaces an existing file in one step. It holds every
    secret in clear: encrypt it or delete it.

EXAMPLES
    morvane-cli --password-stdin export --format csv /tmp/v.csv < pass.txt &&
        gpg -c /tmp/v.csv && shred -u /tmp/v.csv
)txt";

class ExportCommand : public CliCommand
{
public:
    ExportCommand() : CliCommand(Rule("export", "format", "", "", 1, 1), "export as CSV or MRVE", kHelp) {}
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int ExportCommand::check(CliSession& session)
{
    if (FileFormat(session.args(), session.args().positional.value(0)).isEmpty())
        return session.fail(ExitUsage, QStringLiteral("export: give --format csv or --format mrve"));
    return ExitOk;
}

int ExportCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    const QString path = QFileInfo(args.positional.value(0)).absoluteFilePath();
    const QString format = FileFormat(args, path);
    const bool ok =
        format == QLatin1String("CSV") ? session.vault()->exportCSV(path) : session.vault()->exportMRVE(path);
    if (!ok)
        return session.fail(ExitFailed, QStringLiteral("could not write %1").arg(path));
    out << "Exported to " << path << ".\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(90, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<ExportCommand>();
});

} // namespace
