// Helper of tst_kvs, not a test itself: downloads the object "b0b" from the foreign host of the
// deployment in MORVANE_DEPLOY with the largest object size given as its argument, then prints
// the result and this process's resident memory before the download and at its peak.

#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"

#include <QCoreApplication>
#include <QFile>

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
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    ZNTKVS client(QStringLiteral("en"));
    client.SetMaxObjectSize(args.at(1).toLongLong());
    const qint64 start = StatusKiB("VmRSS");
    // Start the peak over from here, so it measures the download alone.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    QByteArray data;
    MetaData meta;
    const QString verb = args.value(2, QStringLiteral("GET"));
    if (verb == QLatin1String("PUT"))
        client.PutBufferObjectToSvr(QStringLiteral("b0b"), QByteArray("small"));
    else if (verb == QLatin1String("HEAD"))
        client.GetObjectMetaInfoFromSvr(QStringLiteral("b0b"), meta);
    else
        client.GetBufferObjectFromSvr(QStringLiteral("b0b"), data, meta);
    std::printf("result=%d startKiB=%lld peakKiB=%lld detail=%d\n", client.getOperResult(), start, StatusKiB("VmHWM"),
                client.getErrorDetail().toUtf8().size());
    return 0;
}
