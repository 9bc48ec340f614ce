#include "kvs/ZNTXMLReader.h"

#include <QMap>
#include <QStringList>

ZNTXMLReader::ZNTXMLReader() = default;

ZNTXMLReader::ZNTXMLReader(QIODevice* device) : m_reader(device) {}

ZNTXMLReader::ZNTXMLReader(const QByteArray& data) : m_reader(data) {}

ZNTXMLReader::ZNTXMLReader(const QString& data) : m_reader(data) {}

ZNTXMLReader::ZNTXMLReader(const char* data) : m_reader(data ? data : "") {}

ZNTXMLReader::~ZNTXMLReader() = default;

bool ZNTXMLReader::parseXML(const char* data)
{
    if (data)
        m_reader.addData(QByteArray(data));
    return parseXML();
}

bool ZNTXMLReader::parseXML(QString data)
{
    m_reader.addData(data);
    return parseXML();
}

bool ZNTXMLReader::parseXML(QByteArray data)
{
    m_reader.addData(data);
    return parseXML();
}

bool ZNTXMLReader::parseXML(QIODevice* device)
{
    m_reader.setDevice(device);
    return parseXML();
}

bool ZNTXMLReader::parseXML()
{
    return _parseXML();
}

void ZNTXMLReader::readTextsUntilEndTag(const QStringList& names, QMap<QString, QString>* values)
{
    // After an element text has been read its end tag is current; the loop moves past it
    // before looking for the end tag that closes the part, so that is the first end tag met
    // between the children.
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (m_reader.isEndElement())
            return;
        if (m_reader.isStartElement()) {
            const QString name = m_reader.name().toString();
            if (names.contains(name))
                values->insert(name, m_reader.readElementText());
        }
    }
}
