// Damage: telling a damaged vault file from an empty one, checking whole files, and the newest
// good copy to go back to.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

using namespace MRVDataInternal;

namespace {

const QString kIntegrityConnectionName = QStringLiteral("MRVConnect_Integrity");

// Primary result codes of the database library.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

} // namespace

bool MRVData::isDamageError(const QSqlError& error)
{
    if (error.type() == QSqlError::NoError)
        return false;
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xFF;
    return numeric && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

bool MRVData::noteDamage(const QSqlError& error)
{
    if (!isDamageError(error))
        return false;
    if (!m_damaged)
        VAULT_LOG("MRVData::noteDamage", QStringLiteral("The vault file is damaged: ") + error.text());
    m_damaged = true;
    return true;
}

bool MRVData::fileIsIntact(const QString& path) const
{
    if (!openCopyConnection(path, kIntegrityConnectionName))
        return false;
    bool intact = false;
    {
        QSqlDatabase db = QSqlDatabase::database(kIntegrityConnectionName, false);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Every page's authentication code: one row per failing page, none when all pass.
        if (query.exec(QStringLiteral("PRAGMA cipher_integrity_check"))) {
            intact = !query.next() && query.lastError().type() == QSqlError::NoError;
            query.finish();
        }
        // Every table and index read through: a single row "ok" when the structure is whole.
        if (intact) {
            intact = query.exec(QStringLiteral("PRAGMA quick_check")) && query.next() &&
                     query.value(0).toString() == QLatin1String("ok") && !query.next() &&
                     query.lastError().type() == QSqlError::NoError;
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(kIntegrityConnectionName);
    if (!intact)
        VAULT_LOG("MRVData::fileIsIntact", QStringLiteral("Integrity check failed: ") + QFileInfo(path).fileName());
    return intact;
}

QString MRVData::newestGoodBackup() const
{
    const QFileInfoList copies =
        QDir(backupFolder()).entryInfoList({QStringLiteral("*.mrvd")}, QDir::Files, QDir::Time);
    for (const QFileInfo& copy : copies) {
        if (fileIsIntact(copy.absoluteFilePath()))
            return copy.absoluteFilePath();
    }
    return QString();
}
