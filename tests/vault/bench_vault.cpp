// Prints how long the main vault operations take on a vault of 10,000 realistic records.
#include "tests/support/BenchSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

using bench::Record;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 10000;
    QTemporaryDir dir;
    bench::Stopwatch timer;

    timer.start();
    const std::unique_ptr<MRVData> vault = bench::MakeVault(dir.filePath("Data.mrvd"), dir.path(), 0);
    if (!vault)
        return 1;
    timer.print("create a vault", "");
    MRVData& store = *vault;

    const QString json = bench::Records(1, kRecords);
    timer.start();
    const int lastId = store.addPasswordData(json);
    timer.print("addPasswordData, 10,000 records in one call", "(goal < 1000 ms)");
    if (lastId < 0)
        std::printf("  insert failed\n");

    timer.start();
    const QString list = store.getAllPasswordData();
    timer.print("getAllPasswordData of 10,000 records", "(goal < 300 ms)");
    const bool listOk = QJsonDocument::fromJson(list.toUtf8()).array().size() == kRecords;
    std::printf("  list parses with %d records: %s (%lld characters)\n", kRecords, listOk ? "yes" : "NO",
                static_cast<long long>(list.size()));

    timer.start();
    int updated = 0;
    for (int i = 0; i < 1000; ++i) {
        QJsonObject record = Record(i * 10 + 1);
        record["ID"] = QString::number(lastId - kRecords + 1 + i * 10);
        record["Title"] = QStringLiteral("Changed title %1").arg(i);
        updated += store.updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    timer.print("1,000 updatePasswordData calls", "");
    if (updated != 1000)
        std::printf("  only %d updates succeeded\n", updated);

    timer.start();
    const bool checked = store.checkPassword("BENCH@example.com", "Bench-Master-1");
    timer.print("checkPassword", checked ? "" : "(FAILED)");

    const QString beforeReset = store.getAllPasswordData();
    timer.start();
    const bool reset = store.resetPassword("Another-Master-2");
    timer.print("resetPassword over 10,000 records", reset ? "(goal < 2000 ms)" : "(FAILED)");

    const bool same = store.getAllPasswordData() == beforeReset;
    std::printf("  records readable after the change: %s\n",
                same && store.checkPassword("bench@example.com", "Another-Master-2") ? "yes" : "NO");
    return 0;
}
