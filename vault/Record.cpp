#include "vault/Record.h"

#include "vault/VaultText.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

enum class Secrecy
{
    Never,
    Always,
    ByName
};

struct KindRow
{
    FieldKind kind;
    const char* code;
    Secrecy secrecy;
};

// The kinds the program knows: the stored text and whether a value of the kind is secret.
const KindRow kKinds[] = {
    {FieldKind::Text, "1", Secrecy::Never},   {FieldKind::Password, "2", Secrecy::Always},
    {FieldKind::Url, "3", Secrecy::Never},    {FieldKind::Email, "4", Secrecy::Never},
    {FieldKind::Number, "5", Secrecy::Never}, {FieldKind::Imported, "6", Secrecy::ByName},
    {FieldKind::Pin, "7", Secrecy::Always},   {FieldKind::Totp, "8", Secrecy::Always},
};

const char* const kSecretNamePattern =
    "pass|pwd|kennwort|pin|secret|geheim|totp|otpauth|^\\s*otp\\s*$|\\x{5bc6}\\x{7801}|\\x{53e3}\\x{4ee4}";

/// A stored value as the text shown for it: strings as they are, numbers and words as
/// JsonValueText writes them, arrays and objects as their compact JSON text.
QString StoredText(const QJsonValue& value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return JsonValueText(value);
}

/// Writes text as member key unless the stored member (or its absence) already reads as text.
void SetText(QJsonObject* object, const QString& key, const QString& text, bool always)
{
    if (!always && StoredText(object->value(key)) == text)
        return;
    object->insert(key, text);
}

bool IsOne(const QJsonValue& value)
{
    return JsonValueText(value) == QLatin1String("1");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Field

Field::Field(const QString& name, FieldKind kind, const QString& value)
    : m_name(name), m_kindCode(KindCode(kind)), m_value(value)
{
}

Field Field::fromStored(const QJsonValue& entry)
{
    Field field;
    field.m_stored = entry;
    if (entry.isObject()) {
        const QJsonObject object = entry.toObject();
        field.m_name = StoredText(object.value(QStringLiteral("Title")));
        field.m_kindCode = StoredText(object.value(QStringLiteral("Type")));
        field.m_value = StoredText(object.value(QStringLiteral("value")));
    } else {
        field.m_value = StoredText(entry);
    }
    return field;
}

QJsonValue Field::toStored() const
{
    // A malformed entry goes back as it was unless it was changed.
    if (!m_stored.isObject() && !m_stored.isUndefined() && m_name.isEmpty() && m_kindCode.isEmpty() &&
        m_value == StoredText(m_stored))
        return m_stored;
    const bool fresh = !m_stored.isObject();
    QJsonObject object = fresh ? QJsonObject() : m_stored.toObject();
    SetText(&object, QStringLiteral("Title"), m_name, fresh);
    SetText(&object, QStringLiteral("Type"), m_kindCode, fresh);
    SetText(&object, QStringLiteral("value"), m_value, fresh);
    if (fresh)
        object.insert(QStringLiteral("expiredatas"), QStringLiteral("0"));
    return object;
}

FieldKind Field::kind() const
{
    return KindOf(m_kindCode);
}

void Field::setKind(FieldKind kind)
{
    if (kind != FieldKind::Unknown)
        m_kindCode = KindCode(kind);
}

QString Field::KindCode(FieldKind kind)
{
    for (const KindRow& row : kKinds) {
        if (row.kind == kind)
            return QLatin1String(row.code);
    }
    return QString();
}

FieldKind Field::KindOf(const QString& code)
{
    for (const KindRow& row : kKinds) {
        if (code == QLatin1String(row.code))
            return row.kind;
    }
    return FieldKind::Unknown;
}

bool IsSecret(const Field& field)
{
    const FieldKind kind = field.kind();
    for (const KindRow& row : kKinds) {
        if (row.kind == kind && row.secrecy != Secrecy::ByName)
            return row.secrecy == Secrecy::Always;
    }
    static const QRegularExpression secretName(QLatin1String(kSecretNamePattern),
                                               QRegularExpression::CaseInsensitiveOption);
    return secretName.match(field.name()).hasMatch();
}

QString SecretFieldNamePattern()
{
    // The pattern reads the same in JavaScript once the \x{...} escapes are \u escapes.
    return QString::fromLatin1(kSecretNamePattern)
        .replace(QLatin1String("\\x{"), QLatin1String("\\u"))
        .remove(QLatin1Char('}'));
}

// ---------------------------------------------------------------------------------------------
// Record

Record Record::fromStored(const QJsonObject& object)
{
    Record record;
    record.m_stored = object;
    record.m_id = JsonValueText(object.value(QStringLiteral("ID")));
    record.m_title = StoredText(object.value(QStringLiteral("Title")));
    record.m_deleted = IsOne(object.value(QStringLiteral("Deleted")));
    record.m_star = IsOne(object.value(QStringLiteral("Star")));
    record.m_labelIds = LabelIds(JsonValueText(object.value(QStringLiteral("Labels"))));
    record.m_iconBgColor = StoredText(object.value(QStringLiteral("IconBGColor")));
    record.m_icon = StoredText(object.value(QStringLiteral("Icon")));
    record.m_timeStamp = JsonValueText(object.value(QStringLiteral("TimeStamp")));
    record.m_externSeting = StoredText(object.value(QStringLiteral("ExternSeting")));
    const QJsonObject content = object.value(QStringLiteral("Fields")).toObject();
    const QJsonValue entries = content.value(QStringLiteral("Fields"));
    if (entries.isArray()) {
        for (const QJsonValue& entry : entries.toArray())
            record.m_fields << Field::fromStored(entry);
    } else if (!entries.isUndefined()) {
        record.m_fields << Field::fromStored(entries);
    }
    record.m_note = NoteText(content.value(QStringLiteral("Note")));
    return record;
}

QJsonObject Record::toStored() const
{
    const bool fresh = m_stored.isEmpty();
    QJsonObject object = m_stored;
    if (fresh || m_id != JsonValueText(m_stored.value(QStringLiteral("ID")))) {
        if (!m_id.isEmpty() || object.contains(QStringLiteral("ID")))
            object.insert(QStringLiteral("ID"), m_id);
    }
    SetText(&object, QStringLiteral("Title"), m_title, fresh);
    if (fresh || m_deleted != IsOne(m_stored.value(QStringLiteral("Deleted"))))
        object.insert(QStringLiteral("Deleted"), m_deleted ? QStringLiteral("1") : QStringLiteral("0"));
    if (fresh || m_star != IsOne(m_stored.value(QStringLiteral("Star"))))
        object.insert(QStringLiteral("Star"), m_star ? QStringLiteral("1") : QStringLiteral("0"));
    if (fresh || m_labelIds != LabelIds(JsonValueText(m_stored.value(QStringLiteral("Labels")))))
        object.insert(QStringLiteral("Labels"), LabelsText(m_labelIds));
    SetText(&object, QStringLiteral("IconBGColor"), m_iconBgColor, fresh);
    SetText(&object, QStringLiteral("Icon"), m_icon, fresh);
    if (fresh || m_timeStamp != JsonValueText(m_stored.value(QStringLiteral("TimeStamp"))))
        object.insert(QStringLiteral("TimeStamp"), m_timeStamp);
    SetText(&object, QStringLiteral("ExternSeting"), m_externSeting, fresh);

    const QJsonValue storedContent = m_stored.value(QStringLiteral("Fields"));
    QJsonObject content = storedContent.toObject();
    const QJsonValue storedEntries = content.value(QStringLiteral("Fields"));
    QJsonArray entries;
    for (const Field& field : m_fields)
        entries.append(field.toStored());
    const bool sameEntries = storedEntries.isArray()       ? entries == storedEntries.toArray()
                             : storedEntries.isUndefined() ? entries.isEmpty()
                                                           : entries.size() == 1 && entries.first() == storedEntries;
    if (fresh || !sameEntries)
        content.insert(QStringLiteral("Fields"), entries);
    if (fresh || m_note != NoteText(content.value(QStringLiteral("Note")))) {
        QJsonArray notes;
        if (!m_note.isEmpty())
            notes.append(QJsonObject{{QStringLiteral("Text"), Base64Utf8(m_note)}});
        content.insert(QStringLiteral("Note"), notes);
    }
    // A stored member that is not an object stays as it was while nothing in it changed.
    if (fresh || content != storedContent.toObject())
        object.insert(QStringLiteral("Fields"), content);
    return object;
}

bool Record::fromJsonText(const QString& text, Record* record)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QJsonObject object;
    if (document.isObject())
        object = document.object();
    else if (document.isArray() && document.array().size() == 1 && document.array().first().isObject())
        object = document.array().first().toObject();
    else
        return false;
    *record = fromStored(object);
    return true;
}

QList<Record> Record::listFromJsonText(const QString& text)
{
    QList<Record> records;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        if (value.isObject())
            records << fromStored(value.toObject());
    }
    return records;
}

QJsonObject Record::storedFieldObject() const
{
    return toStored().value(QStringLiteral("Fields")).toObject();
}

int Record::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString Record::LabelsText(const QStringList& ids)
{
    return ids.isEmpty() ? QString() : QLatin1Char(',') + ids.join(QLatin1Char(',')) + QLatin1Char(',');
}

QStringList Record::LabelIds(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString Record::NoteText(const QJsonValue& entries)
{
    QStringList parts;
    for (const QJsonValue& entry : entries.toArray()) {
        const QString text = JsonValueText(entry.toObject().value(QStringLiteral("Text")));
        if (!text.isEmpty())
            parts << FromBase64Utf8(text);
    }
    return parts.join(QLatin1Char('\n'));
}
