#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "cli/KdbxTransfer.h"
#include "vault/MRVData.h"

#include <QFileInfo>
#include <QJsonObject>

using CliValues::FileFormat;

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli import - import records from a file

SYNOPSIS
    morvane-cli import [--format kdbx|csv|mrve] [--key-file PATH] FILE

DESCRIPTION
    Adds the records of a KeePass database (KDBX 3.1 or 4.x), a CSV or an MRVE file as new
    records, all in one transaction. The format comes from --format, else from the file's
    suffix. Prints how many were added.

    For KDBX the file's password is asked after the master password (the next line of
    standard input with --password-stdin); --key-file names its key file (an empty password
    then means none). Groups become labels ("A/B" for nested groups), entries records;
    entry history and attachments are counted as skipped. A wrong password or key file
    ends with exit code 2, a damaged file with 1; either way nothing is imported.
)txt";

class ImportCommand : public CliCommand
{
public:
    ImportCommand()
        : CliCommand(Rule("import", "format key-file", "", "", 1, 1), "import a KDBX, CSV or MRVE file", kHelp)
    {
    }
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int ImportCommand::check(CliSession& session)
{
    if (FileFormat(session.args(), session.args().positional.value(0)).isEmpty())
        return session.fail(ExitUsage, QStringLiteral("import: give --format kdbx, --format csv or --format mrve"));
    if (session.args().hasValue(QStringLiteral("key-file")) &&
        FileFormat(session.args(), session.args().positional.value(0)) != QLatin1String("KDBX"))
        return session.fail(ExitUsage, QStringLiteral("import: --key-file is for KDBX files"));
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
    if (FileFormat(args, path) == QLatin1String("KDBX"))
        return KdbxTransfer::Import(session, path);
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
