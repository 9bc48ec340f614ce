// Whole-file operations: compaction, backup, restore, export and import.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
#include "crypto/MRVKeyDerivation.h"
#include "crypto/MRVPassword.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/CsvText.h"
#include "vault/EventPump.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/MRVImport.h"
#include "vault/VaultText.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QVector>
#include <utility>
#include <vector>

using namespace MRVDataInternal;

namespace {

/// How many copies of replaced vaults restore keeps in the backup folder.
const int kKeptRestoreCopies = 10;
const QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool MakeOwnerOnlyFolder(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, kOwnerOnlyFolder);
}

} // namespace

bool MRVData::compactInto(const QString& temporaryPath, const QByteArray& targetKeyText)
{
    // The fresh file is written under targetKeyText (empty: the vault key, for a vault of the
    // old format); the vault is read under the key this store uses.
    MRVData fresh(temporaryPath);
    fresh.setEnvironment(m_environment);
    fresh.m_keyText = targetKeyText;
    if (!fresh.createUserTabel() || !fresh.CreateLabelsTable() || !fresh.CreateFieldsTable() ||
        !fresh.CreatePasswordTable() || !fresh.openDatabase())
        return false;
    QSqlQuery query(fresh.m_db);
    // Path and key are bound, never written into the statement.
    if (!query.prepare(QStringLiteral("ATTACH DATABASE ? AS srcdb KEY ?")))
        return false;
    QString key = currentKeyText();
    query.addBindValue(m_dataFilePath);
    query.addBindValue(key);
    const bool attached = query.exec();
    // The bound copy is dropped first, so the wipe reaches the only buffer of the key.
    query.bindValue(1, QVariant());
    MRVKeyDerivation::wipe(key);
    if (!attached)
        return false;
    const QStringList tables{QStringLiteral("tb_user"), QStringLiteral("tb_labels"), QStringLiteral("tb_fields"),
                             QStringLiteral("tb_password")};
    // The last id each table handed out goes along with the rows: an id of a deleted label or
    // record, still named by other rows or by another machine's copy, is never given again.
    const QString ourTables = QStringLiteral("('tb_user', 'tb_labels', 'tb_fields', 'tb_password')");
    bool ok = fresh.transaction();
    for (const QString& table : tables)
        ok = ok && fresh.execStatement(QStringLiteral("INSERT INTO %1 SELECT * FROM srcdb.%1").arg(table));
    // Tables other parts of the program keep in the vault (the browsers allowed to connect, say)
    // go along with their own definition and rows.
    QSqlQuery others(fresh.m_db);
    QVector<QPair<QString, QString>> otherTables;
    ok = ok && others.exec(QStringLiteral("SELECT name, sql FROM srcdb.sqlite_master WHERE type = 'table' AND "
                                          "name NOT LIKE 'sqlite_%' AND name NOT IN %1")
                               .arg(ourTables));
    while (ok && others.next())
        otherTables.append({others.value(0).toString(), others.value(1).toString()});
    for (const auto& table : otherTables) {
        ok = ok && fresh.execStatement(table.second) &&
             fresh.execStatement(QStringLiteral("INSERT INTO main.[%1] SELECT * FROM srcdb.[%1]").arg(table.first));
    }
    ok = ok && fresh.execStatement(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name IN %1 AND name IN "
                                                  "(SELECT name FROM srcdb.sqlite_sequence)")
                                       .arg(ourTables));
    ok = ok && fresh.execStatement(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq "
                                                  "FROM srcdb.sqlite_sequence WHERE name IN %1")
                                       .arg(ourTables));
    if (ok)
        ok = fresh.commit();
    else
        fresh.rollback();
    // The copy must hold every row of the vault, and no lower last id, before it may replace it.
    for (const QString& table : tables) {
        QSqlQuery count(fresh.m_db);
        ok =
            ok &&
            count.exec(
                QStringLiteral("SELECT (SELECT COUNT(*) FROM main.%1) - (SELECT COUNT(*) FROM srcdb.%1)").arg(table)) &&
            count.next() && count.value(0).toLongLong() == 0;
    }
    QSqlQuery sequence(fresh.m_db);
    ok = ok &&
         sequence.exec(QStringLiteral("SELECT COUNT(*) FROM srcdb.sqlite_sequence s WHERE s.name IN %1 AND s.seq > "
                                      "IFNULL((SELECT m.seq FROM main.sqlite_sequence m WHERE m.name = s.name), -1)")
                           .arg(ourTables)) &&
         sequence.next() && sequence.value(0).toLongLong() == 0;
    sequence.finish();
    query.finish();
    fresh.execStatement(QStringLiteral("DETACH DATABASE srcdb"));
    return ok;
}

void MRVData::compressDatabase()
{
    VAULT_LOG("MRVData::compressDatabase", QStringLiteral("CompressDatabase start."));
    BusyScope busy(m_environment.get());
    releaseConnection();
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    // Attaching a missing file would create an empty one at the vault's path.
    bool ok = dataFileExists() && compactInto(temporaryPath, m_keyText) && opensWithSessionKey(temporaryPath);
    ok = ok && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    QFile::remove(temporaryPath + QStringLiteral("-journal"));
    if (ok && openDatabase())
        setLastModifyTime(0);
    VAULT_LOG("MRVData::compressDatabase", ok ? QStringLiteral("CompressDatabase End.")
                                              : QStringLiteral("CompressDatabase failed; vault unchanged."));
}

bool MRVData::keepOldCopy(QString* copyPath)
{
    // The owner-only backup folder holds the dated copy of the vault as it was.
    const QString folder = backupFolder();
    if (!MakeOwnerOnlyFolder(folder))
        return false;
    const QString stem = folder + QFileInfo(m_dataFilePath).completeBaseName() + QStringLiteral("-v1-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem + QStringLiteral(".mrvd");
    for (int i = 2; QFileInfo::exists(target); ++i)
        target = stem + QStringLiteral("-%1.mrvd").arg(i);
    const QString partial = target + QStringLiteral(".tmp");
    QFile::remove(partial);
    bool ok = m_environment->copyFile(m_dataFilePath, partial) &&
              QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner) &&
              opensWithKey(partial, QByteArray()) && QFile::rename(partial, target);
    QFile::remove(partial);
    if (ok)
        *copyPath = target;
    return ok;
}

QString MRVData::dataFolder() const
{
    return QFileInfo(m_dataFilePath).absolutePath() + QLatin1Char('/');
}

QString MRVData::defaultFileName(const QString& suffix) const
{
    return dataFolder() + QStringLiteral("Morvane_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           suffix;
}

QString MRVData::openExistMRVData()
{
    return m_environment->getOpenFileName(
        m_environment->translate(QStringLiteral("#OpenExistsMRVData"), QStringLiteral("MRVD")), dataFolder(),
        QStringLiteral("*.mrvd"));
}

int MRVData::recoverMRVData(const QString& fileName)
{
    if (fileName.isEmpty())
        return 2;
    if (!testDataFile(fileName))
        return 1;
    BusyScope busy(m_environment.get());
    releaseConnection();
    // The vault being replaced is kept first: its user may not know the backup's password.
    QString copy;
    if (!keepReplacedVault(&copy))
        return 1;
    if (!putInPlace(fileName)) {
        if (!copy.isEmpty())
            QFile::remove(copy);
        return 1;
    }
    forgetSessionKeyUnlessItOpens();
    // After several restores without a login, the vault before the first one is offered back.
    if (m_previousVaultCopy.isEmpty())
        m_previousVaultCopy = copy;
    pruneRestoreCopies();
    return 0;
}

void MRVData::forgetSessionKeyUnlessItOpens()
{
    // A file put in place under another key (another password, or the old format) needs an
    // unlock of its own: the session key goes.
    if (!m_keyText.isEmpty() && !opensWithSessionKey(m_dataFilePath))
        MRVKeyDerivation::wipe(m_keyText);
}

bool MRVData::putInPlace(const QString& source)
{
    // The vault is never deleted first: the copy is checked beside it and then moved over it.
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    bool ok = m_environment->copyFile(source, temporaryPath) && testDataFile(temporaryPath);
    ok = ok && QFile::setPermissions(temporaryPath, QFile::ReadOwner | QFile::WriteOwner);
    ok = ok && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    return ok;
}

bool MRVData::keepReplacedVault(QString* copyPath)
{
    copyPath->clear();
    if (!QFileInfo(m_dataFilePath).isFile())
        return true;
    const QString folder = backupFolder();
    if (!MakeOwnerOnlyFolder(folder))
        return false;
    const QString stem = folder + QFileInfo(m_dataFilePath).completeBaseName() + QLatin1Char('_') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
    QString path = stem + QStringLiteral(".mrvd");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.mrvd").arg(n);
    if (!m_environment->copyFile(m_dataFilePath, path) || QFileInfo(path).size() != QFileInfo(m_dataFilePath).size() ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner)) {
        QFile::remove(path);
        VAULT_LOG("MRVData::recoverMRVData", QStringLiteral("The vault could not be kept; restore refused."));
        return false;
    }
    *copyPath = path;
    return true;
}

void MRVData::pruneRestoreCopies()
{
    // Only the copies restore made: "<vault name>_<date>-<time>[-n].mrvd", oldest first by name.
    const QRegularExpression pattern(
        QStringLiteral("^%1_\\d{8}-\\d{9}(-\\d+)?\\.mrvd$")
            .arg(QRegularExpression::escape(QFileInfo(m_dataFilePath).completeBaseName())));
    QStringList copies;
    for (const QString& name : QDir(backupFolder()).entryList(QDir::Files, QDir::Name)) {
        if (pattern.match(name).hasMatch())
            copies << name;
    }
    for (int i = 0; i + kKeptRestoreCopies < copies.size(); ++i)
        QFile::remove(backupFolder() + copies.at(i));
}

QString MRVData::backupFolder() const
{
    return dataFolder() + QStringLiteral("Backup/");
}

bool MRVData::putBackPreviousVault()
{
    if (m_previousVaultCopy.isEmpty() || !QFileInfo(m_previousVaultCopy).isFile())
        return false;
    BusyScope busy(m_environment.get());
    releaseConnection();
    if (!putInPlace(m_previousVaultCopy))
        return false;
    forgetSessionKeyUnlessItOpens();
    m_previousVaultCopy.clear();
    return true;
}

void MRVData::prepareDataFolder()
{
    const QString folder = dataFolder();
    if (QFileInfo(folder).isDir())
        QFile::setPermissions(folder, kOwnerOnlyFolder);
    if (QFileInfo(backupFolder()).isDir())
        QFile::setPermissions(backupFolder(), kOwnerOnlyFolder);
    // The copy an upload takes before it changes the vault is complete once it has its name
    // (the copy is written under another name and renamed). Found at start, the upload was
    // killed half-way: the copy goes back in place, so the vault is again the one before the
    // upload, with its pending mark; whether the upload reached the storage, the next sync sees.
    const QString beforeUpload = m_dataFilePath + QStringLiteral(".beforeupload");
    if (QFileInfo(beforeUpload).isFile()) {
        const bool usable = testDataFile(beforeUpload);
        if (usable && m_environment->replaceFile(beforeUpload, m_dataFilePath))
            VAULT_LOG("MRVData::prepareDataFolder", QStringLiteral("Put back the vault of an unfinished upload."));
        else
            QFile::remove(beforeUpload);
    }
    // What a killed compaction, restore, download, backup, password change or upgrade left beside
    // the vault: unfinished new files (the vault is only ever replaced by a rename), and their
    // journals. The vault's own journal is not among them: the database rolls it back.
    const QStringList stale = QDir(folder).entryList({QStringLiteral("*.tmp"), QStringLiteral("*.tmp-journal"),
                                                      QStringLiteral("*.rekey"), QStringLiteral("*.rekey-journal"),
                                                      QStringLiteral("*.upgrade"), QStringLiteral("*.upgrade-journal"),
                                                      QStringLiteral("*.beforeupload"), QStringLiteral("qt_temp.*")},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale) {
        if (QFile::remove(folder + name))
            VAULT_LOG("MRVData::prepareDataFolder", QStringLiteral("Removed stale file ") + name);
    }
}

QString MRVData::BackupMRVDFile()
{
    const QString path = m_environment->getSaveFileName(
        m_environment->translate(QStringLiteral("#Popmenu_Backup"), QStringLiteral("Save DB File")),
        defaultFileName(QStringLiteral(".mrvd")), QStringLiteral("*.mrvd"));
    if (path.isEmpty())
        return QString();
    BusyScope busy(m_environment.get());
    const QString temporaryPath = path + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    bool ok = m_environment->copyFile(m_dataFilePath, temporaryPath);
    ok = ok && QFile::setPermissions(temporaryPath, QFile::ReadOwner | QFile::WriteOwner);
    ok = ok && opensWithSessionKey(temporaryPath) && m_environment->replaceFile(temporaryPath, path);
    QFile::remove(temporaryPath);
    return ok ? path : QString();
}

bool MRVData::ExportToFile()
{
    const QString path = m_environment->getSaveFileName(
        m_environment->translate(QStringLiteral("#Popmenu_Export"), QStringLiteral("Export Datas")),
        defaultFileName(QStringLiteral(".mrve")), QStringLiteral("*.mrve;;*.csv"));
    if (path.isEmpty())
        return false;
    // Everything is checked before anything is written; the file at the path is replaced only
    // by a complete export (writeTextFile), never deleted beforehand.
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("MRVE"))
        return exportMRVE(path);
    if (suffix == QLatin1String("CSV"))
        return exportCSV(path);
    return false;
}

bool MRVData::isVaultFilePath(const QString& path) const
{
    const QFileInfo target(path);
    // A link is judged by the file it names: writing through it would replace that file.
    const QFileInfo named(target.isSymLink() ? target.symLinkTarget() : path);
    for (const QFileInfo& info : {target, named}) {
        if (info.suffix().compare(QLatin1String("mrvd"), Qt::CaseInsensitive) == 0)
            return true;
    }
    const QString vault = QFileInfo(m_dataFilePath).canonicalFilePath();
    return !vault.isEmpty() && named.canonicalFilePath() == vault;
}

bool MRVData::exportMRVE(const QString& path)
{
    BusyScope busy(m_environment.get());
    const QString text = QStringLiteral("{ \r\n\"Labels\": \r\n ") + getAllLabelsData() +
                         QStringLiteral(",\r\n \"Passwords\": \r\n ") + getAllPasswordData() + QStringLiteral(" \r\n}");
    // A damaged vault gives no export at all rather than one that silently lacks records.
    if (m_damaged)
        return false;
    return writeTextFile(path, text);
}

QString MRVData::exportCsvText()
{
    const QString noteTitle = m_environment->translate(QStringLiteral("#NoteTitle"), QString());
    QString text;
    const QString comma = QStringLiteral(",");
    // Straight from the rows: only each record's own field object is parsed.
    readRecords([&](const RecordRow& row) {
        if (row.labels == QLatin1String("-4"))
            return;
        QString line = CsvQuoted(row.title) + comma;
        const QJsonObject content =
            LooksLikeJsonObject(row.fields) ? QJsonDocument::fromJson(row.fields.toUtf8()).object() : QJsonObject();
        for (const QJsonValue& field : content.value(QStringLiteral("Fields")).toArray()) {
            const QJsonObject entry = field.toObject();
            line += CsvQuoted(JsonValueText(entry.value(QStringLiteral("Title")))) + comma +
                    CsvQuoted(JsonValueText(entry.value(QStringLiteral("value")))) + comma;
        }
        for (const QJsonValue& note : content.value(QStringLiteral("Note")).toArray()) {
            line += CsvQuoted(noteTitle) + comma +
                    CsvQuoted(FromBase64Utf8(JsonValueText(note.toObject().value(QStringLiteral("Text"))))) + comma;
        }
        if (!content.isEmpty() && line.endsWith(QLatin1Char(',')))
            line[line.size() - 1] = QLatin1Char(' ');
        text += line + QStringLiteral("\r\n");
    });
    return text;
}

bool MRVData::exportCSV(const QString& path)
{
    BusyScope busy(m_environment.get());
    const QString text = exportCsvText();
    if (m_damaged)
        return false;
    return writeTextFile(path, text);
}

bool MRVData::writeTextFile(const QString& path, const QString& text)
{
    // Exports never replace the vault or any other vault file.
    if (isVaultFilePath(path)) {
        VAULT_LOG("MRVData::writeTextFile", QStringLiteral("Refused to write over a vault file."));
        return false;
    }
    // Written beside the target and renamed over it once complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The file holds secrets in clear: only its owner may read it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write("\xEF\xBB\xBF");
    file.write(text.toUtf8());
    return file.commit();
}

bool MRVData::ImportFromFile(const QString& path, const QString& appType)
{
    return MRVImport::Run(this, path, appType).ok();
}
