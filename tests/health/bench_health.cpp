// Prints how long the health report takes over a vault of 10,000 realistic records: reading
// and decrypting the records, then rating, comparing and sorting them.
#include "tests/support/BenchSupport.h"
#include "vault/HealthRecordSource.h"
#include "vault/HealthReport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 10000;
    QTemporaryDir dir;
    const std::unique_ptr<MRVData> vault = bench::MakeVault(dir.filePath("Data.mrvd"), dir.path(), kRecords);
    if (!vault)
        return 1;
    bench::Stopwatch timer;
    std::printf("worker threads: %d\n", QThreadPool::globalInstance()->maxThreadCount());

    for (int run = 0; run < 3; ++run) {
        timer.start();
        QVector<HealthRecord> records;
        if (!HealthRecordSource::ReadAll(*vault, &records)) {
            std::printf("the vault cannot be read\n");
            return 1;
        }
        timer.print("read 10,000 records", "");
        const qint64 readMs = timer.elapsedMs();

        bench::Stopwatch build;
        build.start();
        int progressCalls = 0;
        HealthReport::Options options;
        options.progress = [&progressCalls](int, int) { ++progressCalls; };
        const HealthReport report = HealthReport::Build(records, options);
        build.print("rate, compare and sort", "");
        std::printf("%-46s %7lld ms wall   (goal < 1000 ms)\n", "whole report",
                    static_cast<long long>(readMs + build.elapsedMs()));
        std::printf("  %d records, %d hidden fields rated, %d rows, %d progress calls\n", report.recordsChecked,
                    report.fieldsRated, int(report.rows.size()), progressCalls);
    }
    return 0;
}
