#pragma once

#include "cli/CliArguments.h"

#include <QString>
#include <memory>
#include <vector>

class CliSession;

/// One command of morvane-cli: its name, the options it accepts, its help and what it does.
/// A command is one file under cli/commands/ that ends with a CliCommand::Registration; the
/// dispatcher and the help find every command through All().
class CliCommand
{
public:
    using Factory = std::unique_ptr<CliCommand> (*)();

    /// Adds a command to the list; rank orders the overview help (lower first, then by name).
    /// The commands' files are compiled into the executable itself, so every registration runs.
    struct Registration
    {
        Registration(int rank, Factory factory);
    };

    /// rule names the command and its options; summary is its line in the overview; help is its
    /// manual page (NAME, SYNOPSIS, DESCRIPTION, ...), without the exit status.
    CliCommand(CliArguments::CommandRule rule, const char* summary, const char* help);
    virtual ~CliCommand();
    CliCommand(const CliCommand&) = delete;
    CliCommand& operator=(const CliCommand&) = delete;

    /// Every command, in the overview's order.
    static const std::vector<CliCommand*>& All();
    /// The command called name, or null.
    static CliCommand* Find(const QString& name);

    QString name() const { return m_rule.name; }
    const CliArguments::CommandRule& rule() const { return m_rule; }
    QString summary() const { return m_summary; }
    QString help() const { return m_help; }

    /// Whether the vault is unlocked before run().
    virtual bool needsVault() const { return true; }
    /// Checks the arguments before the master password is asked; an exit code.
    virtual int check(CliSession& session);
    /// Runs the command; the exit code.
    virtual int run(CliSession& session) = 0;

protected:
    /// Builds a rule from space-separated option names.
    static CliArguments::CommandRule Rule(const char* name, const char* valueOptions, const char* repeatOptions,
                                          const char* flags, int minPositional, int maxPositional);

private:
    CliArguments::CommandRule m_rule;
    QString m_summary;
    QString m_help;
};
