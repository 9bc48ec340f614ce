// Prints the time of an upload and a download of a vault holding 10,000 records, once in the
// s3 dialect through the S3 gateway (tools/object_gateway.sh) and once in the kvs dialect
// through the reference server (tools/kvs_server.py), both on loopback in the same run. Each
// is measured through the sync engine (compaction and digest checks included) and as a bare
// transfer of the vault file's bytes through the storage client.
#include "common/StorageSettings.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/ObjectGateway.h"
#include "tests/support/StorageTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Figures
{
    qint64 syncUpload = -1;
    qint64 syncDownload = -1;
    qint64 rawUpload = -1;
    qint64 rawDownload = -1;
    bool ok = false;
};

Figures Measure(MRVData& vault, const QString& path)
{
    Figures f;
    QElapsedTimer timer;
    MRVSync engine(&vault);
    engine.checkNewer();
    timer.start();
    engine.uploadVault();
    f.syncUpload = timer.elapsed();
    vault.addPasswordData(bench::Records(1, 1)); // make the local copy differ
    timer.restart();
    engine.downloadVault();
    f.syncDownload = timer.elapsed();

    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    ZNTKVS client(QStringLiteral("en-us"));
    client.ClearUserMetaData();
    timer.restart();
    client.PutBufferObjectToSvr(QStringLiteral("bench-raw"), bytes);
    f.rawUpload = timer.elapsed();
    const bool putOk = client.getOperResult() == 0;
    QByteArray back;
    MetaData meta;
    timer.restart();
    client.GetBufferObjectFromSvr(QStringLiteral("bench-raw"), back, meta);
    f.rawDownload = timer.elapsed();
    f.ok = engine.uploadOk() && engine.downloadOk() && putOk && back == bytes;
    return f;
}

void Print(const char* name, const Figures& f)
{
    std::printf("%-4s sync upload %6lld ms  sync download %6lld ms  client put %6lld ms  client get %6lld ms  %s\n",
                name, static_cast<long long>(f.syncUpload), static_cast<long long>(f.syncDownload),
                static_cast<long long>(f.rawUpload), static_cast<long long>(f.rawDownload), f.ok ? "ok" : "FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    // Settings and logs of this run stay in its own folder, never the user's.
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir().mkpath(root.filePath(QStringLiteral("home/Documents")));
    QCoreApplication app(argc, argv);
    RegisterZntSqliteDriver();

    testsupport::StorageTestServer server;
    if (!server.startDeployed(root.path(), 1))
        return 1;
    testsupport::ObjectGateway gateway;
    QElapsedTimer startTimer;
    startTimer.start();
    if (!gateway.start(root.filePath(QStringLiteral("rgw")))) {
        std::fprintf(stderr, "the object gateway did not start:\n%s\n", qPrintable(gateway.log()));
        return 1;
    }
    std::printf("gateway started in %lld ms\n", static_cast<long long>(startTimer.elapsed()));

    const QString path = root.filePath(QStringLiteral("Data.mrvd"));
    const std::unique_ptr<MRVData> store = bench::MakeVault(path, root.path(), 10000);
    if (!store)
        return 1;
    std::printf("vault of 10000 records: %lld bytes\n", static_cast<long long>(QFileInfo(path).size()));

    StorageSettings::ClearUser();
    const Figures kvs = Measure(*store, path);

    StorageSettings s3;
    s3.dialect = StorageSettings::kDialectS3;
    s3.endpoint = gateway.endpoint();
    s3.bucket = QStringLiteral("morvane-bench");
    s3.accessKeyId = gateway.accessKey();
    s3.secretKey = gateway.secretKey();
    s3.SaveUser();
    ZNTKVS(QStringLiteral("en-us")).CreateBucket();
    const Figures s3Figures = Measure(*store, path);
    gateway.stop();

    Print("kvs", kvs);
    Print("s3", s3Figures);
    if (kvs.syncUpload > 0 && kvs.syncDownload > 0)
        std::printf("s3/kvs through the sync engine: upload %.2fx, download %.2fx\n",
                    double(s3Figures.syncUpload) / kvs.syncUpload, double(s3Figures.syncDownload) / kvs.syncDownload);
    return kvs.ok && s3Figures.ok ? 0 : 1;
}
