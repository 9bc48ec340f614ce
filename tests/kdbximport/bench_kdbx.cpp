// KDBX import and export of 10,000 entries, each with one Argon2id derivation at the file's
// cost (64 MiB, 2 passes), beside keepassxc-cli reading the same file (export -f xml) and
// writing one from its XML (import, with a key derivation of the same duration).
//
// Usage: bench_kdbx [RUNS]

#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/BenchSupport.h"
#include "vault/MRVExport_KDBX.h"
#include "vault/MRVImport_KDBX.h"
#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxWriter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

namespace {

constexpr int kEntries = 10000;
const QString kFilePassword = QStringLiteral("bench-file-pw");

qint64 Median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Whole-process wall time of program with args and input; -1 on failure.
qint64 TimeProcess(const QString& program, const QStringList& args, const QByteArray& input)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return timer.elapsed();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    RegisterZntSqliteDriver();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    KdbxCompositeKey key;
    key.setPassword(kFilePassword);

    // The vault the export starts from, and the file the import reads (written by the export).
    std::unique_ptr<MRVData> source = bench::MakeVault(dir.filePath("source.mrvd"), dir.path(), kEntries);
    if (!source)
        return 1;
    const QString file = dir.filePath("bench.kdbx");

    // One derivation alone, for reference.
    bench::Stopwatch watch;
    KdbxCrypto::Argon2Params params;
    params.salt = QByteArray(32, 's');
    QByteArray out;
    watch.start();
    KdbxCrypto::argon2(QByteArray(32, 'k'), params, out);
    const qint64 derivation = watch.elapsedMs();
    std::printf("One Argon2id derivation (64 MiB, 2 passes): %lld ms\n", static_cast<long long>(derivation));

    std::vector<qint64> exportTimes, importTimes;
    for (int run = 0; run < runs; ++run) {
        watch.start();
        const MRVExport_KDBX::Result result = MRVExport_KDBX::Export(source.get(), file, key);
        exportTimes.push_back(watch.elapsedMs());
        if (!result.ok() || result.entries != kEntries) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(Kdbx::errorText(result.error)));
            return 1;
        }
        watch.print("Morvane export, 10,000 entries", "");
    }
    source.reset(); // one vault connection at a time
    for (int run = 0; run < runs; ++run) {
        std::unique_ptr<MRVData> target =
            bench::MakeVault(dir.filePath(QStringLiteral("t%1.mrvd").arg(run)), dir.path(), 0);
        if (!target)
            return 1;
        watch.start();
        const MRVImportResult result = MRVImport_KDBX::Run(target.get(), file, key);
        importTimes.push_back(watch.elapsedMs());
        if (!result.ok() || result.added != kEntries) {
            std::fprintf(stderr, "import failed: %s\n", qPrintable(result.toJson()));
            return 1;
        }
        watch.print("Morvane import, 10,000 entries", "");
    }
    std::printf("File size: %lld bytes\n", static_cast<long long>(QFileInfo(file).size()));

    const QString keepass = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
    std::vector<qint64> peerRead, peerWrite;
    if (!keepass.isEmpty()) {
        const QString xml = dir.filePath("bench.xml");
        {
            QProcess exporter;
            exporter.setStandardOutputFile(xml);
            exporter.start(keepass, {"export", "-q", "-f", "xml", file});
            exporter.write(kFilePassword.toUtf8() + '\n');
            exporter.closeWriteChannel();
            exporter.waitForFinished(300000);
        }
        for (int run = 0; run < runs; ++run) {
            peerRead.push_back(
                TimeProcess(keepass, {"export", "-q", "-f", "xml", file}, kFilePassword.toUtf8() + '\n'));
            const QString written = dir.filePath(QStringLiteral("kxc%1.kdbx").arg(run));
            peerWrite.push_back(TimeProcess(keepass,
                                            {"import", "-q", "-p", "-t", QString::number(derivation), xml, written},
                                            kFilePassword.toUtf8() + '\n' + kFilePassword.toUtf8() + '\n'));
            std::printf("keepassxc-cli export -f xml (read):  %lld ms   import (write): %lld ms\n",
                        static_cast<long long>(peerRead.back()), static_cast<long long>(peerWrite.back()));
        }
    }
    std::printf("\nMedian of %d runs (ms):           Morvane  keepassxc-cli  ratio\n", runs);
    auto line = [](const char* what, qint64 ours, const std::vector<qint64>& theirs) {
        if (theirs.empty() || Median(theirs) <= 0) {
            std::printf("%-32s %8lld  %13s\n", what, static_cast<long long>(ours), "-");
            return;
        }
        std::printf("%-32s %8lld  %13lld  %5.2f x\n", what, static_cast<long long>(ours),
                    static_cast<long long>(Median(theirs)), double(ours) / double(Median(theirs)));
    };
    line("import (read) 10,000 entries", Median(importTimes), peerRead);
    line("export (write) 10,000 entries", Median(exportTimes), peerWrite);
    return 0;
}
