#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "vault/MRVData.h"

#include <QFileInfo>
#include <QJsonObject>

using CliValues::FileFormat;

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli import - import records from a file

SYNOPSIS
    morvane-cli import [--format csv|mrve] FILE

DESCRIPTION
    Adds the records of a CSV or MRVE file (the formats export writes) as new records. The
    format comes from --format, else from the file's suffix. Prints how many were added.
)txt";

class ImportCommand : public CliCommand
{
public:
    ImportCommand() : CliCommand(Rule("import", "format", "", "", 1, 1), "import a CSV or MRVE file", kHelp) {}
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int ImportCommand::check(CliSession& session)
{
    if (FileFormat(session.args(), session.args().positional.value(0)).isEmpty())
        return session.fail(ExitUsage, QStringLiteral("import: give --format csv or --format mrve"));
    return ExitOk;
}

int ImportCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    CliRecords records(session);
    const QString path = QFileInfo(args.positional.value(0)).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        return session.fail(ExitFailed, QStringLiteral("no file %1").arg(path));
    const int before = records.load(false).size();
    const bool ok = session.vault()->ImportFromFile(path, FileFormat(args, path));
    const int added = records.load(false).size() - before;
    if (!ok)
        return session.fail(ExitFailed, QStringLiteral("could not import %1 (%2 records added)").arg(path).arg(added));
    if (args.json)
        session.printJson(QJsonObject{{QStringLiteral("imported"), added}});
    else
        out << "Imported " << added << " records.\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(100, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<ImportCommand>();
});

} // namespace
