#include "common/OptionsStore.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

const QString OptionsStore::kStartWithWindow = QStringLiteral("StartWithWindow");
const QString OptionsStore::kAutoLock = QStringLiteral("AutoLock");
const QString OptionsStore::kHideInMinisize = QStringLiteral("HideInMinisize");
const QString OptionsStore::kNeedRestart = QStringLiteral("NeedRestart");
const QString OptionsStore::kAutoCheckNewVer = QStringLiteral("AutoCheckNewVer");
const QString OptionsStore::kLng = QStringLiteral("Lng");
const QString OptionsStore::kLastLoginEmail = QStringLiteral("LastLoginEmail");
const QString OptionsStore::kLastOpenLabelID = QStringLiteral("LastOpenLabelID");
const QString OptionsStore::kIsFirstUseAddImage = QStringLiteral("IsFirstUseAddImage");
const QString OptionsStore::kFloatWinPos = QStringLiteral("FloatWinPos");
const QString OptionsStore::kApplication = QStringLiteral("Application");
const QString OptionsStore::kClearClipboard = QStringLiteral("ClearClipboard");
const QString OptionsStore::kLockOnScreenLock = QStringLiteral("LockOnScreenLock");
const QString OptionsStore::kLockOnSleep = QStringLiteral("LockOnSleep");
const QString OptionsStore::kBrowserIntegration = QStringLiteral("BrowserIntegration");
const QString OptionsStore::kBrowserShowUnlock = QStringLiteral("BrowserShowUnlock");

const QPoint OptionsStore::kDefaultFloatWinPos(700, 20);

namespace {

const QString kRegistryPrefix = QStringLiteral("HKEY_CURRENT_USER\\Software\\");

} // namespace

QString OptionsStore::SettingsKey()
{
    return kRegistryPrefix + QStringLiteral("Zentrik\\Morvane");
}

std::unique_ptr<QSettings> OptionsStore::OpenSettingsKey(const QString& settingsKey)
{
    QString path = settingsKey;
    if (path.startsWith(kRegistryPrefix, Qt::CaseInsensitive))
        path = path.mid(kRegistryPrefix.size());
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = path.indexOf(QLatin1Char('/'));
    const QString organisation = slash < 0 ? path : path.left(slash);
    const QString application = slash < 0 ? QString() : path.mid(slash + 1);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
}

std::unique_ptr<QSettings> OptionsStore::OpenSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"),
                                       QStringLiteral("Morvane"));
}

QString OptionsStore::ReadText(const QString& name, const QString& defaultText)
{
    const auto settings = OpenSettings();
    const QVariant value = settings->value(name);
    if (!value.isValid())
        return defaultText;
    // A hand-written x,y without quotes comes back from the INI reader as a list of its parts.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    if (!value.canConvert<QString>())
        return defaultText;
    return value.toString();
}

QString OptionsStore::ReadText(const QString& name)
{
    return ReadText(name, DefaultText(name));
}

int OptionsStore::ReadInt(const QString& name, const QString& defaultText)
{
    return TextToInt(ReadText(name, defaultText));
}

void OptionsStore::WriteText(const QString& name, const QString& text)
{
    OpenSettings()->setValue(name, text);
}

bool OptionsStore::Contains(const QString& name)
{
    return OpenSettings()->contains(name);
}

QString OptionsStore::DefaultText(const QString& name)
{
    if (name == kStartWithWindow || name == kHideInMinisize || name == kAutoCheckNewVer || name == kLockOnScreenLock ||
        name == kLockOnSleep || name == kBrowserShowUnlock)
        return QStringLiteral("1");
    if (name == kClearClipboard)
        return QStringLiteral("20");
    if (name == kAutoLock || name == kNeedRestart || name == kBrowserIntegration)
        return QStringLiteral("0");
    if (name == kLastOpenLabelID)
        return QStringLiteral("-1");
    if (name == kIsFirstUseAddImage)
        return QStringLiteral("true");
    if (name == kFloatWinPos)
        return QStringLiteral("700,20");
    return QString();
}

int OptionsStore::TextToInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

int OptionsStore::StartWithWindow()
{
    return ReadInt(kStartWithWindow, QStringLiteral("1"));
}

void OptionsStore::SetStartWithWindow(const QString& text)
{
    WriteText(kStartWithWindow, text);
}

int OptionsStore::AutoLockForMainWindow()
{
    return ReadInt(kAutoLock, QStringLiteral("0"));
}

int OptionsStore::AutoLockForOptionsPage()
{
    return ReadInt(kAutoLock, QStringLiteral("-1"));
}

void OptionsStore::SetAutoLock(const QString& text)
{
    WriteText(kAutoLock, text);
}

int OptionsStore::HideInMinisize()
{
    return ReadInt(kHideInMinisize, QStringLiteral("1"));
}

void OptionsStore::SetHideInMinisize(const QString& text)
{
    WriteText(kHideInMinisize, text);
}

int OptionsStore::NeedRestart()
{
    return ReadInt(kNeedRestart, QStringLiteral("0"));
}

void OptionsStore::SetNeedRestart(const QString& text)
{
    WriteText(kNeedRestart, text);
}

int OptionsStore::ClearClipboard()
{
    return ReadInt(kClearClipboard, QStringLiteral("20"));
}

void OptionsStore::SetClearClipboard(const QString& text)
{
    WriteText(kClearClipboard, text);
}

int OptionsStore::LockOnScreenLock()
{
    return ReadInt(kLockOnScreenLock, QStringLiteral("1"));
}

void OptionsStore::SetLockOnScreenLock(const QString& text)
{
    WriteText(kLockOnScreenLock, text);
}

int OptionsStore::LockOnSleep()
{
    return ReadInt(kLockOnSleep, QStringLiteral("1"));
}

void OptionsStore::SetLockOnSleep(const QString& text)
{
    WriteText(kLockOnSleep, text);
}

int OptionsStore::BrowserIntegration()
{
    return ReadInt(kBrowserIntegration, QStringLiteral("0"));
}

void OptionsStore::SetBrowserIntegration(const QString& text)
{
    WriteText(kBrowserIntegration, text);
}

int OptionsStore::BrowserShowUnlock()
{
    return ReadInt(kBrowserShowUnlock, QStringLiteral("1"));
}

void OptionsStore::SetBrowserShowUnlock(const QString& text)
{
    WriteText(kBrowserShowUnlock, text);
}

int OptionsStore::AutoCheckNewVer()
{
    return ReadInt(kAutoCheckNewVer, QStringLiteral("1"));
}

void OptionsStore::SetAutoCheckNewVer(const QString& text)
{
    WriteText(kAutoCheckNewVer, text);
}

QString OptionsStore::Lng()
{
    return ReadText(kLng, QString());
}

void OptionsStore::SetLng(const QString& text)
{
    WriteText(kLng, text);
}

QString OptionsStore::LastLoginEmail()
{
    return ReadText(kLastLoginEmail, QString());
}

void OptionsStore::SetLastLoginEmail(const QString& email)
{
    WriteText(kLastLoginEmail, email);
}

namespace {
QString VaultEmailName(const QString& vaultPath)
{
    const QByteArray path = QFileInfo(vaultPath).absoluteFilePath().toUtf8();
    return QStringLiteral("VaultEmail/") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Md5).toHex());
}
} // namespace

QString OptionsStore::RememberedVaultEmail(const QString& vaultPath)
{
    if (vaultPath.isEmpty())
        return QString();
    return ReadText(VaultEmailName(vaultPath), QString());
}

void OptionsStore::SetRememberedVaultEmail(const QString& vaultPath, const QString& email)
{
    if (!vaultPath.isEmpty())
        WriteText(VaultEmailName(vaultPath), email);
}

QString OptionsStore::LastOpenLabelID()
{
    return ReadText(kLastOpenLabelID, QStringLiteral("-1"));
}

void OptionsStore::SetLastOpenLabelID(const QString& labelId)
{
    WriteText(kLastOpenLabelID, labelId);
}

bool OptionsStore::IsFirstUseAddImage()
{
    // The same reading as a text variant turned into bool: "", "0" and "false" (any case) are false.
    return QVariant(ReadText(kIsFirstUseAddImage, QStringLiteral("true"))).toBool();
}

void OptionsStore::SetIsFirstUseAddImage(bool first)
{
    WriteText(kIsFirstUseAddImage, first ? QStringLiteral("true") : QStringLiteral("false"));
}

QString OptionsStore::FloatWinPosText()
{
    return ReadText(kFloatWinPos, QStringLiteral("700,20"));
}

QPoint OptionsStore::FloatWinPos()
{
    return ParseFloatWinPos(FloatWinPosText());
}

void OptionsStore::SetFloatWinPos(const QPoint& pos)
{
    WriteText(kFloatWinPos, QStringLiteral("%1,%2").arg(pos.x()).arg(pos.y()));
}

QString OptionsStore::Application()
{
    return ReadText(kApplication, QString());
}

void OptionsStore::SetApplication(const QString& title)
{
    WriteText(kApplication, title);
}

QPoint OptionsStore::ParseFloatWinPos(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 2)
        return kDefaultFloatWinPos;
    return QPoint(TextToInt(parts.at(0)), TextToInt(parts.at(1)));
}

QPoint OptionsStore::FitFloatWinPos(const QPoint& pos, const QVector<ScreenArea>& screens)
{
    for (const ScreenArea& screen : screens) {
        if (screen.geometry.contains(pos))
            return screen.available.contains(pos) ? pos : kDefaultFloatWinPos;
    }
    return kDefaultFloatWinPos;
}
