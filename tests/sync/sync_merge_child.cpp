// Unlocks the vault at argv[1] (e-mail argv[2], password argv[3]) and runs a sync that merges
// it with the cloud copy. At the merge step argv[4] it prints the step's name and waits to be
// killed; the crash test kills it there with SIGKILL.
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/CheapKeyDerivation.h"
#include "vault/MRVData.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    testsupport::UseCheapKeyDerivation();
    RegisterZntSqliteDriver();
    MRVData store(QString::fromLocal8Bit(argv[1]));
    if (!store.checkPassword(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])))
        return 3;
    const QString stopAt = QString::fromLocal8Bit(argv[4]);
    MRVSync::setMergeStepHookForTesting([&stopAt](const QString& step) {
        if (step != stopAt)
            return;
        std::printf("%s\n", qPrintable(step));
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    });
    MRVSync engine(&store);
    engine.checkNewer();
    engine.mergeVault();
    return 4; // the step never came
}
