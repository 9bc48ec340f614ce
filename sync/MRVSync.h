#pragma once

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
    void uploadVault();
    /// Queries the account's object on the endpoint kind opposite to the client's first choice,
    /// then on the other one. Returns whether one query succeeded.
    bool queryWithFallback(MetaData& out);

    int checkResult() const { return m_checkResult; }
    bool downloadOk() const { return m_downloadOk; }
    bool uploadOk() const { return m_uploadOk; }
    int counter() const { return m_counter; }
    qint64 serverLastModified() const { return m_serverLastModified; }
    QString objectKey() const { return m_objectKey; }
    QString email() const { return m_email; }
    QString systemLocalName() const { return m_systemLocalName; }
    QString cloudDriveName() const { return m_cloudDriveName; }
    bool hasClient() const { return m_client != nullptr; }

    /// The key of an account's object: Md5 of the Latin-1-lowered e-mail bytes and of the salt.
    static QString MakeObjectKey(const QString& email, const QString& salt);

    /// Replaces the vault file by the downloaded one. The default renames atomically over it;
    /// tests install a failing one.
    using ReplaceFileFunction = std::function<bool(const QString& from, const QString& to)>;
    static void setReplaceFileFunction(ReplaceFileFunction function);

signals:
    void onOperProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

private slots:
    void _operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

private:
    void init(const QString& email, const QString& systemLocalName, const QString& cloudDriveName);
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
    MRVData* m_vault = nullptr;
};

/// Checks a password against the account's cloud copy: 0 it is the current password, 1 it
/// is the one before the last password reset, -1 neither or the cloud copy cannot be read.
int checkPasswordWithCloud(const QString& email, const QString& password);
