#pragma once

#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class CliSession;

/// Finding and listing records and labels for the commands: records by ID or title, labels by
/// name, and the record list as text or JSON.
class CliRecords
{
public:
    /// One record of the vault as the commands see it.
    struct Record
    {
        QString id;
        QString title;
        bool deleted = false;
        bool star = false;
        QStringList labelIds;
        qint64 timeStamp = 0;
        QJsonObject object; ///< the whole record as the store lists it
        QJsonArray fields;  ///< the field entries
        QJsonArray notes;   ///< the note entries
    };
    using Label = QPair<QString, QString>; ///< id, name

    explicit CliRecords(CliSession& session);

    /// Every record, sorted as the program sorts them; withFields false leaves the field
    /// entries and notes empty and decrypts nothing.
    QList<Record> load(bool withFields);
    static Record fromObject(const QJsonObject& object);
    static Record fromRow(const MRVData::RecordRow& row);
    static void sort(QList<Record>* records);
    /// The record named by key (ID or title) with its fields; an exit code on failure.
    int resolve(const QString& key, Record* record);
    /// The record named by key (ID or title) among records; an exit code with its message on failure.
    int find(const QList<Record>& records, const QString& key, int* index);

    QList<Label> labels();
    /// The id of the label named name, or empty text.
    static QString findLabelId(const QList<Label>& labels, const QString& name);
    static QString labelNames(const Record& record, const QList<Label>& labels, QStringList* names = nullptr);
    static bool isHidden(const QJsonObject& field);
    static QString noteText(const Record& record);

    /// Prints records as ls does (a table, or JSON with --json); an exit code.
    int printList(const QList<Record>& records, const QList<Label>& labels);

private:
    CliSession& m_session;
};
