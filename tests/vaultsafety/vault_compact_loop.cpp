// Compacts the vault at argv[1] again and again, printing one line after each compaction,
// until it is killed. The crash test kills it at a random moment inside a compaction.
#include "vault/MRVData.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    MRVData store(QString::fromLocal8Bit(argv[1]));
    for (long round = 1;; ++round) {
        store.compressDatabase();
        std::printf("%ld\n", round);
        std::fflush(stdout);
    }
}
