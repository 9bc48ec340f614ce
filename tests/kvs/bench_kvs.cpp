// Upload and download of a 16 MiB buffer through libKVS against the reference server on
// loopback. Prints MB/s of each direction, the share of the time the client spends building
// and undoing the body (time between its progress reports that is not network time), and the
// process's peak memory above the level before the buffer existed.
//
// Usage: bench_kvs [size in MiB, default 16]. Runs the server with python3 from the PATH.

#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Peak resident set of the process so far, in KiB.
long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLong();
}

// Times between progress reports: the stretch from "preparing" (4) to "signing" (2) is the
// upload's body building; from the last download report to "finished" (9) is the decoding.
struct Phases
{
    QElapsedTimer clock;
    qint64 preparingAt = -1;
    qint64 signingAt = -1;
    qint64 lastTransferAt = -1;
    qint64 finishedAt = -1;

    void reset()
    {
        preparingAt = signingAt = lastTransferAt = finishedAt = -1;
        clock.start();
    }
    void record(int type)
    {
        const qint64 now = clock.nsecsElapsed();
        if (type == 4)
            preparingAt = now;
        else if (type == 2)
            signingAt = now;
        else if (type == 6 || type == 7)
            lastTransferAt = now;
        else if (type == 9)
            finishedAt = now;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 16;
    const int size = mib * 1024 * 1024;

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("deploy.ini"));
    const QString id = QStringLiteral("BENCHKEYID000001");
    const QString secret = QStringLiteral("BenchSecret0123456789abcdefghi");
    auto writeIni = [&](const QString& host) {
        QFile file(ini);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream(&file) << "[deploy]\nStorageDomesticHost=" << host << "\nStorageForeignHost=" << host
                           << "\nStorageDomesticKeyId=" << id << "\nStorageDomesticKeySecret=" << secret
                           << "\nStorageForeignKeyId=" << id << "\nStorageForeignKeySecret=" << secret << "\n";
    };
    writeIni(QString());
    qputenv("MORVANE_DEPLOY", QFile::encodeName(ini));

    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(MORVANE_SOURCE_DIR "/tools/kvs_server.py"), QStringLiteral("--data"),
                  dir.filePath(QStringLiteral("store")), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--deploy"), ini});
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(10000))
        line += server.readAllStandardOutput();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("listening on ([0-9.]+:\\d+)")).match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        std::fprintf(stderr, "reference server did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }
    writeIni(match.captured(1));

    ZNTKVS client(QStringLiteral("en"));
    Phases phases;
    QObject::connect(&client, &CloudDriveBase::operationProgress,
                     [&phases](int type, qint64, qint64) { phases.record(type); });

    // Warm-up on a small object so connection set-up and first-use costs stay out of the figures.
    client.PutBufferObjectToSvr(QStringLiteral("0000"), QByteArray(1024, 'w'));
    const long baseRss = CurrentRssKiB();

    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);

    QElapsedTimer timer;
    phases.reset();
    timer.start();
    client.PutBufferObjectToSvr(QStringLiteral("be9c"), data);
    const double uploadSeconds = timer.nsecsElapsed() / 1e9;
    const double buildSeconds = (phases.signingAt - phases.preparingAt) / 1e9;
    const int uploadResult = client.getOperResult();

    QByteArray back;
    MetaData meta;
    phases.reset();
    timer.start();
    client.GetBufferObjectFromSvr(QStringLiteral("be9c"), back, meta);
    const double downloadSeconds = timer.nsecsElapsed() / 1e9;
    const double decodeSeconds = phases.lastTransferAt >= 0 ? (phases.finishedAt - phases.lastTransferAt) / 1e9 : 0.0;
    const int downloadResult = client.getOperResult();
    const bool same = back == data;

    const double mb = size / 1e6;
    const double peakMiB = (PeakRssKiB() - baseRss) / 1024.0;
    const double limitMiB = (3.0 * size + 20e6) / (1024.0 * 1024.0);
    std::printf("object size           : %d MiB (%.1f MB)\n", mib, mb);
    std::printf("upload                : %.3f s, %.1f MB/s (result %d)\n", uploadSeconds, mb / uploadSeconds,
                uploadResult);
    std::printf("  body building       : %.3f s (%.0f%% of the upload)\n", buildSeconds,
                100.0 * buildSeconds / uploadSeconds);
    std::printf("download              : %.3f s, %.1f MB/s (result %d, data %s)\n", downloadSeconds,
                mb / downloadSeconds, downloadResult, same ? "identical" : "DIFFERENT");
    std::printf("  body decoding       : %.3f s (%.0f%% of the download)\n", decodeSeconds,
                100.0 * decodeSeconds / downloadSeconds);
    std::printf("peak memory above base: %.1f MiB (goal: under %.1f MiB = 3 x size + 20 MB)\n", peakMiB, limitMiB);
    std::printf("peak memory of process: %.1f MiB\n", PeakRssKiB() / 1024.0);

    server.terminate();
    server.waitForFinished(5000);
    return uploadResult == 0 && downloadResult == 0 && same ? 0 : 1;
}
