// Prints how long the main vault operations take on a vault of 10,000 realistic records.
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <ctime>

namespace {

/// Samples from the benchmark's own folder, so the run needs no language files.
class BenchEnvironment : public MRVDataEnvironment
{
public:
    explicit BenchEnvironment(const QString& folder) : m_folder(folder) {}
    QString translate(const QString&, const QString& defaultText) override { return defaultText; }
    QString languageFolder() override { return m_folder; }

private:
    QString m_folder;
};

QJsonObject Record(int i)
{
    QJsonArray fields{QJsonObject{{"Title", "User name"},
                                  {"Type", "1"},
                                  {"value", QStringLiteral("user%1@example.com").arg(i)},
                                  {"expiredatas", ""}},
                      QJsonObject{{"Title", "Password"},
                                  {"Type", "2"},
                                  {"value", QStringLiteral("Pw!%1-xQ7#mZ2").arg(i * 7919)},
                                  {"expiredatas", ""}},
                      QJsonObject{{"Title", "Web address"},
                                  {"Type", "3"},
                                  {"value", QStringLiteral("https://login.shop%1.example.com/account").arg(i)},
                                  {"expiredatas", ""}}};
    QJsonObject content{{"Fields", fields}};
    if (i % 3 == 0)
        content["Note"] = QJsonArray{QJsonObject{{"Text", "U2VjdXJpdHkgcXVlc3Rpb246IGZpcnN0IHBldCdzIG5hbWUu"}}};
    return QJsonObject{{"ID", QString::number(i)},
                       {"Title", QStringLiteral("Shop account %1 at example-shop.com").arg(i)},
                       {"Deleted", "0"},
                       {"Star", i % 10 == 0 ? "1" : "0"},
                       {"Labels", QStringLiteral("%1").arg(i % 5 + 1)},
                       {"IconBGColor", "#1e88e5"},
                       {"Icon", QStringLiteral("data:image/png;base64,") + QString(160, QLatin1Char('A'))},
                       {"TimeStamp", QString::number(1400000000000LL + i)},
                       {"ExternSeting", ""},
                       {"Fields", content}};
}

/// Wall time and the process's CPU time since the last start(); on a busy machine the CPU time
/// shows what the operation itself costs.
class Stopwatch
{
public:
    void start()
    {
        m_wall.start();
        m_cpu = std::clock();
    }
    void print(const char* what, const char* goal)
    {
        const double cpuMs = double(std::clock() - m_cpu) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("%-46s %7lld ms wall %7.0f ms cpu   %s\n", what, static_cast<long long>(m_wall.elapsed()), cpuMs,
                    goal);
        std::fflush(stdout);
    }

private:
    QElapsedTimer m_wall;
    std::clock_t m_cpu = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 10000;
    QTemporaryDir dir;
    {
        QFile samples(dir.filePath("samples.data"));
        samples.open(QIODevice::WriteOnly);
        samples.write(QJsonDocument(QJsonArray{Record(0)}).toJson());
    }
    MRVData store(dir.filePath("Data.mrvd"));
    store.setEnvironment(std::make_shared<BenchEnvironment>(dir.path() + QLatin1Char('/')));
    Stopwatch timer;

    timer.start();
    if (!store.createNewMRVData("bench@example.com", "", "Bench-Master-1")) {
        std::printf("creating the vault failed\n");
        return 1;
    }
    timer.print("create a vault", "");
    store.deletePasswordData("1");

    QJsonArray records;
    for (int i = 1; i <= kRecords; ++i)
        records.append(Record(i));
    const QString json = QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact));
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
