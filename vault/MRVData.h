#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QJsonObject;
class QSqlError;
class QSqlQuery;
class MRVDataEnvironment;
class Record;

/// The vault store: one encrypted SQLite file holding the account row (tb_user), the labels
/// (tb_labels), the names of the user's field kinds (tb_fields) and the password records
/// (tb_password). The connection opens lazily through the "ZNTSQLITE" driver and stays open.
///
/// Every instance uses the connection name "MRVConnect": making a connection replaces the one
/// another instance made, so only one instance may have its vault open at a time.
/// Main thread only. Long operations let pending events run, so callers must not start a second
/// vault operation from an event handler meanwhile.
class MRVData
{
public:
    /// A store for the vault file at path; an empty path means "Data.mrvd" in the data folder.
    /// The connection is not opened here.
    explicit MRVData(const QString& path = QString());
    /// Closes the connection if it is open.
    virtual ~MRVData();
    MRVData(const MRVData&) = delete;
    MRVData& operator=(const MRVData&) = delete;

    /// The process-wide store on the default path, made on first use and deleted when the
    /// application object goes away.
    static MRVData* getInstance();

    /// The environment new stores start with (the GUI layer installs its own at start-up).
    static void setDefaultEnvironment(std::shared_ptr<MRVDataEnvironment> environment);
    static std::shared_ptr<MRVDataEnvironment> defaultEnvironment();
    /// Replaces this store's environment; null restores the default one.
    void setEnvironment(std::shared_ptr<MRVDataEnvironment> environment);
    MRVDataEnvironment* environment() const { return m_environment.get(); }

    // ---- file and connection ----

    /// Opens the connection when it is closed. True when it is open without error.
    bool openDatabase();
    /// Closes the connection if it is open.
    void closeDatabase();
    /// A copy of the connection handle.
    QSqlDatabase getDatabase() const { return m_db; }
    /// Begins a transaction; false when the connection is closed or the driver refuses.
    bool transaction();
    /// Commits; false when closed. A failed commit is rolled back.
    bool commit();
    /// Rolls the open transaction back; false when closed or none is open.
    bool rollback();
    /// Whether a transaction begun through this store is open.
    bool inTransaction() const { return m_inTransaction; }

    /// What a file is, judged without the master password.
    enum class FileKind
    {
        Missing,   ///< no file at the path
        NotVault,  ///< empty, a plain SQLite file, or a size no encrypted vault has
        OldFormat, ///< opens under the installation's vault key and holds tb_user
        Encrypted  ///< anything else: offered for unlocking with e-mail and master password
    };
    /// Classifies the file at path. Leaves no connection behind and creates no file.
    static FileKind classifyFile(const QString& path);
    /// True when the file at path may be a vault: one of the old format, or an encrypted file
    /// that only an unlock can tell (classifyFile gives OldFormat or Encrypted).
    static bool testDataFile(const QString& path);
    /// True when the file at path opens under keyText (the driver's key text; empty means the
    /// installation's vault key) and holds tb_user. Leaves no connection behind.
    static bool opensWithKey(const QString& path, const QByteArray& keyText);
    /// True when the file at path opens under the key this store uses now: the session key
    /// after an unlock, the vault key for a vault of the old format.
    bool opensWithSessionKey(const QString& path) const;
    /// Whether a key derived from the master password is held (the vault is unlocked in the
    /// current format).
    bool hasSessionKey() const { return !m_keyText.isEmpty(); }
    /// Closes the connection and wipes the session key and the field key from memory.
    void lock();
    /// The e-mail address last used to unlock or create the vault at vaultPath; readable
    /// before any unlock (the vault itself is not). Empty when none is remembered.
    static QString rememberedEmail(const QString& vaultPath);

    /// Tests only: a function asked at each named step of the format upgrade and of the
    /// password change ("upgrade.copy", "upgrade.settings", "upgrade.check", "upgrade.backup",
    /// "upgrade.replace", "rekey.copy", "rekey.reencrypt", "rekey.check", "rekey.replace");
    /// true makes that step fail. Null removes it.
    using FailurePoint = std::function<bool(const QString& step)>;
    static void setFailurePointForTesting(FailurePoint failurePoint);
    /// Tests only: the clock (milliseconds since the epoch) behind every time the store writes:
    /// creation and change times, record time stamps and recovery requests. Null restores the
    /// system clock.
    using Clock = std::function<qint64()>;
    static void setClockForTesting(Clock clock);
    bool dataFileExists() const;
    QString getDataFilePath() const { return m_dataFilePath; }
    double getDataVersion() const { return 1.0; }
    /// Closes the connection and deletes the vault file and its sync base; the deletion's result.
    bool clearMRVData();
    /// The copy of the vault as the last successful sync left it, kept beside the vault
    /// ("<name>.syncbase.mrvd"); the sync's three-way merge compares both sides with it.
    QString syncBasePath() const;
    /// Opens a connection of the given name on the file at path under the key this store uses,
    /// for work on copies of the vault. False, with no connection left, when the file is missing
    /// or does not open as a vault. The caller closes and removes the connection.
    bool openCopyConnection(const QString& path, const QString& connectionName) const;
    /// Attaches the file at path to db as alias under the key this store uses. False when the
    /// file is missing or the attach fails.
    bool attachCopy(QSqlDatabase& db, const QString& path, const QString& alias) const;

    // ---- account row ----

    /// A column of the account row (id 1); empty when the row, the column or the vault is missing.
    QString getUserValue(const QString& column);
    /// The stored address; before an unlock, the remembered one (rememberedEmail).
    QString getEmail();
    QString getVerifyCode();
    quint32 getCreateTime();
    quint32 getLastModifyTime();
    /// The JSON text of the cloud-drive settings object.
    QString getCloudDriveInfo();
    /// The JSON text of the extra-settings object.
    QString getExternSeting();
    QString getLastVerifyCode();
    /// The value of key name (exact) of the cloud-drive settings; empty when missing or unreadable.
    QString getCloudDriveInfoValueByName(const QString& name);
    /// Whether the vault holds a change that no upload or download has carried yet. Every change
    /// stamped with the current time sets the mark; a successful sync clears it.
    bool isSyncPending();
    /// Sets or clears the mark without stamping a change.
    bool setSyncPending(bool pending);
    /// Changes Counter or CloudDriveName (name compared in lower case) and rewrites the object.
    void setCloudDriveInfoValueByName(const QString& name, const QString& value);
    QString getExternSetingValueByName(const QString& name);
    /// Changes LastVerifyCode (name compared in lower case) and rewrites the object.
    void setExternSetingValueByName(const QString& name, const QString& value);
    /// Stores seconds (0 = now) as LastModifyTime; does not open the connection.
    bool setLastModifyTime(quint32 seconds);

    // ---- schema and a new vault ----

    bool createUserTabel();
    bool CreateLabelsTable();
    bool CreateFieldsTable();
    bool CreatePasswordTable();
    /// Creates tb_labels and fills it with the sample labels of the current language.
    bool initLabelsTable();
    bool initFieldsTable();
    /// Creates tb_password and fills it with "samples.data" of the current language.
    bool initPasswordTable();

    // ---- master password and account ----

    /// Md5Hex(Md5Hex(password) + creation time text); createTime 0 takes the stored time.
    /// Empty when the vault cannot be read.
    QString getPasswordHash(const QString& password, qint64 createTime);
    /// Argon2id over the whole password with the lower-case e-mail as salt: 32 hex digits.
    QString makeVerifyCode(const QString& email, const QString& password);
    /// Derives the session key from e-mail and password, then makes the account row and the
    /// tables of a new vault under it; sets the field key.
    bool createNewMRVData(const QString& email, const QString& phone, const QString& password);
    /// Derives the key from email and password and unlocks the vault with it. True when it
    /// opens and email (any letter case) and password match the account; sets the field key.
    /// A vault of the old format is checked under the vault key and then upgraded: rewritten
    /// under the derived key, the old file kept as a dated copy in the backup folder. A failed
    /// upgrade leaves the old vault as it was (the unlock still succeeds).
    bool checkPassword(const QString& email, const QString& password);
    /// Sets the field key from the stored hash. Always true.
    bool loadFieldKey();
    /// Changes the master password: writes a new file under the key of the new password with
    /// every record re-encrypted and hash, verify code and ReCoverTime updated, checks it and
    /// renames it over the vault. On failure the vault stays under the old key with its old
    /// content, and the field key stays the key of the stored hash.
    bool resetPassword(const QString& newPassword);
    /// Re-encrypts every record's fields under the key of newHash and makes it the field key.
    /// Runs in its own transaction unless one is open. On failure the records stay as they were
    /// and the field key returns to the key of the stored hash.
    bool resetAllFieldsByNewPassword(const QString& newHash);
    QString getRecoverUrl();
    /// Stores a new recovery time and returns the query for the recovery-mail service.
    QString getRecoverData(const QString& email);
    /// The recovery code expected for the latest recovery request; empty when unreadable.
    QString getValidateNumber();
    bool checkValidataNum(const QString& code);

    // ---- records, labels and field names ----

    /// The record list: a JSON array of every record in id order.
    QString getAllPasswordData();
    /// The record list with every field object left empty ({}): for listings that show no
    /// secrets, without decrypting any record.
    QString getPasswordListWithoutFields();
    /// The record list holding only the record with that id ("[]" when there is none).
    QString getPasswordData(const QString& id);
    /// Inserts a JSON array of records. Returns the id of the last record, or -1.
    int addPasswordData(const QString& json);
    /// The insert loop of addPasswordData, the samples and the imports. Runs as one transaction
    /// unless one is open; a failed insert does not stop the loop. Does not touch LastModifyTime.
    int InsertDataToDatabase(QSqlQuery& query, const QString& json);
    /// Saves the record object json (the record list's form) over the record of its ID. False
    /// when json is no record, when no record has that ID, or when the write fails; nothing is
    /// then stamped or changed.
    bool updatePasswordData(const QString& json);
    /// Saves record over the stored record of its id; as updatePasswordData.
    bool updateRecord(const Record& record);
    /// Deletes the record of id for good. False when there is none or the delete fails.
    bool deletePasswordData(const QString& id);
    bool emptyTrash();
    /// The label list: a JSON array of one-member objects id -> name, in id order.
    QString getAllLabelsData();
    /// Adds a label unless exactly one of that name exists; returns its id, or -1.
    int addNewLabel(const QString& name);
    bool renameLabel(const QString& id, const QString& newName);
    bool deleteLabel(const QString& id);
    /// The field-name list, in the form of the label list.
    QString getAllFields();
    bool addFieldData(const QString& name);

    // ---- backup, restore, compaction, export and import ----

    /// Lets the user choose a vault file to restore; its path, or empty text.
    QString openExistMRVData();
    /// Replaces the vault by a copy of fileName: 0 done, 1 the file is not a vault (or could not
    /// be put in place; the vault is then unchanged), 2 no file given.
    int recoverMRVData(const QString& fileName);
    /// The folder of the copies restore keeps of the vaults it replaced: "Backup/" in the folder
    /// of the vault.
    QString backupFolder() const;
    /// The copy of the vault the last restore replaced, until a login follows or the copy is put
    /// back; empty otherwise.
    QString previousVaultCopy() const { return m_previousVaultCopy; }
    /// Puts the vault the last restore replaced back in place (the copy stays in the backup
    /// folder). False when there is none or it cannot be put back; the vault is then unchanged.
    bool putBackPreviousVault();
    /// Forgets the copy of the last restore (the file stays in the backup folder).
    void forgetPreviousVault() { m_previousVaultCopy.clear(); }
    /// For the start of the program and of the command-line client: makes the vault's folder
    /// and its backup folder owner-only and recovers from a killed operation: the copy an
    /// unfinished upload took (".beforeupload") is put back in place of the vault; unfinished
    /// new files (*.tmp, *.rekey, *.upgrade, "qt_temp.*") and their journals are removed. The
    /// vault's own "-journal" stays for the database to roll back.
    void prepareDataFolder();
    /// Lets the user choose where to save a backup and writes a copy of the vault there.
    /// Returns that path, or empty text when cancelled or when the copy failed.
    QString BackupMRVDFile();
    /// Rewrites the vault into a fresh file and puts it in place of the vault. Any failure
    /// leaves the vault as it was and no temporary file behind.
    void compressDatabase();
    /// Lets the user choose an export file (.mrve or .csv) and writes it. False when cancelled,
    /// for another suffix, or when the file could not be written.
    bool ExportToFile();
    /// Writes every label and record, decrypted, as an MRVE file. False when it cannot be written.
    bool exportMRVE(const QString& path);
    /// Writes every record except those labelled "-4", decrypted, as CSV. False when it cannot
    /// be written.
    bool exportCSV(const QString& path);
    /// Writes text as UTF-8 with a byte-order mark, owner-only, replacing the file in one step.
    /// Refuses (false) the vault file and any other ".mrvd" file.
    bool writeTextFile(const QString& path, const QString& text);
    /// Imports a file of the kind appType ("MRVE" or "CSV", exact). True when its records were added.
    bool ImportFromFile(const QString& path, const QString& appType);

    /// One row of tb_password with its texts decoded and its field object decrypted (empty
    /// when the row was read without it).
    struct RecordRow
    {
        QString id, title, deleted, star, labels, iconBgColor, icon, timeStamp, externSeting, fields;
    };
    /// Calls visit for every record in ascending id order, or for the one with id when it is
    /// not empty, letting events run between records on a time slice; false when the vault
    /// cannot be read. Without fields the encrypted column is not read at all. For callers that
    /// go through every record, this spares building and parsing the JSON record list.
    bool readRecords(const std::function<void(const RecordRow&)>& visit, const QString& id = QString(),
                     bool withFields = true);
    /// The record of a row read by readRecords; an unreadable field object reads as none.
    static Record recordOfRow(const RecordRow& row);
    /// Whether path is, or links to, the vault file or any other ".mrvd" file (no export may
    /// write there).
    bool isVaultFilePath(const QString& path) const;

    // ---- damage ----

    /// Whether a read of this store met a damaged file (a page whose authentication code fails,
    /// a broken table) since its connection was last made. A read that meets damage returns
    /// its failure, never an empty or short result; callers then tell the user "the vault file
    /// is damaged" and offer newestGoodBackup().
    bool isDamaged() const { return m_damaged; }
    /// Records error as damage of this store's file when it is one (SQLITE_CORRUPT,
    /// SQLITE_NOTADB). Returns whether it was.
    bool noteDamage(const QSqlError& error);
    /// Whether error is one a damaged file gives.
    static bool isDamageError(const QSqlError& error);
    /// Checks the file at path under the key this store uses: the authentication code of
    /// every page and the structure of every table and index. False when it fails or does not
    /// open. Leaves no connection behind.
    bool fileIsIntact(const QString& path) const;
    /// The newest copy (by change time) among the ".mrvd" files of the backup folder that
    /// opens under the key this store uses and is intact; empty text when there is none. After
    /// an unlock that failed on a damaged vault, the one found with that unlock's key.
    QString newestGoodBackup() const;
    /// The upload counter kept inside the vault file at path (every upload raises it and writes
    /// it into the copy it sends), read under the key this store uses; -1 when the file cannot
    /// be read. Unlike the counter in the cloud object's metadata, the storage cannot change it.
    qint64 innerCounterOf(const QString& path) const;

    /// Files of the data folder and of the backup folder that still open under the
    /// installation's vault key (copies of the old format) and could not be moved under the
    /// session key, because they belong to another account or password. The unlock that upgrades
    /// a vault re-encrypts every such copy of its own account and lists the others here.
    QStringList oldFormatLeftovers() const { return m_oldFormatLeftovers; }
    /// Overwrites and removes the files of oldFormatLeftovers(). Returns whether all went.
    bool removeOldFormatLeftovers();

private:
    static QString vaultKey();
    static bool stepFails(const char* step);
    void releaseConnection();
    bool compactInto(const QString& temporaryPath, const QByteArray& targetKeyText);
    void forgetSessionKeyUnlessItOpens();
    /// Copies source beside the vault, checks it opens and moves it over the vault.
    bool putInPlace(const QString& source);
    /// Copies the vault, if there is one, into the backup folder; *copyPath is the copy's path
    /// (empty without a vault). False when the copy could not be made.
    bool keepReplacedVault(QString* copyPath);
    /// Removes all but the newest copies restore made in the backup folder.
    void pruneRestoreCopies();
    QString currentKeyText() const;
    bool unlockOldFormat(const QString& email, const QString& password);
    bool unlockEncrypted(const QString& email, const QString& password);
    bool accountMatches(const QString& email, const QString& password, QString* storedHash);
    bool upgradeOldVault(const QString& email, const QString& password, const QString& storedHash);
    bool keepOldCopy(QString* copyPath);
    /// After an upgrade: moves every copy of the old format in the data and backup folders
    /// that holds this account under keyText, and lists the rest in m_oldFormatLeftovers.
    void secureOldFormatCopies(const QString& email, const QString& password, const QByteArray& keyText);
    bool applyNewPassword(const QString& lastCode, const QString& newHash, const QString& code);
    void rememberEmail(const QString& email);
    QString dataFolder() const;
    QString defaultFileName(const QString& suffix) const;
    QString exportCsvText();
    bool execStatement(const QString& sql);
    bool beginOwnTransaction(bool* began);
    void endOwnTransaction(bool began, bool* ok);
    bool beginChange();
    /// Ends a change begun with beginChange: when ok, stamps LastModifyTime and commits the
    /// transaction it began; otherwise rolls it back without a stamp. The change's result.
    bool finishChange(bool began, bool ok);
    /// Whether a statement of runChange must change a row to succeed.
    enum class RowRule
    {
        AnyRows,
        MustMatch
    };
    /// Runs one statement with bound values as a change: opens, runs in its own transaction
    /// unless one is open, stamps LastModifyTime. True when the statement (matching a row, for
    /// MustMatch) and the commit worked; otherwise nothing is stamped or committed.
    bool runChange(const QString& sql, const QVariantList& values, RowRule rule = RowRule::AnyRows);
    bool writeUserSetting(const QString& column, const QString& objectText);
    bool setExternSetingValue(const QString& name, const QString& value);
    bool reencryptAllFields(const QString& newHash);
    void restoreFieldKeyFromStoredHash();
    QString recordFieldsText(const Record& record) const;
    /// The record list of every record, or of the one with id when it is not empty.
    QString passwordList(const QString& id, bool withFields);
    QString idNameList(const QString& table);
    bool insertSamples();

    QString m_dataFilePath;
    QSqlDatabase m_db;
    /// The session key as the driver takes it (x'<hex>'); empty while locked or while a vault
    /// of the old format is in use.
    QByteArray m_keyText;
    bool m_inTransaction = false;
    bool m_damaged = false;
    QString m_previousVaultCopy;
    QStringList m_oldFormatLeftovers;
    QString m_goodBackupOfFailedUnlock;
    std::shared_ptr<MRVDataEnvironment> m_environment;
};
