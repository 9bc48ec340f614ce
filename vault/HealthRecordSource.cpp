#include "vault/HealthRecordSource.h"

#include "vault/VaultText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The member of a record's extra text (a JSON object) that carries the acceptance mark.
const QString kAcceptedMember = QStringLiteral("HealthAccepted");

// Stored field kinds: 1 text, 2 password, 3 web address, 4 e-mail, 5 number, 7 PIN; other kinds
// (6 from the CSV import) are secret when their name says so.
bool IsSecret(const QString& kind, const QString& name)
{
    static const QRegularExpression secretName(
        QStringLiteral("pass|pwd|kennwort|pin|secret|geheim|\u5bc6\u7801|\u53e3\u4ee4"),
        QRegularExpression::CaseInsensitiveOption);
    if (kind == QLatin1String("2") || kind == QLatin1String("7"))
        return true;
    if (kind == QLatin1String("1") || kind == QLatin1String("3") || kind == QLatin1String("4") ||
        kind == QLatin1String("5"))
        return false;
    return secretName.match(name).hasMatch();
}

bool IsOneTimeCode(const QString& name, const QString& value)
{
    static const QRegularExpression codeName(QStringLiteral("^\\s*(totp|otp)\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return codeName.match(name).hasMatch() || value.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive);
}

bool IsWebAddress(const QString& kind, const QString& value)
{
    static const QRegularExpression address(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    return (kind == QLatin1String("3") || kind == QLatin1String("6")) && address.match(value).hasMatch();
}

} // namespace

HealthRecord HealthRecordSource::FromRow(const MRVData::RecordRow& row)
{
    HealthRecord record;
    record.id = row.id;
    record.title = row.title;
    record.deleted = row.deleted == QLatin1String("1");
    record.accepted = IsAccepted(row.externSeting);
    record.timeStamp = row.timeStamp.toLongLong();
    // An unreadable field object counts as an empty one, as in the store's record list.
    const QJsonObject content = QJsonDocument::fromJson(row.fields.toUtf8()).object();
    for (const QJsonValue& entry : content.value(QStringLiteral("Fields")).toArray()) {
        const QJsonObject object = entry.toObject();
        HealthField field;
        field.name = JsonValueText(object.value(QStringLiteral("Title")));
        field.value = JsonValueText(object.value(QStringLiteral("value")));
        field.expires = JsonValueText(object.value(QStringLiteral("expiredatas")));
        const QString kind = JsonValueText(object.value(QStringLiteral("Type")));
        field.oneTimeCode = IsOneTimeCode(field.name, field.value);
        field.secret = field.oneTimeCode || IsSecret(kind, field.name);
        field.webAddress = IsWebAddress(kind, field.value);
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
    QJsonObject object{{QStringLiteral("ID"), stored.id},
                       {QStringLiteral("Title"), stored.title},
                       {QStringLiteral("Deleted"), stored.deleted},
                       {QStringLiteral("Star"), stored.star},
                       {QStringLiteral("Labels"), stored.labels},
                       {QStringLiteral("IconBGColor"), stored.iconBgColor},
                       {QStringLiteral("Icon"), stored.icon},
                       {QStringLiteral("TimeStamp"), stored.timeStamp},
                       {QStringLiteral("ExternSeting"), externSeting}};
    if (!stored.fields.isEmpty()) {
        // A field object that does not read back is never written over with an empty one.
        const QJsonDocument content = QJsonDocument::fromJson(stored.fields.toUtf8());
        if (!content.isObject())
            return false;
        object.insert(QStringLiteral("Fields"), content.object());
    }
    return vault.updatePasswordData(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
