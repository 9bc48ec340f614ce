#include "cli/CliHelp.h"

#include "cli/CliCommand.h"

namespace {

const char* const kExitStatus = R"txt(EXIT STATUS
    0   success
    1   the operation failed (a file could not be written or read, an import, a password
        change or a sync transfer failed, or sync refused to overwrite a newer copy)
    2   wrong master password (or e-mail address)
    3   no vault at the path, or the file is not a Morvane vault
    4   no such record, field or label
    5   more than one record has that title (give its ID instead)
    6   the vault file is damaged (the message names the newest good copy in the backup
        folder; put it back with morvane-cli restore FILE)
    64  bad arguments, or no way to read the master password
)txt";

const char* const kOverview = R"txt(NAME
    morvane-cli - the Morvane password vault from the command line

SYNOPSIS
    morvane-cli [GLOBAL OPTIONS] COMMAND [ARGUMENTS]
    morvane-cli COMMAND --help

DESCRIPTION
    Reads and changes a Morvane vault without a display. Every command that opens the vault
    asks for the master password: on the terminal without echo, or as the first line of
    standard input with --password-stdin. It is never taken from an argument or from the
    environment. Errors are one line on standard error; output carries no colours.

COMMANDS
%1
GLOBAL OPTIONS
    --vault PATH       the vault file (default: ~/Documents/Zentrik/Morvane/Data.mrvd)
    --email ADDRESS    the account e-mail address (default: the one the vault remembers)
    --password-stdin   read the master password from the first line of standard input
    --json             machine-readable output (JSON) for every command that prints data
    --help             this text, or the help of the command given
    --version          the program's version

)txt";

} // namespace

QString CliHelp::Overview()
{
    // Two commands a line: name and summary in columns.
    QString table;
    const std::vector<CliCommand*>& commands = CliCommand::All();
    for (size_t i = 0; i < commands.size(); ++i) {
        const bool left = i % 2 == 0;
        const bool last = i + 1 == commands.size();
        QString entry = commands[i]->name().leftJustified(10) + QLatin1Char(' ') + commands[i]->summary();
        if (left && !last)
            entry = entry.leftJustified(45);
        table += (left ? QStringLiteral("    ") : QString()) + entry;
        if (!left || last)
            table += QLatin1Char('\n');
    }
    return QString::fromUtf8(kOverview).arg(table) + QString::fromUtf8(kExitStatus);
}

QString CliHelp::Command(const QString& name)
{
    const CliCommand* command = CliCommand::Find(name);
    return command ? command->help() + QLatin1Char('\n') + QString::fromUtf8(kExitStatus) : QString();
}
