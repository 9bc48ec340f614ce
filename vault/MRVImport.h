#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <memory>

class ImportTextReader;

class MRVData;
class EventPump;

/// What an import did: the records and labels it added and the rows it left out, or why it
/// added nothing. An import is one transaction, so a failed one has changed nothing.
struct MRVImportResult
{
    enum class Error
    {
        None,
        UnknownType,   ///< the kind of file is neither "MRVE" nor "CSV"
        Unreadable,    ///< the file cannot be opened or read
        Empty,         ///< the file holds nothing to import
        NotText,       ///< the file is not text (binary data)
        NotCsv,        ///< a text file that is not CSV (JSON, XML, HTML)
        NotMrve,       ///< not an MRVE export (no JSON object with Labels and Passwords)
        ValueTooLarge, ///< a single value is over kMaxValueLength
        RowTooLarge,   ///< a single row or record is over kMaxRowLength
        WriteFailed,   ///< the vault could not be opened or written
        WrongKey,      ///< KDBX: wrong password or key file
        Damaged,       ///< KDBX: a hash or authentication code does not match, or the file ends early
        Unsupported,   ///< KDBX: a version, cipher, key derivation or compression that is not read
        TooLarge,      ///< KDBX: a part of the file is over the size limits (a compression bomb)
        BadKeyFile,    ///< KDBX: the key file cannot be read
        NotKdbx        ///< KDBX: the file is no KeePass database
    };

    Error error = Error::None;
    int added = 0;
    int labelsCreated = 0;
    /// Rows or entries left out, by reason ("empty": a row without any value; "notObject": an
    /// MRVE entry of Passwords that is not a record object).
    QMap<QString, int> skipped;
    /// The line (CSV) or the entry number (MRVE, from 1) where the error was found; 0 when none.
    qint64 errorAt = 0;
    /// For CSV: the layout recognised from the header row ("" for the headerless layout).
    QString layout;

    bool ok() const { return error == Error::None; }
    /// The result as a JSON object text for the pages: ok, error (a name, "" when none),
    /// errorAt, added, labelsCreated, layout and skipped (an object reason -> count).
    QString toJson() const;
    static QString errorName(Error error);
};

/// Base of the importers: reads one file and adds its records to a vault store, all in one
/// transaction. An importer lives for one Import() call.
class MRVImport : public QObject
{
public:
    /// The longest single value an import accepts (characters).
    static constexpr int kMaxValueLength = 1024 * 1024;
    /// The longest single row or record an import accepts (characters).
    static constexpr int kMaxRowLength = 16 * 1024 * 1024;

    /// An importer of filePath into store (null: the process-wide store).
    explicit MRVImport(const QString& filePath, MRVData* store = nullptr);
    ~MRVImport() override;

    /// Adds the records of the file. True when the whole file was imported; on false the vault
    /// is as it was and result() tells why.
    virtual bool Import() = 0;
    const MRVImportResult& result() const { return m_result; }

    /// Imports path of the kind appType ("MRVE" or "CSV", exact) into store, showing the wait
    /// cursor of the store's environment meanwhile.
    static MRVImportResult Run(MRVData* store, const QString& path, const QString& appType);

    /// Reads the whole file as text: a Unicode byte-order mark selects its encoding, else the
    /// local 8-bit encoding. False when the file cannot be opened or is not text.
    bool readFile(QString& out);

protected:
    /// One record to add; content is the serialized field object (empty: none).
    struct Record
    {
        QString title;
        QString labels;
        int star = 0;
        int deleted = 0;
        QString icon;
        QString iconBGColor;
        QString timeStamp;
        QString externSeting;
        QString content;
    };

    /// Builds the serialized field object of a record (members Fields and Note) directly, in
    /// the layout SerializeJsonValue writes, without a JSON object in between.
    class FieldsText
    {
    public:
        /// expiry: the field's expiry date (milliseconds since 1970, UTC, as text; "0": none).
        void addField(const QString& name, const QString& type, const QString& value,
                      const QString& expiry = QStringLiteral("0"));
        /// The note, given as its Base64 text.
        void setNote(const QString& base64);
        QString text() const;

    private:
        QString m_fields;
        QString m_note;
        bool m_hasNote = false;
    };

    MRVData* store() const { return m_store; }
    /// Opens the vault, begins the import's transaction and reads the labels and the names of
    /// password fields the vault holds. False (and error WriteFailed) when that fails.
    bool beginWriting();
    /// Inserts one record; counts it. False when the insert failed.
    bool addRecord(const Record& record);
    /// The id of the label named name, created when the vault has none of that name.
    /// -1 when it could not be created.
    int labelId(const QString& name);
    /// Ends the transaction: commits when error is None and everything was written, else rolls
    /// back and resets the counts. Returns m_result.ok().
    bool finishWriting();
    /// Sets the error (the first one wins).
    void fail(MRVImportResult::Error error, qint64 at = 0);
    /// Opens the import file through reader; false, with the failure recorded, when it is
    /// empty, not text or unreadable.
    bool openSource(ImportTextReader& reader);
    void skip(const QString& reason) { ++m_result.skipped[reason]; }

    /// Whether a field of this name holds a password: the default password field name of any
    /// shipped language, or a name the vault already uses for a password field.
    bool isPasswordFieldName(const QString& name) const;
    /// Whether this is the note heading the CSV export writes (in any shipped language, or empty).
    bool isNoteHeading(const QString& name) const;
    /// The text of key in the current language.
    QString translate(const QString& key, const QString& defaultText) const;

    /// text without zero characters.
    static QString WithoutNul(const QString& text);

    QString m_filePath;
    MRVImportResult m_result;

private:
    /// The page cache of the connection during an import (KiB).
    static constexpr int kImportCacheKiB = 32 * 1024;
    void restoreCacheSize();
    void loadShippedNames();
    void loadVaultPasswordNames();

    MRVData* m_store;
    bool m_writing = false;
    int m_cacheSize = 0;
    QSqlQuery m_insert;
    std::unique_ptr<EventPump> m_pump;
    QHash<QString, int> m_labelIds;
    QSet<QString> m_passwordNames; // lower case
    QSet<QString> m_noteHeadings;  // lower case
};
