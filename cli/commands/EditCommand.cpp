#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecordEditor.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli edit - change a record

SYNOPSIS
    morvane-cli edit TITLE|ID [--title TITLE] [--field NAME=VALUE ...] [--field-stdin NAME ...]
                     [--remove-field NAME ...] [--password-field NAME] [--generate N]
                     [--label LABEL ...] [--unlabel LABEL ...] [--note TEXT]
                     [--star] [--unstar] [--restore]

DESCRIPTION
    Changes the record found as for show. A field given with --field replaces the value of
    the field of that name (letter case ignored) or is added.

OPTIONS
    --title TITLE          a new title
    --field NAME=VALUE     set a visible field (may be repeated); refused for a hidden field
    --field-stdin NAME     set a hidden field to the next line of standard input (may be
                           repeated)
    --remove-field NAME    remove a field (may be repeated)
    --password-field NAME  set a hidden field, read as for add
    --generate N           set the hidden field to a new random password of N characters
    --label LABEL          add a label (created when missing; may be repeated)
    --unlabel LABEL        remove a label (may be repeated)
    --note TEXT            replace the note (an empty TEXT removes it)
    --star, --unstar       set or clear the star
    --restore              take the record out of the trash

EXAMPLES
    morvane-cli edit GitHub --generate 24
    morvane-cli edit 42 --label Personal --unlabel Work --star
)txt";

class EditCommand : public CliCommand
{
public:
    EditCommand()
        : CliCommand(Rule("edit", "title password-field generate note", "field field-stdin remove-field label unlabel",
                          "star unstar restore", 1, 1),
                     "change a record", kHelp)
    {
    }
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int EditCommand::check(CliSession& session)
{
    return CliRecordEditor::checkGenerate(session);
}

int EditCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    CliRecords records(session);
    Record record;
    const int found = records.resolve(args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    const int changed = CliRecordEditor(session).applyChanges(&record, false);
    if (changed != ExitOk)
        return changed;
    QString unused;
    if (!CliRecordEditor(session).save(record, false, &unused))
        return session.fail(ExitFailed, QStringLiteral("could not save the record"));
    out << "Saved \"" << record.title() << "\" (ID " << record.id() << ").\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(50, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<EditCommand>();
});

} // namespace
