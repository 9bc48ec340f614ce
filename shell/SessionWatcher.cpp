#include "shell/SessionWatcher.h"

#include "common/ZNTLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

/// Where desktops announce their screen lock: the freedesktop name on both of the paths in use,
/// and GNOME's own interface.
const struct
{
    const char* path;
    const char* interface;
} kScreenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

} // namespace

SessionWatcher::SessionWatcher(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent), m_sessionBus(sessionBus), m_systemBus(systemBus)
{
    // Any sender is accepted: a forged signal can do no more than lock the window.
    if (m_sessionBus.isConnected()) {
        for (const auto& saver : kScreenSavers) {
            m_screenLock |=
                m_sessionBus.connect(QString(), QLatin1String(saver.path), QLatin1String(saver.interface),
                                     QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    if (!m_screenLock)
        MRV_LOG(QStringLiteral("No session bus: locking with the screen lock does nothing."));

    if (m_systemBus.isConnected()) {
        m_sleep = m_systemBus.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                                      QStringLiteral("org.freedesktop.login1.Manager"),
                                      QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    }
    if (m_sleep)
        TakeSleepDelay();
    else
        MRV_LOG(QStringLiteral("No system bus: locking before sleep does nothing."));
}

void SessionWatcher::TakeSleepDelay()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Morvane") << QStringLiteral("Lock the vault before sleeping")
         << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            // Without it the lock still comes, only perhaps after the machine has woken up.
            MRV_LOG(QStringLiteral("No sleep delay from login1: ") + reply.error().message());
            return;
        }
        m_sleepDelay = reply.value();
    });
}

SessionWatcher::~SessionWatcher()
{
    if (m_screenLock) {
        for (const auto& saver : kScreenSavers) {
            m_sessionBus.disconnect(QString(), QLatin1String(saver.path), QLatin1String(saver.interface),
                                    QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    if (m_sleep) {
        m_systemBus.disconnect(QString(), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               this, SLOT(onPrepareForSleep(bool)));
    }
}

void SessionWatcher::onScreenSaverActiveChanged(bool active)
{
    if (active)
        emit screenLocked();
}

void SessionWatcher::onPrepareForSleep(bool start)
{
    if (!start) {
        if (!m_sleepDelay.isValid())
            TakeSleepDelay();
        return;
    }
    emit aboutToSleep();
    // Locked: the machine may sleep now.
    m_sleepDelay = QDBusUnixFileDescriptor();
}
