#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliHelp.h"
#include "cli/CliSession.h"

namespace {

const char* const kHelp = R"txt(NAME
    morvane-cli help - help of a command

SYNOPSIS
    morvane-cli help [COMMAND]
)txt";

class HelpCommand : public CliCommand
{
public:
    HelpCommand() : CliCommand(Rule("help", "", "", "", 0, 1), "help of a command", kHelp) {}
    bool needsVault() const override { return false; }
    int run(CliSession& session) override;
};

int HelpCommand::run(CliSession& session)
{
    // The dispatcher answers help before any command runs; this prints the same.
    const QString topic = session.args().positional.value(0);
    const QString text = topic.isEmpty() ? CliHelp::Overview() : CliHelp::Command(topic);
    if (text.isEmpty())
        return session.fail(ExitUsage, QStringLiteral("no help for \"%1\"").arg(topic));
    session.out() << text;
    return ExitOk;
}

const CliCommand::Registration kRegistration(150, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<HelpCommand>();
});

} // namespace
