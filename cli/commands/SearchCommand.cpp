#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "vault/MRVData.h"

#include <QJsonObject>

namespace {

/// Whether the term, if it is anywhere in a field object, shows in the object's JSON text as
/// it is: true unless it holds a character JSON escapes.
bool ShowsUnescaped(const QString& term)
{
    for (const QChar c : term) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

const char* const kHelp = R"txt(NAME
    morvane-cli search - find records by text

SYNOPSIS
    morvane-cli search [--trash] TERM

DESCRIPTION
    Lists the records whose title or whose visible field values contain TERM, ignoring
    letter case, as the program's search box does. Hidden fields are not searched.

OPTIONS
    --trash   search the trash instead

EXAMPLES
    morvane-cli search github
)txt";

class SearchCommand : public CliCommand
{
public:
    SearchCommand() : CliCommand(Rule("search", "", "", "trash", 1, 1), "find records by text", kHelp) {}
    int run(CliSession& session) override;
};

int SearchCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    CliRecords records(session);
    const QString term = args.positional.value(0).trimmed();
    const QString trash = args.has(QStringLiteral("trash")) ? QStringLiteral("1") : QStringLiteral("0");
    const bool quickRefusal = ShowsUnescaped(term);
    // Every field object has to be read; only the matches become records.
    QList<Record> shown;
    session.vault()->readRecords([&](const MRVData::RecordRow& row) {
        if ((row.deleted == QLatin1String("1")) != (trash == QLatin1String("1")))
            return;
        bool match = row.title.contains(term, Qt::CaseInsensitive);
        // A field object whose text lacks the term cannot match: no need to parse it.
        if (!match && quickRefusal && !row.fields.contains(term, Qt::CaseInsensitive))
            return;
        const Record record = MRVData::recordOfRow(row);
        for (int i = 0; !match && i < record.fields().size(); ++i) {
            const Field& field = record.fields().at(i);
            match = !IsSecret(field) && field.value().contains(term, Qt::CaseInsensitive);
        }
        if (match)
            shown << record;
    });
    CliRecords::sort(&shown);
    return records.printList(shown, records.labels());
}

const CliCommand::Registration kRegistration(20, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<SearchCommand>();
});

} // namespace
