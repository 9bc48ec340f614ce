// Prints the time of a three-way merge of two 10,000-record vaults with 100 changes on each side
// (the merge of the files alone, and the whole sync that downloads, merges, puts the result in
// place and uploads it), and of a sync check with nothing to do, against the reference storage
// server on loopback. Goals: merge under 1.5 s, nothing-to-do check under 50 ms.
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "sync/MRVSyncMerge.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/StorageTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kRecords = 10000;
const int kChanges = 100;
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("Bench-Master-1");

/// Changes the secret of records first, first + step, ... (count of them) in one transaction.
/// Record i of the benchmark vault has the id i + 1 (the sample record 1 was deleted).
bool ChangeRecords(MRVData& store, int first, int step, int count, const char* tag)
{
    store.openDatabase();
    store.transaction();
    bool ok = true;
    for (int n = 0; n < count; ++n) {
        const int i = first + n * step;
        QJsonObject record = bench::Record(i);
        record.insert(QStringLiteral("ID"), QString::number(i + 1));
        record.insert(QStringLiteral("Title"),
                      QStringLiteral("Changed on %1: record %2").arg(QLatin1String(tag)).arg(i));
        ok = store.updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))) && ok;
    }
    return store.commit() && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterZntSqliteDriver();
    QTemporaryDir root;
    testsupport::StorageTestServer server;
    if (!server.startDeployed(root.path(), 1))
        return 1;

    QDir(root.path()).mkpath(QStringLiteral("a"));
    QDir(root.path()).mkpath(QStringLiteral("b"));
    const QString pathA = root.filePath(QStringLiteral("a/Data.mrvd"));
    const QString pathB = root.filePath(QStringLiteral("b/Data.mrvd"));
    std::unique_ptr<MRVData> a = bench::MakeVault(pathA, root.path(), kRecords);
    if (!a)
        return 1;
    {
        MRVSync first(a.get());
        first.checkNewer();
        first.uploadVault();
        if (!first.uploadOk()) {
            std::fprintf(stderr, "first upload failed\n");
            return 1;
        }
    }

    // A check with nothing to do, as a sync dialog of an unchanged vault makes it.
    std::vector<qint64> checks;
    bench::Stopwatch watch;
    for (int round = 0; round < 20; ++round) {
        MRVSync engine(a.get());
        watch.start();
        engine.checkNewer();
        checks.push_back(watch.elapsedMs());
        if (engine.outcome() != QLatin1String(MRVSync::kNothingToDo)) {
            std::fprintf(stderr, "check said %s\n", qPrintable(engine.outcome()));
            return 1;
        }
    }
    std::sort(checks.begin(), checks.end());
    std::printf("nothing-to-do check of %d records: median %lld ms, slowest %lld ms (goal < 50 ms)\n", kRecords,
                static_cast<long long>(checks[checks.size() / 2]), static_cast<long long>(checks.back()));

    // Machine B: a copy of the synced vault changes 100 records and uploads.
    a->closeDatabase();
    QFile::copy(pathA, pathB);
    {
        MRVData b(pathB);
        if (!b.checkPassword(kEmail, kPassword) || !ChangeRecords(b, 1, 97, kChanges, "B")) {
            std::fprintf(stderr, "machine B could not change its records\n");
            return 1;
        }
        MRVSync sync(&b);
        sync.checkNewer();
        sync.uploadVault();
        if (!sync.uploadOk()) {
            std::fprintf(stderr, "machine B could not upload\n");
            return 1;
        }
    }
    const QString cloudCopy = root.filePath(QStringLiteral("cloud.mrvd"));
    QFile::copy(pathB, cloudCopy);

    // Machine A changes 100 other records.
    if (!a->checkPassword(kEmail, kPassword) || !ChangeRecords(*a, 50, 97, kChanges, "A")) {
        std::fprintf(stderr, "machine A could not change its records\n");
        return 1;
    }

    MRVSyncMerge::Counts counts;
    const QString merged = root.filePath(QStringLiteral("a/merged.mrvd"));
    watch.start();
    const MRVSyncMerge::Result result =
        MRVSyncMerge::Merge(*a, a->syncBasePath(), pathA, cloudCopy, merged, QStringLiteral("2026-01-01"), &counts);
    watch.print("merge of the files (copy, merge, check)", "goal < 1500 ms");
    std::printf("  result %d: %d from the cloud, %d from here, %d conflicts\n", int(result), counts.fromCloud,
                counts.fromHere, counts.conflicts);
    QFile::remove(merged);

    MRVSync engine(a.get());
    engine.checkNewer();
    watch.start();
    engine.mergeVault();
    watch.print("whole merging sync (download, merge, upload)", "includes the compaction before the upload");
    std::printf("  outcome %s: %d from the cloud, %d from here, %d conflicts\n", qPrintable(engine.outcome()),
                engine.mergeCounts().fromCloud, engine.mergeCounts().fromHere, engine.mergeCounts().conflicts);
    const bool ok = result == MRVSyncMerge::Result::Merged && counts.fromCloud == kChanges &&
                    counts.fromHere == kChanges && counts.conflicts == 0 &&
                    engine.outcome() == QLatin1String(MRVSync::kMerged);
    return ok ? 0 : 1;
}
