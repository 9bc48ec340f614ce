#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli ls - list records

SYNOPSIS
    morvane-cli ls [--label LABEL] [--starred] [--trash]

DESCRIPTION
    Lists the records that are not in the trash, sorted by title: ID, title, labels, and a
    "*" for starred records. Hidden fields are never listed.

OPTIONS
    --label LABEL   only records carrying the label LABEL (by name)
    --starred       only starred records
    --trash         the records in the trash instead

JSON
    An array of {"id", "title", "labels", "starred", "trashed", "modified"}.

EXAMPLES
    morvane-cli ls --label Work
    morvane-cli --json ls | jq -r '.[].title'
)txt";

class LsCommand : public CliCommand
{
public:
    LsCommand() : CliCommand(Rule("ls", "label", "", "trash starred", 0, 0), "list records", kHelp) {}
    int run(CliSession& session) override;
};

int LsCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    CliRecords records(session);
    const QList<CliRecords::Label> labels = records.labels();
    QString labelId;
    if (args.hasValue(QStringLiteral("label"))) {
        labelId = CliRecords::findLabelId(labels, args.value(QStringLiteral("label")));
        if (labelId.isEmpty())
            return session.fail(ExitNotFound,
                                QStringLiteral("no label \"%1\"").arg(args.value(QStringLiteral("label"))));
    }
    const bool trash = args.has(QStringLiteral("trash"));
    const bool starred = args.has(QStringLiteral("starred"));
    QList<Record> shown;
    for (const Record& record : records.load(false)) {
        if (record.isDeleted() != trash)
            continue;
        if (starred && !record.isStarred())
            continue;
        if (!labelId.isEmpty() && !record.labelIds().contains(labelId))
            continue;
        shown << record;
    }
    return records.printList(shown, labels);
}

const CliCommand::Registration kRegistration(10, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<LsCommand>();
});

} // namespace
