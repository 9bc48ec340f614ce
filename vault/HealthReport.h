#pragma once

#include "vault/HealthRecordSource.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QVector>
#include <functional>

/// What the health report found in one record. The findings are bits ordered by how urgent
/// they are, so a greater mask is a worse record.
struct HealthRow
{
    enum Finding
    {
        NoOneTimeCode = 1, ///< a login with a web address but no one-time code
        Old = 2,           ///< a hidden field unchanged for longer than the limit
        Expired = 4,       ///< a field past its expiry date
        Weak = 8,          ///< a hidden field whose estimated strength is below the limit
        Reused = 16,       ///< a hidden value that other records hold too
        Breached = 32      ///< a hidden value that a breach check found
    };

    QString id;
    QString title;
    int findings = 0;
    bool accepted = false;
    QString weakestField;  ///< the hidden field of the lowest strength score
    int weakestScore = -1; ///< its score 0..4; -1 without hidden fields
    int reusedRecords = 0; ///< the number of other records that share one of its hidden values
    int ageDays = 0;       ///< days since the oldest hidden field changed
    QStringList expiredFields;
    qint64 breachCount = 0; ///< the highest breach count of its hidden values
    QStringList breachedFields;
};

/// The health of every record outside the trash: each hidden field rated with the strength
/// estimate of the strength bars, values that several records share, hidden fields unchanged
/// for a long time, expired fields, logins without a one-time code and, when a breach check ran,
/// breached values.
///
/// Values are compared by a keyed hash (HMAC-SHA-256 under a key drawn for each run), held in
/// memory only while the report is built. No value, hash or key is stored or logged.
///
/// Build runs on any thread and touches neither the store nor the pages: read the records
/// first (HealthRecordSource::ReadAll on the store's thread), then build, on a worker thread if
/// the caller wants to stay responsive.
class HealthReport
{
public:
    struct Options
    {
        /// The clock, milliseconds since the epoch; null is the system clock.
        std::function<qint64()> clock;
        /// A hidden field unchanged for more days than this is old.
        int oldAfterDays = 365;
        /// A hidden field whose strength score is below this is weak (0..4; 3 is "good").
        int weakBelowScore = 3;
        /// Called with the number of values rated so far and of all values, from the threads
        /// that rate them; it must be cheap and thread-safe.
        std::function<void(int done, int total)> progress;
        /// Breach counts by the upper-case SHA-1 hex of a value (from a breach check); only
        /// counts above 0 matter.
        QHash<QByteArray, qint64> breachCounts;
    };

    /// The rows of the records with findings, worst first, then the accepted records with
    /// findings; records without findings give no row.
    QVector<HealthRow> rows;
    int recordsChecked = 0;
    int fieldsRated = 0;

    static HealthReport Build(const QVector<HealthRecord>& records, const Options& options);
    /// The distinct upper-case SHA-1 hex digests of the hidden values a breach check looks up.
    /// The caller wipes them when the check is done.
    static QVector<QByteArray> BreachHashes(const QVector<HealthRecord>& records);
    /// Whether a record not accepted has findings: the command line's exit code rests on it.
    bool anyFlagged() const;

    /// Names of the findings of a mask, in order of urgency ("breached", "reused", "weak",
    /// "expired", "old", "noOneTimeCode").
    static QStringList FindingNames(int findings);
    /// {"recordsChecked":..,"fieldsRated":..,"flagged":bool,"rows":[{"id","title","findings":[..],
    /// "accepted","weakestField","weakestScore","reusedRecords","ageDays","expiredFields",
    /// "breachCount","breachedFields"}]}
    QJsonObject toJson() const;

private:
    /// The value hidden fields are rated and compared by, and whether a field takes part.
    static bool IsRated(const HealthField& field);
};
