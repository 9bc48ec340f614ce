#pragma once

#include "kvs/KVSExport.h"

#include <QMap>
#include <QString>

/// One entry ("Contents") of an object listing. All fields are texts as the listing gives
/// them; the owner map holds "ID" and "DisplayName".
class KVS_EXPORT BucketObject
{
public:
    BucketObject();
    virtual ~BucketObject();
    BucketObject(const BucketObject&) = default;
    BucketObject& operator=(const BucketObject&) = default;

    QString GetObjectName() const { return m_objectName; }
    QString GetLastModified() const { return m_lastModified; }
    QString GetETag() const { return m_eTag; }
    QString GetType() const { return m_type; }
    QString GetSize() const { return m_size; }
    QString GetStorageClass() const { return m_storageClass; }
    /// A copy of the owner map.
    QMap<QString, QString> getOwerInfo() const { return m_ownerInfo; }

    void SetObjectName(const QString& value) { m_objectName = value; }
    void SetLastModified(const QString& value) { m_lastModified = value; }
    void SetETag(const QString& value) { m_eTag = value; }
    void SetType(const QString& value) { m_type = value; }
    void SetSize(const QString& value) { m_size = value; }
    void SetStorageClass(const QString& value) { m_storageClass = value; }

private:
    friend class KVSObjectListXMLReader;

    QString m_objectName;
    QString m_lastModified;
    QString m_eTag;
    QString m_type;
    QString m_size;
    QString m_storageClass;
    QMap<QString, QString> m_ownerInfo;
};
