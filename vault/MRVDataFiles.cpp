// Whole-file operations: compaction, backup, restore, export and import.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "common/ZNTLog.h"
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
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <utility>
#include <vector>

using namespace MRVDataInternal;

bool MRVData::compactInto(const QString& temporaryPath)
{
    MRVData fresh(temporaryPath);
    fresh.setEnvironment(m_environment);
    if (!fresh.createUserTabel() || !fresh.CreateLabelsTable() || !fresh.CreateFieldsTable() ||
        !fresh.CreatePasswordTable() || !fresh.openDatabase())
        return false;
    QSqlQuery query(fresh.m_db);
    // Path and key are bound, never written into the statement.
    if (!query.prepare(QStringLiteral("ATTACH DATABASE ? AS srcdb KEY ?")))
        return false;
    query.addBindValue(m_dataFilePath);
    query.addBindValue(vaultKey());
    if (!query.exec())
        return false;
    const QStringList tables{QStringLiteral("tb_user"), QStringLiteral("tb_labels"), QStringLiteral("tb_fields"),
                             QStringLiteral("tb_password")};
    bool ok = fresh.transaction();
    for (const QString& table : tables)
        ok = ok && fresh.execStatement(QStringLiteral("INSERT INTO %1 SELECT * FROM srcdb.%1").arg(table));
    if (ok)
        ok = fresh.commit();
    else
        fresh.rollback();
    // The copy must hold every row of the vault before it may replace it.
    for (const QString& table : tables) {
        QSqlQuery count(fresh.m_db);
        ok =
            ok &&
            count.exec(
                QStringLiteral("SELECT (SELECT COUNT(*) FROM main.%1) - (SELECT COUNT(*) FROM srcdb.%1)").arg(table)) &&
            count.next() && count.value(0).toLongLong() == 0;
    }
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
    bool ok = dataFileExists() && compactInto(temporaryPath) && testDataFile(temporaryPath);
    ok = ok && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    QFile::remove(temporaryPath + QStringLiteral("-journal"));
    if (ok && openDatabase())
        setLastModifyTime(0);
    VAULT_LOG("MRVData::compressDatabase", ok ? QStringLiteral("CompressDatabase End.")
                                              : QStringLiteral("CompressDatabase failed; vault unchanged."));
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
    // The vault is never deleted first: the copy is checked beside it and then moved over it.
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".tmp");
    QFile::remove(temporaryPath);
    bool ok = m_environment->copyFile(fileName, temporaryPath) && testDataFile(temporaryPath);
    ok = ok && QFile::setPermissions(temporaryPath, QFile::ReadOwner | QFile::WriteOwner);
    ok = ok && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    return ok ? 0 : 1;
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
    ok = ok && testDataFile(temporaryPath) && m_environment->replaceFile(temporaryPath, path);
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
    QFile::remove(path);
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("MRVE"))
        return exportMRVE(path);
    if (suffix == QLatin1String("CSV"))
        return exportCSV(path);
    return false;
}

bool MRVData::exportMRVE(const QString& path)
{
    BusyScope busy(m_environment.get());
    const QString text = QStringLiteral("{ \r\n\"Labels\": \r\n ") + getAllLabelsData() +
                         QStringLiteral(",\r\n \"Passwords\": \r\n ") + getAllPasswordData() + QStringLiteral(" \r\n}");
    return writeTextFile(path, text);
}

QString MRVData::exportCsvText()
{
    const QString noteTitle = m_environment->translate(QStringLiteral("#NoteTitle"), QString());
    const QJsonArray records = QJsonDocument::fromJson(getAllPasswordData().toUtf8()).array();
    QString text;
    EventPump pump;
    const QString comma = QStringLiteral(",");
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        if (JsonValueText(record.value(QStringLiteral("Labels"))) == QLatin1String("-4"))
            continue;
        QString line = CsvQuoted(JsonValueText(record.value(QStringLiteral("Title")))) + comma;
        const QJsonObject content = record.value(QStringLiteral("Fields")).toObject();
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
        pump.pump();
    }
    return text;
}

bool MRVData::exportCSV(const QString& path)
{
    BusyScope busy(m_environment.get());
    return writeTextFile(path, exportCsvText());
}

bool MRVData::writeTextFile(const QString& path, const QString& text)
{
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
