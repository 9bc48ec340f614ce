#include "cli/MorvaneCli.h"

#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliHelp.h"
#include "common/SystemUtils.h"

MorvaneCli::MorvaneCli() = default;

MorvaneCli::~MorvaneCli() = default;

int MorvaneCli::run(const QStringList& args)
{
    CliArguments& arguments = m_session.args();
    QString error;
    const bool parsed = arguments.parse(args, &error);
    int code = ExitOk;
    if (arguments.version) {
        m_session.out() << "morvane-cli " << BuildVersion() << '\n';
    } else if (arguments.help || arguments.command == QLatin1String("help")) {
        const QString topic =
            arguments.command == QLatin1String("help") ? arguments.positional.value(0) : arguments.command;
        const QString text = topic.isEmpty() ? CliHelp::Overview() : CliHelp::Command(topic);
        if (text.isEmpty())
            code = m_session.fail(ExitUsage, QStringLiteral("no help for \"%1\"").arg(topic));
        else
            m_session.out() << text;
    } else if (!parsed) {
        code = m_session.fail(ExitUsage, error);
    } else {
        code = runCommand();
    }
    m_session.out().flush();
    m_session.err().flush();
    return code;
}

int MorvaneCli::runCommand()
{
    CliCommand* command = CliCommand::Find(m_session.args().command);
    if (!command)
        return m_session.fail(ExitUsage, QStringLiteral("unknown command \"%1\"").arg(m_session.args().command));
    // A command checks its arguments before the password is asked.
    const int checked = command->check(m_session);
    if (checked != ExitOk)
        return checked;
    if (command->needsVault()) {
        const int opened = m_session.openVault();
        if (opened != ExitOk)
            return opened;
    }
    return command->run(m_session);
}
