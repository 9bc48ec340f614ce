#include "cli/CliRecords.h"

#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using CliValues::Text;
using CliValues::UtcTime;

CliRecords::CliRecords(CliSession& session) : m_session(session) {}

void CliRecords::sort(QList<Record>* records)
{
    // The program's order: by title ignoring case, then by id.
    std::stable_sort(records->begin(), records->end(), [](const Record& a, const Record& b) {
        const int byTitle = a.title().compare(b.title(), Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a.id().toLongLong() < b.id().toLongLong();
    });
}

QList<Record> CliRecords::load(bool withFields)
{
    QList<Record> records;
    m_session.vault()->readRecords([&records](const MRVData::RecordRow& row) { records << MRVData::recordOfRow(row); },
                                   QString(), withFields);
    sort(&records);
    return records;
}

QList<CliRecords::Label> CliRecords::labels()
{
    QList<Label> labels;
    const QJsonArray list = QJsonDocument::fromJson(m_session.vault()->getAllLabelsData().toUtf8()).array();
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        if (!entry.isEmpty())
            labels << Label(entry.begin().key(), Text(entry.begin().value()));
    }
    return labels;
}

int CliRecords::find(const QList<Record>& records, const QString& key, int* index)
{
    *index = -1;
    bool isNumber = false;
    key.toLongLong(&isNumber);
    if (isNumber) {
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).id() == key) {
                *index = i;
                return ExitOk;
            }
        }
    }
    // Exact titles first, then ignoring letter case; outside the trash before inside.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<int> live;
        QList<int> trashed;
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).title().compare(key, sensitivity) == 0)
                (records.at(i).isDeleted() ? trashed : live) << i;
        }
        const QList<int>& matches = live.isEmpty() ? trashed : live;
        if (matches.size() == 1) {
            *index = matches.first();
            return ExitOk;
        }
        if (matches.size() > 1) {
            QStringList ids;
            for (const int i : matches)
                ids << records.at(i).id();
            return m_session.fail(ExitAmbiguous, QStringLiteral("%1 records are titled \"%2\" (IDs %3); give the ID")
                                                     .arg(matches.size())
                                                     .arg(key, ids.join(QStringLiteral(", "))));
        }
    }
    return m_session.fail(ExitNotFound, QStringLiteral("no record \"%1\"").arg(key));
}

int CliRecords::resolve(const QString& key, Record* record)
{
    // Only the records the key can name are built: its id, or a title equal to it in any letter
    // case (the rules of choosing among them are find's).
    QList<Record> headers;
    m_session.vault()->readRecords(
        [&headers, &key](const MRVData::RecordRow& row) {
            if (row.id == key || row.title.compare(key, Qt::CaseInsensitive) == 0)
                headers << MRVData::recordOfRow(row);
        },
        QString(), false);
    sort(&headers);
    int index = -1;
    const int found = find(headers, key, &index);
    if (found != ExitOk)
        return found;
    if (!Record::fromJsonText(m_session.vault()->getPasswordData(headers.at(index).id()), record))
        return m_session.fail(ExitNotFound, QStringLiteral("no record \"%1\"").arg(key));
    return ExitOk;
}

QString CliRecords::findLabelId(const QList<Label>& labels, const QString& name)
{
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const Label& label : labels) {
            if (label.second.compare(name, sensitivity) == 0)
                return label.first;
        }
    }
    return QString();
}

QString CliRecords::labelNames(const Record& record, const QList<Label>& labels, QStringList* names)
{
    QStringList found;
    for (const QString& id : record.labelIds()) {
        for (const Label& label : labels) {
            if (label.first == id) {
                found << label.second;
                break;
            }
        }
    }
    if (names)
        *names = found;
    return found.join(QStringLiteral(", "));
}

int CliRecords::printList(const QList<Record>& records, const QList<Label>& labels)
{
    if (m_session.args().json) {
        QJsonArray list;
        for (const Record& record : records) {
            QStringList names;
            labelNames(record, labels, &names);
            list.append(QJsonObject{{QStringLiteral("id"), record.id().toLongLong()},
                                    {QStringLiteral("title"), record.title()},
                                    {QStringLiteral("labels"), QJsonArray::fromStringList(names)},
                                    {QStringLiteral("starred"), record.isStarred()},
                                    {QStringLiteral("trashed"), record.isDeleted()},
                                    {QStringLiteral("modified"), UtcTime(record.timeStamp().toLongLong())}});
        }
        m_session.printJson(list);
        return ExitOk;
    }
    int width = 1;
    for (const Record& record : records)
        width = std::max(width, int(record.id().size()));
    for (const Record& record : records) {
        m_session.out() << record.id().rightJustified(width) << "  " << record.title();
        const QString names = labelNames(record, labels);
        if (!names.isEmpty())
            m_session.out() << "  [" << names << ']';
        if (record.isStarred())
            m_session.out() << "  *";
        m_session.out() << '\n';
    }
    return ExitOk;
}
