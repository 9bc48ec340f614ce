#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecordEditor.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"

#include <QJsonObject>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli add - add a record

SYNOPSIS
    morvane-cli add TITLE [--field NAME=VALUE ...] [--field-stdin NAME ...] [--password-field NAME]
                    [--generate N] [--label LABEL ...] [--note TEXT]

DESCRIPTION
    Adds a record and prints its ID. Labels that do not exist yet are created.

OPTIONS
    --field NAME=VALUE     a visible field (may be repeated); a hidden field's value (such
                           as "Password") is refused here: other users can read a command line
    --field-stdin NAME     a hidden field whose value is the next line of standard input
                           (may be repeated; read after the master password)
    --password-field NAME  a hidden field; its value is asked on the terminal (twice), or
                           read from the next line of standard input with --password-stdin
    --generate N           fill the hidden field with a new random password of N characters
                           (the field is "Password" unless --password-field names another)
    --label LABEL          a label by name (may be repeated)
    --note TEXT            the record's note

EXAMPLES
    morvane-cli add GitHub --field "User name=alice" --generate 20 --label Work
    printf '%s\n%s\n' "$MASTER" "$SECRET" |
        morvane-cli --password-stdin add Server --password-field Password
)txt";

class AddCommand : public CliCommand
{
public:
    AddCommand()
        : CliCommand(Rule("add", "password-field generate note", "field field-stdin label", "", 1, 1), "add a record",
                     kHelp)
    {
    }
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int AddCommand::check(CliSession& session)
{
    return CliRecordEditor::checkGenerate(session);
}

int AddCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    Record record;
    record.setTitle(args.positional.value(0).trimmed());
    if (record.title().isEmpty())
        return session.fail(ExitUsage, QStringLiteral("add: the title must not be empty"));
    const int changed = CliRecordEditor(session).applyChanges(&record, true);
    if (changed != ExitOk)
        return changed;
    QString id;
    if (!CliRecordEditor(session).save(record, true, &id))
        return session.fail(ExitFailed, QStringLiteral("could not add the record"));
    if (args.json)
        session.printJson(QJsonObject{{QStringLiteral("id"), id.toLongLong()}});
    else
        out << id << '\n';
    return ExitOk;
}

const CliCommand::Registration kRegistration(40, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<AddCommand>();
});

} // namespace
