#pragma once

#include "kvs/Bucket.h"
#include "kvs/ZNTXMLReader.h"

#include <QList>
#include <QMap>

/// Reads the service's bucket listing document. Construct it over the document and call
/// parseXML(); the Bucket records belong to the reader and die with it.
class KVS_EXPORT KVSBucketListXMLReader : public ZNTXMLReader
{
public:
    explicit KVSBucketListXMLReader(const QByteArray& xml);
    ~KVSBucketListXMLReader() override;

    /// Walks the document; false at the first XML error (what was read before stays).
    bool parseXML() override;

    QString getPrefix() const { return m_prefix; }
    QString getMarker() const { return m_marker; }
    QString getMaxKeys() const { return m_maxKeys; }
    /// True only for the text "true".
    bool getIsTruncated() const { return m_isTruncated == QLatin1String("true"); }
    QString getNextMarker() const { return m_nextMarker; }
    QMap<QString, QString> getOwerInfo() const { return m_ownerInfo; }
    /// The records in document order; they stay owned by the reader.
    QList<Bucket*> getBuckets() const { return m_buckets; }

protected:
    bool _parseXML() override;

private:
    bool parseXML(const char* data) override;
    bool parseXML(QString data) override;
    bool parseXML(QByteArray data) override;
    bool parseXML(QIODevice* device) override;

    QString m_prefix;
    QString m_marker;
    QString m_maxKeys;
    QString m_isTruncated;
    QString m_nextMarker;
    QMap<QString, QString> m_ownerInfo;
    QList<Bucket*> m_buckets;
};
