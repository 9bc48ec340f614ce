#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

/// The typed name/value list of the version 4 header (KDF parameters, public custom data):
/// a version (0x0100), then items of type byte, name length, name, value length, value, ended
/// by a zero byte. Values are kept as their raw little-endian bytes.
class KdbxVariantDictionary
{
public:
    enum Type : quint8
    {
        UInt32 = 0x04,
        UInt64 = 0x05,
        Bool = 0x08,
        Int32 = 0x0C,
        Int64 = 0x0D,
        String = 0x18,
        Bytes = 0x42
    };

    /// False when data is not a dictionary of a known major version or ends early.
    bool parse(const QByteArray& data);
    QByteArray serialize() const;

    bool contains(const QString& name) const { return m_items.contains(name); }
    /// The value of name if it has type; false when it is missing or of another type.
    bool uint32(const QString& name, quint32& value) const;
    bool uint64(const QString& name, quint64& value) const;
    QByteArray bytes(const QString& name) const;

    void setUInt32(const QString& name, quint32 value);
    void setUInt64(const QString& name, quint64 value);
    void setBytes(const QString& name, const QByteArray& value);

private:
    struct Item
    {
        quint8 type = 0;
        QByteArray value;
    };
    QMap<QString, Item> m_items;
};
