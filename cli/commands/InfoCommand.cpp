#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "vault/MRVData.h"

#include <QJsonObject>
#include <algorithm>

using CliValues::LocalTime;
using CliValues::UtcTime;

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli info - about the vault

SYNOPSIS
    morvane-cli info

DESCRIPTION
    Shows the vault's path, its records (and how many are in the trash), its labels, the time
    of its last change and the sync state kept in the vault (cloud drive, upload counter).
    It does not contact the cloud; use sync check for that.
)txt";

class InfoCommand : public CliCommand
{
public:
    InfoCommand() : CliCommand(Rule("info", "", "", "", 0, 0), "vault path, counts, sync state", kHelp) {}
    int run(CliSession& session) override;
};

int InfoCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    CliRecords vaultRecords(session);
    const QList<Record> records = vaultRecords.load(false);
    const int trashed =
        int(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.isDeleted(); }));
    const int labels = vaultRecords.labels().size();
    const qint64 lastChange = qint64(session.vault()->getLastModifyTime()) * 1000;
    const QString drive = session.vault()->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"));
    const QString counter = session.vault()->getCloudDriveInfoValueByName(QStringLiteral("Counter"));
    const QString locale = session.vault()->getCloudDriveInfoValueByName(QStringLiteral("SystemLocalName"));
    if (args.json) {
        session.printJson(QJsonObject{{QStringLiteral("vault"), session.vault()->getDataFilePath()},
                                      {QStringLiteral("records"), records.size() - trashed},
                                      {QStringLiteral("trashed"), trashed},
                                      {QStringLiteral("labels"), labels},
                                      {QStringLiteral("lastChange"), UtcTime(lastChange)},
                                      {QStringLiteral("cloudDrive"), drive},
                                      {QStringLiteral("uploadCounter"), counter.toInt()},
                                      {QStringLiteral("cloudLocale"), locale}});
        return ExitOk;
    }
    out << "Vault:          " << session.vault()->getDataFilePath() << '\n';
    out << "Records:        " << records.size() - trashed << " (" << trashed << " in the trash)\n";
    out << "Labels:         " << labels << '\n';
    out << "Last change:    " << LocalTime(lastChange) << '\n';
    out << "Cloud drive:    " << (drive.isEmpty() ? QStringLiteral("none") : drive) << '\n';
    out << "Upload counter: " << (counter.isEmpty() ? QStringLiteral("0") : counter)
        << " (sync check compares it with the cloud copy)\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(140, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<InfoCommand>();
});

} // namespace
