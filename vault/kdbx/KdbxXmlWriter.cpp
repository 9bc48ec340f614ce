#include "vault/kdbx/KdbxXmlWriter.h"

#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxInnerStream.h"

#include <QBuffer>
#include <QtEndian>

namespace {

constexpr qint64 kEpochOffset = 62135596800ll;

/// text without the characters XML 1.0 cannot carry (controls other than tab and line ends,
/// unpaired surrogates), which would make the whole document unreadable to every peer.
QString XmlSafe(const QString& text)
{
    QString out;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            if (out.isNull())
                out = text.left(i);
            out += c;
            out += text.at(++i);
            continue;
        }
        const bool bad =
            (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF;
        if (bad && out.isNull())
            out = text.left(i);
        else if (!out.isNull() && !bad)
            out += c;
    }
    return out.isNull() ? text : out;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

KdbxXmlWriter::KdbxXmlWriter(KdbxInnerStream& stream) : m_stream(stream) {}

QString KdbxXmlWriter::formatTime(const QDateTime& time)
{
    QByteArray raw(8, '\0');
    qToLittleEndian<qint64>(time.toSecsSinceEpoch() + kEpochOffset, reinterpret_cast<uchar*>(raw.data()));
    return QString::fromLatin1(raw.toBase64());
}

QByteArray KdbxXmlWriter::write(const KdbxDatabase& database)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    m_xml.setDevice(&buffer);
    m_now = QDateTime::currentDateTimeUtc();
    m_xml.writeStartDocument(QStringLiteral("1.0"), true);
    m_xml.writeStartElement(QStringLiteral("KeePassFile"));
    m_xml.writeStartElement(QStringLiteral("Meta"));
    m_xml.writeTextElement(QStringLiteral("Generator"), database.generator);
    m_xml.writeTextElement(QStringLiteral("DatabaseName"), XmlSafe(database.name));
    m_xml.writeTextElement(QStringLiteral("DatabaseNameChanged"), formatTime(m_now));
    m_xml.writeTextElement(QStringLiteral("RecycleBinEnabled"), boolText(database.recycleBinEnabled));
    m_xml.writeStartElement(QStringLiteral("RecycleBinUUID"));
    writeUuid(database.recycleBinUuid.isEmpty() ? QByteArray(16, '\0') : database.recycleBinUuid);
    m_xml.writeEndElement();
    m_xml.writeEndElement(); // Meta
    m_xml.writeStartElement(QStringLiteral("Root"));
    writeGroup(database.root);
    m_xml.writeEndElement(); // Root
    m_xml.writeEndElement(); // KeePassFile
    m_xml.writeEndDocument();
    return out;
}

void KdbxXmlWriter::writeUuid(const QByteArray& uuid)
{
    m_xml.writeCharacters(QString::fromLatin1(uuid.toBase64()));
}

void KdbxXmlWriter::writeTimes(const QDateTime& created, const QDateTime& modified, bool expires,
                               const QDateTime& expiry)
{
    const QString createdText = formatTime(created.isValid() ? created : m_now);
    const QString modifiedText = formatTime(modified.isValid() ? modified : m_now);
    m_xml.writeStartElement(QStringLiteral("Times"));
    m_xml.writeTextElement(QStringLiteral("CreationTime"), createdText);
    m_xml.writeTextElement(QStringLiteral("LastModificationTime"), modifiedText);
    m_xml.writeTextElement(QStringLiteral("LastAccessTime"), modifiedText);
    m_xml.writeTextElement(QStringLiteral("ExpiryTime"), formatTime(expires && expiry.isValid() ? expiry : m_now));
    m_xml.writeTextElement(QStringLiteral("Expires"), boolText(expires));
    m_xml.writeTextElement(QStringLiteral("UsageCount"), QStringLiteral("0"));
    m_xml.writeTextElement(QStringLiteral("LocationChanged"), modifiedText);
    m_xml.writeEndElement();
}

void KdbxXmlWriter::writeGroup(const KdbxGroup& group)
{
    m_xml.writeStartElement(QStringLiteral("Group"));
    m_xml.writeStartElement(QStringLiteral("UUID"));
    writeUuid(group.uuid);
    m_xml.writeEndElement();
    m_xml.writeTextElement(QStringLiteral("Name"), XmlSafe(group.name));
    m_xml.writeTextElement(QStringLiteral("Notes"), XmlSafe(group.notes));
    m_xml.writeTextElement(QStringLiteral("IconID"), QStringLiteral("48"));
    writeTimes(QDateTime(), QDateTime(), false, QDateTime());
    m_xml.writeTextElement(QStringLiteral("IsExpanded"), QStringLiteral("True"));
    for (const KdbxEntry& entry : group.entries)
        writeEntry(entry);
    for (const KdbxGroup& child : group.groups)
        writeGroup(child);
    m_xml.writeEndElement();
}

void KdbxXmlWriter::writeEntry(const KdbxEntry& entry)
{
    m_xml.writeStartElement(QStringLiteral("Entry"));
    m_xml.writeStartElement(QStringLiteral("UUID"));
    writeUuid(entry.uuid);
    m_xml.writeEndElement();
    m_xml.writeTextElement(QStringLiteral("IconID"), QStringLiteral("0"));
    m_xml.writeTextElement(QStringLiteral("Tags"), XmlSafe(entry.tags.join(QLatin1Char(';'))));
    writeTimes(entry.creationTime, entry.modificationTime, entry.expires, entry.expiryTime);
    for (const KdbxString& item : entry.strings) {
        m_xml.writeStartElement(QStringLiteral("String"));
        m_xml.writeTextElement(QStringLiteral("Key"), XmlSafe(item.key));
        m_xml.writeStartElement(QStringLiteral("Value"));
        if (item.isProtected) {
            m_xml.writeAttribute(QStringLiteral("Protected"), QStringLiteral("True"));
            QByteArray data = item.value.toUtf8(); // Base64 afterwards: any character is safe
            m_stream.apply(data);
            m_xml.writeCharacters(QString::fromLatin1(data.toBase64()));
            KdbxCrypto::wipe(data);
        } else {
            m_xml.writeCharacters(XmlSafe(item.value));
        }
        m_xml.writeEndElement();
        m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
}
