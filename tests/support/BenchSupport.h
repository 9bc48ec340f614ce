#pragma once

// Shared pieces of the benchmark programs: realistic records, a vault environment that needs
// no language files, and a stopwatch that shows wall and CPU time.

#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <ctime>
#include <memory>

namespace bench {

/// Samples and texts from the benchmark's own folder, so a run needs no language files.
class Environment : public MRVDataEnvironment
{
public:
    explicit Environment(const QString& folder) : m_folder(folder) {}
    QString translate(const QString& key, const QString& defaultText) override
    {
        return key == QLatin1String("#NoteTitle") ? QStringLiteral("Note") : defaultText;
    }
    QString languageFolder() override { return m_folder; }

private:
    QString m_folder;
};

/// Record i of a realistic vault: three fields, a note on every third record, a label, an icon.
inline QJsonObject Record(int i)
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

/// Records first..last as the JSON array addPasswordData takes.
inline QString Records(int first, int last)
{
    QJsonArray records;
    for (int i = first; i <= last; ++i)
        records.append(Record(i));
    return QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

/// A new vault at path for the account bench@example.com holding records 1..count, with its
/// samples file in folder. Null, said on standard error, when the vault cannot be made.
inline std::unique_ptr<MRVData> MakeVault(const QString& path, const QString& folder, int count)
{
    QFile samples(folder + QStringLiteral("/samples.data"));
    if (!samples.exists() && samples.open(QIODevice::WriteOnly))
        samples.write(QJsonDocument(QJsonArray{Record(0)}).toJson());
    samples.close();
    auto store = std::make_unique<MRVData>(path);
    store->setEnvironment(std::make_shared<Environment>(folder + QLatin1Char('/')));
    if (!store->createNewMRVData(QStringLiteral("bench@example.com"), QString(), QStringLiteral("Bench-Master-1"))) {
        std::fprintf(stderr, "could not create the vault %s\n", qPrintable(path));
        return nullptr;
    }
    store->deletePasswordData(QStringLiteral("1"));
    if (count > 0)
        store->addPasswordData(Records(1, count));
    return store;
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
    qint64 elapsedMs() const { return m_wall.elapsed(); }
    void print(const char* what, const char* note)
    {
        const double cpuMs = double(std::clock() - m_cpu) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("%-46s %7lld ms wall %7.0f ms cpu   %s\n", what, static_cast<long long>(m_wall.elapsed()), cpuMs,
                    note);
        std::fflush(stdout);
    }

private:
    QElapsedTimer m_wall;
    std::clock_t m_cpu = 0;
};

} // namespace bench
