#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

/// Tells the program when the desktop session locks its screen (org.freedesktop.ScreenSaver
/// ActiveChanged on the session bus) and when the machine is about to sleep
/// (org.freedesktop.login1 PrepareForSleep on the system bus). A bus that cannot be reached is
/// written to the log once and then ignored: the matching signal simply never comes.
///
/// While it watches for sleep it holds a delay inhibitor of login1, so the machine waits (up to
/// the system's limit) until the program has locked; the inhibitor is let go once aboutToSleep
/// has been handled and taken again on resume.
class SessionWatcher : public QObject
{
    Q_OBJECT

public:
    SessionWatcher(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent = nullptr);
    ~SessionWatcher() override;

    bool WatchesScreenLock() const { return m_screenLock; }
    bool WatchesSleep() const { return m_sleep; }
    /// Whether the sleep delay inhibitor is held now.
    bool HoldsSleepDelay() const { return m_sleepDelay.isValid(); }

signals:
    void screenLocked();
    void aboutToSleep();

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onPrepareForSleep(bool start);

private:
    void TakeSleepDelay();

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    bool m_screenLock = false;
    bool m_sleep = false;
    QDBusUnixFileDescriptor m_sleepDelay;
};
