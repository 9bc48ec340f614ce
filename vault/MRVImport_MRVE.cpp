#include "vault/MRVImport_MRVE.h"

#include "common/ZNTLog.h"
#include "vault/ImportTextReader.h"
#include "vault/MRVData.h"
#include "vault/VaultText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

/// Reads a JSON text one value at a time from an import file, keeping only the value it is
/// reading. Values are handed out as their raw text, to be parsed one by one.
class JsonStream
{
public:
    enum class Outcome
    {
        Ok,
        Malformed,
        ValueTooLong,
        RowTooLong
    };

    JsonStream(ImportTextReader& reader, int maxValueLength, int maxRowLength)
        : m_reader(reader), m_maxValueLength(maxValueLength), m_maxRowLength(maxRowLength)
    {
    }

    /// The next character that is not white space, without taking it; false at the end.
    bool peek(QChar* c)
    {
        while (available()) {
            const QChar next = m_buffer.at(m_pos);
            if (next != QLatin1Char(' ') && next != QLatin1Char('\t') && next != QLatin1Char('\n') &&
                next != QLatin1Char('\r')) {
                *c = next;
                return true;
            }
            ++m_pos;
        }
        return false;
    }

    /// Takes the next non-blank character when it is expected.
    bool take(char expected)
    {
        QChar c;
        if (!peek(&c) || c != QLatin1Char(expected))
            return false;
        ++m_pos;
        return true;
    }

    /// Reads one value; its raw text goes to raw unless raw is null (the value is skipped).
    Outcome value(QString* raw)
    {
        if (raw)
            raw->clear();
        QChar c;
        if (!peek(&c))
            return Outcome::Malformed;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        int stringLength = 0;
        const bool literal = c != QLatin1Char('"') && c != QLatin1Char('{') && c != QLatin1Char('[');
        int consumed = 0;
        while (available()) {
            c = m_buffer.at(m_pos);
            if (literal && (c == QLatin1Char(',') || c == QLatin1Char(']') || c == QLatin1Char('}') || c.isSpace()))
                return consumed == 0 ? Outcome::Malformed : Outcome::Ok;
            ++m_pos;
            ++consumed;
            if (raw) {
                *raw += c;
                if (raw->size() > m_maxRowLength)
                    return Outcome::RowTooLong;
            }
            if (literal)
                continue;
            if (inString) {
                if (++stringLength > m_maxValueLength)
                    return Outcome::ValueTooLong;
                if (escaped)
                    escaped = false;
                else if (c == QLatin1Char('\\'))
                    escaped = true;
                else if (c == QLatin1Char('"'))
                    inString = false;
            } else if (c == QLatin1Char('"')) {
                inString = true;
                stringLength = 0;
            } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                --depth;
            }
            if (!inString && depth == 0)
                return depth < 0 ? Outcome::Malformed : Outcome::Ok;
        }
        return literal && consumed > 0 ? Outcome::Ok : Outcome::Malformed;
    }

private:
    bool available()
    {
        if (m_pos < m_buffer.size())
            return true;
        m_buffer.clear();
        m_pos = 0;
        while (m_buffer.isEmpty()) {
            if (!m_reader.readPiece(m_buffer))
                return false;
        }
        return true;
    }

    ImportTextReader& m_reader;
    int m_maxValueLength;
    int m_maxRowLength;
    QString m_buffer;
    int m_pos = 0;
};

/// The one JSON value written in raw; undefined when it does not parse.
QJsonValue ParseValue(const QString& raw)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + raw.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return document.array().first();
}

/// value with every zero character removed from its texts.
QJsonValue WithoutNulDeep(const QJsonValue& value)
{
    if (value.isString()) {
        QString text = value.toString();
        if (text.contains(QChar(0)))
            text.remove(QChar(0));
        return text;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(WithoutNulDeep(item));
        return out;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), WithoutNulDeep(it.value()));
        return out;
    }
    return value;
}

} // namespace

MRVImport_MRVE::MRVImport_MRVE(const QString& filePath, MRVData* store) : MRVImport(filePath, store) {}

MRVImport_MRVE::~MRVImport_MRVE() = default;

QString MRVImport_MRVE::MapLabels(const QString& labels, const QHash<QString, int>& ids)
{
    QStringList mapped;
    for (const QString& part : labels.split(QLatin1Char(','))) {
        const QString token = part.trimmed();
        if (token.isEmpty())
            continue;
        bool number = false;
        const qlonglong id = token.toLongLong(&number);
        if (number && id > 0) {
            const auto found = ids.constFind(token);
            if (found != ids.constEnd())
                mapped << QString::number(found.value());
        } else {
            mapped << token;
        }
    }
    if (mapped.isEmpty())
        return QString();
    const QString joined = mapped.join(QLatin1Char(','));
    return labels.startsWith(QLatin1Char(',')) ? QLatin1Char(',') + joined + QLatin1Char(',') : joined;
}

bool MRVImport_MRVE::takeLabel(const QJsonValue& entry)
{
    const QJsonObject object = entry.toObject();
    if (object.isEmpty()) {
        skip(QStringLiteral("notObject"));
        return true;
    }
    const QString fileId = WithoutNul(object.begin().key()).trimmed();
    const QString name = WithoutNul(JsonValueText(object.begin().value()));
    const int id = labelId(name);
    if (id < 0)
        return false;
    m_fileLabelIds.insert(fileId, id);
    return true;
}

bool MRVImport_MRVE::takeRecord(const QJsonValue& entry)
{
    if (!entry.isObject()) {
        skip(QStringLiteral("notObject"));
        return true;
    }
    const QJsonObject object = WithoutNulDeep(entry).toObject();
    auto text = [&object](const char* key) { return JsonValueText(object.value(QLatin1String(key))); };
    Record record;
    record.title = text("Title");
    record.labels = MapLabels(text("Labels"), m_fileLabelIds);
    record.icon = text("Icon");
    record.iconBGColor = text("IconBGColor");
    record.timeStamp = text("TimeStamp");
    record.externSeting = text("ExternSeting");
    const QJsonObject content = object.value(QStringLiteral("Fields")).toObject();
    if (!content.isEmpty())
        record.content = SerializeJsonValue(content);
    return addRecord(record);
}

bool MRVImport_MRVE::readPass(Pass pass)
{
    ImportTextReader reader(m_filePath);
    if (!openSource(reader))
        return false;
    JsonStream json(reader, kMaxValueLength, kMaxRowLength);
    const QString wanted = pass == Pass::Labels ? QStringLiteral("Labels") : QStringLiteral("Passwords");
    qint64 entries = 0;
    bool sawMember = false;
    auto failWith = [&](JsonStream::Outcome outcome) {
        if (reader.error())
            fail(MRVImportResult::Error::Unreadable, entries);
        else if (outcome == JsonStream::Outcome::ValueTooLong)
            fail(MRVImportResult::Error::ValueTooLarge, entries);
        else if (outcome == JsonStream::Outcome::RowTooLong)
            fail(MRVImportResult::Error::RowTooLarge, entries);
        else
            fail(MRVImportResult::Error::NotMrve, entries);
        return false;
    };
    if (!json.take('{'))
        return failWith(JsonStream::Outcome::Malformed);
    QString raw;
    QChar next;
    if (json.peek(&next) && next == QLatin1Char('}'))
        return failWith(JsonStream::Outcome::Malformed);
    for (;;) {
        JsonStream::Outcome outcome = json.value(&raw);
        if (outcome != JsonStream::Outcome::Ok)
            return failWith(outcome);
        const QJsonValue key = ParseValue(raw);
        if (!key.isString() || !json.take(':'))
            return failWith(JsonStream::Outcome::Malformed);
        const QString name = key.toString();
        if (name == QLatin1String("Labels") || name == QLatin1String("Passwords"))
            sawMember = true;
        if (name == wanted && json.peek(&next) && next == QLatin1Char('[')) {
            json.take('[');
            if (json.peek(&next) && next == QLatin1Char(']')) {
                json.take(']');
            } else {
                for (;;) {
                    ++entries;
                    outcome = json.value(&raw);
                    if (outcome != JsonStream::Outcome::Ok)
                        return failWith(outcome);
                    const QJsonValue entry = ParseValue(raw);
                    if (entry.isUndefined())
                        return failWith(JsonStream::Outcome::Malformed);
                    const bool stored = pass == Pass::Labels ? takeLabel(entry) : takeRecord(entry);
                    if (!stored)
                        return false;
                    if (json.take(']'))
                        break;
                    if (!json.take(','))
                        return failWith(JsonStream::Outcome::Malformed);
                }
            }
        } else {
            outcome = json.value(nullptr);
            if (outcome != JsonStream::Outcome::Ok)
                return failWith(outcome);
        }
        if (json.take('}'))
            break;
        if (!json.take(','))
            return failWith(JsonStream::Outcome::Malformed);
    }
    if (!sawMember)
        return failWith(JsonStream::Outcome::Malformed);
    return true;
}

bool MRVImport_MRVE::Import()
{
    const QString tag = QStringLiteral("MRVImport_MRVE::Import");
    // The labels come first, whatever their place in the file, so that records find them.
    if (!beginWriting())
        return finishWriting();
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("Start import labels."));
    const bool labels = readPass(Pass::Labels);
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("End import labels."));
    if (labels) {
        ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("Start import Password."));
        readPass(Pass::Passwords);
        ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("End import Password."));
    }
    return finishWriting();
}
