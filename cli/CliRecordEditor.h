#pragma once

#include "cli/CliRecords.h"

class CliSession;

/// The record changes add, edit and rm share: the options of a change applied to a record,
/// and the record saved.
class CliRecordEditor
{
public:
    explicit CliRecordEditor(CliSession& session);

    /// Checks --generate's length before the vault is unlocked; an exit code.
    static int checkGenerate(CliSession& session);

    /// Applies the change options of the command line (--title, --field, --label, ...) to
    /// record; isNew leaves out what only edit accepts. An exit code with its message.
    int applyChanges(Record* record, bool isNew);
    /// Saves record: an update, or a new record whose id goes to newId.
    bool save(const Record& record, bool isNew, QString* newId);

private:
    int generatedPassword(const QString& lengthText, QString* password);

    CliSession& m_session;
};
