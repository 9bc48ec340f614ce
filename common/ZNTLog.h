#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <functional>

/// Diagnostic log: one plain-text file per day, off unless the settings file
/// ~/.config/Zentrik.conf holds "<executable>_loglevel" of 3 or more. The program and libKVS
/// each own an instance; both append whole lines to the same file under a file lock.
class ZNTLog
{
public:
    /// Reads the level and path values of the running executable.
    ZNTLog();
    virtual ~ZNTLog();

    /// The instance of this deliverable, made on first use.
    static ZNTLog* Instance();

    /// Points the log at folder (which should end with a separator); the date is fixed now.
    /// Removes the previous folder when it is empty.
    void SetLogDir(const QString& folder);
    /// Appends one debug line when the level is 3 or more.
    void LogDebug(const QString& function, int line, const QString& message);

    int level() const { return m_level; }
    QString filePath() const { return QString::fromLocal8Bit(m_filePath); }

    /// Replaces the clock that stamps lines and file names (for tests).
    void setClock(std::function<QDateTime()> clock);

private:
    QByteArray pathForFolder(const QByteArray& folder) const;
    QDateTime now() const;

    int m_level = 0;
    QByteArray m_filePath;
    QMutex m_mutex;
    std::function<QDateTime()> m_clock;
};

/// "Class::function" out of a compiler's pretty function signature.
QString QualifiedFunctionName(const char* prettyFunction);

/// Writes a debug line with the caller's qualified function name and source line.
#define MRV_LOG(message) ZNTLog::Instance()->LogDebug(QualifiedFunctionName(Q_FUNC_INFO), __LINE__, (message))
