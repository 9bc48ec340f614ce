#pragma once

#include <QString>

class QApplication;

/// The process-wide services the program sets up before its first window, shared by main and
/// by the tests that run the program's windows.
class ProgramSetup
{
public:
    /// The encrypted SQL driver, the language-file message box, the default page object of
    /// popups and the vault store's desktop environment (cursor and file dialogs).
    static void InstallServices();
    /// Font, window icon, and no quitting when the last window closes.
    static void PrepareApplication(QApplication& app);
    /// The application's version: the one stamped into the executable, else the build's.
    static QString ApplicationVersion();
    /// The log folder: the data folder followed by "log/", in native separators.
    static QString LogFolder();
    /// Loads Qt's own translations (qtbase_<language>.qm of the system's Qt translations
    /// folder) for a language identifier such as "de" or "zh-CN", so Qt's dialogs and message
    /// boxes speak the program's language. Returns whether a translation was installed;
    /// English, or a language without Qt translations, installs none. A second call replaces
    /// the first translation.
    static bool InstallQtTranslations(const QString& languageId);
    /// The program's window icon (compiled into the executable).
    static const QString kAppIcon;
};
