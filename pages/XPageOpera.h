#pragma once

#include "webhost/KxJsOperateBase.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

class MRVData;
class QWidget;
class VersionCheck;

/// The general operations every page reaches through GetOperate("XPageOpera"): language,
/// version, modal HTML dialogs, clipboard, images, printing, random passwords, the options and
/// remembered values, Base64, and the entry points into the vault and the cloud account.
/// The vault, sync and sync-adapter page objects derive from it.
///
/// Page text is outside input: file paths come only from file dialogs, page text never becomes
/// SQL or a command, and every parser here survives malformed or oversized text.
class XPageOpera : public KxJsOperateBase
{
    Q_OBJECT

public:
    /// webView: the view whose page is served; window: the window hosting it (both may be null).
    XPageOpera(QWebView* webView, QWidget* window);
    ~XPageOpera() override;

    QWidget* window() const { return m_window; }

    /// Makes XPageOpera the object that popups and the float window publish when their owner
    /// gives them none. Done once at start-up (and by the object file's own initialisation).
    static void InstallAsDefault();

    /// The options text of getOptions (single-quoted, for the page's script).
    static QString BuildOptionsText(int startWithWindow, const QString& syncDrive, int autoLock, const QString& dbPath,
                                    const QString& lng, int autoCheckNewVer, int hideInMinisize);
    /// Escapes text for a single-quoted script literal: backslash, quote and line breaks.
    static QString EscapeForQuotedText(const QString& text);
    /// "PNG", "JPEG", "GIF", "BMP" or empty, from a file name or a data-URL header.
    static QByteArray ImageFormatOf(const QString& nameOrHeader);
    /// The image of an image data text ("data:image/png;base64,..."); null when undecodable.
    static QImage ImageFromDataText(const QString& imageData);
    /// The image data text of a file's bytes; empty when the file cannot be read or is too large.
    static QString ImageDataTextFromFile(const QString& path);
    /// Base64 decoding that skips every character outside the Base64 alphabet.
    static QByteArray DecodeBase64Lenient(const QByteArray& text);
    /// The file that keeps the last news ("news.data" in the roaming data folder).
    static QString NewsFilePath();

    /// Largest image data text or image file handled (bytes); larger input gives no image.
    static constexpr int kMaxImageBytes = 48 * 1024 * 1024;
    /// Largest options text setOptions reads; a longer text is ignored like invalid JSON.
    static constexpr int kMaxOptionsText = 64 * 1024;
    /// Width and height a record icon is scaled down to fit (MakeRecordIcon).
    static constexpr int kRecordIconSide = 128;

signals:
    void onOptioinsChanged();
    /// The outcome of checkNewVersion, as JSON: {"ok":false} when the reply was ignored,
    /// otherwise {"ok":true,"newer":bool,"version":..,"download":..,"news":..}.
    void onNewVersionChecked(QString strResult);

public slots:
    QString getLanguageID();
    QString getLanguageData();
    QString getAppVersion();
    QString getDefaultWebPageUrl();
    virtual QString ShowHtmlDialog(QString strDlgFileName, QString strSetParamsJS, QString strGetReturnValJS,
                                   QList<XPageOpera*> pPageOp);
    virtual QString ShowHtmlDialog(QString strDlgFileName, QString strSetParamsJS, QString strGetReturnValJS);
    void sendCollectInfo(QString strParams);
    void CopyTextToClipbord(QString strText);
    void CopyImageToClipbord(QString strImageData);
    void SaveImage(QString strImageData);
    QString OpenImage();
    QString getRandPassword(int iLen, bool bIncludeUpercaseChar, bool bIncludeLowercaseChar, bool bIncludeSpecialChar,
                            bool bIncludeNumber);
    QString getOptions();
    void setOptions(QString strOptions);
    QString getLngsInfo();
    QString getLastLoginEmail();
    void setLastLoginEmail(QString strEmail);
    void PrintText(QString strText);
    virtual bool checkPassword(QString strEmail, QString strPSW);
    /// Whether a read (or the last unlock) met a damaged vault file.
    bool vaultIsDamaged();
    /// The newest intact copy in the vault's backup folder, or empty text.
    QString newestGoodBackup();
    /// Puts newestGoodBackup() in place of the vault as a restore does (the vault replaced is
    /// kept in the backup folder): 0 done, 1 it could not be put in place, 2 there is none.
    int restoreNewestGoodBackup();
    int resetPassword(QString strEmail, QString strPSW, QString strNewPSW);
    bool AppIsQuitting();
    QString Base64Encode(QString strKey);
    QString Base64Decode(QString strKey);
    bool getIsFirstUseAddImage();
    void setIsFirstUseAddImage();
    void setLastOpenLabelID(QString strLabelID);
    QString getLastOpenLabelID();
    void setLastNews(QString strNews);
    QString getLastNews();
    int checkUserPSWFromServer(QString strEmail, QString strPSW);
    bool downloadDataFileFromCloud(QString strEmail, QString strPSW);
    /// The user's storage settings as JSON for the options page: dialect, endpoint, region,
    /// bucket, accessKeyId, virtualHost, hasSecret. The secret itself is never returned.
    QString getStorageSettings();
    /// Stores the storage settings of the options page (JSON as above, plus "secret"; an
    /// absent or empty secret keeps the stored one). Returns whether they were written.
    bool setStorageSettings(QString strSettings);
    /// Tries the stored storage settings: JSON with "outcome" (ok, unreachable, untrusted,
    /// refused, bucketmissing, other) and "code" (the service's error code, if any).
    QString testStorageConnection();

    // ---- browser integration (the options page's section) ----
    /// JSON: the connected browsers ({name, created}), the browsers found for the manifests
    /// ({key, name, found, state "absent"/"ours"/"other", other}) and whether morvane-proxy is
    /// beside the program. No key is handed to the page.
    QString getBrowserIntegration();
    /// Forgets a connected browser; it must connect (and be allowed) again.
    bool removeBrowserClient(const QString& name);
    /// Writes the native-messaging manifest of the browser key; another program's manifest is
    /// replaced only with replaceOther.
    bool installBrowserManifest(const QString& key, bool replaceOther);
    /// Removes our manifest of the browser key and puts back one we replaced.
    bool removeBrowserManifest(const QString& key);
    /// Creates the bucket of the stored settings (s3 dialect). Returns whether it exists now.
    bool createStorageBucket();
    /// The keyring section of the options page as JSON: {"enabled":..,"running":..,"label":..,
    /// "other":<the program that provides the keyring instead, or "">,"clients":[{"path":..,
    /// "allowed":..}]}.
    QString getKeyringInfo();
    /// Stores {"enabled":..,"label":..} and starts or stops the keyring; "takeover":true takes the
    /// keyring's name from another program. Returns whether the keyring runs now.
    bool setKeyringOptions(QString strOptions);
    /// Forgets the remembered answer for a program (its executable's path).
    bool forgetKeyringClient(QString strPath);
    /// {"bits":..,"score":0..4,"verdict":"#strength_.."}: zxcvbn's estimate of strPSW. The
    /// password and the estimate stay in the process: nothing is logged.
    QString getPasswordStrength(QString strPSW);
    /// A passphrase of iWords words from the system word list, joined by the first character of
    /// strSeparator; empty text when there is no word list.
    QString getRandPassphrase(int iWords, QString strSeparator, bool bCapitalize, bool bIncludeNumber);
    /// {"available":..,"words":<list size>,"bitsPerWord":..,"minWords":3,"maxWords":12,
    /// "defaultWords":5,"minLength":4,"maxLength":128}: what the generator panel offers.
    QString getGeneratorInfo();
    /// Puts a secret (a password, a masked field, a generated password) on the clipboard,
    /// marked for clipboard managers to skip, and returns after how many seconds it is cleared
    /// again (0: only on lock and exit).
    int CopySecretToClipbord(QString strText);
    /// The image of an image data text scaled down (never up) to fit kRecordIconSide square,
    /// keeping its proportions, as a PNG image data text; empty text when it is not an image.
    QString MakeRecordIcon(QString strImageData);
    /// Asks the installation's web address for its version document (VersionCheck); the answer
    /// comes as onNewVersionChecked. Returns false, and requests nothing, when the web address
    /// is empty or the user turned the check off (AutoCheckNewVer).
    bool checkNewVersion();

protected:
    /// The vault the operations work on: the one given to setVaultStore, else the process's one.
    MRVData* vaultStore() const;
    void setVaultStore(MRVData* store);

private:
    QPointer<QWidget> m_window;
    MRVData* m_store = nullptr;
    VersionCheck* m_versionCheck = nullptr;
};

/// Whether a page name may be shown in a dialog: a relative name inside the page resource
/// (no scheme, no leading "/", no ".." segment), optionally with a fragment or query.
bool IsPageNameAcceptable(const QString& name);
