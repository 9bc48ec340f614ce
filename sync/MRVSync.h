#pragma once

#include "sync/MRVSyncMerge.h"

#include <QObject>
#include <QString>
#include <functional>

class MRVData;
class MetaData;
class ZNTKVS;

/// Keeps one copy of the vault in the storage bucket: decides which copy is newer, uploads
/// the vault with its metadata and downloads the cloud copy after checking its digest.
class MRVSync : public QObject
{
    Q_OBJECT

public:
    /// All parameters from the vault.
    explicit MRVSync(MRVData* vault = nullptr);
    /// An empty email is taken from the vault; an empty systemLocalName takes both it and the
    /// cloud drive name from the vault.
    MRVSync(const QString& email, const QString& systemLocalName, const QString& cloudDriveName,
            MRVData* vault = nullptr);
    ~MRVSync() override;

    /// Sets checkResult: 1 cloud copy newer, 0 nothing to do or cloud unreachable, -1 local copy
    /// newer or cloud copy missing, -2 cloud copy written by a newer vault format.
    void checkNewer();
    /// Sets downloadOk: replaces the vault with the cloud copy when its digest matches and it
    /// opens as a vault.
    void downloadVault();
    /// Sets uploadOk: raises the counter, compacts the vault and uploads it with its metadata.
    /// When the transfer fails, the vault gets its counter back and keeps the pending mark.
    void uploadVault();
    /// For a vault changed on both sides since the last sync: downloads the cloud copy, merges
    /// it with the local vault against the sync base into a new file, puts that file in place
    /// of the vault and uploads it with a counter above both. Without a usable base it keeps
    /// the local vault as a dated copy and downloads (outcome downloadedKeptCopy). Sets mergeOk:
    /// the vault holds the cloud copy's changes (merged or downloaded); the outcome tells
    /// whether the merged vault reached the cloud.
    void mergeVault();
    /// Queries the account's object on the endpoint kind opposite to the client's first choice,
    /// then on the other one. Returns whether one query succeeded.
    bool queryWithFallback(MetaData& out);

    /// What the last operation came to, beyond its result: one of the outcome texts below, for
    /// the page to word. reason() adds a detail (an HTTP status, a file path, a cause).
    static constexpr const char* kNotSetUp = "notSetUp";           ///< no storage host or credentials
    static constexpr const char* kUnreachable = "unreachable";     ///< no answer from the storage
    static constexpr const char* kRefused = "refused";             ///< 403: credentials or clock
    static constexpr const char* kNothingToDo = "nothingToDo";     ///< both copies are the same
    static constexpr const char* kLocalNewer = "localNewer";       ///< the check asks for an upload
    static constexpr const char* kCloudNewer = "cloudNewer";       ///< the check asks for a download
    static constexpr const char* kBothChanged = "bothChanged";     ///< cloud newer and local changes too
    static constexpr const char* kNoCloudCopy = "noCloudCopy";     ///< the bucket has no copy for the account
    static constexpr const char* kNoLocalVault = "noLocalVault";   ///< nothing here to upload
    static constexpr const char* kCloudUnusable = "cloudUnusable"; ///< the cloud copy cannot be a vault
    static constexpr const char* kNewerFormat = "newerFormat";     ///< written by a newer program
    /// The local vault fails its integrity check: nothing was uploaded or merged. reason() is
    /// the newest good copy in the backup folder, or empty.
    static constexpr const char* kLocalDamaged = "localDamaged";
    /// The cloud copy fails its integrity check: the local vault was left as it was.
    static constexpr const char* kCloudDamaged = "cloudDamaged";
    /// The cloud copy's own counter is below one this machine already has (in its vault or its
    /// sync base): the storage serves an older copy. Nothing was downloaded or merged.
    static constexpr const char* kCloudOlder = "cloudOlder";
    static constexpr const char* kUploaded = "uploaded";
    static constexpr const char* kDownloaded = "downloaded";
    static constexpr const char* kDownloadedKeptCopy = "downloadedKeptCopy"; ///< local vault kept as a copy
    static constexpr const char* kMerged = "merged"; ///< both sides merged and uploaded; see mergeCounts()
    static constexpr const char* kFailed = "failed";
    static constexpr const char* kCancelled = "cancelled"; ///< cancel(): the vault is as it was
    QString outcome() const { return m_outcome; }
    QString reason() const { return m_reason; }

    int checkResult() const { return m_checkResult; }
    bool downloadOk() const { return m_downloadOk; }
    bool uploadOk() const { return m_uploadOk; }
    bool mergeOk() const { return m_mergeOk; }
    /// What the last merge took from each side.
    MRVSyncMerge::Counts mergeCounts() const { return m_mergeCounts; }
    int counter() const { return m_counter; }
    qint64 serverLastModified() const { return m_serverLastModified; }
    QString objectKey() const { return m_objectKey; }
    QString email() const { return m_email; }
    QString systemLocalName() const { return m_systemLocalName; }
    QString cloudDriveName() const { return m_cloudDriveName; }
    bool hasClient() const { return m_client != nullptr; }
    /// Tests only: the storage client, to move its clock or its endpoint between operations.
    ZNTKVS* clientForTesting() const { return m_client; }

    /// The key of an account's object: Md5 of the Latin-1-lowered e-mail bytes and of the salt.
    static QString MakeObjectKey(const QString& email, const QString& salt);

    /// Replaces the vault file by the downloaded one. The default renames atomically over it;
    /// tests install a failing one.
    using ReplaceFileFunction = std::function<bool(const QString& from, const QString& to)>;
    static void setReplaceFileFunction(ReplaceFileFunction function);
    /// Tests only: called at the named steps of a merge: "downloaded" (the cloud copy is in
    /// its temporary file), "merging" and "merged" (see MRVSyncMerge), "replaced" (the merged
    /// vault is in place, not uploaded yet). Null removes it.
    static void setMergeStepHookForTesting(MRVSyncMerge::StepHook hook);

public slots:
    /// Cancels the running check, download or upload from an event handler that runs while it
    /// waits: the request in flight is aborted and the operation ends with the outcome
    /// "cancelled", leaving the vault file exactly as it was before the operation. A download
    /// whose file has replaced the vault, or an upload the storage has answered, is complete
    /// and no longer cancelled. Without a running operation nothing happens.
    void cancel();

signals:
    void onOperProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

private slots:
    void _operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

private:
    void init(const QString& email, const QString& systemLocalName, const QString& cloudDriveName);
    bool storageConfigured() const;
    void setOutcome(const char* outcome, const QString& reason = QString());
    /// Sets the outcome of a failed request from the client's result code.
    void setRequestFailure(int result);
    /// Why the vault file may not be uploaded, or empty text when it may.
    QString uploadRefusal(const QString& path) const;
    /// Copies the local vault into the backup folder before a download replaces it.
    QString keepLocalCopy(MRVData* store) const;
    /// Starts an operation: clears its outcome and any cancel of an earlier one.
    void beginOperation();
    /// Puts the copy of the vault taken before a cancelled upload back in place.
    bool restoreVault(MRVData* store, const QString& copy);
    /// Downloads the cloud copy into temporary and checks it; false (outcome set, no file left)
    /// when it cannot replace the vault. cloudCounter is the copy's upload counter.
    bool fetchCloudCopy(MRVData* store, const QString& temporary, int* cloudCounter);
    /// Puts the checked cloud copy in place of the vault, keeping the local vault as a copy
    /// first when it holds changes no sync carried.
    void installCloudCopy(MRVData* store, const QString& temporary);
    /// Makes the sync base a copy of source, replacing the old base in one step.
    static bool updateSyncBase(MRVData* store, const QString& source);
    bool driveSupported() const;
    MRVData* vault() const;

    int m_counter = 0;
    qint64 m_serverLastModified = 0;
    ZNTKVS* m_client = nullptr;
    QString m_objectKey;
    QString m_email;
    QString m_cloudDriveName;
    QString m_systemLocalName;
    int m_checkResult = 0;
    bool m_downloadOk = false;
    bool m_uploadOk = false;
    bool m_mergeOk = false;
    MRVSyncMerge::Counts m_mergeCounts;
    MRVData* m_vault = nullptr;
    QString m_outcome;
    QString m_reason;
    bool m_cancelRequested = false;
};

/// Checks a password against the account's cloud copy: 0 it is the current password, 1 it
/// is the one before the last password reset, -1 neither or the cloud copy cannot be read.
int checkPasswordWithCloud(const QString& email, const QString& password);
