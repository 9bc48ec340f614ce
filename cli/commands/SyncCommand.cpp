#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "sync/MRVSync.h"
#include "vault/MRVData.h"

#include <QJsonObject>

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli sync - the vault's cloud copy

SYNOPSIS
    morvane-cli sync check
    morvane-cli sync upload [--force]
    morvane-cli sync download [--force]

DESCRIPTION
    check     tells whether the cloud copy or the local copy is newer
    upload    checks, then uploads the vault; refused when the cloud copy is newer
    download  checks, then replaces the vault by the cloud copy; refused when the local
              copy is newer
    A cloud copy written by a newer vault format is never downloaded.

OPTIONS
    --force   upload or download even though the other copy is newer

JSON (check)
    {"result": N, "state": TEXT} with N = 1 cloud newer, 0 in step (or cloud not reachable),
    -1 local newer or no cloud copy, -2 cloud copy of a newer format.
)txt";

class SyncCommand : public CliCommand
{
public:
    SyncCommand() : CliCommand(Rule("sync", "", "", "force", 1, 1), "check, upload or download", kHelp) {}
    int check(CliSession& session) override;
    int run(CliSession& session) override;
};

int SyncCommand::check(CliSession& session)
{
    const QString action = session.args().positional.value(0);
    if (action != QLatin1String("check") && action != QLatin1String("upload") && action != QLatin1String("download"))
        return session.fail(ExitUsage, QStringLiteral("sync: the action is check, upload or download"));
    return ExitOk;
}

int SyncCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    const QString action = args.positional.value(0);
    MRVSync engine(session.accountEmail(), QString(), QString(), session.vault());
    if (!engine.hasClient())
        return session.fail(ExitFailed, QStringLiteral("the vault has no supported cloud drive"));
    engine.checkNewer();
    const int result = engine.checkResult();
    QString state;
    switch (result) {
    case 1:
        state = QStringLiteral("the cloud copy is newer");
        break;
    case -1:
        state = QStringLiteral("the local copy is newer, or there is no cloud copy");
        break;
    case -2:
        state = QStringLiteral("the cloud copy was written by a newer version of Morvane");
        break;
    default:
        state = QStringLiteral("both copies are in step, or the cloud could not be reached");
        break;
    }
    if (action == QLatin1String("check")) {
        if (args.json)
            session.printJson(QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("state"), state}});
        else
            out << state << '\n';
        return ExitOk;
    }
    const bool force = args.has(QStringLiteral("force"));
    if (action == QLatin1String("upload")) {
        if ((result == 1 || result == -2) && !force)
            return session.fail(ExitFailed, QStringLiteral("not uploaded: %1 (--force uploads anyway)").arg(state));
        if (result == 0 && !force) {
            out << "Nothing to upload: " << state << ".\n";
            return ExitOk;
        }
        engine.uploadVault();
        if (engine.outcome() == QLatin1String(MRVSync::kLocalDamaged))
            return session.failDamaged();
        if (!engine.uploadOk())
            return session.fail(ExitFailed, QStringLiteral("the upload failed"));
        out << "Uploaded the vault.\n";
        return ExitOk;
    }
    if (result == -2)
        return session.fail(ExitFailed, QStringLiteral("not downloaded: %1").arg(state));
    if (result == -1 && !force)
        return session.fail(ExitFailed, QStringLiteral("not downloaded: %1 (--force downloads anyway)").arg(state));
    if (result == 0 && !force) {
        out << "Nothing to download: " << state << ".\n";
        return ExitOk;
    }
    engine.downloadVault();
    if (engine.outcome() == QLatin1String(MRVSync::kCloudDamaged))
        return session.fail(ExitFailed, QStringLiteral("the cloud copy is damaged; the vault is unchanged"));
    if (engine.outcome() == QLatin1String(MRVSync::kCloudOlder))
        return session.fail(
            ExitFailed,
            QStringLiteral("the cloud copy is older than one this machine already has; the vault is unchanged"));
    if (!engine.downloadOk())
        return session.fail(ExitFailed, QStringLiteral("the download failed; the vault is unchanged"));
    out << "Downloaded the cloud copy.\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(130, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<SyncCommand>();
});

} // namespace
