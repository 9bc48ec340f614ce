// Prints the time of a check, an upload and a download of a vault holding 10,000 records,
// run against the reference storage server on loopback, and the vault's size.
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/StorageTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterZntSqliteDriver();
    QTemporaryDir root;
    testsupport::StorageTestServer server;
    if (!server.startDeployed(root.path(), 1))
        return 1;

    const QString path = root.filePath(QStringLiteral("Data.mrvd"));
    const std::unique_ptr<MRVData> store = bench::MakeVault(path, root.path(), 10000);
    if (!store)
        return 1;
    MRVData& vault = *store;

    MRVSync engine(&vault);
    QElapsedTimer timer;
    timer.start();
    engine.checkNewer();
    const qint64 checkMs = timer.elapsed();
    timer.restart();
    engine.uploadVault();
    const qint64 uploadMs = timer.elapsed();
    const qint64 size = QFileInfo(path).size();
    vault.addPasswordData(bench::Records(1, 1)); // make the local copy differ
    timer.restart();
    engine.downloadVault();
    const qint64 downloadMs = timer.elapsed();

    std::printf("vault of 10000 records: %lld bytes\n", static_cast<long long>(size));
    std::printf("check:    %6lld ms (result %d)\n", static_cast<long long>(checkMs), engine.checkResult());
    std::printf("upload:   %6lld ms (ok %d, includes compaction)\n", static_cast<long long>(uploadMs),
                engine.uploadOk());
    std::printf("download: %6lld ms (ok %d, includes digest and vault check)\n", static_cast<long long>(downloadMs),
                engine.downloadOk());
    return engine.uploadOk() && engine.downloadOk() ? 0 : 1;
}
