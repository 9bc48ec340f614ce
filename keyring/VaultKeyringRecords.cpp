#include "keyring/VaultKeyringRecords.h"

#include "vault/MRVData.h"
#include "vault/Record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

const QString kPlainText = QStringLiteral("text/plain");
const QString kContentTypeKey = QStringLiteral("SecretContentType");

bool IsItem(const Record& record, const QString& labelId)
{
    return !labelId.isEmpty() && !record.isDeleted() && record.labelIds().contains(labelId);
}

bool IsSecretField(const Field& field)
{
    return field.name() == VaultKeyringRecords::kSecretField || field.name() == VaultKeyringRecords::kBinarySecretField;
}

QByteArray SecretOf(const Field& field)
{
    return field.name() == VaultKeyringRecords::kBinarySecretField ? QByteArray::fromBase64(field.value().toLatin1())
                                                                   : field.value().toUtf8();
}

Field SecretField(const QByteArray& secret)
{
    // Text travels as text so the record reads well in the program; other bytes as Base64.
    const QString text = QString::fromUtf8(secret);
    if (text.toUtf8() == secret && !secret.contains('\0'))
        return Field(VaultKeyringRecords::kSecretField, FieldKind::Password, text);
    return Field(VaultKeyringRecords::kBinarySecretField, FieldKind::Password, QString::fromLatin1(secret.toBase64()));
}

QString ContentTypeOf(const QString& externSeting)
{
    const QString type = QJsonDocument::fromJson(externSeting.toUtf8()).object().value(kContentTypeKey).toString();
    return type.isEmpty() ? kPlainText : type;
}

QString WithContentType(const QString& externSeting, const QString& contentType)
{
    QJsonObject object = QJsonDocument::fromJson(externSeting.toUtf8()).object();
    if (object.isEmpty() && !externSeting.trimmed().isEmpty())
        return externSeting; // page-defined text of another form stays as it is
    if (contentType.isEmpty() || contentType == kPlainText)
        object.remove(kContentTypeKey);
    else
        object.insert(kContentTypeKey, contentType);
    return object.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

/// The item of a record: the first secret field is the secret, every other field an attribute
/// (the first of a name wins).
KeyringItem ItemOf(const Record& record, QByteArray* secret)
{
    KeyringItem item;
    item.id = record.id();
    item.label = record.title();
    item.modified = record.timeStamp().toLongLong() / 1000;
    bool found = false;
    for (const Field& field : record.fields()) {
        if (!found && IsSecretField(field)) {
            found = true;
            if (secret)
                *secret = SecretOf(field);
        } else if (!item.attributes.contains(field.name())) {
            item.attributes.insert(field.name(), field.value());
        }
    }
    return item;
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

bool VaultKeyringRecords::readRecord(const QString& label, const QString& id, Record* record)
{
    bool seen = false;
    m_store->readRecords(
        [&](const MRVData::RecordRow& row) {
            if (row.id != id)
                return;
            const Record read = MRVData::recordOfRow(row);
            if (IsItem(read, label)) {
                *record = read;
                seen = true;
            }
        },
        id, true);
    return seen;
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
            if (row.deleted != QLatin1String("1") && Record::LabelIds(row.labels).contains(label))
                ids << row.id;
        },
        QString(), false);
    if (!read)
        return false;
    for (const QString& id : ids) {
        Record record;
        if (readRecord(label, id, &record))
            items->append(ItemOf(record, nullptr));
    }
    return true;
}

bool VaultKeyringRecords::readItem(const QString& id, KeyringItem* item, QByteArray* secret, QString* contentType)
{
    if (id.isEmpty() || !m_store->openDatabase())
        return false;
    Record record;
    if (!readRecord(labelId(false), id, &record))
        return false;
    *item = ItemOf(record, secret);
    if (contentType)
        *contentType = ContentTypeOf(record.externSeting());
    return true;
}

QString VaultKeyringRecords::createItem(const KeyringItem& item, const QByteArray& secret, const QString& contentType)
{
    if (!m_store->openDatabase())
        return QString();
    const QString label = labelId(true);
    if (label.isEmpty())
        return QString();
    Record record;
    record.setTitle(item.label);
    record.setLabelIds({label});
    record.setExternSeting(WithContentType(QString(), contentType));
    QList<Field> fields;
    for (auto it = item.attributes.begin(); it != item.attributes.end(); ++it)
        fields.append(Field(it.key(), FieldKind::Text, it.value()));
    fields.append(SecretField(secret));
    record.setFields(fields);
    QJsonObject stored = record.toStored();
    stored.remove(QStringLiteral("ID"));
    const int id = m_store->addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{stored}).toJson()));
    return id > 0 ? QString::number(id) : QString();
}

bool VaultKeyringRecords::updateItem(const QString& id, const KeyringItem* item, const QByteArray* secret,
                                     const QString& contentType)
{
    if (id.isEmpty() || !m_store->openDatabase())
        return false;
    Record record;
    if (!readRecord(labelId(false), id, &record))
        return false;
    // Fields keep their order, kinds and extra members; attributes that went away are dropped,
    // new ones follow the existing fields.
    QMap<QString, QString> remaining = item ? item->attributes : QMap<QString, QString>();
    QList<Field> fields;
    bool secretSeen = false;
    for (const Field& old : record.fields()) {
        Field field = old;
        if (!secretSeen && IsSecretField(field)) {
            secretSeen = true;
            fields.append(secret ? SecretField(*secret) : field);
        } else if (!item) {
            fields.append(field);
        } else if (remaining.contains(field.name())) {
            field.setValue(remaining.take(field.name()));
            fields.append(field);
        }
    }
    for (auto it = remaining.begin(); it != remaining.end(); ++it)
        fields.append(Field(it.key(), FieldKind::Text, it.value()));
    if (!secretSeen && secret)
        fields.append(SecretField(*secret));
    record.setFields(fields);
    if (item)
        record.setTitle(item->label);
    if (secret)
        record.setExternSeting(WithContentType(record.externSeting(), contentType));
    record.setTimeStamp(QString()); // now
    return m_store->updateRecord(record);
}

bool VaultKeyringRecords::removeItem(const QString& id)
{
    if (id.isEmpty() || !m_store->openDatabase())
        return false;
    Record record;
    if (!readRecord(labelId(false), id, &record))
        return false;
    record.setDeleted(true);
    record.setTimeStamp(QString());
    return m_store->updateRecord(record);
}
