// Prints how long export, import and compaction take on a vault of 10,000 realistic records.
#include "tests/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int RecordCount(MRVData& store)
{
    QSqlQuery query(store.getDatabase());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM tb_password")) && query.next() ? query.value(0).toInt() : -1;
}

const char* Goal(bool ok)
{
    return ok ? "(goal < 1000 ms)" : "(goal < 1000 ms)  FAILED";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 10000;
    QTemporaryDir dir;
    const QString mrve = dir.filePath("export.mrve");
    const QString csv = dir.filePath("export.csv");
    bench::Stopwatch timer;
    {
        const std::unique_ptr<MRVData> store = bench::MakeVault(dir.filePath("Data.mrvd"), dir.path(), kRecords);
        if (!store)
            return 1;
        std::printf("vault of %d records\n", RecordCount(*store));

        timer.start();
        bool ok = store->exportMRVE(mrve);
        timer.print("export MRVE", Goal(ok));
        timer.start();
        ok = store->exportCSV(csv);
        timer.print("export CSV", Goal(ok));
        std::printf("  MRVE %lld bytes, CSV %lld bytes\n", static_cast<long long>(QFile(mrve).size()),
                    static_cast<long long>(QFile(csv).size()));

        timer.start();
        store->compressDatabase();
        timer.print("compaction", Goal(RecordCount(*store) == kRecords));
    }
    for (const char* kind : {"MRVE", "CSV"}) {
        const std::unique_ptr<MRVData> target =
            bench::MakeVault(dir.filePath(QStringLiteral("Import%1.mrvd").arg(QLatin1String(kind))), dir.path(), 0);
        if (!target)
            return 1;
        timer.start();
        const bool ok =
            target->ImportFromFile(QLatin1String(kind) == QLatin1String("MRVE") ? mrve : csv, QLatin1String(kind));
        timer.print(kind[0] == 'M' ? "import MRVE" : "import CSV", Goal(ok && RecordCount(*target) == kRecords));
    }
    return 0;
}
