// Throughput of the framed forms (EncryptBytes, DecryptBytes) against a plain loop of
// EncryptBlock over the same 16 MiB, with an application object so that the event pumping
// of the framed forms costs what it costs in the program.
#include "crypto/ZNTAES.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kSize = 16 * 1024 * 1024;
constexpr int kRounds = 7;

double MegabytesPerSecond(qint64 nanoseconds)
{
    return (double(kSize) / (1024.0 * 1024.0)) / (double(nanoseconds) / 1e9);
}

/// CPU time of the calling thread, so that other processes on a busy machine do not count.
qint64 ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

/// Best time of one piece of work over the rounds.
struct Timing
{
    qint64 best = -1;

    template <typename Work> void measure(Work work)
    {
        const qint64 start = ThreadCpuNanoseconds();
        work();
        const qint64 ns = ThreadCpuNanoseconds() - start;
        if (best < 0 || ns < best)
            best = ns;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ZNTLIB::ZNTAES cipher("bench key");

    QByteArray data(kSize, Qt::Uninitialized);
    char* bytes = data.data();
    for (quint32 i = 0; i < quint32(kSize); ++i)
        bytes[i] = char((i * 7919u) >> 3);
    QByteArray blockOut(kSize, Qt::Uninitialized);
    QByteArray blockBack(kSize, Qt::Uninitialized);
    QByteArray framed;
    QByteArray plain;

    // The rounds interleave the pieces of work, so a busy machine slows all of them alike.
    Timing encryptBlocks, decryptBlocks, encryptBytes, decryptBytes;
    for (int round = 0; round < kRounds; ++round) {
        encryptBlocks.measure([&] {
            const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
            auto* out = reinterpret_cast<unsigned char*>(blockOut.data());
            for (int offset = 0; offset < kSize; offset += 16)
                cipher.EncryptBlock(in + offset, out + offset);
        });
        encryptBytes.measure([&] { framed = cipher.EncryptBytes(data); });
        decryptBlocks.measure([&] {
            const auto* in = reinterpret_cast<const unsigned char*>(blockOut.constData());
            auto* out = reinterpret_cast<unsigned char*>(blockBack.data());
            for (int offset = 0; offset < kSize; offset += 16)
                cipher.DecryptBlock(in + offset, out + offset);
        });
        decryptBytes.measure([&] { plain = cipher.DecryptBytes(framed); });
    }

    if (plain != data || blockBack != data || framed.mid(8) != blockOut) {
        std::fprintf(stderr, "bench_cipher: results disagree\n");
        return 1;
    }

    const double block = MegabytesPerSecond(encryptBlocks.best);
    const double blockDecrypt = MegabytesPerSecond(decryptBlocks.best);
    const double encrypt = MegabytesPerSecond(encryptBytes.best);
    const double decrypt = MegabytesPerSecond(decryptBytes.best);
    std::printf("16 MiB, thread CPU time, best of %d interleaved rounds\n", kRounds);
    std::printf("EncryptBlock loop : %8.1f MB/s\n", block);
    std::printf("DecryptBlock loop : %8.1f MB/s\n", blockDecrypt);
    std::printf("EncryptBytes      : %8.1f MB/s  %5.1f %% of the EncryptBlock loop\n", encrypt,
                100.0 * encrypt / block);
    std::printf(
        "DecryptBytes      : %8.1f MB/s  %5.1f %% of the EncryptBlock loop, %5.1f %% of the DecryptBlock loop\n",
        decrypt, 100.0 * decrypt / block, 100.0 * decrypt / blockDecrypt);
    return 0;
}
