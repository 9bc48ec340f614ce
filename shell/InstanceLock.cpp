#include "shell/InstanceLock.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

const QString InstanceLock::kProgramLockName = QStringLiteral("XMorvaneClientMutex_2014");

InstanceLock::InstanceLock(const QString& name, const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    m_filePath = QDir(dir).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_filePath);
    // Only a dead owner makes the lock stale, never its age: a long-running instance keeps it.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::tryLock()
{
    if (m_lock->isLocked())
        return true;
    return m_lock->tryLock(0);
}

void InstanceLock::release()
{
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool InstanceLock::isLocked() const
{
    return m_lock && m_lock->isLocked();
}
