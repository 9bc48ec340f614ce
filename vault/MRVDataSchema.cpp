// The schema of a vault, and a new vault's tables filled with the samples.
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"

#include "vault/MRVDataEnvironment.h"

#include <QFile>
#include <QSqlQuery>

using namespace MRVDataInternal;

bool MRVData::createUserTabel()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::createUserTabel", QStringLiteral("Create User Table."));
    const bool ok = execStatement(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS [tb_user] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
        "[Email] VARCHAR(50) NOT NULL, [Phone] VARCHAR(20) NULL, [Password] VARCHAR(35), [VerifyCode] VARCHAR(35), "
        "[ReCoverTime] TEXT, [CreateTime] TEXT, [LastModifyTime] TEXT, [CloudDriveInfo] TEXT, [ExternSeting] TEXT)"));
    VAULT_LOG("MRVData::createUserTabel", QStringLiteral("Create User Table End."));
    PumpEvents();
    return ok;
}

bool MRVData::CreateLabelsTable()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::CreateLabelsTable", QStringLiteral("Create Labels Table."));
    bool ok =
        execStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_labels] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "[Name] VARCHAR(50) NOT NULL, [Memo] VARCHAR(100))"));
    if (ok) {
        PumpEvents();
        ok = execStatement(QStringLiteral("CREATE INDEX [IDX_LabelName] ON [tb_labels] ([Name])"));
        PumpEvents();
    }
    VAULT_LOG("MRVData::CreateLabelsTable", QStringLiteral("Create Labels Table End."));
    return ok;
}

bool MRVData::CreateFieldsTable()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Create Fields Table."));
    if (!execStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_fields] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "[Name] VARCHAR(20) NOT NULL, [Memo] VARCHAR(100))"))) {
        VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Create Fields Table create fail."));
        return false;
    }
    VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Init Fields Table created."));
    PumpEvents();
    const bool ok = execStatement(QStringLiteral("CREATE INDEX [IDX_FieldName] ON [tb_fields] ([Name])"));
    VAULT_LOG(
        "MRVData::CreateFieldsTable",
        QStringLiteral("Init Fields Table create index - %1.").arg(ok ? QStringLiteral("OK") : QStringLiteral("Fail")));
    VAULT_LOG("MRVData::CreateFieldsTable", QStringLiteral("Create Fields End."));
    return ok;
}

bool MRVData::CreatePasswordTable()
{
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Create Password Table."));
    bool ok = execStatement(
        QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_password] ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "[Title] VARCHAR(100) NOT NULL, [Deleted] INTEGER DEFAULT (0), [Star] INTEGER DEFAULT (0), "
                       "[TimeStamp] INTEGER, "
                       "[Icon] TEXT, [IconBGColor] VARCHAR(10), [ExternSeting] TEXT, [Labels] TEXT, [Fields] TEXT)"));
    if (ok) {
        VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Init Password Table created."));
        PumpEvents();
        ok = execStatement(QStringLiteral("CREATE INDEX [IDX_PSWTitle] ON [tb_password] ([Title])"));
        VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Init Password Table index created."));
    }
    VAULT_LOG("MRVData::CreatePasswordTable", QStringLiteral("Create Password Table End."));
    return ok;
}

bool MRVData::initLabelsTable()
{
    VAULT_LOG("MRVData::initLabelsTable", QStringLiteral("Init Labels Table."));
    if (!CreateLabelsTable())
        return false;
    PumpEvents();
    if (!openDatabase())
        return false;
    const QStringList names = m_environment->translate(QStringLiteral("SampleLabelType"), QString())
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    transaction();
    QSqlQuery query(m_db);
    bool ok = query.prepare(QStringLiteral("INSERT INTO tb_labels (Name) VALUES (?)"));
    for (int i = 0; ok && i < names.size(); ++i) {
        query.addBindValue(Base64Utf8(names.at(i)));
        ok = query.exec();
        PumpEvents();
    }
    if (names.isEmpty())
        ok = true;
    if (ok) {
        ok = commit();
        VAULT_LOG("MRVData::initLabelsTable", QStringLiteral("Init Labels Table commit."));
    } else {
        rollback();
        VAULT_LOG("MRVData::initLabelsTable", QStringLiteral("Init Labels Table rollback."));
    }
    return ok;
}

bool MRVData::initFieldsTable()
{
    VAULT_LOG("MRVData::initFieldsTable", QStringLiteral("Init Fields Table."));
    PumpEvents();
    return CreateFieldsTable();
}

bool MRVData::initPasswordTable()
{
    if (!CreatePasswordTable()) {
        VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table fail."));
        return false;
    }
    PumpEvents();
    if (!openDatabase())
        return false;
    transaction();
    if (insertSamples()) {
        const bool ok = commit();
        VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table commit."));
        return ok;
    }
    rollback();
    VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table rollback."));
    return false;
}

bool MRVData::insertSamples()
{
    const QString path = m_environment->languageFolder() + QStringLiteral("samples.data");
    VAULT_LOG("MRVData::initPasswordTable", QStringLiteral("Init Password Table by samples :") + path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    QSqlQuery query(m_db);
    if (InsertDataToDatabase(query, text) == -1)
        return false;
    setLastModifyTime(0);
    return true;
}
