#pragma once

#include "vault/MRVImport.h"

class ImportTextReader;

/// Imports an MRVE export file: its labels (names that exist are reused) and its records
/// (always added as new records, not trashed, not starred), as one transaction. The file is
/// read as a stream, one label or record at a time: a first pass reads the labels, a second the
/// records, whose label ids are then those of this vault.
class MRVImport_MRVE : public MRVImport
{
public:
    explicit MRVImport_MRVE(const QString& filePath, MRVData* store = nullptr);
    ~MRVImport_MRVE() override;

    /// True when every label and record was stored; on false nothing was stored.
    bool Import() override;

    /// labels (a record's Labels text, ids separated by commas) with every id of the file's
    /// labels replaced by the id of the same name in this vault. Ids the file has no label for
    /// are dropped; anything else (such as negative marks) stays.
    static QString MapLabels(const QString& labels, const QHash<QString, int>& ids);

private:
    enum class Pass
    {
        Labels,
        Passwords
    };
    bool readPass(Pass pass);
    bool takeLabel(const QJsonValue& entry);
    bool takeRecord(const QJsonValue& entry);

    QHash<QString, int> m_fileLabelIds; // label id in the file -> id in this vault
};
