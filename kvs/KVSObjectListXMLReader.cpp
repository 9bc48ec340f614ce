#include "kvs/KVSObjectListXMLReader.h"

KVSObjectListXMLReader::KVSObjectListXMLReader(const QByteArray& xml) : ZNTXMLReader(xml) {}

KVSObjectListXMLReader::~KVSObjectListXMLReader()
{
    qDeleteAll(m_objects);
}

bool KVSObjectListXMLReader::parseXML()
{
    return ZNTXMLReader::parseXML();
}

bool KVSObjectListXMLReader::parseXML(const char* data)
{
    return ZNTXMLReader::parseXML(data);
}

bool KVSObjectListXMLReader::parseXML(QString data)
{
    return ZNTXMLReader::parseXML(data);
}

bool KVSObjectListXMLReader::parseXML(QByteArray data)
{
    return ZNTXMLReader::parseXML(data);
}

bool KVSObjectListXMLReader::parseXML(QIODevice* device)
{
    return ZNTXMLReader::parseXML(device);
}

bool KVSObjectListXMLReader::_parseXML()
{
    struct TextField
    {
        const char* name;
        QString* field;
    };
    const TextField fields[] = {{"Name", &m_name},
                                {"Prefix", &m_prefix},
                                {"CommonPrefixes", &m_commonPrefixes},
                                {"Marker", &m_marker},
                                {"MaxKeys", &m_maxKeys},
                                {"IsTruncated", &m_isTruncated},
                                {"NextMarker", &m_nextMarker},
                                {"Delimiter", &m_delimiter}};
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (!m_reader.isStartElement())
            continue;
        const QStringRef name = m_reader.name();
        if (name == QLatin1String("Contents")) {
            readContents();
            continue;
        }
        for (const TextField& f : fields) {
            if (name == QLatin1String(f.name)) {
                *f.field = m_reader.readElementText();
                break;
            }
        }
    }
    return !m_reader.hasError();
}

void KVSObjectListXMLReader::readContents()
{
    auto* object = new BucketObject;
    const QStringList ownerNames{QStringLiteral("ID"), QStringLiteral("DisplayName")};
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (m_reader.isEndElement())
            break;
        if (!m_reader.isStartElement())
            continue;
        const QStringRef name = m_reader.name();
        if (name == QLatin1String("Key"))
            object->SetObjectName(m_reader.readElementText());
        else if (name == QLatin1String("LastModified"))
            object->SetLastModified(m_reader.readElementText());
        else if (name == QLatin1String("ETag"))
            object->SetETag(m_reader.readElementText());
        else if (name == QLatin1String("Type"))
            object->SetType(m_reader.readElementText());
        else if (name == QLatin1String("Size"))
            object->SetSize(m_reader.readElementText());
        else if (name == QLatin1String("StorageClass"))
            object->SetStorageClass(m_reader.readElementText());
        else if (name == QLatin1String("Owner"))
            readTextsUntilEndTag(ownerNames, &object->m_ownerInfo);
    }
    m_objects.append(object);
}
