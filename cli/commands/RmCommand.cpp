#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecordEditor.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "vault/MRVData.h"

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli rm - move a record to the trash, or delete for good

SYNOPSIS
    morvane-cli rm TITLE|ID
    morvane-cli rm --purge TITLE|ID
    morvane-cli rm --purge

DESCRIPTION
    Moves the record to the trash. With --purge it deletes the record for good; --purge
    without a record empties the whole trash.

EXAMPLES
    morvane-cli rm "Old router"
    morvane-cli rm --purge
)txt";

class RmCommand : public CliCommand
{
public:
    RmCommand() : CliCommand(Rule("rm", "", "", "purge", 0, 1), "move to the trash, or purge", kHelp) {}
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int RmCommand::check(CliSession& session)
{
    if (session.args().positional.isEmpty() && !session.args().has(QStringLiteral("purge")))
        return session.fail(ExitUsage, QStringLiteral("rm: name a record, or give --purge to empty the trash"));
    return ExitOk;
}

int RmCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    CliRecords records(session);
    const bool purge = args.has(QStringLiteral("purge"));
    if (args.positional.isEmpty()) {
        if (!session.vault()->emptyTrash())
            return session.fail(ExitFailed, QStringLiteral("could not empty the trash"));
        out << "Emptied the trash.\n";
        return ExitOk;
    }
    Record record;
    const int found = records.resolve(args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    if (purge) {
        if (!session.vault()->deletePasswordData(record.id()))
            return session.fail(ExitFailed, QStringLiteral("could not delete the record"));
        out << "Deleted \"" << record.title() << "\" (ID " << record.id() << ") for good.\n";
        return ExitOk;
    }
    if (record.isDeleted()) {
        out << "\"" << record.title() << "\" (ID " << record.id() << ") is in the trash already.\n";
        return ExitOk;
    }
    record.setDeleted(true);
    QString unused;
    if (!CliRecordEditor(session).save(record, false, &unused))
        return session.fail(ExitFailed, QStringLiteral("could not move the record to the trash"));
    out << "Moved \"" << record.title() << "\" (ID " << record.id() << ") to the trash.\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(60, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<RmCommand>();
});

} // namespace
