// Damage: telling a damaged vault file from an empty one, checking whole files, and the newest
// good copy to go back to.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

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

qint64 MRVData::innerCounterOf(const QString& path) const
{
    if (!openCopyConnection(path, kIntegrityConnectionName))
        return -1;
    qint64 counter = -1;
    {
        QSqlDatabase db = QSqlDatabase::database(kIntegrityConnectionName, false);
        QSqlQuery query(db);
        QJsonObject settings;
        if (query.exec(QStringLiteral("SELECT CloudDriveInfo FROM tb_user WHERE ID = 1")) && query.next() &&
            ParseSettingsObject(FromBase64Utf8(query.value(0).toString()), &settings)) {
            bool ok = false;
            const qint64 value = JsonValueText(settings.value(QStringLiteral("Counter"))).trimmed().toLongLong(&ok);
            counter = ok ? value : 0;
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(kIntegrityConnectionName);
    return counter;
}

QString MRVData::newestGoodBackup() const
{
    if (m_keyText.isEmpty() && m_damaged)
        return m_goodBackupOfFailedUnlock;
    const QFileInfoList copies =
        QDir(backupFolder()).entryInfoList({QStringLiteral("*.mrvd")}, QDir::Files, QDir::Time);
    for (const QFileInfo& copy : copies) {
        if (fileIsIntact(copy.absoluteFilePath()))
            return copy.absoluteFilePath();
    }
    return QString();
}

namespace {

/// Overwrites the file at path with zeros before removing it, so its old-format content does
/// not stay readable in the blocks it used (as far as the file system reuses them in place).
bool OverwriteAndRemove(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite)) {
        const QByteArray zeros(64 * 1024, '\0');
        for (qint64 left = file.size(); left > 0; left -= zeros.size())
            file.write(zeros.constData(), qMin<qint64>(left, zeros.size()));
        file.flush();
        ::fsync(file.handle());
        file.close();
    }
    return QFile::remove(path);
}

} // namespace

void MRVData::secureOldFormatCopies(const QString& email, const QString& password, const QByteArray& keyText)
{
    m_oldFormatLeftovers.clear();
    QFileInfoList candidates = QDir(dataFolder()).entryInfoList({QStringLiteral("*.mrvd")}, QDir::Files);
    candidates += QDir(backupFolder()).entryInfoList({QStringLiteral("*.mrvd")}, QDir::Files);
    for (const QFileInfo& info : candidates) {
        const QString path = info.absoluteFilePath();
        if (!opensWithKey(path, QByteArray()))
            continue;
        // A base of the old format pairs with no vault any more: the next sync makes a new one.
        if (path == QFileInfo(syncBasePath()).absoluteFilePath()) {
            OverwriteAndRemove(path);
            continue;
        }
        MRVData old(path);
        old.setEnvironment(m_environment);
        QString storedHash;
        bool moved = old.openDatabase() && old.accountMatches(email, password, &storedHash);
        // The copy is read through an attach of the new file's connection, not its own.
        old.releaseConnection();
        const QString partial = path + QStringLiteral(".upgrade");
        QFile::remove(partial);
        moved = moved && old.compactInto(partial, keyText);
        moved = moved && opensWithKey(partial, keyText) && !opensWithKey(partial, QByteArray()) &&
                QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner);
        // The old file's bytes are overwritten before the new file takes its name.
        moved = moved && OverwriteAndRemove(path) && QFile::rename(partial, path);
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
        if (moved) {
            VAULT_LOG("MRVData::checkPassword", QStringLiteral("Copy moved to the new key: ") + info.fileName());
        } else if (QFileInfo::exists(path)) {
            VAULT_LOG("MRVData::checkPassword", QStringLiteral("Copy of the old format left: ") + info.fileName());
            m_oldFormatLeftovers << path;
        }
    }
}

bool MRVData::removeOldFormatLeftovers()
{
    bool all = true;
    for (const QString& path : m_oldFormatLeftovers)
        all = OverwriteAndRemove(path) && all;
    m_oldFormatLeftovers.clear();
    return all;
}
