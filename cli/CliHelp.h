#pragma once

#include <QString>

/// The manual-page style help texts of morvane-cli.
class CliHelp
{
public:
    /// The overview: synopsis, commands, global options, exit status.
    static QString Overview();
    /// The help of one command; empty for an unknown name.
    static QString Command(const QString& name);
};
