#include "vault/kdbx/KdbxXmlReader.h"

#include "vault/kdbx/KdbxInnerStream.h"
#include "vault/kdbx/KdbxLimits.h"

#include <QRegularExpression>
#include <QtEndian>

namespace {

// Seconds from 0001-01-01 to 1970-01-01.
constexpr qint64 kEpochOffset = 62135596800ll;

bool isTrue(const QString& text)
{
    return text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

KdbxXmlReader::KdbxXmlReader(KdbxInnerStream& stream) : m_stream(stream) {}

QDateTime KdbxXmlReader::parseTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QDateTime();
    if (trimmed.contains(QLatin1Char('-'))) {
        QDateTime time = QDateTime::fromString(trimmed, Qt::ISODate);
        time.setTimeSpec(Qt::UTC);
        return time;
    }
    const QByteArray raw = QByteArray::fromBase64(trimmed.toLatin1());
    if (raw.size() != 8)
        return QDateTime();
    const qint64 seconds = qFromLittleEndian<qint64>(reinterpret_cast<const uchar*>(raw.constData()));
    return QDateTime::fromSecsSinceEpoch(seconds - kEpochOffset, Qt::UTC);
}

KdbxError KdbxXmlReader::read(const QByteArray& xml, KdbxDatabase& out)
{
    m_xml.addData(xml);
    if (!m_xml.readNextStartElement() || m_xml.name() != QLatin1String("KeePassFile"))
        return KdbxError::BadXml;
    bool haveRoot = false;
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() == QLatin1String("Meta")) {
            readMeta(out);
        } else if (m_xml.name() == QLatin1String("Root")) {
            readRoot(out);
            haveRoot = true;
        } else {
            skip();
        }
    }
    if (m_tooDeep)
        return KdbxError::TooLarge;
    if (m_xml.hasError() || !haveRoot)
        return KdbxError::BadXml;
    return KdbxError::None;
}

bool KdbxXmlReader::isProtected() const
{
    return isTrue(m_xml.attributes().value(QLatin1String("Protected")).toString());
}

QString KdbxXmlReader::readText()
{
    const bool isProt = isProtected();
    const QString text = m_xml.readElementText(QXmlStreamReader::SkipChildElements);
    if (!isProt)
        return text;
    QByteArray data = QByteArray::fromBase64(text.toLatin1());
    m_stream.apply(data);
    const QString value = QString::fromUtf8(data);
    data.fill('\0');
    return value;
}

void KdbxXmlReader::skip()
{
    if (isProtected()) {
        readText();
        return;
    }
    while (!m_xml.atEnd()) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            skip();
        else if (token == QXmlStreamReader::EndElement)
            return;
    }
}

void KdbxXmlReader::readMeta(KdbxDatabase& out)
{
    while (m_xml.readNextStartElement()) {
        const QStringRef name = m_xml.name();
        if (name == QLatin1String("Generator")) {
            out.generator = readText();
        } else if (name == QLatin1String("DatabaseName")) {
            out.name = readText();
        } else if (name == QLatin1String("HeaderHash")) {
            m_headerHash = QByteArray::fromBase64(readText().toLatin1());
        } else if (name == QLatin1String("RecycleBinEnabled")) {
            out.recycleBinEnabled = isTrue(readText());
        } else if (name == QLatin1String("RecycleBinUUID")) {
            out.recycleBinUuid = QByteArray::fromBase64(readText().toLatin1());
        } else if (name == QLatin1String("Binaries")) {
            while (m_xml.readNextStartElement()) {
                ++out.binaryCount;
                skip();
            }
        } else {
            skip();
        }
    }
}

void KdbxXmlReader::readRoot(KdbxDatabase& out)
{
    bool haveGroup = false;
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() == QLatin1String("Group") && !haveGroup) {
            haveGroup = true;
            if (!readGroup(out.root, 0))
                return;
        } else {
            skip();
        }
    }
}

bool KdbxXmlReader::readGroup(KdbxGroup& group, int depth)
{
    if (depth > KdbxLimits::kMaxGroupDepth) {
        m_tooDeep = true;
        m_xml.raiseError(QStringLiteral("groups nested too deeply"));
        return false;
    }
    while (m_xml.readNextStartElement()) {
        const QStringRef name = m_xml.name();
        if (name == QLatin1String("UUID")) {
            group.uuid = QByteArray::fromBase64(readText().toLatin1());
        } else if (name == QLatin1String("Name")) {
            group.name = readText();
        } else if (name == QLatin1String("Notes")) {
            group.notes = readText();
        } else if (name == QLatin1String("Entry")) {
            group.entries.append(KdbxEntry());
            readEntry(group.entries.last());
        } else if (name == QLatin1String("Group")) {
            group.groups.append(KdbxGroup());
            if (!readGroup(group.groups.last(), depth + 1))
                return false;
        } else {
            skip();
        }
    }
    return !m_xml.hasError();
}

void KdbxXmlReader::readEntry(KdbxEntry& entry)
{
    while (m_xml.readNextStartElement()) {
        const QStringRef name = m_xml.name();
        if (name == QLatin1String("UUID")) {
            entry.uuid = QByteArray::fromBase64(readText().toLatin1());
        } else if (name == QLatin1String("Tags")) {
            static const QRegularExpression separators(QStringLiteral("[;,]"));
            for (const QString& tag : readText().split(separators, Qt::SkipEmptyParts))
                if (!tag.trimmed().isEmpty())
                    entry.tags.append(tag.trimmed());
        } else if (name == QLatin1String("Times")) {
            readTimes(entry);
        } else if (name == QLatin1String("String")) {
            readString(entry);
        } else if (name == QLatin1String("Binary")) {
            ++entry.attachmentCount;
            skip();
        } else if (name == QLatin1String("History")) {
            readHistory(entry);
        } else {
            skip();
        }
    }
}

void KdbxXmlReader::readTimes(KdbxEntry& entry)
{
    while (m_xml.readNextStartElement()) {
        const QStringRef name = m_xml.name();
        if (name == QLatin1String("Expires"))
            entry.expires = isTrue(readText());
        else if (name == QLatin1String("ExpiryTime"))
            entry.expiryTime = parseTime(readText());
        else if (name == QLatin1String("CreationTime"))
            entry.creationTime = parseTime(readText());
        else if (name == QLatin1String("LastModificationTime"))
            entry.modificationTime = parseTime(readText());
        else
            skip();
    }
}

void KdbxXmlReader::readString(KdbxEntry& entry)
{
    KdbxString item;
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() == QLatin1String("Key")) {
            item.key = readText();
        } else if (m_xml.name() == QLatin1String("Value")) {
            item.isProtected =
                isProtected() || isTrue(m_xml.attributes().value(QLatin1String("ProtectInMemory")).toString());
            item.value = readText();
        } else {
            skip();
        }
    }
    entry.strings.append(item);
}

void KdbxXmlReader::readHistory(KdbxEntry& entry)
{
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() == QLatin1String("Entry"))
            ++entry.historyCount;
        skip();
    }
}
