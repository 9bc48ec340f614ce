#include "common/ZNTLog.h"

#include "common/SystemUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kMaxPathBytes = 1023;
constexpr int kMaxPrefixBytes = 511;

QString ExecutableFileName()
{
    QString path;
    if (QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    else
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName();
}

// The leading-number conversion of the level text: optional sign and digits, anything else 0.
int LeadingNumber(const QByteArray& text)
{
    return std::atoi(text.constData());
}

// Creates one folder level; a missing parent makes this fail silently.
void MakeOneFolder(const QByteArray& folder)
{
    if (!folder.isEmpty())
        QDir().mkdir(QString::fromLocal8Bit(folder));
}

} // namespace

QString QualifiedFunctionName(const char* prettyFunction)
{
    QString text = QString::fromLatin1(prettyFunction);
    const int paren = text.indexOf(QLatin1Char('('));
    if (paren >= 0)
        text.truncate(paren);
    const int space = text.lastIndexOf(QLatin1Char(' '));
    if (space >= 0)
        text = text.mid(space + 1);
    while (text.startsWith(QLatin1Char('*')) || text.startsWith(QLatin1Char('&')))
        text.remove(0, 1);
    return text;
}

ZNTLog::ZNTLog()
{
    const QString exe = ExecutableFileName();
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"));
    const QString levelText = settings.value(exe + QStringLiteral("_loglevel")).toString();
    if (levelText.isEmpty())
        return;
    m_level = LeadingNumber(levelText.left(9).toLocal8Bit());

    QByteArray folder;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!appData.isEmpty()) {
        QDir().mkpath(appData);
        const QString value = settings.value(exe + QStringLiteral("_logpath")).toString().left(259);
        QString text = appData;
        if (value.isEmpty())
            text += QStringLiteral("/Zentrik/") + exe + QStringLiteral("_log/");
        else if (value.startsWith(QLatin1Char('/')))
            text = value;
        else
            text += QStringLiteral("/") + value;
        folder = text.toLocal8Bit();
    }
    MakeOneFolder(folder);
    m_filePath = pathForFolder(folder);
}

ZNTLog::~ZNTLog() = default;

ZNTLog* ZNTLog::Instance()
{
    static ZNTLog instance;
    return &instance;
}

void ZNTLog::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime ZNTLog::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QByteArray ZNTLog::pathForFolder(const QByteArray& folder) const
{
    const QByteArray path = folder + now().toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + ".log";
    // A path that does not fit leaves the log without a file: lines are dropped.
    return path.size() > kMaxPathBytes ? QByteArray() : path;
}

void ZNTLog::SetLogDir(const QString& folder)
{
    if (!m_filePath.isEmpty()) {
        const QString previous = QFileInfo(QString::fromLocal8Bit(m_filePath)).absolutePath();
        QDir().rmdir(previous); // only succeeds when the folder is empty
    }
    const QByteArray bytes = folder.toLocal8Bit();
    MakeOneFolder(bytes);
    m_filePath = pathForFolder(bytes);
}

void ZNTLog::LogDebug(const QString& function, int line, const QString& message)
{
    if (m_level < 3)
        return;
    const QDateTime stamp = now();
    QByteArray prefix = "[DEBUG]-[" + function.toLocal8Bit() + "]-[" + QByteArray::number(line) + "]:\t";
    if (prefix.size() > kMaxPrefixBytes) {
        // Cut the function name so the filled prefix keeps its closing part.
        const QByteArray tail = "]-[" + QByteArray::number(line) + "]:\t";
        prefix = prefix.left(kMaxPrefixBytes - tail.size()) + tail;
    }
    const QByteArray entry = stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + '\t' + prefix +
                             message.toLocal8Bit() + "\r\n";

    QMutexLocker locker(&m_mutex);
    if (m_filePath.isEmpty())
        return;
    const int fd = ::open(m_filePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // The file lock orders lines across this process's two loggers and other processes.
    if (::flock(fd, LOCK_EX) == 0) {
        const char* data = entry.constData();
        qint64 left = entry.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}
