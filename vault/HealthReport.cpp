#include "vault/HealthReport.h"

#include "crypto/MRVPasswordStrength.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

QByteArray RandomKey()
{
    QByteArray key(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), key.size() / 4);
    return key;
}

void Wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

/// One distinct hidden value of the vault and what is learnt about it.
struct Value
{
    QString text;
    int score = 0;
    qint64 breachCount = 0;
    QSet<QString> recordIds;
};

} // namespace

bool HealthReport::IsRated(const HealthField& field)
{
    // A one-time code's secret is not a password to rate or compare.
    return field.secret && !field.oneTimeCode && !field.value.isEmpty();
}

QVector<QByteArray> HealthReport::BreachHashes(const QVector<HealthRecord>& records)
{
    QSet<QByteArray> seen;
    QVector<QByteArray> hashes;
    for (const HealthRecord& record : records) {
        if (record.deleted)
            continue;
        for (const HealthField& field : record.fields) {
            if (!IsRated(field))
                continue;
            QByteArray utf8 = field.value.toUtf8();
            const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().toUpper();
            Wipe(utf8);
            if (!seen.contains(hash)) {
                seen.insert(hash);
                hashes.append(hash);
            }
        }
    }
    return hashes;
}

HealthReport HealthReport::Build(const QVector<HealthRecord>& records, const Options& options)
{
    HealthReport report;
    const qint64 now = options.clock ? options.clock() : QDateTime::currentMSecsSinceEpoch();

    // Distinct hidden values by their keyed hash: each is rated once, and the records that
    // share it are counted.
    QByteArray key = RandomKey();
    QHash<QByteArray, int> indexOfHash;
    QVector<Value> values;
    QVector<QVector<int>> valuesOfRecord(records.size());
    for (int r = 0; r < records.size(); ++r) {
        const HealthRecord& record = records.at(r);
        if (record.deleted)
            continue;
        ++report.recordsChecked;
        for (const HealthField& field : record.fields) {
            if (!IsRated(field)) {
                valuesOfRecord[r].append(-1);
                continue;
            }
            QByteArray utf8 = field.value.toUtf8();
            const QByteArray hash = QMessageAuthenticationCode::hash(utf8, key, QCryptographicHash::Sha256);
            int index = indexOfHash.value(hash, -1);
            if (index < 0) {
                index = values.size();
                indexOfHash.insert(hash, index);
                Value value;
                value.text = field.value;
                if (!options.breachCounts.isEmpty()) {
                    const QByteArray sha1 = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().toUpper();
                    value.breachCount = options.breachCounts.value(sha1);
                }
                values.append(value);
            }
            Wipe(utf8);
            values[index].recordIds.insert(record.id);
            valuesOfRecord[r].append(index);
            ++report.fieldsRated;
        }
    }
    Wipe(key);
    indexOfHash.clear();

    // The strength estimates are the slow part: they run on every core.
    std::atomic<int> done(0);
    const int total = values.size();
    if (options.progress)
        options.progress(0, total);
    QtConcurrent::blockingMap(values, [&done, total, &options](Value& value) {
        value.score = MRVPasswordStrength::Estimate(value.text).score;
        const int count = ++done;
        if (options.progress && (count % 64 == 0 || count == total))
            options.progress(count, total);
    });

    QVector<HealthRow> flagged;
    QVector<HealthRow> accepted;
    for (int r = 0; r < records.size(); ++r) {
        const HealthRecord& record = records.at(r);
        if (record.deleted)
            continue;
        HealthRow row;
        row.id = record.id;
        row.title = record.title;
        row.accepted = record.accepted;
        bool hasWebAddress = false;
        bool hasOneTimeCode = false;
        bool hasSecret = false;
        QSet<QString> sharers;
        qint64 oldest = -1;
        for (int f = 0; f < record.fields.size(); ++f) {
            const HealthField& field = record.fields.at(f);
            hasWebAddress = hasWebAddress || field.webAddress;
            hasOneTimeCode = hasOneTimeCode || (field.oneTimeCode && !field.value.isEmpty());
            const qint64 expires = HealthRecordSource::ExpiresAt(field);
            if (expires >= 0 && expires <= now) {
                row.findings |= HealthRow::Expired;
                row.expiredFields.append(field.name);
            }
            const int index = valuesOfRecord.at(r).value(f, -1);
            if (index < 0)
                continue;
            hasSecret = true;
            const Value& value = values.at(index);
            if (row.weakestScore < 0 || value.score < row.weakestScore) {
                row.weakestScore = value.score;
                row.weakestField = field.name;
            }
            for (const QString& id : value.recordIds) {
                if (id != record.id)
                    sharers.insert(id);
            }
            if (value.breachCount > 0) {
                row.findings |= HealthRow::Breached;
                row.breachCount = qMax(row.breachCount, value.breachCount);
                row.breachedFields.append(field.name);
            }
            const qint64 changed = HealthRecordSource::ChangedAt(record, field);
            if (changed > 0 && (oldest < 0 || changed < oldest))
                oldest = changed;
        }
        if (row.weakestScore >= 0 && row.weakestScore < options.weakBelowScore)
            row.findings |= HealthRow::Weak;
        row.reusedRecords = sharers.size();
        if (row.reusedRecords > 0)
            row.findings |= HealthRow::Reused;
        if (oldest > 0 && now > oldest) {
            row.ageDays = int((now - oldest) / kDayMs);
            if (row.ageDays > options.oldAfterDays)
                row.findings |= HealthRow::Old;
        }
        if (hasWebAddress && hasSecret && !hasOneTimeCode)
            row.findings |= HealthRow::NoOneTimeCode;
        if (row.findings != 0)
            (row.accepted ? accepted : flagged).append(row);
    }
    for (Value& value : values)
        value.text.fill(QLatin1Char('\0'));

    // Worst first: the most urgent findings, then more breaches, more sharers, weaker, older.
    auto worse = [](const HealthRow& a, const HealthRow& b) {
        if (a.findings != b.findings)
            return a.findings > b.findings;
        if (a.breachCount != b.breachCount)
            return a.breachCount > b.breachCount;
        if (a.reusedRecords != b.reusedRecords)
            return a.reusedRecords > b.reusedRecords;
        if (a.weakestScore != b.weakestScore)
            return a.weakestScore < b.weakestScore;
        if (a.ageDays != b.ageDays)
            return a.ageDays > b.ageDays;
        const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a.id.toLongLong() < b.id.toLongLong();
    };
    std::stable_sort(flagged.begin(), flagged.end(), worse);
    std::stable_sort(accepted.begin(), accepted.end(), worse);
    report.rows = flagged + accepted;
    return report;
}

bool HealthReport::anyFlagged() const
{
    return std::any_of(rows.begin(), rows.end(), [](const HealthRow& row) { return !row.accepted && row.findings; });
}

QStringList HealthReport::FindingNames(int findings)
{
    static const QPair<int, const char*> kNames[] = {
        {HealthRow::Breached, "breached"}, {HealthRow::Reused, "reused"}, {HealthRow::Weak, "weak"},
        {HealthRow::Expired, "expired"},   {HealthRow::Old, "old"},       {HealthRow::NoOneTimeCode, "noOneTimeCode"}};
    QStringList names;
    for (const auto& name : kNames) {
        if (findings & name.first)
            names << QLatin1String(name.second);
    }
    return names;
}

QJsonObject HealthReport::toJson() const
{
    QJsonArray list;
    for (const HealthRow& row : rows) {
        list.append(QJsonObject{{QStringLiteral("id"), row.id},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("findings"), QJsonArray::fromStringList(FindingNames(row.findings))},
                                {QStringLiteral("accepted"), row.accepted},
                                {QStringLiteral("weakestField"), row.weakestField},
                                {QStringLiteral("weakestScore"), row.weakestScore},
                                {QStringLiteral("reusedRecords"), row.reusedRecords},
                                {QStringLiteral("ageDays"), row.ageDays},
                                {QStringLiteral("expiredFields"), QJsonArray::fromStringList(row.expiredFields)},
                                {QStringLiteral("breachCount"), double(row.breachCount)},
                                {QStringLiteral("breachedFields"), QJsonArray::fromStringList(row.breachedFields)}});
    }
    return QJsonObject{{QStringLiteral("recordsChecked"), recordsChecked},
                       {QStringLiteral("fieldsRated"), fieldsRated},
                       {QStringLiteral("flagged"), anyFlagged()},
                       {QStringLiteral("rows"), list}};
}
