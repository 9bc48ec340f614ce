// Prints how long imports from other managers take and how much memory they need: a 50 MB
// KeePassXC-layout CSV (time and peak memory), and 10,000-row Bitwarden and KeePassXC CSVs.
#include "tests/support/BenchSupport.h"
#include "vault/MRVImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

int RecordCount(MRVData& store)
{
    QSqlQuery query(store.getDatabase());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM tb_password")) && query.next() ? query.value(0).toInt() : -1;
}

long PeakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024; // kilobytes on Linux
}

QByteArray KeePassRow(int i)
{
    return QStringLiteral("\"Root/Shops %1\",\"Shop account %2\",\"user%2@example.com\",\"Pw!%3-xQ7#mZ2\","
                          "\"https://login.shop%2.example.com/account\",\"Security question: \"\"first pet\"\", "
                          "answer kept here.\nSecond line of the note, with commas, too.\",\"\",\"0\","
                          "\"2024-03-01T10:00:00Z\",\"2023-01-15T08:30:00Z\"\r\n")
        .arg(i % 20)
        .arg(i)
        .arg(i * 7919)
        .toUtf8();
}

QByteArray BitwardenRow(int i)
{
    return QStringLiteral("Folder %1,%2,login,Shop account %3,\"Note %3, with a comma\",\"PIN: %4\nQuestion: pet\",0,"
                          "https://login.shop%3.example.com/,user%3@example.com,Pw!%4-xQ7#mZ2,\n")
        .arg(i % 20)
        .arg(i % 10 == 0 ? 1 : 0)
        .arg(i)
        .arg(i * 7919)
        .toUtf8();
}

QByteArray MrveRecord(int i)
{
    return QStringLiteral(
               "%1{\"ID\":\"%2\",\"Title\":\"Shop account %2\",\"Deleted\":\"0\",\"Star\":\"0\","
               "\"Labels\":\",%3,\",\"IconBGColor\":\"#1e88e5\",\"Icon\":\"\",\"TimeStamp\":\"1400000000000\","
               "\"ExternSeting\":\"\",\"Fields\":{ \"Fields\" : [ { \"Title\" : \"User name\", \"Type\" : "
               "\"1\", \"expiredatas\" : \"0\", \"value\" : \"user%2@example.com\" }, { \"Title\" : "
               "\"Password\", \"Type\" : \"2\", \"expiredatas\" : \"0\", \"value\" : \"Pw!%4-xQ7#mZ2\" } ], "
               "\"Note\" : [ { \"Text\" : \"U2VjdXJpdHkgcXVlc3Rpb246IGZpcnN0IHBldCdzIG5hbWUu\" } ] }} ")
        .arg(i == 1 ? QString() : QStringLiteral(",\r\n"))
        .arg(i)
        .arg(i % 3 + 1)
        .arg(i * 7919)
        .toUtf8();
}

/// Writes a file of header and rows until it has at least bytes bytes (or rows rows); the row count.
int WriteCsv(const QString& path, const QByteArray& header, QByteArray (*row)(int), qint64 bytes, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(header);
    int i = 0;
    while ((bytes > 0 && file.size() < bytes) || (rows > 0 && i < rows))
        file.write(row(++i));
    return i;
}

void Run(const QString& folder, const QString& name, const QString& csv, int rows, const char* what, int goalMs)
{
    const std::unique_ptr<MRVData> store = bench::MakeVault(folder + QLatin1Char('/') + name, folder, 0);
    if (!store)
        return;
    bench::Stopwatch timer;
    timer.start();
    const MRVImportResult result = MRVImport::Run(store.get(), csv, QStringLiteral("CSV"));
    const qint64 elapsed = timer.elapsedMs();
    const bool ok = result.ok() && result.added == rows && RecordCount(*store) == rows;
    char note[96];
    std::snprintf(note, sizeof note, "(goal < %d ms)%s", goalMs, ok && elapsed < goalMs ? "" : "  FAILED");
    timer.print(what, note);
    std::printf("  %d records added, %d labels created, layout %s\n", result.added, result.labelsCreated,
                qPrintable(result.layout));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString big = dir.filePath("big.csv");
    const QString bitwarden = dir.filePath("bitwarden.csv");
    const QString keepass = dir.filePath("keepass.csv");
    const QByteArray keepassHeader =
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
        "\"Created\"\r\n";
    const QByteArray bitwardenHeader =
        "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n";
    // "small" skips the 50 MB file (for profiling the small imports).
    const bool small = argc > 1 && QByteArray(argv[1]) == "small";
    const int bigRows = small ? 0 : WriteCsv(big, keepassHeader, KeePassRow, 50LL * 1024 * 1024, 0);
    const int bitwardenRows = WriteCsv(bitwarden, bitwardenHeader, BitwardenRow, 0, 10000);
    const int keepassRows = WriteCsv(keepass, keepassHeader, KeePassRow, 0, 10000);
    // Wall times count only on an otherwise idle machine; the CPU time is the import's own cost.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("load average before the imports: %.1f on %d processors\n", load[0], QThread::idealThreadCount());
    std::printf("peak memory before the imports: %ld MiB\n", PeakMemoryMiB());

    if (!small) {
        std::printf("50 MB KeePassXC CSV: %lld bytes, %d rows\n", static_cast<long long>(QFile(big).size()), bigRows);
        Run(dir.path(), QStringLiteral("Big.mrvd"), big, bigRows, "import 50 MB CSV", 15000);
        std::printf("  peak memory %ld MiB (goal < 200 MiB)\n", PeakMemoryMiB());
        QFile::remove(dir.filePath("Big.mrvd"));
    }

    if (!small) {
        // An MRVE export of the same size: labels 1..3 of the file, records after them.
        const QString mrve = dir.filePath("big.mrve");
        QFile file(mrve);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("\xEF\xBB\xBF{ \r\n\"Labels\": \r\n [{\"1\":\"Web\"},\r\n{\"2\":\"Bank\"},\r\n{\"3\":\"Shops\"}],"
                   "\r\n \"Passwords\": \r\n [");
        int rows = 0;
        while (file.size() < 50LL * 1024 * 1024)
            file.write(MrveRecord(++rows));
        file.write("] \r\n}");
        file.close();
        std::printf("50 MB MRVE: %lld bytes, %d records\n", static_cast<long long>(file.size()), rows);
        const std::unique_ptr<MRVData> store = bench::MakeVault(dir.filePath("BigMrve.mrvd"), dir.path(), 0);
        if (!store)
            return 1;
        bench::Stopwatch timer;
        timer.start();
        const MRVImportResult result = MRVImport::Run(store.get(), mrve, QStringLiteral("MRVE"));
        timer.print("import 50 MB MRVE", result.ok() && result.added == rows ? "" : "FAILED");
        std::printf("  peak memory %ld MiB (goal < 200 MiB)\n", PeakMemoryMiB());
    }

    Run(dir.path(), QStringLiteral("Bitwarden.mrvd"), bitwarden, bitwardenRows, "import 10,000-row Bitwarden CSV",
        1000);
    Run(dir.path(), QStringLiteral("KeePass.mrvd"), keepass, keepassRows, "import 10,000-row KeePassXC CSV", 1000);
    return 0;
}
