#include "pages/XPageOpera.h"

#include "common/AppQuitting.h"
#include "common/DeploySettings.h"
#include "common/GuiUtils.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/VersionCheck.h"
#include "common/ZNTInfoCollecter.h"
#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "crypto/MRVPassphrase.h"
#include "crypto/MRVPassword.h"
#include "crypto/MRVPasswordStrength.h"
#include "pages/DefaultPageOpera.h"
#include "pages/MRVSyncPageOpera.h"
#include "pages/XPopupDialog.h"
#include "sync/MRVSync.h"
#include "vault/MRVData.h"
#include "webhost/SecretClipboard.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebViewWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPrinter>
#include <QSaveFile>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <memory>

namespace {

const QString kDataSubFolder = QStringLiteral("Zentrik/Morvane");

/// The text of one member of the options object: numbers in decimal, booleans as "true" or
/// "false", texts as they are; a missing member (and any other kind of value) gives "".
QString OptionMemberText(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (qAbs(number) < 1e15 && number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    default:
        return QString();
    }
}

QString DataFolder()
{
    return DocumentsDataFolder(kDataSubFolder);
}

/// Popups and the float window publish an XPageOpera when their owner gives them no object.
const bool g_defaultInstalled = (XPageOpera::InstallAsDefault(), true);

} // namespace

void XPageOpera::InstallAsDefault()
{
    DefaultPageOpera::SetFactory(
        [](QWebView* view, QWidget* window) -> KxJsOperateBase* { return new XPageOpera(view, window); });
}

XPageOpera::XPageOpera(QWebView* webView, QWidget* window) : KxJsOperateBase(webView), m_window(window)
{
    setObjectName(QStringLiteral("XPageOpera"));
}

XPageOpera::~XPageOpera() = default;

MRVData* XPageOpera::vaultStore() const
{
    return m_store ? m_store : MRVData::getInstance();
}

void XPageOpera::setVaultStore(MRVData* store)
{
    m_store = store;
}

// ---- texts exchanged with pages ----

QString XPageOpera::EscapeForQuotedText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString XPageOpera::BuildOptionsText(int startWithWindow, const QString& syncDrive, int autoLock, const QString& dbPath,
                                     const QString& lng, int autoCheckNewVer, int hideInMinisize)
{
    // The page evaluates this text as script: every text value is escaped for its quotes, so a
    // path or a drive name can neither break the literal nor inject code.
    return QStringLiteral("{'startwithwindow':'%1','syncdrive':'%2','autolock':'%3','dbpath':'%4','lng':'%5',"
                          "'autochecknewver':'%6','hideinminisize':'%7'}")
        .arg(QString::number(startWithWindow), EscapeForQuotedText(syncDrive), QString::number(autoLock),
             EscapeForQuotedText(dbPath), EscapeForQuotedText(lng), QString::number(autoCheckNewVer),
             QString::number(hideInMinisize));
}

QByteArray XPageOpera::ImageFormatOf(const QString& nameOrHeader)
{
    const QString text = nameOrHeader.toLower();
    if (text.contains(QLatin1String("png")))
        return QByteArrayLiteral("PNG");
    if (text.contains(QLatin1String("jpeg")) || text.contains(QLatin1String("jpg")))
        return QByteArrayLiteral("JPEG");
    if (text.contains(QLatin1String("gif")))
        return QByteArrayLiteral("GIF");
    if (text.contains(QLatin1String("bmp")))
        return QByteArrayLiteral("BMP");
    return QByteArray();
}

QByteArray XPageOpera::DecodeBase64Lenient(const QByteArray& text)
{
    QByteArray clean;
    clean.reserve(text.size());
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            clean.append(c);
    }
    // Without padding the decoder takes every complete group and the bits of the last one.
    return QByteArray::fromBase64(clean);
}

QImage XPageOpera::ImageFromDataText(const QString& imageData)
{
    if (imageData.isEmpty() || imageData.size() > kMaxImageBytes)
        return QImage();
    AutoCursor cursor;
    const int comma = imageData.indexOf(QLatin1Char(','));
    const QByteArray format = ImageFormatOf(imageData.left(comma));
    QByteArray bytes = DecodeBase64Lenient(imageData.mid(comma).toLatin1());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader checks the header's dimensions against its allocation limit before it
    // allocates, so a small text cannot claim a huge picture.
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

QString XPageOpera::ImageDataTextFromFile(const QString& path)
{
    AutoCursor cursor;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImageBytes)
        return QString();
    const QByteArray bytes = file.readAll();
    const QString format = QString::fromLatin1(ImageFormatOf(QFileInfo(path).fileName())).toLower();
    return QStringLiteral("data:image/") + format + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

QString XPageOpera::NewsFilePath()
{
    return AppDataFolder(kDataSubFolder) + QStringLiteral("news.data");
}

bool IsPageNameAcceptable(const QString& name)
{
    if (name.isEmpty() || name.size() > 1024)
        return false;
    int end = name.size();
    for (const QChar mark : {QLatin1Char('#'), QLatin1Char('?')}) {
        const int at = name.indexOf(mark);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString path = name.left(end);
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1Char(':')))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    }
    return true;
}

// ---- language, version, addresses ----

QString XPageOpera::getLanguageID()
{
    return ZNTLng::GetLanguageId();
}

QString XPageOpera::getLanguageData()
{
    return ZNTLng::Instance()->GetTranslationText();
}

QString XPageOpera::getAppVersion()
{
    return QCoreApplication::applicationVersion();
}

QString XPageOpera::getDefaultWebPageUrl()
{
    return DeploySettings::Load().webAddress;
}

// ---- dialogs ----

QString XPageOpera::ShowHtmlDialog(QString strDlgFileName, QString strSetParamsJS, QString strGetReturnValJS,
                                   QList<XPageOpera*> pPageOp)
{
    if (!IsPageNameAcceptable(strDlgFileName)) {
        ZNTLog::Instance()->LogDebug(QStringLiteral("XPageOpera::ShowHtmlDialog"), __LINE__,
                                     QStringLiteral("Refused page name."));
        return QString();
    }
    // On the heap and guarded: the parent may take the dialog with it while it runs.
    QPointer<XPopupDialog> dialog = new XPopupDialog(DialogParent());
    for (XPageOpera* object : pPageOp)
        dialog->AddOperate(object);
    if (!strSetParamsJS.isEmpty())
        dialog->AddScript(strSetParamsJS);
    const int result = dialog->Exec(PageUrl(strDlgFileName));

    QString answer;
    if (strGetReturnValJS.isEmpty()) {
        answer = QString::number(result);
    } else if (result != 0 && dialog) {
        if (QWebView* view = dialog->GetWebView())
            answer = view->page()->mainFrame()->evaluateJavaScript(strGetReturnValJS).toString();
    }
    delete dialog.data();
    return answer;
}

QString XPageOpera::ShowHtmlDialog(QString strDlgFileName, QString strSetParamsJS, QString strGetReturnValJS)
{
    return ShowHtmlDialog(strDlgFileName, strSetParamsJS, strGetReturnValJS, QList<XPageOpera*>());
}

void XPageOpera::sendCollectInfo(QString strParams)
{
    ZNTInfoCollecter::Instance()->SendInfo(ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html")),
                                           QStringList{strParams});
}

// ---- clipboard and images ----

void XPageOpera::CopyTextToClipbord(QString strText)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(strText);
}

int XPageOpera::CopySecretToClipbord(QString strText)
{
    const int delay = qMax(OptionsStore::ClearClipboard(), 0);
    SecretClipboard::Instance()->CopySecret(strText, delay);
    return delay;
}

void XPageOpera::CopyImageToClipbord(QString strImageData)
{
    const QImage image = ImageFromDataText(strImageData);
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setImage(image);
}

void XPageOpera::SaveImage(QString strImageData)
{
    const QString path = SystemDialogs::current()->saveFileName(
        XWebViewWindow::FileDialogParent(),
        ZNTLng::Translate(QStringLiteral("#SavePicBtnText"), QStringLiteral("Save as...")), DataFolder(),
        QStringLiteral("*.png"), nullptr, QFileDialog::Options());
    if (path.isEmpty())
        return;
    const QImage image = ImageFromDataText(strImageData);
    if (image.isNull())
        return;
    // A new file is written beside the target and renamed over it only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (image.save(&file, "PNG"))
        file.commit();
    else
        file.cancelWriting();
}

QString XPageOpera::OpenImage()
{
    const QString path = SystemDialogs::current()->openFileName(
        XWebViewWindow::FileDialogParent(),
        ZNTLng::Translate(QStringLiteral("#AddImageBtnText"), QStringLiteral("Add Image")), DataFolder(),
        ZNTLng::Translate(QStringLiteral("SupperImageFilter"), QStringLiteral("*.png *.jpg *.jpeg *.gif")), nullptr,
        QFileDialog::Options());
    if (path.isEmpty())
        return QString();
    return ImageDataTextFromFile(path);
}

QString XPageOpera::MakeRecordIcon(QString strImageData)
{
    QImage image = ImageFromDataText(strImageData);
    if (image.isNull())
        return QString();
    if (image.width() > kRecordIconSide || image.height() > kRecordIconSide)
        image = image.scaled(kRecordIconSide, kRecordIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString XPageOpera::getRandPassword(int iLen, bool bIncludeUpercaseChar, bool bIncludeLowercaseChar,
                                    bool bIncludeSpecialChar, bool bIncludeNumber)
{
    return MRVPassword::Instance()->GenerateRandomPassword(iLen, bIncludeUpercaseChar, bIncludeLowercaseChar,
                                                           bIncludeSpecialChar, bIncludeNumber);
}

QString XPageOpera::getPasswordStrength(QString strPSW)
{
    return MRVPasswordStrength::Estimate(strPSW).ToJson();
}

QString XPageOpera::getRandPassphrase(int iWords, QString strSeparator, bool bCapitalize, bool bIncludeNumber)
{
    return MRVPassphrase::Instance()->Generate(iWords, strSeparator, bCapitalize, bIncludeNumber);
}

QString XPageOpera::getGeneratorInfo()
{
    const MRVPassphrase* passphrase = MRVPassphrase::Instance();
    const QJsonObject info{{QStringLiteral("available"), passphrase->IsAvailable()},
                           {QStringLiteral("words"), passphrase->Words().size()},
                           {QStringLiteral("bitsPerWord"), passphrase->BitsPerWord()},
                           {QStringLiteral("minWords"), MRVPassphrase::kMinWords},
                           {QStringLiteral("maxWords"), MRVPassphrase::kMaxWords},
                           {QStringLiteral("defaultWords"), MRVPassphrase::kDefaultWords},
                           {QStringLiteral("minLength"), MRVPassword::kMinGeneratedLength},
                           {QStringLiteral("maxLength"), MRVPassword::kMaxGeneratedLength}};
    return QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
}

// ---- options ----

QString XPageOpera::getOptions()
{
    MRVData* vault = vaultStore();
    // Only an existing vault is asked: opening a missing one would create an empty file.
    const QString syncDrive =
        vault->dataFileExists() ? vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName")) : QString();
    QString text = BuildOptionsText(OptionsStore::StartWithWindow(), syncDrive, OptionsStore::AutoLockForOptionsPage(),
                                    vault->getDataFilePath(), ZNTLng::GetLanguageId(), OptionsStore::AutoCheckNewVer(),
                                    OptionsStore::HideInMinisize());
    // The session-security options follow the seven of the options text; trayavailable tells the
    // page whether hiding into the notification area can work on this desktop.
    text.chop(1);
    text += QStringLiteral(",'clearclipboard':'%1','lockonscreenlock':'%2','lockonsleep':'%3','trayavailable':'%4',"
                           "'browserintegration':'%5','browserunlock':'%6'}")
                .arg(QString::number(OptionsStore::ClearClipboard()), QString::number(OptionsStore::LockOnScreenLock()),
                     QString::number(OptionsStore::LockOnSleep()),
                     QString::number(QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0),
                     QString::number(OptionsStore::BrowserIntegration()),
                     QString::number(OptionsStore::BrowserShowUnlock()));
    return text;
}

void XPageOpera::setOptions(QString strOptions)
{
    if (strOptions.size() > kMaxOptionsText)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(strOptions.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject options = document.object();

    OptionsStore::SetStartWithWindow(OptionMemberText(options, QStringLiteral("startwithwindow")));
    OptionsStore::SetAutoLock(OptionMemberText(options, QStringLiteral("autolock")));
    OptionsStore::SetAutoCheckNewVer(OptionMemberText(options, QStringLiteral("autochecknewver")));
    OptionsStore::SetLng(OptionMemberText(options, QStringLiteral("lng")));
    const QString needRestart = OptionMemberText(options, QStringLiteral("needrestart"));
    OptionsStore::SetNeedRestart(needRestart);
    OptionsStore::SetHideInMinisize(OptionMemberText(options, QStringLiteral("hideinminisize")));
    // The session-security options are stored only when the page sends them, so a page that
    // does not know them never turns the clipboard clearing or the locks off by leaving them out.
    const struct
    {
        const char* member;
        void (*store)(const QString&);
    } kSessionOptions[] = {{"clearclipboard", &OptionsStore::SetClearClipboard},
                           {"lockonscreenlock", &OptionsStore::SetLockOnScreenLock},
                           {"lockonsleep", &OptionsStore::SetLockOnSleep},
                           {"browserintegration", &OptionsStore::SetBrowserIntegration},
                           {"browserunlock", &OptionsStore::SetBrowserShowUnlock}};
    for (const auto& option : kSessionOptions) {
        const QString member = QLatin1String(option.member);
        if (options.contains(member))
            option.store(OptionMemberText(options, member));
    }

    MRVData* vault = vaultStore();
    if (vault->dataFileExists()) {
        const QString drive = OptionMemberText(options, QStringLiteral("syncdrive"));
        const QString stored = vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"));
        if (drive.toLower() != stored.toLower())
            vault->setCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"), drive);
    }
    SetAppQuitting(needRestart == QLatin1String("1"));
    emit onOptioinsChanged();
}

QString XPageOpera::getLngsInfo()
{
    QString text = QStringLiteral("[ ");
    const QStringList files = ZNTLng::Instance()->ListLanguageFiles();
    for (const QString& path : files) {
        QSettings file(path, QSettings::IniFormat);
        file.setIniCodec("UTF-8");
        const QString id = file.value(QStringLiteral("LANGUAGE/ID")).toString();
        const QString name = file.value(QStringLiteral("LANGUAGE/Name")).toString();
        text += QStringLiteral("{ 'id':'%1','name':'%2'},").arg(EscapeForQuotedText(id), EscapeForQuotedText(name));
    }
    if (text.endsWith(QLatin1Char(',')))
        text[text.size() - 1] = QLatin1Char(' ');
    text += QLatin1Char(']');
    return text;
}

// ---- remembered values ----

QString XPageOpera::getLastLoginEmail()
{
    return OptionsStore::LastLoginEmail();
}

void XPageOpera::setLastLoginEmail(QString strEmail)
{
    OptionsStore::SetLastLoginEmail(strEmail);
}

bool XPageOpera::getIsFirstUseAddImage()
{
    return OptionsStore::IsFirstUseAddImage();
}

void XPageOpera::setIsFirstUseAddImage()
{
    OptionsStore::SetIsFirstUseAddImage(false);
}

void XPageOpera::setLastOpenLabelID(QString strLabelID)
{
    OptionsStore::SetLastOpenLabelID(strLabelID);
}

QString XPageOpera::getLastOpenLabelID()
{
    return OptionsStore::LastOpenLabelID();
}

void XPageOpera::setLastNews(QString strNews)
{
    if (strNews.isEmpty())
        return;
    QSaveFile file(NewsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(strNews.toUtf8());
    file.commit();
}

QString XPageOpera::getLastNews()
{
    QFile file(NewsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// ---- version check ----

bool XPageOpera::checkNewVersion()
{
    if (OptionsStore::AutoCheckNewVer() != 1)
        return false;
    if (!m_versionCheck) {
        m_versionCheck = new VersionCheck(this);
        connect(m_versionCheck, &VersionCheck::finished, this, &XPageOpera::onNewVersionChecked);
    }
    return m_versionCheck->Start(getDefaultWebPageUrl(), getAppVersion());
}

// ---- printing ----

void XPageOpera::PrintText(QString strText)
{
    QPrinter printer(QPrinter::ScreenResolution);
    if (!SystemDialogs::current()->print(XWebViewWindow::FileDialogParent(), &printer))
        return;
    QTextDocument document;
    document.setPlainText(strText);
    document.setPageSize(printer.pageLayout().paintRectPixels(printer.resolution()).size());
    document.print(&printer);
}

// ---- vault and account ----

bool XPageOpera::checkPassword(QString strEmail, QString strPSW)
{
    return vaultStore()->checkPassword(strEmail, strPSW);
}

bool XPageOpera::vaultIsDamaged()
{
    return vaultStore()->isDamaged();
}

QString XPageOpera::newestGoodBackup()
{
    return vaultStore()->newestGoodBackup();
}

int XPageOpera::restoreNewestGoodBackup()
{
    // The path comes from the store itself, never from the page.
    return vaultStore()->recoverMRVData(vaultStore()->newestGoodBackup());
}

int XPageOpera::resetPassword(QString strEmail, QString strPSW, QString strNewPSW)
{
    if (!checkPassword(strEmail, strPSW))
        return -1;
    return vaultStore()->resetPassword(strNewPSW) ? 1 : -2;
}

bool XPageOpera::AppIsQuitting()
{
    return IsAppQuitting();
}

QString XPageOpera::Base64Encode(QString strKey)
{
    if (strKey.isEmpty())
        return QString();
    return QString::fromLatin1(strKey.toUtf8().toBase64());
}

QString XPageOpera::Base64Decode(QString strKey)
{
    if (strKey.isEmpty())
        return QString();
    return QString::fromUtf8(DecodeBase64Lenient(strKey.toLocal8Bit()));
}

int XPageOpera::checkUserPSWFromServer(QString strEmail, QString strPSW)
{
    return checkPasswordWithCloud(strEmail, strPSW);
}

bool XPageOpera::downloadDataFileFromCloud(QString strEmail, QString strPSW)
{
    Q_UNUSED(strPSW)
    std::unique_ptr<MRVSync> engine(new MRVSync(strEmail, SystemLocaleName(0), QStringLiteral("aliyuncs")));
    std::unique_ptr<XPageOpera> host(new XPageOpera(nullptr, nullptr));
    RunSyncDialog(host.get(), engine.get(), QStringLiteral("syncdlg.html#restart=false"));
    host.reset();
    engine.reset();
    return true;
}
