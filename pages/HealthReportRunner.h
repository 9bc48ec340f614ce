#pragma once

#include "common/BreachCheckError.h"
#include "vault/HealthReport.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

class MRVData;
class PwnedRangeClient;

/// Runs the health report for the main page without holding up its window: the records are
/// read on the GUI thread (the store's), the breach check's requests run from the event loop,
/// and the lookups in a hash list file, the strength estimates and the comparison run on worker
/// threads. The breach check runs only when asked for and the user has agreed to it.
class HealthReportRunner : public QObject
{
    Q_OBJECT

public:
    explicit HealthReportRunner(MRVData* store, QObject* parent = nullptr);
    ~HealthReportRunner() override;

    /// Starts a report; false while one is running or when the vault cannot be read.
    bool start(bool withBreaches);
    bool isRunning() const { return m_running; }

signals:
    /// Values rated so far out of all of them (at most about every 64 values).
    void progress(int done, int total);
    /// The report as JSON text: HealthReport::toJson() plus "breachCheck":
    /// {"asked":bool,"checked":bool,"source":"service"|"file"|"","error":"#report_breach_.."}.
    void finished(QString result);

private:
    /// What the worker hands back: the report and the breach check's verdict.
    struct Outcome
    {
        HealthReport report;
        BreachCheckError breachError = BreachCheckError::None;
    };
    void build(BreachCheckError breachError, const QHash<QByteArray, qint64>& counts, bool fromFile);
    void onBuilt();

    MRVData* m_store;
    QPointer<PwnedRangeClient> m_client;
    QFutureWatcher<Outcome> m_watcher;
    QVector<HealthRecord> m_records;
    QVector<QByteArray> m_hashes;
    QJsonObject m_breach;
    bool m_running = false;
};
