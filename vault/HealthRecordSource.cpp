#include "vault/HealthRecordSource.h"

#include "vault/Record.h"
#include "vault/VaultText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The member of a record's extra text (a JSON object) that carries the acceptance mark.
const QString kAcceptedMember = QStringLiteral("HealthAccepted");

bool IsOneTimeCode(const QString& name, const QString& value)
{
    static const QRegularExpression codeName(QStringLiteral("^\\s*(totp|otp)\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return codeName.match(name).hasMatch() || value.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive);
}

bool IsWebAddress(const Field& field)
{
    static const QRegularExpression address(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    return (field.kind() == FieldKind::Url || field.kind() == FieldKind::Imported) &&
           address.match(field.value()).hasMatch();
}

} // namespace

HealthRecord HealthRecordSource::FromRow(const MRVData::RecordRow& row)
{
    const Record stored = MRVData::recordOfRow(row);
    HealthRecord record;
    record.id = stored.id();
    record.title = stored.title();
    record.deleted = stored.isDeleted();
    record.accepted = IsAccepted(stored.externSeting());
    record.timeStamp = stored.timeStamp().toLongLong();
    for (const Field& entry : stored.fields()) {
        HealthField field;
        field.name = entry.name();
        field.value = entry.value();
        field.expires = JsonValueText(entry.toStored().toObject().value(QStringLiteral("expiredatas")));
        // Until one-time codes have a kind of their own, a field named so or holding a code's
        // address is one.
        field.oneTimeCode = IsOneTimeCode(field.name, field.value);
        field.secret = field.oneTimeCode || IsSecret(entry);
        field.webAddress = IsWebAddress(entry);
        record.fields.append(field);
    }
    return record;
}

bool HealthRecordSource::ReadAll(MRVData& vault, QVector<HealthRecord>* records)
{
    records->clear();
    return vault.readRecords([records](const MRVData::RecordRow& row) { records->append(FromRow(row)); });
}

qint64 HealthRecordSource::ChangedAt(const HealthRecord& record, const HealthField& field)
{
    Q_UNUSED(field)
    return record.timeStamp;
}

qint64 HealthRecordSource::ExpiresAt(const HealthField& field)
{
    const QString text = field.expires.trimmed();
    if (text.isEmpty() || text == QLatin1String("0"))
        return -1;
    bool isNumber = false;
    const qint64 milliseconds = text.toLongLong(&isNumber);
    if (isNumber)
        return milliseconds > 0 ? milliseconds : -1;
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return -1;
        at = QDateTime(day, QTime(0, 0), Qt::UTC);
    }
    return at.toMSecsSinceEpoch();
}

bool HealthRecordSource::IsAccepted(const QString& externSeting)
{
    if (!externSeting.contains(kAcceptedMember))
        return false;
    const QJsonValue mark = QJsonDocument::fromJson(externSeting.toUtf8()).object().value(kAcceptedMember);
    return mark.toBool() || mark.toString() == QLatin1String("1");
}

bool HealthRecordSource::WithAccepted(const QString& externSeting, bool accepted, QString* result)
{
    QJsonObject object;
    if (!externSeting.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(externSeting.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        object = document.object();
    }
    if (accepted)
        object.insert(kAcceptedMember, true);
    else
        object.remove(kAcceptedMember);
    *result = object.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return true;
}

bool HealthRecordSource::SetAccepted(MRVData& vault, const QString& id, bool accepted)
{
    if (id.trimmed().isEmpty())
        return false;
    bool found = false;
    MRVData::RecordRow stored;
    if (!vault.readRecords(
            [&](const MRVData::RecordRow& row) {
                stored = row;
                found = true;
            },
            id))
        return false;
    QString externSeting;
    if (!found || !WithAccepted(stored.externSeting, accepted, &externSeting))
        return false;
    // A field object that does not read back is never written over with an empty one.
    if (!stored.fields.isEmpty() && !QJsonDocument::fromJson(stored.fields.toUtf8()).isObject())
        return false;
    Record record = MRVData::recordOfRow(stored);
    record.setExternSeting(externSeting);
    return vault.updateRecord(record);
}
