#pragma once

#include "vault/MRVImport.h"

/// Imports a CSV file in the layout of the CSV export: per line the title, pairs of field name
/// and value, a note heading and the note text. Quoted columns follow RFC 4180.
class MRVImport_CSV : public MRVImport
{
public:
    explicit MRVImport_CSV(const QString& filePath, MRVData* store = nullptr);
    ~MRVImport_CSV() override;

    /// True when the record of the last line was stored.
    bool Import() override;

    /// The record text for one line of columns (a JSON object in the record form of the pages).
    static QString RecordText(const QStringList& columns);
    /// The data URL of the icon every imported record gets (a 48 x 48 PNG image).
    static QString DefaultIcon();
};
