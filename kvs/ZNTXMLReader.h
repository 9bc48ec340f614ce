#pragma once

#include "kvs/KVSExport.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

class QIODevice;

/// Base of the listing readers: one streaming XML reader and a document walk that a subclass
/// supplies in _parseXML().
class KVS_EXPORT ZNTXMLReader
{
public:
    ZNTXMLReader();
    explicit ZNTXMLReader(QIODevice* device);
    explicit ZNTXMLReader(const QByteArray& data);
    explicit ZNTXMLReader(const QString& data);
    explicit ZNTXMLReader(const char* data);
    virtual ~ZNTXMLReader();

    ZNTXMLReader(const ZNTXMLReader&) = delete;
    ZNTXMLReader& operator=(const ZNTXMLReader&) = delete;

    /// Adds data to the reader's input and walks the document.
    virtual bool parseXML(const char* data);
    virtual bool parseXML(QString data);
    virtual bool parseXML(QByteArray data);
    /// Makes device the reader's input and walks the document.
    virtual bool parseXML(QIODevice* device);
    /// Walks the input; true when the reader reports no error at the end.
    virtual bool parseXML();

protected:
    virtual bool _parseXML() = 0;

    /// Reads on token by token until an end tag is current; each start element among names
    /// stores its element text in values under its name.
    void readTextsUntilEndTag(const QStringList& names, QMap<QString, QString>* values);

    QXmlStreamReader m_reader;
};
