#pragma once

#include "cli/CliArguments.h"

#include <QJsonValue>
#include <QString>
#include <QTextStream>
#include <memory>

class CliEnvironment;
class MRVData;

/// What every command of morvane-cli works with: the parsed command line, the output streams,
/// the unlocked vault and the way secrets are read.
class CliSession
{
public:
    CliSession();
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    CliArguments& args() { return m_args; }
    const CliArguments& args() const { return m_args; }
    QTextStream& out() { return m_out; }
    QTextStream& err() { return m_err; }
    /// The unlocked vault; null before openVault() succeeded.
    MRVData* vault() const { return m_vault.get(); }
    CliEnvironment& environment() { return *m_environment; }
    std::shared_ptr<CliEnvironment> sharedEnvironment() const { return m_environment; }

    /// Writes "morvane-cli: message" as one line to standard error; returns code.
    int fail(int code, const QString& message);
    /// Prints an array or object as indented JSON.
    void printJson(const QJsonValue& value);

    /// Opens the vault of --vault (or the default path) and unlocks it with the master
    /// password; an exit code with its message on failure.
    int openVault();
    /// The vault file of --vault, or the default path; absolute.
    QString vaultPath() const;
    /// Fails with ExitDamaged, naming the newest good copy in the backup folder, if any.
    int failDamaged();
    /// Reads the next line of standard input (without its line end) into line; false at its end.
    bool readInputLine(QString* line);
    /// The account's e-mail address: --email, else the address the vault remembers.
    QString accountEmail();
    /// Reads a secret: a line of standard input with --password-stdin, else from the terminal
    /// without echo (asked twice when confirm). Returns an exit code.
    int readSecret(const QString& prompt, bool confirm, QString* secret);

private:
    CliArguments m_args;
    std::shared_ptr<CliEnvironment> m_environment;
    std::unique_ptr<MRVData> m_vault;
    QTextStream m_out;
    QTextStream m_err;
    QTextStream m_in;
    QString m_masterPassword;
};
