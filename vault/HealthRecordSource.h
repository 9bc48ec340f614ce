#pragma once

#include "vault/MRVData.h"

#include <QString>
#include <QVector>

/// One field of a record as the health report needs it.
struct HealthField
{
    QString name;
    QString value;
    QString expires; ///< the field's expiry text as stored ("0" or empty: none)
    bool secret = false;
    bool oneTimeCode = false;
    bool webAddress = false;
};

/// One record as the health report needs it: plain values, safe to hand to a worker thread.
struct HealthRecord
{
    QString id;
    QString title;
    bool deleted = false;
    bool accepted = false; ///< the user has marked the record's findings as known and accepted
    qint64 timeStamp = 0;  ///< milliseconds since the epoch; 0 when unknown
    QVector<HealthField> fields;
};

/// The one place where the health report reads records: everything it knows of the stored form
/// (field kinds, the expiry text, where the acceptance mark lives) is read here.
class HealthRecordSource
{
public:
    /// Every record of the vault; false when the vault cannot be read. Main thread (the store's).
    static bool ReadAll(MRVData& vault, QVector<HealthRecord>* records);
    /// One stored row.
    static HealthRecord FromRow(const MRVData::RecordRow& row);
    /// When the value of field was last changed, in milliseconds since the epoch (0: unknown).
    /// Records keep no change time per field yet, so this is the record's time stamp.
    static qint64 ChangedAt(const HealthRecord& record, const HealthField& field);
    /// When a field expires, in milliseconds since the epoch; -1 when it does not. The stored
    /// text is a date ("2025-01-31", optionally with a time) or milliseconds since the epoch;
    /// "0", empty text and anything unreadable mean no expiry.
    static qint64 ExpiresAt(const HealthField& field);

    /// Whether a record's extra text (ExternSeting) holds the acceptance mark.
    static bool IsAccepted(const QString& externSeting);
    /// The extra text with the mark set or cleared; false when the text holds something other
    /// than a JSON object (it is then left alone).
    static bool WithAccepted(const QString& externSeting, bool accepted, QString* result);
    /// Marks the record with id as known and accepted, or clears the mark, keeping everything
    /// else of it (its time stamp too, so the mark does not make it look changed). False when
    /// the record is missing, its extra text is not ours, or the change cannot be saved.
    static bool SetAccepted(MRVData& vault, const QString& id, bool accepted);
};
