#pragma once

#include <QString>
#include <memory>

class QLockFile;

/// The per-user single-instance lock: a lock file named after the lock in the user's runtime
/// folder. The lock of a process that died is stale and is taken over by the next start.
class InstanceLock
{
public:
    /// The name the program uses.
    static const QString kProgramLockName; // "XMorvaneClientMutex_2014"

    /// A lock named name in folder (empty: the user's runtime folder). Nothing is taken yet.
    explicit InstanceLock(const QString& name, const QString& folder = QString());
    virtual ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Takes the lock without waiting. False when another live process holds it or the lock
    /// file cannot be made: the caller then behaves as a second instance.
    bool tryLock();
    /// Gives the lock up; harmless when it is not held.
    void release();
    bool isLocked() const;
    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
    std::unique_ptr<QLockFile> m_lock;
};
