// Prints the time of a check, an upload and a download of a vault holding 10,000 records,
// run against the reference storage server on loopback, and the vault's size.
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>


int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterZntSqliteDriver();
    QTemporaryDir root;
    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(MORVANE_SOURCE_DIR "/tools/kvs_server.py"), QStringLiteral("--data"),
                  root.filePath(QStringLiteral("server")), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--credential"), QStringLiteral("BenchKey00000001:BenchSecret0000000000000000001")});
    QString host;
    const QRegularExpression line(QStringLiteral("listening on ([0-9.]+:[0-9]+)"));
    while (host.isEmpty() && server.waitForReadyRead(5000)) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(server.readAll()));
        if (m.hasMatch())
            host = m.captured(1);
    }
    if (host.isEmpty()) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }
    const QString deploy = root.filePath(QStringLiteral("deploy.ini"));
    QFile ini(deploy);
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[deploy]\nVaultKey=\"~5(K)V=W[J;Y{N:F}R,H.Q_G-B*\"\nVerifyCodeText=MorvaneVerifyCode!\n"
                             "ObjectSalt=MrvObjSalt26\nStorageDomesticHost=%1\nStorageForeignHost=%1\n"
                             "StorageDomesticKeyId=BenchKey00000001\n"
                             "StorageDomesticKeySecret=BenchSecret0000000000000000001\n"
                             "StorageForeignKeyId=BenchKey00000001\n"
                             "StorageForeignKeySecret=BenchSecret0000000000000000001\n")
                  .arg(host)
                  .toUtf8());
    ini.close();
    qputenv("MORVANE_DEPLOY", deploy.toLocal8Bit());

    const QString path = root.filePath(QStringLiteral("Data.mrvd"));
    const std::unique_ptr<MRVData> store = bench::MakeVault(path, root.path(), 10000);
    if (!store) {
        std::fprintf(stderr, "could not create the vault\n");
        return 1;
    }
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
    server.kill();
    server.waitForFinished(2000);
    return engine.uploadOk() && engine.downloadOk() ? 0 : 1;
}
