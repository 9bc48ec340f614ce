// Prints how long a lookup in a 1 GB hash list takes. The list ("SHA1:count" lines in
// ascending order, about 23 million of them) is written into the temporary folder for the run
// and deleted afterwards. Usage: bench_breach [SIZE_MB]
#include "common/PwnedHashFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

/// The hash of line i of n: the lines spread evenly over the 160-bit range, with random low digits.
QByteArray LineHash(quint64 i, quint64 n, QRandomGenerator& random)
{
    // The top 64 bits step evenly; the other 96 bits are random, so every line is distinct and sorted.
    const quint64 top = quint64((static_cast<unsigned __int128>(i) << 64) / n);
    QByteArray hash = QByteArray::number(top, 16).rightJustified(16, '0');
    for (int k = 0; k < 3; ++k)
        hash += QByteArray::number(random.generate(), 16).rightJustified(8, '0');
    return hash.toUpper();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 sizeMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir dir(QStringLiteral("/tmp/bench_breach-XXXXXX"));
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("pwned-passwords-sha1-ordered-by-hash.txt"));

    // About 45 bytes a line.
    const quint64 lines = quint64(sizeMb) * 1024 * 1024 / 45;
    QRandomGenerator random(36);
    std::vector<QByteArray> present;
    QElapsedTimer timer;
    timer.start();
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        QByteArray buffer;
        buffer.reserve(1 << 20);
        for (quint64 i = 0; i < lines; ++i) {
            const QByteArray hash = LineHash(i, lines, random);
            if (i % (lines / 1000) == 7)
                present.push_back(hash);
            buffer += hash;
            buffer += ':';
            buffer += QByteArray::number(random.bounded(1, 100000));
            buffer += "\r\n";
            if (buffer.size() > (1 << 20) - 64) {
                out.write(buffer);
                buffer.clear();
            }
        }
        out.write(buffer);
    }
    std::printf("wrote %llu lines, %.0f MB, in %lld ms\n", static_cast<unsigned long long>(lines),
                double(QFileInfo(path).size()) / (1024 * 1024), static_cast<long long>(timer.elapsed()));

    PwnedHashFile file;
    timer.start();
    if (file.open(path) != BreachCheckError::None) {
        std::printf("the list does not open\n");
        return 1;
    }
    std::printf("%-40s %8.3f ms\n", "open (first and last line checked)", timer.nsecsElapsed() / 1e6);

    // Lookups of listed hashes and of hashes that are not listed (their last digit changed).
    for (int absent = 0; absent < 2; ++absent) {
        std::vector<double> times;
        int found = 0;
        for (const QByteArray& listed : present) {
            QByteArray hash = listed;
            if (absent)
                hash[39] = hash[39] == '0' ? '1' : '0';
            qint64 count = 0;
            timer.start();
            const BreachCheckError error = file.lookUp(hash, &count);
            times.push_back(timer.nsecsElapsed() / 1e6);
            if (error != BreachCheckError::None) {
                std::printf("lookup failed: %s\n", qPrintable(BreachCheckErrorText(error)));
                return 1;
            }
            found += count > 0 ? 1 : 0;
        }
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times)
            sum += t;
        std::printf("%-40s mean %.3f ms, median %.3f ms, max %.3f ms   (goal < 10 ms)   %d of %d found\n",
                    absent ? "lookup of a hash not listed" : "lookup of a listed hash", sum / times.size(),
                    times[times.size() / 2], times.back(), found, int(times.size()));
    }
    std::printf("(the list is deleted with its folder now)\n");
    return 0;
}
