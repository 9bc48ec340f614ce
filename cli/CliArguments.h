#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

/// The command line of morvane-cli: global options (anywhere on the line), one command, its
/// options and its positional arguments. Options take "--name value" or "--name=value"; after
/// "--" everything is positional. The commands and their rules come from CliCommand::All().
class CliArguments
{
public:
    /// What one command accepts.
    struct CommandRule
    {
        QString name;
        QStringList valueOptions;  ///< options that take a value, given at most once
        QStringList repeatOptions; ///< options that take a value and may be repeated
        QStringList flags;         ///< options without a value
        int minPositional = 0;
        int maxPositional = 0;
    };

    /// Parses args (without the program name). False with a one-line error on bad usage;
    /// --help anywhere makes any command line valid as far as it was read.
    bool parse(const QStringList& args, QString* error);

    QString command;
    QStringList positional;
    QString vaultPath;
    QString email;
    bool json = false;
    bool passwordStdin = false;
    bool help = false;
    bool version = false;

    bool has(const QString& flag) const { return m_flags.contains(flag); }
    bool hasValue(const QString& option) const { return m_values.contains(option); }
    QString value(const QString& option) const { return m_values.value(option).value(0); }
    QStringList values(const QString& option) const { return m_values.value(option); }

private:
    QMap<QString, QStringList> m_values;
    QSet<QString> m_flags;
};
