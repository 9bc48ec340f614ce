#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <memory>

class QSettings;

/// The user's options and the values the program remembers between runs, kept as text values
/// under the settings root QSettings(NativeFormat, UserScope, "Zentrik", "Morvane")
/// (~/.config/Zentrik/Morvane.conf). Every accessor opens the settings anew, so a value written
/// by one part of the program is seen at once by every other part.
///
/// Rules shared by all readers:
/// - a value that is absent or cannot be read as text gives its default;
/// - a value read as a number follows the text-to-integer rule: text that is not a decimal
///   integer (the empty text included) reads as 0.
class OptionsStore
{
public:
    /// Value names, used letter for letter in the settings file.
    static const QString kStartWithWindow;
    static const QString kAutoLock;
    static const QString kHideInMinisize;
    static const QString kNeedRestart;
    static const QString kAutoCheckNewVer;
    static const QString kLng;
    static const QString kLastLoginEmail;
    static const QString kLastOpenLabelID;
    static const QString kIsFirstUseAddImage;
    static const QString kFloatWinPos;
    static const QString kApplication;
    static const QString kClearClipboard;
    static const QString kLockOnScreenLock;
    static const QString kLockOnSleep;
    static const QString kBrowserIntegration;
    static const QString kBrowserShowUnlock;

    /// The float window's position when none is stored or the stored one is unusable.
    static const QPoint kDefaultFloatWinPos; // (700, 20)

    /// The settings key of the program as the rest of the code names it:
    /// "HKEY_CURRENT_USER\Software\Zentrik\Morvane".
    static QString SettingsKey();
    /// Opens the native user settings named by settingsKey: either the registry-style key
    /// ("HKEY_CURRENT_USER\Software\<organisation>\<application>") or "<organisation>/<application>".
    static std::unique_ptr<QSettings> OpenSettingsKey(const QString& settingsKey);
    /// Opens the settings root.
    static std::unique_ptr<QSettings> OpenSettings();

    // ---- generic access by value name ----

    /// The stored text of name, or defaultText when the value is absent or unreadable.
    static QString ReadText(const QString& name, const QString& defaultText);
    /// ReadText with the default of the table for name (for AutoLock the main window's "0";
    /// empty text for names without a default).
    static QString ReadText(const QString& name);
    /// The text-to-integer rule applied to ReadText(name, defaultText).
    static int ReadInt(const QString& name, const QString& defaultText);
    /// Stores text as the value name.
    static void WriteText(const QString& name, const QString& text);
    /// Whether the value name is stored at all.
    static bool Contains(const QString& name);
    /// The default of the table for name ("1" for StartWithWindow, "0" for AutoLock, ...).
    static QString DefaultText(const QString& name);
    /// Text that is a decimal integer gives its value; any other text gives 0.
    static int TextToInt(const QString& text);

    // ---- options (written as text by the options page; a missing member is written as "") ----

    static int StartWithWindow(); ///< default "1"
    static void SetStartWithWindow(const QString& text);
    /// Minutes before the lock as the main window reads them: default "0" (off).
    static int AutoLockForMainWindow();
    /// Minutes before the lock as the options page reports them: default "-1".
    static int AutoLockForOptionsPage();
    static void SetAutoLock(const QString& text);
    static int HideInMinisize(); ///< default "1"
    static void SetHideInMinisize(const QString& text);
    static int NeedRestart(); ///< default "0"
    static void SetNeedRestart(const QString& text);
    static int AutoCheckNewVer(); ///< default "1"
    static void SetAutoCheckNewVer(const QString& text);
    static QString Lng(); ///< default empty
    static void SetLng(const QString& text);
    /// Seconds after which a copied secret is taken off the clipboard; 0 (or less) = never.
    static int ClearClipboard(); ///< default "20"
    static void SetClearClipboard(const QString& text);
    /// "1" = lock when the desktop session locks its screen.
    static int LockOnScreenLock(); ///< default "1"
    static void SetLockOnScreenLock(const QString& text);
    /// "1" = lock before the machine goes to sleep.
    static int LockOnSleep(); ///< default "1"
    static void SetLockOnSleep(const QString& text);
    /// Whether the program answers the browser extension (morvane-proxy); default "0".
    static int BrowserIntegration();
    static void SetBrowserIntegration(const QString& text);
    /// Whether a browser's request while the vault is locked shows the unlock window; default "1".
    static int BrowserShowUnlock();
    static void SetBrowserShowUnlock(const QString& text);

    // ---- remembered values ----

    static QString LastLoginEmail(); ///< default empty
    static void SetLastLoginEmail(const QString& email);
    /// The e-mail address last used to unlock or create the vault file at vaultPath (any
    /// spelling of the path that names the same file); empty when none is remembered. Stored
    /// under "VaultEmail/<MD5 of the absolute path>"; not a secret.
    static QString RememberedVaultEmail(const QString& vaultPath);
    static void SetRememberedVaultEmail(const QString& vaultPath, const QString& email);
    static QString LastOpenLabelID(); ///< default "-1"
    static void SetLastOpenLabelID(const QString& labelId);
    /// True until "false" (or another text that reads as false: "", "0") is stored; absent gives true.
    static bool IsFirstUseAddImage();
    /// Stores "true" or "false"; the program only ever stores false.
    static void SetIsFirstUseAddImage(bool first);
    /// The stored position text, default "700,20".
    static QString FloatWinPosText();
    /// The stored position parsed with ParseFloatWinPos.
    static QPoint FloatWinPos();
    /// Stores the position as "x,y".
    static void SetFloatWinPos(const QPoint& pos);
    static QString Application(); ///< the main window title, default empty
    static void SetApplication(const QString& title);

    // ---- float window position rules (pure, so the screen logic is testable) ----

    /// "x,y": x is the part before the first ",", y the part after it up to the next "," or
    /// the end, each by the text-to-integer rule ("abc,def" gives (0, 0)). A text without ","
    /// has no second part and gives kDefaultFloatWinPos.
    static QPoint ParseFloatWinPos(const QString& text);

    /// One screen: its whole geometry and its available area (without panels).
    struct ScreenArea
    {
        QRect geometry;
        QRect available;
    };
    /// pos when it lies inside the available area of the screen whose geometry holds it,
    /// otherwise kDefaultFloatWinPos.
    static QPoint FitFloatWinPos(const QPoint& pos, const QVector<ScreenArea>& screens);
};
