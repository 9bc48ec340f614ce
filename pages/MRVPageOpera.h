#pragma once

#include "pages/XPageOpera.h"

class MRVData;
class HealthReportRunner;

/// The vault's page object for the login dialog and the main window. It keeps the name
/// "XPageOpera", so pages reach the general operations and the vault's through one object, and
/// forwards every vault operation to its store unchanged.
///
/// A file path a page hands back (recoverMRVData) is accepted only when the user chose it in
/// this program's file dialog or it lies inside the data folder.
class MRVPageOpera : public XPageOpera
{
    Q_OBJECT

public:
    /// store is not owned and must outlive the object.
    explicit MRVPageOpera(MRVData* store);
    ~MRVPageOpera() override;

    /// The login dialog on store: "login.html#face=login" when its file exists and opens as a
    /// vault, else "login.html#face=newdata". True exactly when the page closed with 1.
    /// When the dialog closes otherwise after a restore replaced the vault, the user is asked
    /// whether to put the vault before the restore back.
    static bool initMRVData(MRVData* store);
    /// The page the login dialog shows for store.
    static QString LoginPageFor(MRVData* store);

    /// Whether a page may hand path to an operation that reads or replaces the vault: a path
    /// the user chose in a file dialog of the vault, or one inside the data folder.
    static bool IsPathAllowed(const QString& path);
    /// Records path as chosen by the user in a file dialog.
    static void RememberChosenPath(const QString& path);

private:
    /// Asks (confirm box) whether to put back the vault the last restore replaced, and does so.
    static void OfferPreviousVault(MRVData* store);

public slots:
    bool mrvDataFileExists();
    bool checkPassword(QString strEmail, QString strPSW) override;
    bool createNewMRVData(QString strEmail, QString strPhone, QString strPSW);
    bool checkValidataNum(QString strValidateNum);
    QString getRecoverUrl();
    QString getRecoverData(QString strEMail);
    QString getAllPasswordData();
    QString getAllLabelsData();
    QString getAllFields();
    int addPasswordData(QString strDataJson);
    bool updatePasswordData(QString strDataJson);
    bool deletePasswordData(QString strDataID);
    bool addFieldData(QString strDataJson);
    QString openExistMRVData();
    int recoverMRVData(QString strFileName);
    QString BackupMRVDFile();
    void clearMRVData();
    int addNewLabel(QString strDataJson);
    bool deleteLabel(QString strLabelID);
    bool renameLabel(QString strLabelID, QString strNewLabelName);
    bool emptyTrash();
    QString getCloudDriveInfoValueByName(QString strName);
    /// Imports a file the user chose, of the kind strAppType ("MRVE" or "CSV"), and returns
    /// what happened as a JSON object text (MRVImportResult::toJson). A path the user never
    /// chose is refused as unreadable.
    QString importFile(QString strFilePath, QString strAppType);

    /// The one-time code of a field's value (an otpauth URI or a bare Base32 secret) at the
    /// time of TotpClock: {"ok":true,"code","grouped","left","period"}, or {"ok":false,"error"
    /// (language key),"message"}.
    QString totpCode(QString strText);
    /// The URI to store for a pasted otpauth URI (kept as written) or a Base32 secret (made into
    /// a URI with the algorithm, digits and period given, empty for the defaults, and
    /// strIssuer/strAccount as its label): {"ok":true,"uri"} or a failure as for totpCode.
    QString totpSetup(QString strText, QString strAlgorithm, QString strDigits, QString strPeriod, QString strIssuer,
                      QString strAccount);
    /// Reads the set-up URI from the QR code of a picture the user chooses; a failure without
    /// error key when the dialog was cancelled, "#totp_NotImage", "#totp_NoQrCode" or an URI
    /// error otherwise.
    QString totpFromImageFile();
    /// Reads the set-up URI from the QR code of the clipboard's picture ("#totp_NoClipboardImage"
    /// when it holds none).
    QString totpFromClipboard();

    /// Starts the health report in the background, with the breach check when withBreaches
    /// and the user has agreed to it; false while one runs. Progress comes as
    /// onHealthReportProgress, the report as onHealthReportDone (HealthReportRunner::finished).
    bool startHealthReport(bool withBreaches);
    /// {"enabled":bool,"endpoint":..,"hashFile":..,"defaultEndpoint":..}
    QString getBreachCheckSettings();
    /// Stores the settings of that form; false when the endpoint is not an http or https address.
    bool setBreachCheckSettings(QString strJson);
    /// Marks a record's findings as known and accepted, or clears the mark; false when the
    /// record is gone or the change cannot be saved.
    bool setHealthAccepted(QString strDataID, bool accepted);

signals:
    void onHealthReportProgress(int done, int total);
    void onHealthReportDone(QString strResult);

private:
    MRVData* m_dataStore;
    HealthReportRunner* m_healthReport = nullptr;
};
