// The account and the master password: hashes, verify code, unlock, password change and recovery.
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
    // A broken installation publishes no code at all.
    if (vaultKey().isEmpty())
        return QString();
    return MRVKeyDerivation::verifyCode(email, password);
}

namespace {

/// The driver's key text of the key derived from e-mail, password and the installation key;
/// empty when the derivation fails.
QByteArray DerivedKeyText(const QString& email, const QString& password, const QString& installationKey)
{
    QByteArray key = MRVKeyDerivation::vaultKey(email, password, installationKey);
    const QByteArray text = MRVKeyDerivation::rawKeyText(key);
    MRVKeyDerivation::wipe(key);
    return text;
}

} // namespace

bool MRVData::createNewMRVData(const QString& email, const QString& phone, const QString& password)
{
    // The new vault is written under the key of its master password from its first byte, and
    // never without the installation's key.
    if (vaultKey().isEmpty())
        return false;
    QByteArray keyText = DerivedKeyText(email, password, vaultKey());
    if (keyText.isEmpty())
        return false;
    releaseConnection();
    MRVKeyDerivation::wipe(m_keyText);
    m_keyText = keyText;
    MRVKeyDerivation::wipe(keyText);
    rememberEmail(email);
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

bool MRVData::accountMatches(const QString& email, const QString& password, QString* storedHash)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT Email, Password FROM tb_user WHERE ID = 1")) || !query.next()) {
        noteDamage(query.lastError());
        return false;
    }
    const QString storedEmail = query.value(0).toString();
    *storedHash = query.value(1).toString();
    query.finish();
    if (storedHash->isEmpty() || email.toLower() != storedEmail.toLower())
        return false;
    return getPasswordHash(password, 0) == *storedHash;
}

bool MRVData::checkPassword(const QString& email, const QString& password)
{
    if (m_keyText.isEmpty() && classifyFile(m_dataFilePath) == FileKind::OldFormat)
        return unlockOldFormat(email, password);
    return unlockEncrypted(email, password);
}

bool MRVData::unlockEncrypted(const QString& email, const QString& password)
{
    if (vaultKey().isEmpty())
        return false;
    QByteArray keyText = DerivedKeyText(email, password, vaultKey());
    if (keyText.isEmpty())
        return false;
    const bool wasUnlocked = !m_keyText.isEmpty();
    if (wasUnlocked) {
        // Already unlocked: the password is right exactly when it gives the session key.
        const bool same = MRVKeyDerivation::equalBytes(keyText, m_keyText);
        MRVKeyDerivation::wipe(keyText);
        if (!same)
            return false;
    } else {
        releaseConnection();
        m_keyText = keyText;
        MRVKeyDerivation::wipe(keyText);
    }
    QString storedHash;
    if (!openDatabase() || !accountMatches(email, password, &storedHash)) {
        // Wrong e-mail or password, or not a vault: nothing stays unlocked. A damaged file is
        // told apart from a wrong password.
        if (!wasUnlocked) {
            const bool damaged = m_damaged;
            // The copies in the backup folder are checked with this key before it goes.
            m_goodBackupOfFailedUnlock = damaged ? newestGoodBackup() : QString();
            releaseConnection();
            MRVKeyDerivation::wipe(m_keyText);
            m_damaged = damaged;
        }
        return false;
    }
    MRVPassword::Instance()->SetKey(storedHash);
    rememberEmail(email);
    // The whole file is checked once per unlock, so damage in a page no read of this session
    // would touch is told at once, not found by a later sync or export.
    if (!wasUnlocked && !fileIsIntact(m_dataFilePath))
        m_damaged = true;
    return true;
}

bool MRVData::unlockOldFormat(const QString& email, const QString& password)
{
    QString storedHash;
    if (!openDatabase() || !accountMatches(email, password, &storedHash))
        return false;
    if (!upgradeOldVault(email, password, storedHash))
        VAULT_LOG("MRVData::checkPassword", QStringLiteral("Upgrade of the vault failed; it stays as it was."));
    openDatabase();
    MRVPassword::Instance()->SetKey(storedHash);
    rememberEmail(email);
    return true;
}

bool MRVData::upgradeOldVault(const QString& email, const QString& password, const QString& storedHash)
{
    BusyScope busy(m_environment.get());
    QByteArray keyText = DerivedKeyText(email, password, vaultKey());
    if (keyText.isEmpty())
        return false;
    const QString code = makeVerifyCode(email, password);
    releaseConnection();
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".upgrade");
    QFile::remove(temporaryPath);
    bool ok = compactInto(temporaryPath, keyText) && !stepFails("upgrade.copy");
    if (ok) {
        // The copy gets the verify code of the new form. The old form's codes give away the
        // first characters of a password, so the previous one is not carried over; the new
        // change time makes the next sync upload the copy with the new code.
        MRVData copy(temporaryPath);
        copy.setEnvironment(m_environment);
        copy.m_keyText = keyText;
        ok = copy.openDatabase() && copy.transaction();
        if (ok) {
            QSqlQuery query(copy.m_db);
            ok = query.prepare(QStringLiteral("UPDATE tb_user SET VerifyCode = ?, ExternSeting = ?"));
            query.addBindValue(code);
            query.addBindValue(Base64Utf8(ExternSetingText(QString())));
            ok = ok && query.exec() && copy.setLastModifyTime(0) && !stepFails("upgrade.settings");
            query.finish();
            if (ok)
                ok = copy.commit();
            else
                copy.rollback();
        }
        copy.releaseConnection();
        MRVKeyDerivation::wipe(copy.m_keyText);
    }
    if (ok) {
        MRVData check(temporaryPath);
        check.m_keyText = keyText;
        ok = opensWithKey(temporaryPath, keyText) && check.getUserValue(QStringLiteral("Password")) == storedHash &&
             !stepFails("upgrade.check");
        check.releaseConnection();
        MRVKeyDerivation::wipe(check.m_keyText);
    }
    QString copyPath;
    ok = ok && keepOldCopy(&copyPath) && !stepFails("upgrade.backup");
    ok = ok && !stepFails("upgrade.replace") && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    QFile::remove(temporaryPath + QStringLiteral("-journal"));
    if (ok) {
        m_keyText = keyText;
        VAULT_LOG("MRVData::checkPassword", QStringLiteral("Vault upgraded; the old file is kept as ") + copyPath);
        // No file may stay behind that the installation key (the same in every installation)
        // opens: it holds every record and a password hash that is quick to crack.
        secureOldFormatCopies(email, password, keyText);
    } else if (!copyPath.isEmpty()) {
        QFile::remove(copyPath);
    }
    MRVKeyDerivation::wipe(keyText);
    return ok;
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
    if (m_inTransaction || !openDatabase())
        return false;
    const QString email = getUserValue(QStringLiteral("Email"));
    if (getUserValue(QStringLiteral("Password")).isEmpty())
        return false;
    const QString newHash = getPasswordHash(newPassword, 0);
    const QString lastCode = getVerifyCode();
    if (newHash.isEmpty())
        return false;
    QByteArray newKeyText = DerivedKeyText(email, newPassword, vaultKey());
    const QString code = makeVerifyCode(email, newPassword);
    if (newKeyText.isEmpty() || code.isEmpty())
        return false;

    // The new vault is written beside the old one under the new key, with its records
    // re-encrypted and its account row changed, checked, and renamed over the old file: the
    // vault is either the old one under the old key or the new one under the new key.
    BusyScope busy(m_environment.get());
    releaseConnection();
    const QString temporaryPath = m_dataFilePath + QStringLiteral(".rekey");
    QFile::remove(temporaryPath);
    bool ok = compactInto(temporaryPath, newKeyText) && !stepFails("rekey.copy");
    if (ok) {
        MRVData copy(temporaryPath);
        copy.setEnvironment(m_environment);
        copy.m_keyText = newKeyText;
        ok = copy.applyNewPassword(lastCode, newHash, code);
        copy.releaseConnection();
        MRVKeyDerivation::wipe(copy.m_keyText);
    }
    if (ok) {
        MRVData check(temporaryPath);
        check.m_keyText = newKeyText;
        ok = opensWithKey(temporaryPath, newKeyText) && check.getUserValue(QStringLiteral("Password")) == newHash &&
             !stepFails("rekey.check");
        check.releaseConnection();
        MRVKeyDerivation::wipe(check.m_keyText);
    }
    ok = ok && !stepFails("rekey.replace") && m_environment->replaceFile(temporaryPath, m_dataFilePath);
    QFile::remove(temporaryPath);
    QFile::remove(temporaryPath + QStringLiteral("-journal"));
    if (ok) {
        MRVKeyDerivation::wipe(m_keyText);
        m_keyText = newKeyText;
    }
    MRVKeyDerivation::wipe(newKeyText);
    openDatabase();
    if (ok) {
        MRVPassword::Instance()->SetKey(newHash);
        rememberEmail(email);
    } else {
        restoreFieldKeyFromStoredHash();
    }
    return ok;
}

bool MRVData::applyNewPassword(const QString& lastCode, const QString& newHash, const QString& code)
{
    if (!openDatabase() || !transaction())
        return false;
    bool ok = setExternSetingValue(QStringLiteral("LastVerifyCode"), lastCode);
    ok = ok && reencryptAllFields(newHash);
    if (ok) {
        QSqlQuery query(m_db);
        ok = query.prepare(QStringLiteral("UPDATE tb_user SET ReCoverTime = ?, Password = ?, VerifyCode = ?"));
        query.addBindValue(QStringLiteral("0"));
        query.addBindValue(newHash);
        query.addBindValue(code);
        ok = ok && query.exec() && query.lastError().type() == QSqlError::NoError;
    }
    ok = ok && setLastModifyTime(0) && !stepFails("rekey.reencrypt");
    if (ok)
        ok = commit();
    else
        rollback();
    VAULT_LOG("MRVData::resetAllFieldsByNewPassword", ok ? QStringLiteral("resetAllFieldsByNewPassword commited.")
                                                         : QStringLiteral("resetAllFieldsByNewPassword rollbacked."));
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
        const bool stored = query.exec();
        query.finish();
        finishChange(began, stored);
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
