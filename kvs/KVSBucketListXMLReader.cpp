#include "kvs/KVSBucketListXMLReader.h"

KVSBucketListXMLReader::KVSBucketListXMLReader(const QByteArray& xml) : ZNTXMLReader(xml) {}

KVSBucketListXMLReader::~KVSBucketListXMLReader()
{
    qDeleteAll(m_buckets);
}

bool KVSBucketListXMLReader::parseXML()
{
    return ZNTXMLReader::parseXML();
}

bool KVSBucketListXMLReader::parseXML(const char* data)
{
    return ZNTXMLReader::parseXML(data);
}

bool KVSBucketListXMLReader::parseXML(QString data)
{
    return ZNTXMLReader::parseXML(data);
}

bool KVSBucketListXMLReader::parseXML(QByteArray data)
{
    return ZNTXMLReader::parseXML(data);
}

bool KVSBucketListXMLReader::parseXML(QIODevice* device)
{
    return ZNTXMLReader::parseXML(device);
}

bool KVSBucketListXMLReader::_parseXML()
{
    const QStringList ownerNames{QStringLiteral("ID"), QStringLiteral("DisplayName")};
    const QStringList bucketNames{QStringLiteral("Name"), QStringLiteral("CreationDate"), QStringLiteral("Location")};
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (!m_reader.isStartElement())
            continue;
        const QStringRef name = m_reader.name();
        if (name == QLatin1String("Prefix"))
            m_prefix = m_reader.readElementText();
        else if (name == QLatin1String("Marker"))
            m_marker = m_reader.readElementText();
        else if (name == QLatin1String("MaxKeys"))
            m_maxKeys = m_reader.readElementText();
        else if (name == QLatin1String("IsTruncated"))
            m_isTruncated = m_reader.readElementText();
        else if (name == QLatin1String("NextMarker"))
            m_nextMarker = m_reader.readElementText();
        else if (name == QLatin1String("Owner"))
            readTextsUntilEndTag(ownerNames, &m_ownerInfo);
        else if (name == QLatin1String("Bucket")) {
            QMap<QString, QString> values;
            readTextsUntilEndTag(bucketNames, &values);
            m_buckets.append(new Bucket(values.value(QStringLiteral("Name")),
                                        values.value(QStringLiteral("CreationDate")),
                                        values.value(QStringLiteral("Location"))));
        }
    }
    return !m_reader.hasError();
}
