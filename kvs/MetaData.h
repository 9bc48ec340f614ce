#pragma once

#include "kvs/MetaDataBase.h"

#include <QMap>
#include <QNetworkRequest>
#include <QString>

/// The headers of one storage request or reply: standard HTTP headers in one ordered map and
/// user metadata (and other service headers, keyed by their complete name such as
/// "x-kvs-meta-lastmd5") in another. Keys are case-sensitive and kept in ascending order.
class KVS_EXPORT MetaData : public MetaDataBase
{
    Q_OBJECT

public:
    explicit MetaData(QObject* parent = nullptr);
    ~MetaData() override;

    /// The user entry's value, or defaultValue when the key is absent.
    QString get_User_MetaData_KeyValue(const QString& key, const QString& defaultValue = QString()) const;
    /// The HTTP entry's value, or defaultValue when the key is absent.
    QString get_Http_MetaData_KeyValue(const QString& key, const QString& defaultValue = QString()) const;
    /// Inserts the user entry or replaces its value.
    void set_User_MetaData_KeyValue(const QString& key, const QString& value);
    /// Inserts the HTTP entry or replaces its value.
    void set_Http_MetaData_KeyValue(const QString& key, const QString& value);
    /// Replaces the whole user map.
    void set_User_MetaData(const QMap<QString, QString>& map);
    /// Replaces the whole HTTP map.
    void set_Http_MetaData(const QMap<QString, QString>& map);
    QMap<QString, QString> get_User_MetaData() const;
    QMap<QString, QString> get_Http_MetaData() const;
    /// Empties both maps.
    void ClearMetaDataList();

    /// The user map as signed: "key:value" lines in key order joined by "\n", with every
    /// space removed from keys and values alike. Empty for an empty map.
    QString GenerateCanonicalizedKVSHeaders() const;
    /// A request without address that carries the known HTTP entries that are not empty and
    /// every user entry as a raw header.
    QNetworkRequest GenerateHttpHeaders() const;

private:
    QMap<QString, QString> m_httpMeta;
    QMap<QString, QString> m_userMeta;
};
