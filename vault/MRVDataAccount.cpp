// The account and the master password: hashes, verify code, unlock, password change and recovery.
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
#include "vault/MRVImport_CSV.h"
#include "vault/MRVImport_MRVE.h"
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

QString MRVData::getPasswordHash(const QString& password, qint64 createTime)
{
    if (!openDatabase())
        return QString();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Password, CreateTime FROM tb_user WHERE ID = 1")))
        return QString();
    QString timeText = QString::number(createTime);
    if (query.next() && createTime == 0)
        timeText = query.value(1).toString();
    return Md5Hex(Md5Hex(password) + timeText);
}

QString MRVData::makeVerifyCode(const QString& email, const QString& password)
{
    const QString text = DeploySettings::Load().verifyCodeText;
    // Without the deployment's text every code would differ from the cloud's.
    if (text.isEmpty())
        return QString();
    const QString base = Base64Utf8(text);
    const QString encrypted = MRVPassword::Instance()->EncryptText(base, password);
    return Md5Hex(Md5Hex(email.toLower()) + Md5Hex(encrypted));
}

bool MRVData::createNewMRVData(const QString& email, const QString& phone, const QString& password)
{
    if (!createUserTabel())
        return false;
    PumpEvents();
    if (!openDatabase())
        return false;
    VAULT_LOG("MRVData::createNewMRVData", QStringLiteral("Init User Table."));
    PumpEvents();
    QString languageCode = GetCommandLineValue(QStringLiteral("/lcn"));
    if (languageCode.isEmpty())
        languageCode = SystemLocaleName();
    const QString settings = CloudDriveInfoText(QStringLiteral("0"), languageCode, QStringLiteral("AliYuncs"));
    const qint64 now = NowSeconds();
    const QString hash = getPasswordHash(password, now);
    const QString code = makeVerifyCode(email, password);

    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO tb_user (Email, Phone, Password, VerifyCode, CreateTime, "
                                 "LastModifyTime, CloudDriveInfo) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(email.toLower());
    query.addBindValue(phone);
    query.addBindValue(hash);
    query.addBindValue(code);
    query.addBindValue(now);
    query.addBindValue(now);
    query.addBindValue(Base64Utf8(settings));
    MRVPassword::Instance()->SetKey(hash);
    VAULT_LOG("MRVData::createNewMRVData", QStringLiteral("Init User Table End."));
    PumpEvents();
    if (!query.exec())
        return false;
    return initLabelsTable() && initFieldsTable() && initPasswordTable();
}

bool MRVData::checkPassword(const QString& email, const QString& password)
{
    if (!openDatabase())
        return false;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Email, Password FROM tb_user WHERE ID = 1")) || !query.next())
        return false;
    const QString storedEmail = query.value(0).toString();
    const QString storedHash = query.value(1).toString();
    query.finish();
    if (storedHash.isEmpty() || email.toLower() != storedEmail.toLower())
        return false;
    if (getPasswordHash(password, 0) != storedHash)
        return false;
    MRVPassword::Instance()->SetKey(storedHash);
    return true;
}

bool MRVData::loadFieldKey()
{
    MRVPassword::Instance()->SetKey(getUserValue(QStringLiteral("Password")));
    return true;
}

void MRVData::restoreFieldKeyFromStoredHash()
{
    loadFieldKey();
}

bool MRVData::resetPassword(const QString& newPassword)
{
    if (!openDatabase())
        return false;
    const QString email = getEmail();
    if (getUserValue(QStringLiteral("Password")).isEmpty())
        return false;
    const QString code = makeVerifyCode(email, newPassword);
    const QString newHash = getPasswordHash(newPassword, 0);
    if (newHash.isEmpty())
        return false;

    // The re-encryption and the new account values commit together: a vault whose records
    // are encrypted under a key other than the one of its stored hash could never be read.
    bool began = false;
    if (!beginOwnTransaction(&began))
        return false;
    bool ok = setExternSetingValue(QStringLiteral("LastVerifyCode"), getVerifyCode());
    ok = ok && reencryptAllFields(newHash);
    if (ok) {
        QSqlQuery query(m_db);
        ok = query.prepare(QStringLiteral("UPDATE tb_user SET ReCoverTime = ?, Password = ?, VerifyCode = ?"));
        query.addBindValue(QStringLiteral("0"));
        query.addBindValue(newHash);
        query.addBindValue(code);
        ok = ok && query.exec() && query.lastError().type() == QSqlError::NoError;
    }
    ok = ok && setLastModifyTime(0);
    endOwnTransaction(began, &ok);
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", ok ? QStringLiteral("resetAllFieldsByNewPassword commited.")
                                                         : QStringLiteral("resetAllFieldsByNewPassword rollbacked."));
    if (!ok)
        restoreFieldKeyFromStoredHash();
    return ok;
}

bool MRVData::resetAllFieldsByNewPassword(const QString& newHash)
{
    BusyScope busy(m_environment.get());
    if (!openDatabase())
        return false;
    bool began = false;
    if (!beginOwnTransaction(&began))
        return false;
    bool ok = reencryptAllFields(newHash);
    endOwnTransaction(began, &ok);
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", ok ? QStringLiteral("resetAllFieldsByNewPassword commited.")
                                                         : QStringLiteral("resetAllFieldsByNewPassword rollbacked."));
    if (!ok)
        restoreFieldKeyFromStoredHash();
    return ok;
}

bool MRVData::reencryptAllFields(const QString& newHash)
{
    BusyScope busy(m_environment.get());
    MRVPassword* password = MRVPassword::Instance();
    QString oldKey = password->GetKey();
    if (oldKey.isEmpty()) {
        password->SetKey(getUserValue(QStringLiteral("Password")));
        oldKey = password->GetKey();
    }

    std::vector<std::pair<qlonglong, QString>> rows;
    {
        QSqlQuery select(m_db);
        select.setForwardOnly(true);
        if (!select.exec(QStringLiteral("SELECT id, Fields FROM tb_password ORDER BY id")))
            return false;
        while (select.next())
            rows.emplace_back(select.value(0).toLongLong(), select.value(1).toString());
    }
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", QStringLiteral("resetAllFieldsByNewPassword Begin."));
    password->SetKey(newHash);

    QSqlQuery update(m_db);
    if (!update.prepare(QStringLiteral("UPDATE tb_password SET Fields = ? WHERE id = ?")))
        return false;
    EventPump pump;
    for (const auto& row : rows) {
        // An empty column means "no fields" and stays empty.
        if (row.second.isEmpty())
            continue;
        const QString plain = password->DecryptText(row.second, oldKey);
        update.addBindValue(password->EncryptText(plain));
        update.addBindValue(row.first);
        if (!update.exec())
            return false;
        pump.pump();
    }
    pump.pumpNow();
    return true;
}

QString MRVData::getRecoverUrl()
{
    PumpEvents();
    const QString address = DeploySettings::Load().webAddress;
    if (address.isEmpty())
        return QString();
    return address + QStringLiteral("sendrecoverinfo.asp");
}

QString MRVData::getRecoverData(const QString& email)
{
    PumpEvents();
    const QString lowerEmail = email.toLower();
    QString m;
    if (openDatabase()) {
        const QString r = NowMSecsText();
        PumpEvents();
        const QString t = getUserValue(QStringLiteral("CreateTime"));
        QString local;
        QString domain;
        SplitEmail(lowerEmail, &local, &domain);
        m = Md5Hex(t + local + r + domain);
        const bool began = beginChange();
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE tb_user SET ReCoverTime = ?"));
        query.addBindValue(r);
        query.exec();
        finishChange(began);
    }
    PumpEvents();
    const QString content = m_environment->translate(QStringLiteral("RecoverMailContent"), QString());
    QString result = QStringLiteral("E=%1&M=%2&L=%3").arg(EncodeBase64Text(lowerEmail), m, Base64Utf8(content));
    result.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return result;
}

QString MRVData::getValidateNumber()
{
    if (!openDatabase())
        return QString();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Email, CreateTime, ReCoverTime FROM tb_user WHERE ID = 1")) || !query.next())
        return QString();
    const QString email = query.value(0).toString().toLower();
    const QString t = query.value(1).toString();
    const QString r = query.value(2).toString();
    QString local;
    QString domain;
    SplitEmail(email, &local, &domain);
    const QString h1 = Md5Hex(t + local + r + domain);
    const QString h2 = Md5Hex(local + h1 + domain);
    const QString h3 = Md5Hex(OnlyDigits(h2));
    return OnlyDigits(h3);
}

bool MRVData::checkValidataNum(const QString& code)
{
    if (code.isEmpty())
        return false;
    // Only a pending request has a code: none was made yet (empty) or the last one was used
    // up by a password change (0).
    const QString requestTime = getUserValue(QStringLiteral("ReCoverTime")).trimmed();
    if (requestTime.isEmpty() || requestTime == QLatin1String("0"))
        return false;
    return code == getValidateNumber();
}

// ---------------------------------------------------------------------------------------------
// Records, labels and field names
