#pragma once

#include "kvs/BucketObject.h"
#include "kvs/ZNTXMLReader.h"

#include <QList>

/// Reads the service's object listing document. Construct it over the document and call
/// parseXML(); the BucketObject records belong to the reader and die with it.
class KVS_EXPORT KVSObjectListXMLReader : public ZNTXMLReader
{
public:
    explicit KVSObjectListXMLReader(const QByteArray& xml);
    ~KVSObjectListXMLReader() override;

    /// Walks the document; false at the first XML error (what was read before stays). A
    /// "CommonPrefixes" element with child elements is such an error.
    bool parseXML() override;

    QString getName() const { return m_name; }
    QString getPrefix() const { return m_prefix; }
    QString getCommonPrefixes() const { return m_commonPrefixes; }
    QString getMarker() const { return m_marker; }
    QString getMaxKeys() const { return m_maxKeys; }
    /// True only for the text "true".
    bool getIsTruncated() const { return m_isTruncated == QLatin1String("true"); }
    QString getNextMarker() const { return m_nextMarker; }
    QString getDelimiter() const { return m_delimiter; }
    /// The records in document order; they stay owned by the reader.
    QList<BucketObject*> getObjectList() const { return m_objects; }

protected:
    bool _parseXML() override;

private:
    bool parseXML(const char* data) override;
    bool parseXML(QString data) override;
    bool parseXML(QByteArray data) override;
    bool parseXML(QIODevice* device) override;

    void readContents();

    QString m_name;
    QString m_prefix;
    QString m_commonPrefixes;
    QString m_marker;
    QString m_maxKeys;
    QString m_isTruncated;
    QString m_nextMarker;
    QString m_delimiter;
    QList<BucketObject*> m_objects;
};
