#pragma once

#include <QTextStream>

class CliArguments;
class MRVData;

/// "morvane-cli report": the health report of an unlocked vault, with the breach check when
/// --breaches asks for it (the range service of the settings, or the hash list file of
/// --hash-file or of the settings), or the acceptance mark of one record set or cleared.
class CliReport
{
public:
    CliReport(MRVData& vault, const CliArguments& args, QTextStream& out, QTextStream& err);
    virtual ~CliReport();
    CliReport(const CliReport&) = delete;
    CliReport& operator=(const CliReport&) = delete;

    /// Runs the command: 0 when no record (outside the accepted ones) has a finding and the
    /// breach check, when asked for, ran; 1 otherwise.
    int run();
    /// Sets (accepted true) or clears the mark of the record with id; the exit code.
    int markAccepted(const QString& id, const QString& title, bool accepted);

private:
    MRVData& m_vault;
    const CliArguments& m_args;
    QTextStream& m_out;
    QTextStream& m_err;
};
