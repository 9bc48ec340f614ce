#pragma once

#include <QString>

/// Notices at start-up that the previous run did not end cleanly and reports a crash.
/// The setting "crashtimes" under the program's settings key holds "1" from the construction of
/// the object to its destruction, and "0" after a clean end. The application makes the object
/// near the start of main and destroys it after the event loop, so only a clean end resets it.
class CrashRecod
{
public:
    /// Reads "crashtimes" under settingsKey (see OptionsStore::OpenSettingsKey); when it is above 0
    /// sends the crash report ["P1=crash", "P2=" + today as yyyy-MM-dd, "P3=" + the value] to
    /// reportUrl (nothing is sent for an empty address); then stores "1".
    CrashRecod(const QString& settingsKey, const QString& reportUrl);
    /// Stores "0": the run ended cleanly.
    virtual ~CrashRecod();

    /// The value of "crashtimes" read at construction.
    int previousCrashTimes() const { return m_previousCrashTimes; }

    /// Name of the setting.
    static QString CrashTimesName();

private:
    QString m_settingsKey;
    QString m_reportUrl;
    int m_previousCrashTimes = 0;
};
