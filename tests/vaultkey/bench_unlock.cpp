// Figures, not a test: the unlock of a vault of 10,000 records (key derivation with the real
// parameters, opening, first record list) and the upgrade of a vault of the old format of
// the same size on its first unlock.
#include "common/DeploySettings.h"
#include "crypto/MRVKeyDerivation.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/BenchSupport.h"
#include "vault/MRVData.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int kRecords = 10000;
const QString kEmail = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("Bench-Master-1");

/// Writes a copy of the vault at from to a file of the old format (keyed by the installation
/// key) at to.
bool WriteOldFormatCopy(const QString& from, const QString& to)
{
    QByteArray key = MRVKeyDerivation::vaultKey(kEmail, kPassword, DeploySettings::Load().vaultKey);
    const QString keyText = QString::fromLatin1(MRVKeyDerivation::rawKeyText(key));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("ZNTSQLITE"), QStringLiteral("convert"));
        db.setDatabaseName(from);
        if (db.open(QStringLiteral("MRVUSER"), keyText)) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("ATTACH DATABASE ? AS old KEY ?"));
            query.addBindValue(to);
            query.addBindValue(DeploySettings::Load().vaultKey);
            ok = query.exec() && query.exec(QStringLiteral("SELECT sqlcipher_export('old')")) &&
                 query.exec(QStringLiteral("DETACH DATABASE old"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("convert"));
    return ok && MRVData::classifyFile(to) == MRVData::FileKind::OldFormat;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RegisterZntSqliteDriver();
    QTemporaryDir dir;
    const MRVKeyDerivation::Cost cost = MRVKeyDerivation::cost();
    std::printf("Argon2id: %u KiB, %u passes, %u lanes; %d records\n", cost.memoryKiB, cost.iterations, cost.lanes,
                kRecords);

    bench::Stopwatch watch;
    const QString path = dir.filePath(QStringLiteral("Data.mrvd"));
    {
        auto made = bench::MakeVault(path, dir.path(), kRecords);
        if (!made)
            return 1;
    }

    watch.start();
    QByteArray key = MRVKeyDerivation::vaultKey(kEmail, kPassword, DeploySettings::Load().vaultKey);
    watch.print("key derivation alone", "");
    MRVKeyDerivation::wipe(key);

    {
        MRVData vault(path);
        watch.start();
        const bool unlocked = vault.checkPassword(kEmail, kPassword);
        const int size = vault.getAllPasswordData().size();
        watch.print("unlock + first record list", unlocked && size > 0 ? "goal < 1000 ms" : "FAILED");
    }

    const QString oldPath = dir.filePath(QStringLiteral("old/Data.mrvd"));
    QDir().mkpath(dir.filePath(QStringLiteral("old")));
    if (!WriteOldFormatCopy(path, oldPath)) {
        std::fprintf(stderr, "cannot write the old-format vault\n");
        return 1;
    }
    {
        MRVData vault(oldPath);
        watch.start();
        const bool unlocked = vault.checkPassword(kEmail, kPassword);
        const bool upgraded = vault.hasSessionKey();
        const int size = vault.getAllPasswordData().size();
        watch.print("upgrade of an old vault + first record list",
                    unlocked && upgraded && size > 0 ? "goal < 2000 ms" : "FAILED");
    }
    return 0;
}
