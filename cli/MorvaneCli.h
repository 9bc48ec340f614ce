#pragma once

#include "cli/CliSession.h"

#include <QStringList>

/// The command-line client's dispatcher: parses the command line, answers --help and
/// --version, unlocks the vault when the command needs it and runs the command. Output goes
/// to standard output, every error as one line to standard error, and run() returns the
/// process exit code (CliExitCode).
class MorvaneCli
{
public:
    MorvaneCli();
    ~MorvaneCli();
    MorvaneCli(const MorvaneCli&) = delete;
    MorvaneCli& operator=(const MorvaneCli&) = delete;

    /// Runs the command line args (without the program name); the exit code.
    int run(const QStringList& args);

private:
    int runCommand();

    CliSession m_session;
};
