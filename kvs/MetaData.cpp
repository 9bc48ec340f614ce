#include "kvs/MetaData.h"

#include <QStringList>

MetaData::MetaData(QObject* parent) : MetaDataBase(parent) {}

MetaData::~MetaData()
{
    ClearMetaDataList();
}

QString MetaData::get_User_MetaData_KeyValue(const QString& key, const QString& defaultValue) const
{
    return m_userMeta.value(key, defaultValue);
}

QString MetaData::get_Http_MetaData_KeyValue(const QString& key, const QString& defaultValue) const
{
    return m_httpMeta.value(key, defaultValue);
}

void MetaData::set_User_MetaData_KeyValue(const QString& key, const QString& value)
{
    m_userMeta.insert(key, value);
}

void MetaData::set_Http_MetaData_KeyValue(const QString& key, const QString& value)
{
    m_httpMeta.insert(key, value);
}

void MetaData::set_User_MetaData(const QMap<QString, QString>& map)
{
    m_userMeta = map;
}

void MetaData::set_Http_MetaData(const QMap<QString, QString>& map)
{
    m_httpMeta = map;
}

QMap<QString, QString> MetaData::get_User_MetaData() const
{
    return m_userMeta;
}

QMap<QString, QString> MetaData::get_Http_MetaData() const
{
    return m_httpMeta;
}

void MetaData::ClearMetaDataList()
{
    m_httpMeta.clear();
    m_userMeta.clear();
}

QString MetaData::GenerateCanonicalizedKVSHeaders() const
{
    // QMap orders QString keys by UTF-16 code units, which is the order the service signs in.
    QStringList lines;
    for (auto it = m_userMeta.cbegin(); it != m_userMeta.cend(); ++it)
        lines << it.key() + QLatin1Char(':') + it.value();
    QString text = lines.join(QLatin1Char('\n'));
    text.remove(QLatin1Char(' '));
    return text;
}

QNetworkRequest MetaData::GenerateHttpHeaders() const
{
    QNetworkRequest request;
    auto raw = [&request](const QString& name, const QString& value) {
        // A null value would remove the header, while the signature still covers the entry:
        // an entry with empty text is sent as an empty header.
        QByteArray bytes = value.toLocal8Bit();
        if (bytes.isNull())
            bytes = QByteArray("");
        request.setRawHeader(name.toLocal8Bit(), bytes);
    };
    static const char* const kKnownKeys[] = {
        "Authorization", "Content-Md5",   "Content-Type", "Content-Length",   "Date",
        "Host",          "Cache-Control", "Expires",      "Content-Encoding", "Content-Disposition"};
    for (const char* name : kKnownKeys) {
        const QString key = QLatin1String(name);
        const QString value = m_httpMeta.value(key);
        if (value.isEmpty())
            continue;
        if (key == QLatin1String("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, value);
        else if (key == QLatin1String("Content-Length"))
            request.setHeader(QNetworkRequest::ContentLengthHeader, value.toLongLong());
        else
            raw(key, value);
    }
    for (auto it = m_userMeta.cbegin(); it != m_userMeta.cend(); ++it)
        raw(it.key(), it.value());
    return request;
}
