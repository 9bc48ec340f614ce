// Records, labels and field names.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
#include "crypto/MRVPassword.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/CsvText.h"
#include "vault/EventPump.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/MRVImport_CSV.h"
#include "vault/MRVImport_MRVE.h"
#include "vault/Record.h"
#include "vault/RecordChanges.h"
#include "vault/VaultText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <utility>
#include <vector>

using namespace MRVDataInternal;

QString MRVData::recordFieldsText(const Record& record) const
{
    const QJsonObject fields = record.storedFieldObject();
    if (fields.isEmpty())
        return QStringLiteral("");
    return MRVPassword::Instance()->EncryptText(SerializeJsonValue(fields));
}

namespace {

/// The columns of tb_password a record is written to, as stored: texts in Base64, the labels
/// text as the record was read when its labels are unchanged, the time stamp now when empty.
struct RecordColumns
{
    explicit RecordColumns(const Record& record)
    {
        const QJsonObject stored = record.toStored();
        title = Base64Utf8(record.title());
        deleted = record.isDeleted() ? 1 : 0;
        star = record.isStarred() ? 1 : 0;
        timeStamp = record.timeStamp().isEmpty() ? NowMSecsText() : record.timeStamp();
        icon = record.icon();
        iconBgColor = record.iconBgColor();
        externSeting = Base64Utf8(record.externSeting());
        labels = JsonValueText(stored.value(QStringLiteral("Labels")));
    }

    QString title;
    int deleted = 0;
    int star = 0;
    QString timeStamp;
    QString icon;
    QString iconBgColor;
    QString externSeting;
    QString labels;
};

} // namespace

bool MRVData::readRecords(const std::function<void(const RecordRow&)>& visit, const QString& id, bool withFields)
{
    if (!openDatabase())
        return false;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // Without the field objects the encrypted column is not even read.
    query.prepare(QStringLiteral("SELECT id, Title, Deleted, Star, Labels, IconBGColor, Icon, TimeStamp, "
                                 "ExternSeting, %1 FROM tb_password %2 ORDER BY id")
                      .arg(withFields ? QStringLiteral("Fields") : QStringLiteral("''"),
                           id.isEmpty() ? QString() : QStringLiteral("WHERE id = ?")));
    if (!id.isEmpty())
        query.addBindValue(IdValue(id));
    if (!query.exec()) {
        noteDamage(query.lastError());
        return false;
    }
    MRVPassword* password = MRVPassword::Instance();
    EventPump pump;
    RecordRow row;
    while (query.next()) {
        row.id = query.value(0).toString();
        row.title = FromBase64Utf8(query.value(1).toString());
        row.deleted = query.value(2).toString();
        row.star = query.value(3).toString();
        row.labels = query.value(4).toString();
        row.iconBgColor = query.value(5).toString();
        row.icon = query.value(6).toString();
        row.timeStamp = query.value(7).toString();
        row.externSeting = FromBase64Utf8(query.value(8).toString());
        const QString fields = query.value(9).toString();
        row.fields = fields.isEmpty() ? QString() : password->DecryptText(fields);
        visit(row);
        pump.pump();
    }
    // A row that cannot be read ends the loop like the last one: only the error tells them apart.
    if (query.lastError().type() != QSqlError::NoError) {
        noteDamage(query.lastError());
        return false;
    }
    return true;
}

Record MRVData::recordOfRow(const RecordRow& row)
{
    QJsonObject object{{QStringLiteral("ID"), row.id},
                       {QStringLiteral("Title"), row.title},
                       {QStringLiteral("Deleted"), row.deleted},
                       {QStringLiteral("Star"), row.star},
                       {QStringLiteral("Labels"), row.labels},
                       {QStringLiteral("IconBGColor"), row.iconBgColor},
                       {QStringLiteral("Icon"), row.icon},
                       {QStringLiteral("TimeStamp"), row.timeStamp},
                       {QStringLiteral("ExternSeting"), row.externSeting}};
    // As in the record list: an unreadable field object counts as an empty one.
    const QJsonDocument content = QJsonDocument::fromJson(FieldsSlot(row.fields).toUtf8());
    object.insert(QStringLiteral("Fields"), content.object());
    return Record::fromStored(object);
}

QString MRVData::getAllPasswordData()
{
    return passwordList(QString(), true);
}

QString MRVData::getPasswordListWithoutFields()
{
    return passwordList(QString(), false);
}

QString MRVData::getPasswordData(const QString& id)
{
    return passwordList(id.trimmed().isEmpty() ? QStringLiteral("-") : id, true);
}

QString MRVData::passwordList(const QString& id, bool withFields)
{
    QString list = QStringLiteral("[");
    bool first = true;
    auto slot = [&list](const char* name, const QString& value) {
        list += QLatin1String(name);
        AppendJsonQuoted(list, value);
    };
    const bool read = readRecords(
        [&](const RecordRow& row) {
            if (list.capacity() - list.size() < 4096)
                list.reserve(list.size() * 2 + 65536);
            if (!first)
                list += QLatin1String(",\r\n");
            first = false;
            slot("{\"ID\":", row.id);
            slot(",\"Title\":", row.title);
            slot(",\"Deleted\":", row.deleted);
            slot(",\"Star\":", row.star);
            slot(",\"Labels\":", row.labels);
            slot(",\"IconBGColor\":", row.iconBgColor);
            slot(",\"Icon\":", row.icon);
            slot(",\"TimeStamp\":", row.timeStamp);
            slot(",\"ExternSeting\":", row.externSeting);
            list += QLatin1String(",\"Fields\":");
            list += FieldsSlot(row.fields);
            list += QLatin1String("} ");
        },
        id, withFields);
    if (!read)
        return QStringLiteral("[]");
    list += QLatin1Char(']');
    return list;
}

int MRVData::addPasswordData(const QString& json)
{
    if (!openDatabase())
        return -1;
    const bool began = beginChange();
    QSqlQuery query(m_db);
    const int result = InsertDataToDatabase(query, json);
    const bool ok = finishChange(began, result >= 0);
    RecordChanges::notify(QString());
    return ok ? result : -1;
}

int MRVData::InsertDataToDatabase(QSqlQuery& query, const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    const bool parsed = error.error == QJsonParseError::NoError;
    VAULT_LOG("MRVData::InsertDataToDatabase", QStringLiteral("InsertDataToDatabase:Parser=") +
                                                   (parsed ? QStringLiteral("OK") : QStringLiteral("Fail")));
    int result = -1;
    const QJsonArray records = document.array();
    if (!parsed || records.isEmpty())
        return result;

    // One transaction for the whole list: one commit instead of one per record.
    bool began = false;
    beginOwnTransaction(&began);
    const bool prepared = query.prepare(QStringLiteral("INSERT INTO tb_password (Title, TimeStamp, Icon, IconBGColor, "
                                                       "ExternSeting, Labels, Fields) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    EventPump pump;
    const int last = records.size() - 1;
    for (int i = 0; prepared && i <= last; ++i) {
        const Record record = Record::fromStored(records.at(i).toObject());
        const RecordColumns columns(record);
        query.addBindValue(columns.title);
        query.addBindValue(columns.timeStamp);
        query.addBindValue(columns.icon);
        query.addBindValue(columns.iconBgColor);
        query.addBindValue(columns.externSeting);
        query.addBindValue(columns.labels);
        query.addBindValue(recordFieldsText(record));
        if (query.exec()) {
            VAULT_LOG("MRVData::InsertDataToDatabase", QStringLiteral("InsertDataToDatabase:query->exec() == true"));
            // The row this insert made, from the driver: not the largest id, which a row added
            // meanwhile by another program on the same file could be.
            if (i == last) {
                bool isNumber = false;
                const int id = query.lastInsertId().toInt(&isNumber);
                result = isNumber ? id : -1;
                VAULT_LOG("MRVData::InsertDataToDatabase", QStringLiteral("InsertDataToDatabase:LastSampleData"));
            }
        }
        pump.pump();
    }
    query.finish();
    bool ok = true;
    endOwnTransaction(began, &ok);
    pump.pumpNow();
    return ok ? result : -1;
}

bool MRVData::updatePasswordData(const QString& json)
{
    BusyScope busy(m_environment.get());
    if (!openDatabase())
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    PumpEvents();
    return updateRecord(Record::fromStored(document.object()));
}

bool MRVData::updateRecord(const Record& record)
{
    if (!openDatabase())
        return false;
    const RecordColumns columns(record);
    // A record that is no longer there (purged meanwhile by another program) is a failure,
    // not a save.
    const bool ok =
        runChange(QStringLiteral("UPDATE tb_password SET Title = ?, Deleted = ?, Star = ?, TimeStamp = ?, Icon = ?, "
                                 "IconBGColor = ?, ExternSeting = ?, Labels = ?, Fields = ? WHERE id = ?"),
                  {columns.title, columns.deleted, columns.star, columns.timeStamp, columns.icon, columns.iconBgColor,
                   columns.externSeting, columns.labels, recordFieldsText(record), record.id().trimmed().toLongLong()},
                  RowRule::MustMatch);
    RecordChanges::notify(QString::number(record.id().trimmed().toLongLong()));
    return ok;
}

bool MRVData::deletePasswordData(const QString& id)
{
    const bool ok =
        runChange(QStringLiteral("DELETE FROM tb_password WHERE id = ?"), {IdValue(id)}, RowRule::MustMatch);
    RecordChanges::notify(id.trimmed());
    return ok;
}

bool MRVData::emptyTrash()
{
    if (!openDatabase())
        return false;
    const bool began = beginChange();
    const bool ok = execStatement(QStringLiteral("DELETE FROM tb_password WHERE Deleted = 1"));
    const bool finished = finishChange(began, ok);
    RecordChanges::notify(QString());
    return finished && ok;
}

QString MRVData::idNameList(const QString& table)
{
    if (!openDatabase())
        return QStringLiteral("[]");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, Name FROM %1 ORDER BY id").arg(table))) {
        noteDamage(query.lastError());
        return QStringLiteral("[]");
    }
    QStringList entries;
    while (query.next()) {
        entries << QLatin1String("{") + JsonQuoted(query.value(0).toString()) + QLatin1String(":") +
                       JsonQuoted(FromBase64Utf8(query.value(1).toString())) + QLatin1String("}");
    }
    if (noteDamage(query.lastError()))
        return QStringLiteral("[]");
    return QLatin1String("[") + entries.join(QLatin1String(",\r\n")) + QLatin1String("]");
}

QString MRVData::getAllLabelsData()
{
    return idNameList(QStringLiteral("tb_labels"));
}

QString MRVData::getAllFields()
{
    return idNameList(QStringLiteral("tb_fields"));
}

int MRVData::addNewLabel(const QString& name)
{
    if (!openDatabase())
        return -1;
    const QString encoded = Base64Utf8(name);
    {
        QSqlQuery existing(m_db);
        existing.prepare(
            QStringLiteral("SELECT COUNT(*) AS LabelCount, Max(id) AS LabelId FROM tb_labels WHERE Name = ?"));
        existing.addBindValue(encoded);
        if (existing.exec() && existing.next() && existing.value(0).toInt() == 1)
            return existing.value(1).toInt();
    }
    const bool began = beginChange();
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral("INSERT INTO tb_labels (Name) VALUES (?)"));
    insert.addBindValue(encoded);
    int id = -1;
    if (insert.exec()) {
        bool isNumber = false;
        id = insert.lastInsertId().toInt(&isNumber);
        if (!isNumber)
            id = -1;
    }
    insert.finish();
    return finishChange(began, id != -1) ? id : -1;
}

bool MRVData::renameLabel(const QString& id, const QString& newName)
{
    return runChange(QStringLiteral("UPDATE tb_labels SET Name = ? WHERE id = ?"), {Base64Utf8(newName), IdValue(id)});
}

bool MRVData::deleteLabel(const QString& id)
{
    return runChange(QStringLiteral("DELETE FROM tb_labels WHERE id = ?"), {IdValue(id)});
}

bool MRVData::addFieldData(const QString& name)
{
    return runChange(QStringLiteral("INSERT INTO tb_fields (Name) VALUES (?)"), {Base64Utf8(name)});
}

// ---------------------------------------------------------------------------------------------
// Backup, restore, compaction and export
