#include "vault/kdbx/KdbxVariantDictionary.h"

#include <QtEndian>

namespace {

quint32 readU32(const char* p)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(p));
}

QByteArray u32Bytes(quint32 value)
{
    QByteArray out(4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(out.data()));
    return out;
}

} // namespace

bool KdbxVariantDictionary::parse(const QByteArray& data)
{
    m_items.clear();
    if (data.size() < 2)
        return false;
    const quint16 version = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()));
    if ((version & 0xFF00) != 0x0100)
        return false;
    qint64 pos = 2;
    const qint64 size = data.size();
    while (pos < size) {
        const quint8 type = quint8(data.at(int(pos)));
        ++pos;
        if (type == 0)
            return true;
        if (size - pos < 4)
            return false;
        const quint32 nameLength = readU32(data.constData() + pos);
        pos += 4;
        if (nameLength > quint64(size - pos))
            return false;
        const QString name = QString::fromUtf8(data.constData() + pos, int(nameLength));
        pos += nameLength;
        if (size - pos < 4)
            return false;
        const quint32 valueLength = readU32(data.constData() + pos);
        pos += 4;
        if (valueLength > quint64(size - pos))
            return false;
        Item item;
        item.type = type;
        item.value = data.mid(int(pos), int(valueLength));
        pos += valueLength;
        m_items.insert(name, item);
    }
    return false; // no terminating zero byte
}

QByteArray KdbxVariantDictionary::serialize() const
{
    QByteArray out;
    out.append(char(0x00)).append(char(0x01));
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        const QByteArray name = it.key().toUtf8();
        out.append(char(it.value().type));
        out.append(u32Bytes(quint32(name.size()))).append(name);
        out.append(u32Bytes(quint32(it.value().value.size()))).append(it.value().value);
    }
    out.append(char(0));
    return out;
}

bool KdbxVariantDictionary::uint32(const QString& name, quint32& value) const
{
    const auto it = m_items.find(name);
    if (it == m_items.end() || it->type != UInt32 || it->value.size() != 4)
        return false;
    value = readU32(it->value.constData());
    return true;
}

bool KdbxVariantDictionary::uint64(const QString& name, quint64& value) const
{
    const auto it = m_items.find(name);
    if (it == m_items.end() || it->type != UInt64 || it->value.size() != 8)
        return false;
    value = qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(it->value.constData()));
    return true;
}

QByteArray KdbxVariantDictionary::bytes(const QString& name) const
{
    const auto it = m_items.find(name);
    return it == m_items.end() || it->type != Bytes ? QByteArray() : it->value;
}

void KdbxVariantDictionary::setUInt32(const QString& name, quint32 value)
{
    m_items.insert(name, Item{UInt32, u32Bytes(value)});
}

void KdbxVariantDictionary::setUInt64(const QString& name, quint64 value)
{
    QByteArray out(8, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar*>(out.data()));
    m_items.insert(name, Item{UInt64, out});
}

void KdbxVariantDictionary::setBytes(const QString& name, const QByteArray& value)
{
    m_items.insert(name, Item{Bytes, value});
}
