// Prints how long export, import and compaction take on a vault of 10,000 realistic records.
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {

class BenchEnvironment : public MRVDataEnvironment
{
public:
    explicit BenchEnvironment(const QString& folder) : m_folder(folder) {}
    QString translate(const QString& key, const QString& defaultText) override
    {
        return key == QLatin1String("#NoteTitle") ? QStringLiteral("Note") : defaultText;
    }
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
    return QJsonObject{{"Title", QStringLiteral("Shop account %1 at example-shop.com").arg(i)},
                       {"Labels", QStringLiteral("%1").arg(i % 5 + 1)},
                       {"IconBGColor", "#1e88e5"},
                       {"Icon", QStringLiteral("data:image/png;base64,") + QString(160, QLatin1Char('A'))},
                       {"TimeStamp", QString::number(1400000000000LL + i)},
                       {"Fields", content}};
}

class Stopwatch
{
public:
    void start()
    {
        m_wall.start();
        m_cpu = std::clock();
    }
    void print(const char* what, bool ok)
    {
        const double cpuMs = double(std::clock() - m_cpu) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("%-36s %7lld ms wall %7.0f ms cpu   (goal < 1000 ms)%s\n", what,
                    static_cast<long long>(m_wall.elapsed()), cpuMs, ok ? "" : "  FAILED");
        std::fflush(stdout);
    }

private:
    QElapsedTimer m_wall;
    std::clock_t m_cpu = 0;
};

int RecordCount(MRVData& store)
{
    QSqlQuery query(store.getDatabase());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM tb_password")) && query.next() ? query.value(0).toInt() : -1;
}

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
    auto environment = std::make_shared<BenchEnvironment>(dir.path() + QLatin1Char('/'));
    const QString mrve = dir.filePath("export.mrve");
    const QString csv = dir.filePath("export.csv");
    Stopwatch timer;
    {
        MRVData store(dir.filePath("Data.mrvd"));
        store.setEnvironment(environment);
        if (!store.createNewMRVData("bench@example.com", "", "Bench-Master-1"))
            return 1;
        store.deletePasswordData("1");
        QJsonArray records;
        for (int i = 1; i <= kRecords; ++i)
            records.append(Record(i));
        store.addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
        std::printf("vault of %d records\n", RecordCount(store));

        timer.start();
        bool ok = store.exportMRVE(mrve);
        timer.print("export MRVE", ok);
        timer.start();
        ok = store.exportCSV(csv);
        timer.print("export CSV", ok);
        std::printf("  MRVE %lld bytes, CSV %lld bytes\n", static_cast<long long>(QFile(mrve).size()),
                    static_cast<long long>(QFile(csv).size()));

        timer.start();
        store.compressDatabase();
        timer.print("compaction", RecordCount(store) == kRecords);
    }
    for (const char* kind : {"MRVE", "CSV"}) {
        MRVData target(dir.filePath(QStringLiteral("Import%1.mrvd").arg(QLatin1String(kind))));
        target.setEnvironment(environment);
        target.createNewMRVData("bench@example.com", "", "Bench-Master-1");
        target.deletePasswordData("1");
        timer.start();
        const bool ok =
            target.ImportFromFile(QLatin1String(kind) == QLatin1String("MRVE") ? mrve : csv, QLatin1String(kind));
        timer.print(kind[0] == 'M' ? "import MRVE" : "import CSV", ok && RecordCount(target) == kRecords);
    }
    return 0;
}
