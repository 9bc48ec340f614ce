#include "pages/MRVPageOpera.h"

#include "common/BreachCheckSettings.h"
#include "common/PwnedRangeClient.h"
#include "pages/HealthReportRunner.h"
#include "vault/HealthRecordSource.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "common/SystemUtils.h"
#include "common/UserChosenPaths.h"
#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "pages/XPopupDialog.h"
#include "vault/MRVData.h"
#include "vault/MRVImport.h"
#include "webhost/SystemDialogs.h"

MRVPageOpera::MRVPageOpera(MRVData* store) : XPageOpera(nullptr, nullptr), m_dataStore(store)
{
    // The class is new, the name pages look it up by is not.
    setObjectName(QStringLiteral("XPageOpera"));
    setVaultStore(store);
}

MRVPageOpera::~MRVPageOpera() = default;

QString MRVPageOpera::LoginPageFor(MRVData* store)
{
    if (store->dataFileExists() && MRVData::testDataFile(store->getDataFilePath()))
        return QStringLiteral("login.html#face=login");
    return QStringLiteral("login.html#face=newdata");
}

bool MRVPageOpera::initMRVData(MRVData* store)
{
    ZNTLog::Instance()->LogDebug(QStringLiteral("MRVData::initMRVData"), __LINE__, QStringLiteral("Init MRV Data."));
    bool loggedIn = false;
    {
        XPopupDialog dialog(nullptr, new MRVPageOpera(store));
        loggedIn = dialog.Exec(PageUrl(LoginPageFor(store))) == 1;
    }
    if (!loggedIn)
        OfferPreviousVault(store);
    store->forgetPreviousVault();
    return loggedIn;
}

void MRVPageOpera::OfferPreviousVault(MRVData* store)
{
    // A restore replaced the vault and nobody logged into the restored one: its password may be
    // unknown. The vault before the restore is kept in the backup folder; offer it back.
    if (store->previousVaultCopy().isEmpty())
        return;
    ZNTLng* lng = ZNTLng::Instance();
    const QString title = lng->Translate(QStringLiteral("#restore_PutBackTitle"), QStringLiteral("Morvane"));
    const QString text = lng->Translate(
        QStringLiteral("#restore_PutBack"),
        QStringLiteral("The vault was replaced by a restored backup, and no one has logged in to it yet.\n"
                       "Put the previous vault back?"));
    if (!SystemDialogs::current()->confirm(nullptr, title, text))
        return;
    const bool ok = store->putBackPreviousVault();
    ZNTLog::Instance()->LogDebug(QStringLiteral("MRVPageOpera::OfferPreviousVault"), __LINE__,
                                 ok ? QStringLiteral("Previous vault put back.")
                                    : QStringLiteral("Previous vault could not be put back."));
}

bool MRVPageOpera::IsPathAllowed(const QString& path)
{
    return UserChosenPaths::IsAllowed(path);
}

void MRVPageOpera::RememberChosenPath(const QString& path)
{
    UserChosenPaths::Remember(path);
}

bool MRVPageOpera::mrvDataFileExists()
{
    return m_dataStore->dataFileExists();
}

bool MRVPageOpera::checkPassword(QString strEmail, QString strPSW)
{
    return m_dataStore->checkPassword(strEmail, strPSW);
}

bool MRVPageOpera::createNewMRVData(QString strEmail, QString strPhone, QString strPSW)
{
    return m_dataStore->createNewMRVData(strEmail, strPhone, strPSW);
}

bool MRVPageOpera::checkValidataNum(QString strValidateNum)
{
    return m_dataStore->checkValidataNum(strValidateNum);
}

QString MRVPageOpera::getRecoverUrl()
{
    return m_dataStore->getRecoverUrl();
}

QString MRVPageOpera::getRecoverData(QString strEMail)
{
    return m_dataStore->getRecoverData(strEMail);
}

QString MRVPageOpera::getAllPasswordData()
{
    return m_dataStore->getAllPasswordData();
}

QString MRVPageOpera::getAllLabelsData()
{
    return m_dataStore->getAllLabelsData();
}

QString MRVPageOpera::getAllFields()
{
    return m_dataStore->getAllFields();
}

int MRVPageOpera::addPasswordData(QString strDataJson)
{
    return m_dataStore->addPasswordData(strDataJson);
}

bool MRVPageOpera::updatePasswordData(QString strDataJson)
{
    return m_dataStore->updatePasswordData(strDataJson);
}

bool MRVPageOpera::deletePasswordData(QString strDataID)
{
    return m_dataStore->deletePasswordData(strDataID);
}

bool MRVPageOpera::addFieldData(QString strDataJson)
{
    return m_dataStore->addFieldData(strDataJson);
}

QString MRVPageOpera::openExistMRVData()
{
    const QString path = m_dataStore->openExistMRVData();
    RememberChosenPath(path);
    return path;
}

int MRVPageOpera::recoverMRVData(QString strFileName)
{
    // A path the user never chose is treated as no file at all: the page cannot make the
    // program read (and copy over the vault) an arbitrary file.
    if (!strFileName.isEmpty() && !IsPathAllowed(strFileName)) {
        ZNTLog::Instance()->LogDebug(QStringLiteral("MRVPageOpera::recoverMRVData"), __LINE__,
                                     QStringLiteral("Refused a file the user did not choose."));
        return 2;
    }
    return m_dataStore->recoverMRVData(strFileName);
}

QString MRVPageOpera::importFile(QString strFilePath, QString strAppType)
{
    if (!IsPathAllowed(strFilePath)) {
        ZNTLog::Instance()->LogDebug(QStringLiteral("MRVPageOpera::importFile"), __LINE__,
                                     QStringLiteral("Refused a file the user did not choose."));
        MRVImportResult refused;
        refused.error = MRVImportResult::Error::Unreadable;
        return refused.toJson();
    }
    return MRVImport::Run(m_dataStore, strFilePath, strAppType).toJson();
}

QString MRVPageOpera::BackupMRVDFile()
{
    const QString path = m_dataStore->BackupMRVDFile();
    RememberChosenPath(path);
    return path;
}

void MRVPageOpera::clearMRVData()
{
    m_dataStore->clearMRVData();
}

int MRVPageOpera::addNewLabel(QString strDataJson)
{
    return m_dataStore->addNewLabel(strDataJson);
}

bool MRVPageOpera::deleteLabel(QString strLabelID)
{
    return m_dataStore->deleteLabel(strLabelID);
}

bool MRVPageOpera::renameLabel(QString strLabelID, QString strNewLabelName)
{
    return m_dataStore->renameLabel(strLabelID, strNewLabelName);
}

bool MRVPageOpera::emptyTrash()
{
    return m_dataStore->emptyTrash();
}

QString MRVPageOpera::getCloudDriveInfoValueByName(QString strName)
{
    return m_dataStore->getCloudDriveInfoValueByName(strName);
}

bool MRVPageOpera::startHealthReport(bool withBreaches)
{
    if (!m_healthReport) {
        m_healthReport = new HealthReportRunner(m_dataStore, this);
        connect(m_healthReport, &HealthReportRunner::progress, this, &MRVPageOpera::onHealthReportProgress);
        connect(m_healthReport, &HealthReportRunner::finished, this, &MRVPageOpera::onHealthReportDone);
    }
    return m_healthReport->start(withBreaches);
}

QString MRVPageOpera::getBreachCheckSettings()
{
    const BreachCheckSettings settings = BreachCheckSettings::Load();
    const QJsonObject object{{QStringLiteral("enabled"), settings.enabled},
                             {QStringLiteral("endpoint"), settings.endpoint},
                             {QStringLiteral("hashFile"), settings.hashFile},
                             {QStringLiteral("defaultEndpoint"), PwnedRangeClient::kDefaultEndpoint}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool MRVPageOpera::setBreachCheckSettings(QString strJson)
{
    const QJsonObject object = QJsonDocument::fromJson(strJson.toUtf8()).object();
    BreachCheckSettings settings;
    settings.enabled = object.value(QStringLiteral("enabled")).toBool();
    settings.endpoint = object.value(QStringLiteral("endpoint")).toString().trimmed();
    if (settings.endpoint.isEmpty())
        settings.endpoint = PwnedRangeClient::kDefaultEndpoint;
    settings.hashFile = object.value(QStringLiteral("hashFile")).toString().trimmed();
    if (!PwnedRangeClient::IsEndpoint(settings.endpoint))
        return false;
    settings.save();
    return true;
}

bool MRVPageOpera::setHealthAccepted(QString strDataID, bool accepted)
{
    return HealthRecordSource::SetAccepted(*m_dataStore, strDataID, accepted);
}
