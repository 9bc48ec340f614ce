#pragma once

#include "vault/Record.h"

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
    using Label = QPair<QString, QString>; ///< id, name

    explicit CliRecords(CliSession& session);

    /// Every record, sorted as the program sorts them; withFields false leaves the fields and
    /// the note empty and decrypts nothing.
    QList<Record> load(bool withFields);
    static void sort(QList<Record>* records);
    /// The record named by key (ID or title) with its fields; an exit code on failure.
    int resolve(const QString& key, Record* record);
    /// The record named by key (ID or title) among records; an exit code with its message on failure.
    int find(const QList<Record>& records, const QString& key, int* index);

    QList<Label> labels();
    /// The id of the label named name, or empty text.
    static QString findLabelId(const QList<Label>& labels, const QString& name);
    static QString labelNames(const Record& record, const QList<Label>& labels, QStringList* names = nullptr);

    /// Prints records as ls does (a table, or JSON with --json); an exit code.
    int printList(const QList<Record>& records, const QList<Label>& labels);

private:
    CliSession& m_session;
};
