#include "sync/MRVSyncMerge.h"

#include "common/ZNTLog.h"
#include "vault/MRVData.h"
#include "vault/VaultText.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <vector>

#include <unistd.h>

namespace {

const QString kConnection = QStringLiteral("MRVSyncMerge");
/// Page cache of each copy during a merge: a vault of 10,000 records fits whole.
const int kCacheKiB = 64 * 1024;

/// How a record of one side stands against the base.
enum class Kind
{
    Added,   ///< not in the base
    Trashed, ///< moved to the trash, otherwise as in the base
    Purged,  ///< in the base, gone from this side
    Changed  ///< anything else that differs from the base (the time stamp alone does not count)
};

bool IsDeletion(Kind kind)
{
    return kind == Kind::Trashed || kind == Kind::Purged;
}

/// The stored columns of one record, as they are in the file.
struct Row
{
    QVariant title, deleted, star, timeStamp, icon, iconBgColor, externSeting, labels, fields;
};

const char* const kRowColumns = "Title, Deleted, Star, TimeStamp, Icon, IconBGColor, ExternSeting, Labels, Fields";

// The columns that make a record's content: everything but the id, the trash flag and the time stamp.
const char* const kBodyDiffers = "(s.Title IS NOT b.Title OR s.Star IS NOT b.Star OR s.Labels IS NOT b.Labels OR "
                                 "s.IconBGColor IS NOT b.IconBGColor OR s.Icon IS NOT b.Icon OR "
                                 "s.ExternSeting IS NOT b.ExternSeting OR s.Fields IS NOT b.Fields)";

bool FlushFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0;
}

bool Truthy(const QVariant& value)
{
    return value.toLongLong() != 0;
}

class Merger
{
public:
    Merger(QSqlDatabase db, const QString& conflictDate, MRVSyncMerge::Counts* counts)
        : m_db(db), m_conflictDate(conflictDate), m_counts(counts)
    {
    }

    bool sameVault();
    bool run(const MRVSyncMerge::StepHook& hook);

private:
    bool exec(const QString& sql);
    bool changes(const QString& side, QMap<qint64, Kind>* out);
    bool mergeLabels();
    bool mergeFieldNames();
    bool readRow(QSqlQuery& query, qint64 id, Row* row);
    bool writeRow(bool update, qint64 id, const Row& row);
    bool insertRow(const QVariant& id, const Row& row);
    QString remapLabels(const QString& labels) const;
    bool sameContent(const Row& mine, const Row& theirs) const;
    bool markPending();
    qint64 cloudLastId();

    QSqlDatabase m_db;
    QString m_conflictDate;
    MRVSyncMerge::Counts* m_counts;
    QHash<qint64, qint64> m_labelMap; ///< local label id -> merged label id
};

bool Merger::exec(const QString& sql)
{
    QSqlQuery query(m_db);
    if (query.exec(sql))
        return true;
    ZNTLog::Instance()->LogDebug(QStringLiteral("MRVSyncMerge::Merge"), __LINE__, query.lastError().text());
    return false;
}

bool Merger::sameVault()
{
    // Copies of one vault share the account and its creation time (the field key depends on
    // it); a copy under another key cannot be read at all.
    QStringList accounts;
    for (const char* alias : {"main", "basedb", "localdb"}) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT lower(Email), CreateTime FROM %1.tb_user WHERE id = 1")
                            .arg(QLatin1String(alias))) ||
            !query.next())
            return false;
        accounts << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
    }
    return accounts.at(0) == accounts.at(1) && accounts.at(0) == accounts.at(2);
}

bool Merger::changes(const QString& side, QMap<qint64, Kind>* out)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString changed =
        QStringLiteral("SELECT s.id, b.id IS NULL, IFNULL(s.Deleted, 0) <> 0, IFNULL(b.Deleted, 0) <> 0, %2 "
                       "FROM %1.tb_password s LEFT JOIN basedb.tb_password b ON b.id = s.id "
                       "WHERE b.id IS NULL OR (IFNULL(s.Deleted, 0) <> 0) <> (IFNULL(b.Deleted, 0) <> 0) OR %2")
            .arg(side, QLatin1String(kBodyDiffers));
    if (!query.exec(changed))
        return false;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        Kind kind = Kind::Changed;
        if (Truthy(query.value(1)))
            kind = Kind::Added;
        else if (Truthy(query.value(2)) && !Truthy(query.value(3)) && !Truthy(query.value(4)))
            kind = Kind::Trashed;
        out->insert(id, kind);
    }
    QSqlQuery purged(m_db);
    purged.setForwardOnly(true);
    if (!purged.exec(QStringLiteral("SELECT id FROM basedb.tb_password WHERE id NOT IN (SELECT id FROM %1.tb_password)")
                         .arg(side)))
        return false;
    while (purged.next())
        out->insert(purged.value(0).toLongLong(), Kind::Purged);
    return true;
}

bool Merger::mergeLabels()
{
    struct Label
    {
        qint64 id;
        QString name;
        QVariant memo;
    };
    auto read = [this](const char* alias, std::vector<Label>* out) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(
                QStringLiteral("SELECT id, Name, Memo FROM %1.tb_labels ORDER BY id").arg(QLatin1String(alias))))
            return false;
        while (query.next())
            out->push_back(Label{query.value(0).toLongLong(), query.value(1).toString(), query.value(2)});
        return true;
    };
    std::vector<Label> base, local, cloud;
    if (!read("basedb", &base) || !read("localdb", &local) || !read("main", &cloud))
        return false;
    QHash<qint64, QString> baseName, cloudName;
    QHash<QString, qint64> mergedByName;
    QHash<qint64, bool> inLocal;
    for (const Label& label : base)
        baseName.insert(label.id, label.name);
    for (const Label& label : cloud) {
        cloudName.insert(label.id, label.name);
        if (!mergedByName.contains(label.name))
            mergedByName.insert(label.name, label.id);
    }
    QSqlQuery insert(m_db);
    QSqlQuery rename(m_db);
    if (!insert.prepare(QStringLiteral("INSERT INTO main.tb_labels (Name, Memo) VALUES (?, ?)")) ||
        !rename.prepare(QStringLiteral("UPDATE main.tb_labels SET Name = ? WHERE id = ?")))
        return false;
    auto add = [&](const Label& label) -> qint64 {
        insert.addBindValue(label.name);
        insert.addBindValue(label.memo);
        if (!insert.exec())
            return -1;
        QSqlQuery last(m_db);
        if (!last.exec(QStringLiteral("SELECT last_insert_rowid()")) || !last.next())
            return -1;
        const qint64 id = last.value(0).toLongLong();
        mergedByName.insert(label.name, id);
        return id;
    };
    for (const Label& label : local) {
        inLocal.insert(label.id, true);
        if (mergedByName.contains(label.name)) {
            m_labelMap.insert(label.id, mergedByName.value(label.name));
            continue;
        }
        qint64 target = label.id;
        if (!baseName.contains(label.id)) {
            target = add(label); // added here
        } else if (baseName.value(label.id) != label.name) {
            // Renamed here: renamed in the merged vault too while the cloud kept the old name.
            if (cloudName.value(label.id) == baseName.value(label.id)) {
                rename.addBindValue(label.name);
                rename.addBindValue(label.id);
                if (!rename.exec())
                    return false;
                if (mergedByName.value(baseName.value(label.id), -1) == label.id)
                    mergedByName.remove(baseName.value(label.id));
                mergedByName.insert(label.name, label.id);
            } else {
                target = add(label);
            }
        }
        // Otherwise unchanged here: the cloud renamed or deleted it, and the id stays.
        if (target < 0)
            return false;
        m_labelMap.insert(label.id, target);
    }
    // Deleted here and unchanged in the cloud: deleted.
    QSqlQuery remove(m_db);
    if (!remove.prepare(QStringLiteral("DELETE FROM main.tb_labels WHERE id = ?")))
        return false;
    for (const Label& label : base) {
        if (!inLocal.contains(label.id) && cloudName.contains(label.id) && cloudName.value(label.id) == label.name) {
            remove.addBindValue(label.id);
            if (!remove.exec())
                return false;
        }
    }
    return true;
}

bool Merger::mergeFieldNames()
{
    return exec(QStringLiteral("INSERT INTO main.tb_fields (Name, Memo) SELECT Name, Memo FROM localdb.tb_fields f "
                               "WHERE f.id IN (SELECT MIN(id) FROM localdb.tb_fields GROUP BY Name) AND "
                               "NOT EXISTS (SELECT 1 FROM main.tb_fields m WHERE m.Name = f.Name) ORDER BY f.id"));
}

QString Merger::remapLabels(const QString& labels) const
{
    if (labels.isEmpty() || m_labelMap.isEmpty())
        return labels;
    QStringList parts = labels.split(QLatin1Char(','));
    for (QString& part : parts) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok && m_labelMap.contains(id))
            part = QString::number(m_labelMap.value(id));
    }
    return parts.join(QLatin1Char(','));
}

bool Merger::readRow(QSqlQuery& query, qint64 id, Row* row)
{
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return false;
    *row = Row{query.value(0), query.value(1), query.value(2), query.value(3), query.value(4),
               query.value(5), query.value(6), query.value(7), query.value(8)};
    query.finish();
    return true;
}

bool Merger::writeRow(bool update, qint64 id, const Row& row)
{
    if (!update)
        return insertRow(id, row);
    QSqlQuery query(m_db);
    if (!query.prepare(
            QStringLiteral("UPDATE main.tb_password SET Title = ?, Deleted = ?, Star = ?, TimeStamp = ?, "
                           "Icon = ?, IconBGColor = ?, ExternSeting = ?, Labels = ?, Fields = ? WHERE id = ?")))
        return false;
    for (const QVariant& value : {row.title, row.deleted, row.star, row.timeStamp, row.icon, row.iconBgColor,
                                  row.externSeting, QVariant(remapLabels(row.labels.toString())), row.fields})
        query.addBindValue(value);
    query.addBindValue(id);
    return query.exec();
}

bool Merger::insertRow(const QVariant& id, const Row& row)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("INSERT INTO main.tb_password (id, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .arg(QLatin1String(kRowColumns))))
        return false;
    query.addBindValue(id);
    for (const QVariant& value : {row.title, row.deleted, row.star, row.timeStamp, row.icon, row.iconBgColor,
                                  row.externSeting, QVariant(remapLabels(row.labels.toString())), row.fields})
        query.addBindValue(value);
    return query.exec();
}

bool Merger::sameContent(const Row& mine, const Row& theirs) const
{
    return mine.title == theirs.title && Truthy(mine.deleted) == Truthy(theirs.deleted) &&
           mine.star.toString() == theirs.star.toString() &&
           remapLabels(mine.labels.toString()) == theirs.labels.toString() &&
           mine.icon.toString() == theirs.icon.toString() &&
           mine.iconBgColor.toString() == theirs.iconBgColor.toString() &&
           mine.externSeting.toString() == theirs.externSeting.toString() &&
           mine.fields.toString() == theirs.fields.toString();
}

qint64 Merger::cloudLastId()
{
    QSqlQuery query(m_db);
    qint64 last = 0;
    if (query.exec(QStringLiteral("SELECT seq FROM main.sqlite_sequence WHERE name = 'tb_password'")) && query.next())
        last = query.value(0).toLongLong();
    QSqlQuery highest(m_db);
    if (highest.exec(QStringLiteral("SELECT IFNULL(MAX(id), 0) FROM main.tb_password")) && highest.next())
        last = qMax(last, highest.value(0).toLongLong());
    return last;
}

bool Merger::markPending()
{
    // The merged vault holds changes the cloud copy lacks until it is uploaded: it carries the
    // pending mark, so a vault put in place but never uploaded still asks for an upload.
    QSqlQuery read(m_db);
    if (!read.exec(QStringLiteral("SELECT CloudDriveInfo FROM main.tb_user WHERE id = 1")) || !read.next())
        return false;
    QJsonObject info = QJsonDocument::fromJson(FromBase64Utf8(read.value(0).toString()).toUtf8()).object();
    read.finish();
    info.insert(QStringLiteral("SyncPending"), QStringLiteral("1"));
    QSqlQuery write(m_db);
    if (!write.prepare(QStringLiteral("UPDATE main.tb_user SET CloudDriveInfo = ?, LastModifyTime = ? WHERE id = 1")))
        return false;
    write.addBindValue(Base64Utf8(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))));
    write.addBindValue(QString::number(QDateTime::currentSecsSinceEpoch()));
    return write.exec();
}

bool Merger::run(const MRVSyncMerge::StepHook& hook)
{
    QMap<qint64, Kind> local, cloud;
    if (!changes(QStringLiteral("localdb"), &local) || !changes(QStringLiteral("main"), &cloud))
        return false;
    const qint64 cloudLast = cloudLastId();
    if (!m_db.transaction())
        return false;
    bool ok = mergeLabels() && mergeFieldNames();

    QSqlQuery localRow(m_db);
    QSqlQuery cloudRow(m_db);
    QSqlQuery remove(m_db);
    ok = ok &&
         localRow.prepare(
             QStringLiteral("SELECT %1 FROM localdb.tb_password WHERE id = ?").arg(QLatin1String(kRowColumns))) &&
         cloudRow.prepare(
             QStringLiteral("SELECT %1 FROM main.tb_password WHERE id = ?").arg(QLatin1String(kRowColumns))) &&
         remove.prepare(QStringLiteral("DELETE FROM main.tb_password WHERE id = ?"));

    // What the cloud changed stays in the merged copy unless a local change wins over it below.
    int fromCloud = cloud.size();
    // Records that take new ids go in last, after every record that keeps its id.
    std::vector<Row> renumbered;
    for (auto it = local.constBegin(); ok && it != local.constEnd(); ++it) {
        const qint64 id = it.key();
        const Kind mine = it.value();
        const bool cloudTouched = cloud.contains(id);
        const Kind theirs = cloud.value(id, Kind::Changed);
        Row row;
        switch (mine) {
        case Kind::Added:
            // An id the cloud copy has handed out already belongs to another record.
            ok = readRow(localRow, id, &row);
            if (ok && id > cloudLast)
                ok = insertRow(id, row);
            else if (ok)
                renumbered.push_back(row);
            ++m_counts->fromHere;
            break;
        case Kind::Purged:
            if (!cloudTouched) {
                remove.addBindValue(id);
                ok = remove.exec();
                ++m_counts->fromHere;
            } else if (IsDeletion(theirs)) {
                --fromCloud; // deleted on both sides: nobody's change
            }
            break;
        case Kind::Trashed:
            if (!cloudTouched) {
                ok = readRow(localRow, id, &row) && writeRow(true, id, row);
                ++m_counts->fromHere;
            } else if (IsDeletion(theirs)) {
                --fromCloud;
            }
            break;
        case Kind::Changed:
            if (!cloudTouched || theirs == Kind::Trashed) {
                ok = readRow(localRow, id, &row) && writeRow(true, id, row);
                ++m_counts->fromHere;
                fromCloud -= cloudTouched ? 1 : 0;
            } else if (theirs == Kind::Purged) {
                ok = readRow(localRow, id, &row) && insertRow(id, row);
                ++m_counts->fromHere;
                --fromCloud;
            } else {
                Row other;
                ok = readRow(localRow, id, &row) && readRow(cloudRow, id, &other);
                if (ok && sameContent(row, other)) {
                    --fromCloud; // the same change on both sides
                } else if (ok) {
                    // Both changed it differently: the cloud's stays, this one comes as a copy.
                    row.title = Base64Utf8(FromBase64Utf8(row.title.toString()) +
                                           QStringLiteral(" (conflict %1)").arg(m_conflictDate));
                    renumbered.push_back(row);
                    ++m_counts->conflicts;
                }
            }
            break;
        }
    }
    localRow.finish();
    cloudRow.finish();
    for (const Row& row : renumbered)
        ok = ok && insertRow(QVariant(), row);
    m_counts->fromCloud = qMax(0, fromCloud);
    ok = ok && markPending();
    if (ok && hook)
        hook(QStringLiteral("merging"));
    if (ok)
        ok = m_db.commit();
    else
        m_db.rollback();
    return ok;
}

} // namespace

MRVSyncMerge::Result MRVSyncMerge::Merge(const MRVData& store, const QString& basePath, const QString& localPath,
                                         const QString& cloudPath, const QString& outPath, const QString& conflictDate,
                                         Counts* counts, const StepHook& hook)
{
    *counts = Counts();
    QFile::remove(outPath);
    QFile::remove(outPath + QStringLiteral("-journal"));
    // The merged vault starts as the cloud copy: every id the cloud handed out stays.
    if (!QFile::copy(cloudPath, outPath) || !QFile::setPermissions(outPath, QFile::ReadOwner | QFile::WriteOwner)) {
        QFile::remove(outPath);
        return Result::Failed;
    }
    Result result = Result::Failed;
    if (store.openCopyConnection(outPath, kConnection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(kConnection, false);
            // The merged file is a scratch copy until it is complete: no journal on disk and no
            // flush per statement; it is flushed once below, before it may replace the vault.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA main.journal_mode = MEMORY"));
            QSqlQuery(db).exec(QStringLiteral("PRAGMA main.synchronous = OFF"));
            if (store.attachCopy(db, basePath, QStringLiteral("basedb")) &&
                store.attachCopy(db, localPath, QStringLiteral("localdb"))) {
                // Every page of the three copies is read more than once (each side against the
                // base, then the records taken over): decrypted once, kept in the cache.
                for (const char* schema : {"main", "basedb", "localdb"}) {
                    QSqlQuery(db).exec(
                        QStringLiteral("PRAGMA %1.cache_size = -%2").arg(QLatin1String(schema)).arg(kCacheKiB));
                }
                Merger merger(db, conflictDate, counts);
                if (!merger.sameVault())
                    result = Result::Unrelated;
                else if (merger.run(hook))
                    result = Result::Merged;
                QSqlQuery(db).exec(QStringLiteral("DETACH DATABASE localdb"));
                QSqlQuery(db).exec(QStringLiteral("DETACH DATABASE basedb"));
            } else {
                result = Result::Unrelated;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
    } else {
        result = Result::Unrelated;
    }
    if (result == Result::Merged && (!FlushFile(outPath) || !store.opensWithSessionKey(outPath)))
        result = Result::Failed;
    if (result != Result::Merged) {
        QFile::remove(outPath);
        QFile::remove(outPath + QStringLiteral("-journal"));
        return result;
    }
    if (hook)
        hook(QStringLiteral("merged"));
    return result;
}
