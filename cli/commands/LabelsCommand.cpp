#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli labels - list labels

SYNOPSIS
    morvane-cli labels

DESCRIPTION
    Lists every label with its ID and the number of records outside the trash that carry it.

JSON
    An array of {"id", "name", "records"}.
)txt";

class LabelsCommand : public CliCommand
{
public:
    LabelsCommand() : CliCommand(Rule("labels", "", "", "", 0, 0), "list labels", kHelp) {}
    int run(CliSession& session) override;
};

int LabelsCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    CliRecords vaultRecords(session);
    const QList<CliRecords::Label> labels = vaultRecords.labels();
    const QList<Record> records = vaultRecords.load(false);
    QJsonArray list;
    int width = 1;
    for (const CliRecords::Label& label : labels)
        width = std::max(width, int(label.first.size()));
    for (const CliRecords::Label& label : labels) {
        int count = 0;
        for (const Record& record : records) {
            if (!record.isDeleted() && record.labelIds().contains(label.first))
                ++count;
        }
        if (args.json)
            list.append(QJsonObject{{QStringLiteral("id"), label.first.toLongLong()},
                                    {QStringLiteral("name"), label.second},
                                    {QStringLiteral("records"), count}});
        else
            out << label.first.rightJustified(width) << "  " << label.second << "  (" << count << ")\n";
    }
    if (args.json)
        session.printJson(list);
    return ExitOk;
}

const CliCommand::Registration kRegistration(70, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<LabelsCommand>();
});

} // namespace
