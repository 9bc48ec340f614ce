#pragma once

#include <QObject>
#include <QString>

class MRVData;

/// Base of the importers: reads one file and adds its records to a vault store. An importer
/// lives for one Import() call.
class MRVImport : public QObject
{
public:
    /// An importer of filePath into store (null: the process-wide store).
    explicit MRVImport(const QString& filePath, MRVData* store = nullptr);
    ~MRVImport() override;

    /// Adds the records of the file. True when they were added.
    virtual bool Import() = 0;

    /// Reads the whole file as text: a Unicode byte-order mark selects its encoding, else the
    /// local 8-bit encoding. False when the file cannot be opened or is not text (holds a zero
    /// character).
    bool readFile(QString& out);

protected:
    MRVData* store() const { return m_store; }
    QString m_filePath;

private:
    MRVData* m_store;
};
