// Prints the time of a check, an upload and a download of a vault holding 10,000 records,
// run against the reference storage server on loopback, and the vault's size; the time of the
// vault's integrity check beside them; and the peak memory of a sync whose storage answers
// with a 403 and a body of 200 MiB.
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/HostileServer.h"
#include "tests/support/StorageTestServer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// A "VmRSS"/"VmHWM" line of /proc/self/status in KiB, or -1.
qint64 StatusKiB(const QByteArray& name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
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

    // The check a sync runs before an upload and after a download or merge.
    timer.restart();
    const int rounds = 5;
    bool intact = true;
    for (int i = 0; i < rounds; ++i)
        intact = vault.fileIsIntact(path) && intact;
    const double integrityMs = double(timer.elapsed()) / rounds;

    // A storage that answers every request with 403 and 200 MiB of body, from a thread of its
    // own so the sync's process holds only what the client keeps.
    QThread serverThread;
    testsupport::HostileServer* hostile = nullptr;
    serverThread.start();
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(&serverThread),
        [&hostile] {
            hostile = new testsupport::HostileServer;
            hostile->handle = [](QTcpSocket* socket, const QByteArray&) {
                testsupport::HostileServer::Endless(
                    socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: " + QByteArray::number(200 * 1024 * 1024) +
                                "\r\nConnection: close\r\n\r\n<Error>");
            };
        },
        Qt::BlockingQueuedConnection);
    server.redeploy(hostile->host(), hostile->host());
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 rssBefore = StatusKiB("VmRSS");
    MRVSync refused(&vault);
    timer.restart();
    refused.checkNewer();
    refused.uploadVault();
    const qint64 refusedMs = timer.elapsed();
    const qint64 peak = StatusKiB("VmHWM");
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(&serverThread), [&hostile] { delete hostile; },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    std::printf("vault of 10000 records: %lld bytes\n", static_cast<long long>(size));
    std::printf("check:    %6lld ms (result %d)\n", static_cast<long long>(checkMs), engine.checkResult());
    std::printf("upload:   %6lld ms (ok %d, includes compaction)\n", static_cast<long long>(uploadMs),
                engine.uploadOk());
    std::printf("download: %6lld ms (ok %d, includes digest and vault check)\n", static_cast<long long>(downloadMs),
                engine.downloadOk());
    std::printf("integrity check: %6.1f ms (intact %d; %.1f %% of the upload, %.1f %% of the download)\n", integrityMs,
                intact, 100.0 * integrityMs / qMax<qint64>(1, uploadMs),
                100.0 * integrityMs / qMax<qint64>(1, downloadMs));
    std::printf("sync against a 403 with a 200 MiB body: %lld ms (outcome %s), resident %lld KiB before, "
                "peak %lld KiB\n",
                static_cast<long long>(refusedMs), qPrintable(refused.outcome()), static_cast<long long>(rssBefore),
                static_cast<long long>(peak));
    return engine.uploadOk() && engine.downloadOk() && intact ? 0 : 1;
}
