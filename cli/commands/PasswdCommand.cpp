#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "vault/MRVData.h"

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli passwd - change the master password

SYNOPSIS
    morvane-cli passwd

DESCRIPTION
    Asks for the current master password and then twice for the new one; with
    --password-stdin the first line of standard input is the current password and the
    second the new one. Every record is re-encrypted in one transaction.
)txt";

class PasswdCommand : public CliCommand
{
public:
    PasswdCommand() : CliCommand(Rule("passwd", "", "", "", 0, 0), "change the master password", kHelp) {}
    int run(CliSession& session) override;
};

int PasswdCommand::run(CliSession& session)
{
    QTextStream& out = session.out();
    QString newPassword;
    const int read = session.readSecret(QStringLiteral("New master password: "), true, &newPassword);
    if (read != ExitOk)
        return read;
    if (newPassword.isEmpty())
        return session.fail(ExitUsage, QStringLiteral("the new master password is empty"));
    const bool ok = session.vault()->resetPassword(newPassword);
    newPassword.fill(QLatin1Char('\0'));
    if (!ok)
        return session.fail(ExitFailed, QStringLiteral("could not change the master password; it is unchanged"));
    out << "Changed the master password.\n";
    return ExitOk;
}

const CliCommand::Registration kRegistration(120, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<PasswdCommand>();
});

} // namespace
