#pragma once

#include "kvs/KVSExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class MetaDataBase;

/// Base of the storage clients. It keeps the credentials in force, the result of the last
/// operation and the body of the last failed reply, and reports progress through
/// operationProgress. The transfer operations do nothing here; ZNTKVS implements them.
class KVS_EXPORT CloudDriveBase : public QObject
{
    Q_OBJECT

public:
    /// Result codes besides 0 (success) and an HTTP status.
    enum Result
    {
        /// The exchange ended without any HTTP status: no connection, a lost connection, no
        /// progress within the time limit, no complete reply by the deadline, or no
        /// endpoint/credentials configured.
        TransportFailure = 1,
        /// The https endpoint's certificate could not be verified against the system's
        /// certificate authorities; errorDetail reads "the storage's certificate is not trusted".
        CertificateUntrusted = 2,
        /// The caller cancelled the operation (ZNTKVS::Cancel()): its request was aborted or
        /// never sent; errorDetail reads "cancelled".
        Cancelled = 3,
        /// An upload from a file could not open the file; no request was sent.
        FileUnreadable = 8,
    };

    /// Progress types of operationProgress.
    enum ProgressType
    {
        ProgressFailed = 0,
        ProgressSigning = 2,
        ProgressPreparing = 4,
        ProgressUpload = 6,
        ProgressDownload = 7,
        ProgressFinished = 9,
    };

    /// Points the library's own log at the data folder's "log/" sub-folder.
    explicit CloudDriveBase(QObject* parent = nullptr);
    ~CloudDriveBase() override;

    /// Chooses the endpoint kind; nothing here.
    virtual void setHostIsForeign(bool foreign);
    /// 0 after a successful operation, else an HTTP status or one of Result.
    virtual int getOperResult();
    /// The body of the last failed reply as UTF-8 text, or empty.
    virtual QString getErrorDetail();
    virtual void PutFileObjectToSvr(const QString& objectKey, const QString& localPath);
    virtual void PutFileObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                    const QString& localPath);
    virtual void PutBufferObjectToSvr(const QString& objectKey, const QByteArray& data);
    virtual void PutBufferObjectToSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                      const QByteArray& data);
    virtual void GetFileObjectFromSvr(const QString& objectKey, const QString& localPath);
    virtual void GetFileObjectFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                      const QString& localPath);
    virtual void GetBufferObjectFromSvr(const QString& objectKey, QByteArray& data);
    virtual void GetBufferObjectFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                        QByteArray& data);
    virtual void GetObjectMetaInfoFromSvr(const QString& objectKey, MetaDataBase& in, MetaDataBase& out);
    virtual void GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                          MetaDataBase& in, MetaDataBase& out);
    virtual void GetObjectMetaInfoFromSvr(const QString& objectKey, MetaDataBase& out);
    virtual void GetObjectMetaInfoFromSvr(const QString& host, const QString& bucket, const QString& objectKey,
                                          MetaDataBase& out);

    /// Tests only: forgets the process's content key, so that the next call derives it anew
    /// from the credentials then in force.
    static void ResetContentKeyForTesting();

signals:
    void operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

protected:
    virtual void SetAccessIDKEY(const QString& id, const QString& key);
    /// Emits operationProgress, then lets pending events of this thread run.
    virtual void _operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

    /// The object body of data: an 8-byte little-endian length M of the cipher's framed form
    /// of data under keyText, then that frame as one LZ4 block. Empty when data is too large.
    QByteArray EncryptBuffer(const QByteArray& data, const QString& keyText);
    /// The data of an object body. Empty, without reading outside body, when the body is
    /// shorter than its header, its block does not give M bytes, or the inner frame is
    /// shorter than its own header says. Bytes after the block are ignored.
    QByteArray DecryptBuffer(const QByteArray& body, const QString& keyText);
    /// As above, releasing body as soon as it has been decompressed and decrypting in place,
    /// so a download holds at most two copies of the object at a time.
    QByteArray DecryptBuffer(QByteArray&& body, const QString& keyText);

    /// The content key derived from the credentials in force on the first call in this
    /// process; every later call returns that first value.
    QString ContentKey() const;

    QString m_accessKeyId;
    QString m_accessKeySecret;
    int m_operResult = 0;
    QString m_errorDetail;
};
