#pragma once

#include <QDBusConnection>
#include <QObject>

/// Tells the program when the desktop session locks its screen (org.freedesktop.ScreenSaver
/// ActiveChanged on the session bus) and when the machine is about to sleep
/// (org.freedesktop.login1 PrepareForSleep on the system bus). A bus that cannot be reached is
/// written to the log once and then ignored: the matching signal simply never comes.
class SessionWatcher : public QObject
{
    Q_OBJECT

public:
    SessionWatcher(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent = nullptr);
    ~SessionWatcher() override;

    bool WatchesScreenLock() const { return m_screenLock; }
    bool WatchesSleep() const { return m_sleep; }

signals:
    void screenLocked();
    void aboutToSleep();

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onPrepareForSleep(bool start);

private:
    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    bool m_screenLock = false;
    bool m_sleep = false;
};
