// Unlocks the vault at argv[1] with the e-mail argv[2] and the password argv[3], then compacts it
// again and again, printing one line after each compaction, until it is killed. The crash test kills it at a random
// moment inside a compaction.
#include "vault/MRVData.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    MRVData store(QString::fromLocal8Bit(argv[1]));
    if (!store.checkPassword(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])))
        return 3;
    for (long round = 1;; ++round) {
        store.compressDatabase();
        std::printf("%ld\n", round);
        std::fflush(stdout);
    }
}
