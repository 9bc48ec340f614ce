#include "keyring/VaultKeyringRecords.h"

#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

const QString kTextFieldType = QStringLiteral("1");
const QString kHiddenFieldType = QStringLiteral("2");
const QString kPlainText = QStringLiteral("text/plain");
const QString kContentTypeKey = QStringLiteral("SecretContentType");

bool UnderLabel(const QString& labels, const QString& labelId)
{
    return !labelId.isEmpty() &&
           (QLatin1Char(',') + labels + QLatin1Char(',')).contains(QLatin1Char(',') + labelId + QLatin1Char(','));
}

QJsonObject ParseObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

struct RowParts
{
    MRVData::RecordRow row;
    QJsonArray fields;
    QJsonArray notes;
};

/// Attributes from every field except the secret; the secret from the first secret field.
void SplitFields(const QJsonArray& fields, QMap<QString, QString>* attributes, QByteArray* secret, bool* found)
{
    *found = false;
    for (const QJsonValue& value : fields) {
        const QJsonObject field = value.toObject();
        const QString title = field.value(QStringLiteral("Title")).toString();
        const QString text = field.value(QStringLiteral("value")).toVariant().toString();
        if (!*found && title == VaultKeyringRecords::kSecretField) {
            *secret = text.toUtf8();
            *found = true;
        } else if (!*found && title == VaultKeyringRecords::kBinarySecretField) {
            *secret = QByteArray::fromBase64(text.toLatin1());
            *found = true;
        } else if (!attributes->contains(title)) {
            attributes->insert(title, text);
        }
    }
}

QJsonObject Field(const QString& title, const QString& type, const QString& value)
{
    return QJsonObject{{QStringLiteral("Title"), title},
                       {QStringLiteral("Type"), type},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("expiredatas"), QStringLiteral("0")}};
}

QJsonObject SecretField(const QByteArray& secret)
{
    // Text travels as text so the record reads well in the program; other bytes as Base64.
    const QString text = QString::fromUtf8(secret);
    if (text.toUtf8() == secret && !secret.contains('\0'))
        return Field(VaultKeyringRecords::kSecretField, kHiddenFieldType, text);
    return Field(VaultKeyringRecords::kBinarySecretField, kHiddenFieldType, QString::fromLatin1(secret.toBase64()));
}

QString ContentTypeOf(const QString& externSeting)
{
    const QString type = ParseObject(externSeting).value(kContentTypeKey).toString();
    return type.isEmpty() ? kPlainText : type;
}

QString WithContentType(const QString& externSeting, const QString& contentType)
{
    QJsonObject object = ParseObject(externSeting);
    if (object.isEmpty() && !externSeting.trimmed().isEmpty())
        return externSeting; // page-defined text of another form stays as it is
    if (contentType.isEmpty() || contentType == kPlainText)
        object.remove(kContentTypeKey);
    else
        object.insert(kContentTypeKey, contentType);
    return object.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject RecordJson(const MRVData::RecordRow& row)
{
    return QJsonObject{{QStringLiteral("ID"), row.id},
                       {QStringLiteral("Title"), row.title},
                       {QStringLiteral("Deleted"), row.deleted},
                       {QStringLiteral("Star"), row.star},
                       {QStringLiteral("Labels"), row.labels},
                       {QStringLiteral("IconBGColor"), row.iconBgColor},
                       {QStringLiteral("Icon"), row.icon},
                       {QStringLiteral("TimeStamp"), QString()},
                       {QStringLiteral("ExternSeting"), row.externSeting}};
}

} // namespace

const QString VaultKeyringRecords::kSecretField = QStringLiteral("Secret");
const QString VaultKeyringRecords::kBinarySecretField = QStringLiteral("Secret (Base64)");

VaultKeyringRecords::VaultKeyringRecords(MRVData* store, const QString& labelName)
    : m_store(store), m_labelName(labelName)
{
}

VaultKeyringRecords::~VaultKeyringRecords() = default;

QString VaultKeyringRecords::labelId(bool create)
{
    const QJsonArray labels = QJsonDocument::fromJson(m_store->getAllLabelsData().toUtf8()).array();
    for (const QJsonValue& entry : labels) {
        const QJsonObject object = entry.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().toString() == m_labelName)
                return it.key();
        }
    }
    if (!create)
        return QString();
    const int id = m_store->addNewLabel(m_labelName);
    return id > 0 ? QString::number(id) : QString();
}

bool VaultKeyringRecords::listItems(QVector<KeyringItem>* items)
{
    items->clear();
    if (!m_store->openDatabase())
        return false;
    const QString label = labelId(false);
    if (label.isEmpty())
        return true;
    // The listing without fields picks the records; only those are decrypted.
    QStringList ids;
    const bool read = m_store->readRecords(
        [&](const MRVData::RecordRow& row) {
            if (row.deleted != QLatin1String("1") && UnderLabel(row.labels, label))
                ids << row.id;
        },
        QString(), false);
    if (!read)
        return false;
    for (const QString& id : ids) {
        KeyringItem item;
        if (readItemUnder(label, id, &item, nullptr, nullptr))
            items->append(item);
    }
    return true;
}

bool VaultKeyringRecords::readItem(const QString& id, KeyringItem* item, QByteArray* secret, QString* contentType)
{
    if (id.isEmpty() || !m_store->openDatabase())
        return false;
    return readItemUnder(labelId(false), id, item, secret, contentType);
}

bool VaultKeyringRecords::readRow(const QString& label, const QString& id, MRVData::RecordRow* found)
{
    bool seen = false;
    m_store->readRecords(
        [&](const MRVData::RecordRow& row) {
            if (row.id == id && row.deleted != QLatin1String("1") && UnderLabel(row.labels, label)) {
                *found = row;
                seen = true;
            }
        },
        id, true);
    return seen;
}

bool VaultKeyringRecords::readItemUnder(const QString& label, const QString& id, KeyringItem* item, QByteArray* secret,
                                        QString* contentType)
{
    MRVData::RecordRow row;
    if (!readRow(label, id, &row))
        return false;
    item->id = row.id;
    item->label = row.title;
    item->modified = row.timeStamp.toLongLong() / 1000;
    item->attributes.clear();
    QByteArray value;
    bool hasSecret = false;
    SplitFields(ParseObject(row.fields).value(QStringLiteral("Fields")).toArray(), &item->attributes, &value,
                &hasSecret);
    if (secret)
        *secret = value;
    if (contentType)
        *contentType = ContentTypeOf(row.externSeting);
    return true;
}

QString VaultKeyringRecords::createItem(const KeyringItem& item, const QByteArray& secret, const QString& contentType)
{
    if (!m_store->openDatabase())
        return QString();
    const QString label = labelId(true);
    if (label.isEmpty())
        return QString();
    QJsonArray fields;
    for (auto it = item.attributes.begin(); it != item.attributes.end(); ++it)
        fields.append(Field(it.key(), kTextFieldType, it.value()));
    fields.append(SecretField(secret));
    MRVData::RecordRow row;
    row.title = item.label;
    row.labels = QLatin1Char(',') + label + QLatin1Char(',');
    row.externSeting = WithContentType(QString(), contentType);
    QJsonObject record = RecordJson(row);
    record.remove(QStringLiteral("ID"));
    record.insert(QStringLiteral("Fields"),
                  QJsonObject{{QStringLiteral("Fields"), fields}, {QStringLiteral("Note"), QJsonArray()}});
    const int id = m_store->addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson()));
    return id > 0 ? QString::number(id) : QString();
}

bool VaultKeyringRecords::updateItem(const QString& id, const KeyringItem* item, const QByteArray* secret,
                                     const QString& contentType)
{
    if (id.isEmpty() || !m_store->openDatabase())
        return false;
    const QString label = labelId(false);
    MRVData::RecordRow current;
    if (!readRow(label, id, &current))
        return false;
    QJsonObject fieldObject = ParseObject(current.fields);
    const QJsonArray oldFields = fieldObject.value(QStringLiteral("Fields")).toArray();
    QJsonArray fields;
    bool secretSeen = false;
    // Fields keep their order, kinds and extra members; attributes that went away are dropped,
    // new ones follow the existing fields.
    QMap<QString, QString> remaining = item ? item->attributes : QMap<QString, QString>();
    for (const QJsonValue& value : oldFields) {
        QJsonObject field = value.toObject();
        const QString title = field.value(QStringLiteral("Title")).toString();
        const bool isSecret = !secretSeen && (title == kSecretField || title == kBinarySecretField);
        if (isSecret) {
            secretSeen = true;
            fields.append(secret ? SecretField(*secret) : field);
            continue;
        }
        if (!item) {
            fields.append(field);
        } else if (remaining.contains(title)) {
            field.insert(QStringLiteral("value"), remaining.take(title));
            fields.append(field);
        }
    }
    for (auto it = remaining.begin(); it != remaining.end(); ++it)
        fields.append(Field(it.key(), kTextFieldType, it.value()));
    if (!secretSeen && secret)
        fields.append(SecretField(*secret));
    fieldObject.insert(QStringLiteral("Fields"), fields);
    if (!fieldObject.contains(QStringLiteral("Note")))
        fieldObject.insert(QStringLiteral("Note"), QJsonArray());
    MRVData::RecordRow row = current;
    if (item)
        row.title = item->label;
    if (secret)
        row.externSeting = WithContentType(current.externSeting, contentType);
    QJsonObject record = RecordJson(row);
    record.insert(QStringLiteral("Fields"), fieldObject);
    return m_store->updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson()));
}

bool VaultKeyringRecords::removeItem(const QString& id)
{
    if (id.isEmpty() || !m_store->openDatabase())
        return false;
    const QString label = labelId(false);
    MRVData::RecordRow current;
    if (!readRow(label, id, &current))
        return false;
    MRVData::RecordRow row = current;
    row.deleted = QStringLiteral("1");
    QJsonObject record = RecordJson(row);
    record.insert(QStringLiteral("Fields"), ParseObject(current.fields));
    return m_store->updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson()));
}
