#include "pages/HealthReportRunner.h"

#include "common/BreachCheckSettings.h"
#include "common/PwnedHashFile.h"
#include "common/PwnedRangeClient.h"
#include "vault/MRVData.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

namespace {

void WipeRecords(QVector<HealthRecord>* records)
{
    for (HealthRecord& record : *records) {
        for (HealthField& field : record.fields)
            field.value.fill(QLatin1Char('\0'));
    }
    records->clear();
}

} // namespace

HealthReportRunner::HealthReportRunner(MRVData* store, QObject* parent) : QObject(parent), m_store(store)
{
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &HealthReportRunner::onBuilt);
}

HealthReportRunner::~HealthReportRunner()
{
    m_watcher.waitForFinished();
    for (QByteArray& hash : m_hashes)
        hash.fill('\0');
    WipeRecords(&m_records);
}

bool HealthReportRunner::start(bool withBreaches)
{
    if (m_running || !m_store)
        return false;
    if (!HealthRecordSource::ReadAll(*m_store, &m_records))
        return false;
    m_running = true;
    const BreachCheckSettings settings = BreachCheckSettings::Load();
    const bool check = withBreaches && settings.enabled;
    m_breach = QJsonObject{{QStringLiteral("asked"), withBreaches},
                           {QStringLiteral("checked"), false},
                           {QStringLiteral("source"), !check                        ? QString()
                                                      : settings.hashFile.isEmpty() ? QStringLiteral("service")
                                                                                    : QStringLiteral("file")}};
    if (!check) {
        build(BreachCheckError::None, {}, false);
    } else if (!settings.hashFile.isEmpty()) {
        // The file's lookups run with the report on the worker.
        m_hashes = HealthReport::BreachHashes(m_records);
        build(BreachCheckError::None, {}, true);
    } else {
        m_hashes = HealthReport::BreachHashes(m_records);
        m_client = new PwnedRangeClient(this);
        connect(m_client, &PwnedRangeClient::finished, this, [this] {
            PwnedRangeClient* client = m_client;
            m_client = nullptr;
            client->deleteLater();
            build(client->error(), client->counts(), false);
        });
        m_client->start(settings.endpoint, m_hashes);
    }
    return true;
}

void HealthReportRunner::build(BreachCheckError breachError, const QHash<QByteArray, qint64>& counts, bool fromFile)
{
    // The values and hashes move to the worker, which wipes them when it is done.
    struct Work
    {
        QVector<HealthRecord> records;
        QVector<QByteArray> hashes;
        QHash<QByteArray, qint64> counts;
        QString hashFile;
    };
    auto work = std::make_shared<Work>();
    work->records = std::move(m_records);
    work->hashes = std::move(m_hashes);
    work->counts = counts;
    work->hashFile = fromFile ? BreachCheckSettings::Load().hashFile : QString();
    m_records.clear();
    m_hashes.clear();
    QPointer<HealthReportRunner> self(this);
    m_watcher.setFuture(QtConcurrent::run([work, fromFile, breachError, self] {
        Outcome outcome;
        outcome.breachError = breachError;
        HealthReport::Options options;
        options.breachCounts = work->counts;
        if (fromFile)
            outcome.breachError = PwnedHashFile::LookUpAll(work->hashFile, work->hashes, &options.breachCounts);
        for (QByteArray& hash : work->hashes)
            hash.fill('\0');
        options.progress = [self](int done, int total) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, done, total] {
                    if (self)
                        emit self->progress(done, total);
                },
                Qt::QueuedConnection);
        };
        outcome.report = HealthReport::Build(work->records, options);
        WipeRecords(&work->records);
        return outcome;
    }));
}

void HealthReportRunner::onBuilt()
{
    const Outcome outcome = m_watcher.result();
    const bool failed = outcome.breachError != BreachCheckError::None;
    m_breach.insert(QStringLiteral("error"), BreachCheckErrorKey(outcome.breachError));
    m_breach.insert(QStringLiteral("checked"),
                    !m_breach.value(QStringLiteral("source")).toString().isEmpty() && !failed);
    QJsonObject object = outcome.report.toJson();
    object.insert(QStringLiteral("breachCheck"), m_breach);
    m_running = false;
    emit finished(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
