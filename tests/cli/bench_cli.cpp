// Figures, not a test: whole-process times of morvane-cli on a vault of 10,000 records, side by
// side with keepassxc-cli on a database of 10,000 entries whose key derivation takes about
// 100 ms. Both databases are built here; each command runs several times and the median counts.
//
// Usage: bench_cli [RUNS]   (keepassxc-cli from the Debian package keepassxc, when installed)
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>

namespace {

const int kRecords = 10000;
const QString kPassword = QStringLiteral("Bench-Master#1");

/// Samples from the test data, so a new vault starts with a known handful of records.
class BenchEnvironment : public MRVDataEnvironment
{
public:
    QString translate(const QString&, const QString& defaultText) override { return defaultText; }
    QString languageFolder() override { return QStringLiteral(MORVANE_TEST_DATA "/cli/"); }
};

QString Title(int i)
{
    return QStringLiteral("Entry %1").arg(i, 5, 10, QLatin1Char('0'));
}

QString Password(int i)
{
    return QStringLiteral("pw-%1-%2").arg(i).arg(quint32(i) * 2654435761u, 8, 16, QLatin1Char('0'));
}

bool BuildVault(const QString& path, int existing)
{
    MRVData store(path);
    store.setEnvironment(std::make_shared<BenchEnvironment>());
    if (!store.createNewMRVData(QStringLiteral("bench@example.org"), QString(), kPassword))
        return false;
    QJsonArray records;
    for (int i = existing; i < kRecords; ++i) {
        const QJsonArray fields{
            QJsonObject{{"Title", "User name"},
                        {"Type", "1"},
                        {"value", QStringLiteral("user%1@example.org").arg(i)},
                        {"expiredatas", "0"}},
            QJsonObject{{"Title", "Password"}, {"Type", "2"}, {"value", Password(i)}, {"expiredatas", "0"}},
            QJsonObject{{"Title", "Website"},
                        {"Type", "3"},
                        {"value", QStringLiteral("https://site%1.example.org").arg(i)},
                        {"expiredatas", "0"}}};
        const QJsonArray note{QJsonObject{{"Text", QString::fromLatin1(QByteArray("A note.").toBase64())}}};
        records.append(QJsonObject{{"Title", Title(i)},
                                   {"Labels", ""},
                                   {"IconBGColor", "#2D8CF0"},
                                   {"Icon", ""},
                                   {"TimeStamp", ""},
                                   {"ExternSeting", ""},
                                   {"Fields", QJsonObject{{"Fields", fields}, {"Note", note}}}});
    }
    return store.addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact))) > 0;
}

QString XmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

bool WriteKeePassXml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" "
           "standalone=\"yes\"?>\n<KeePassFile><Meta><Generator>bench</Generator>"
           "<DatabaseName>bench</DatabaseName></Meta><Root><Group><UUID>"
        << QByteArray(16, '\0').toBase64() << "</UUID><Name>Root</Name>\n";
    for (int i = 0; i < kRecords; ++i) {
        QByteArray uuid(16, '\0');
        uuid[12] = char((i + 1) >> 24);
        uuid[13] = char((i + 1) >> 16);
        uuid[14] = char((i + 1) >> 8);
        uuid[15] = char(i + 1);
        auto field = [&out](const char* key, const QString& value) {
            out << "<String><Key>" << key << "</Key><Value>" << XmlEscaped(value) << "</Value></String>";
        };
        out << "<Entry><UUID>" << uuid.toBase64() << "</UUID>";
        field("Title", Title(i));
        field("UserName", QStringLiteral("user%1@example.org").arg(i));
        field("Password", Password(i));
        field("URL", QStringLiteral("https://site%1.example.org").arg(i));
        field("Notes", QStringLiteral("A note."));
        out << "</Entry>\n";
    }
    out << "</Group></Root></KeePassFile>\n";
    return true;
}

/// CPU time (user and system) of every waited-for child process so far, in milliseconds.
double ChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

/// Runs program with stdin input; the wall time in milliseconds, or -1 when it failed. cpuMs
/// receives the CPU time the process used.
double TimeRun(const QString& program, const QStringList& args, const QByteArray& input, QByteArray* output = nullptr,
               double* cpuMs = nullptr)
{
    QProcess process;
    QElapsedTimer timer;
    const double cpuBefore = ChildrenCpuMs();
    timer.start();
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(300000))
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    if (cpuMs)
        *cpuMs = ChildrenCpuMs() - cpuBefore;
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(' ')),
                process.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

double MedianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

/// Wall and CPU medians of one command of each program; the runs alternate between the two so
/// that a change of the machine's load weighs on both alike. A program that failed gets -1.
struct SideBySide
{
    double oursWall = -1, oursCpu = -1, theirsWall = -1, theirsCpu = -1;
};

SideBySide Compare(const QString& ours, const QStringList& oursArgs, const QString& theirs,
                   const QStringList& theirsArgs, const QByteArray& input, int runs)
{
    QList<double> ow, oc, tw, tc;
    bool oursOk = true, theirsOk = !theirs.isEmpty();
    for (int i = 0; i < runs; ++i) {
        double cpu = 0;
        if (oursOk) {
            const double ms = TimeRun(ours, oursArgs, input, nullptr, &cpu);
            oursOk = ms >= 0;
            ow << ms;
            oc << cpu;
        }
        if (theirsOk) {
            const double ms = TimeRun(theirs, theirsArgs, input, nullptr, &cpu);
            theirsOk = ms >= 0;
            tw << ms;
            tc << cpu;
        }
    }
    SideBySide result;
    if (oursOk) {
        result.oursWall = MedianOf(ow);
        result.oursCpu = MedianOf(oc);
    }
    if (theirsOk) {
        result.theirsWall = MedianOf(tw);
        result.theirsCpu = MedianOf(tc);
    }
    return result;
}

double LoadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    RegisterZntSqliteDriver();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // BENCH_CLI_KEEP=1 keeps both databases for a closer look (a profiler, say).
    if (qEnvironmentVariableIsSet("BENCH_CLI_KEEP")) {
        dir.setAutoRemove(false);
        printf("Databases kept in %s\n", qPrintable(dir.path()));
    }
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli");
    const QString vault = dir.filePath(QStringLiteral("Data.mrvd"));
    const int samples = QJsonDocument::fromJson([] {
                            QFile f(QStringLiteral(MORVANE_TEST_DATA "/cli/samples.data"));
                            f.open(QIODevice::ReadOnly);
                            return f.readAll();
                        }())
                            .array()
                            .size();
    QElapsedTimer build;
    build.start();
    if (!BuildVault(vault, samples)) {
        fprintf(stderr, "could not build the vault\n");
        return 1;
    }
    printf("Morvane vault: %d records, built in %lld ms\n", kRecords, build.elapsed());

    const QString keepass = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
    const QString kdbx = dir.filePath(QStringLiteral("bench.kdbx"));
    QString keepassNote;
    if (keepass.isEmpty()) {
        keepassNote = QStringLiteral("keepassxc-cli is not installed (Debian package keepassxc)");
    } else {
        const QString xml = dir.filePath(QStringLiteral("bench.xml"));
        build.restart();
        QByteArray output;
        if (!WriteKeePassXml(xml) ||
            TimeRun(keepass,
                    {QStringLiteral("import"), QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-t"),
                     QStringLiteral("100"), xml, kdbx},
                    (kPassword + QLatin1Char('\n') + kPassword + QLatin1Char('\n')).toUtf8(), &output) < 0)
            keepassNote = QStringLiteral("keepassxc-cli could not import the database");
        else
            printf("KeePassXC database: %d entries, key derivation set to 100 ms, built in %lld ms\n", kRecords,
                   build.elapsed());
    }

    const QByteArray pass = (kPassword + QLatin1Char('\n')).toUtf8();
    const QString target = Title(kRecords / 2);
    const QString csv = dir.filePath(QStringLiteral("export.csv"));
    struct Operation
    {
        const char* name;
        QStringList ours;
        QStringList theirs;
    };
    const QStringList our{QStringLiteral("--vault"), vault, QStringLiteral("--password-stdin")};
    const QList<Operation> operations{
        {"ls", our + QStringList{"ls"}, {"ls", "-q", kdbx}},
        {"search", our + QStringList{"search", target}, {"search", "-q", kdbx, target}},
        {"show", our + QStringList{"show", target}, {"show", "-q", kdbx, target}},
        {"export csv", our + QStringList{"export", "--format", "csv", csv}, {"export", "-q", "-f", "csv", kdbx}},
    };
    printf("\nWhole-process times, median of %d alternating runs (ms); load average %.2f at the start\n", runs,
           LoadAverage());
    printf("%-12s %10s %10s %8s %10s %10s %8s   goal: wall ratio <= 0.50\n", "operation", "ours wall", "kpxc wall",
           "ratio", "ours cpu", "kpxc cpu", "ratio");
    for (const Operation& op : operations) {
        const SideBySide r = Compare(cli, op.ours, keepassNote.isEmpty() ? keepass : QString(), op.theirs, pass, runs);
        if (r.oursWall >= 0 && r.theirsWall > 0)
            printf("%-12s %10.1f %10.1f %8.2f %10.1f %10.1f %8.2f   %s\n", op.name, r.oursWall, r.theirsWall,
                   r.oursWall / r.theirsWall, r.oursCpu, r.theirsCpu, r.oursCpu / r.theirsCpu,
                   r.oursWall / r.theirsWall <= 0.5 ? "met" : "NOT met");
        else
            printf("%-12s %10.1f %10s %8s %10.1f\n", op.name, r.oursWall, "-", "-", r.oursCpu);
    }
    printf("load average %.2f at the end\n", LoadAverage());
    if (!keepassNote.isEmpty())
        printf("\nNo comparison: %s.\n", qPrintable(keepassNote));
    return 0;
}
