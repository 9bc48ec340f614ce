#pragma once

#include "vault/MRVImport.h"

/// Imports an MRVE export file: its labels (names that exist are reused) and its records (always
/// added as new records, not trashed, not starred).
class MRVImport_MRVE : public MRVImport
{
public:
    explicit MRVImport_MRVE(const QString& filePath, MRVData* store = nullptr);
    ~MRVImport_MRVE() override;

    /// False for an unreadable file, a text that is not a JSON object, a failed last label or a
    /// failed last record; what was added before a failure stays.
    bool Import() override;
};
