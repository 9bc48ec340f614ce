#include "common/SystemUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QResource>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The version stamp that GetFileVersion looks for. It is kept in the binary as one string:
// the marker, the four numbers and a terminating zero.
#define MORVANE_STAMP_MARKER "\x01MRV-FILE-VERSION:"
extern "C" __attribute__((used)) const char morvaneVersionStamp[] = MORVANE_STAMP_MARKER MORVANE_VERSION;

QString g_documentsFolder;
bool g_documentsFolderKnown = false;

bool g_argumentsSet = false;
QStringList g_arguments;

QStringList ProcessArguments()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    QStringList args;
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = cmdline.readAll().split('\0');
        for (const QByteArray& part : parts) {
            if (!part.isEmpty())
                args << QString::fromLocal8Bit(part);
        }
    }
    return args;
}

QString FolderWithSubPath(const QString& base, const QString& subPath)
{
    QString path = QStringLiteral("%1/%2/").arg(base, subPath);
    path.replace(QRegularExpression(QStringLiteral("/{2,}")), QStringLiteral("/"));
    return QDir::toNativeSeparators(path);
}

} // namespace

QString DocumentsDataFolder(const QString& subPath)
{
    if (!g_documentsFolderKnown) {
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty())
            documents = QDir::homePath() + QStringLiteral("/Documents");
        g_documentsFolder = FolderWithSubPath(documents, subPath);
        MakePath(g_documentsFolder);
        g_documentsFolderKnown = true;
    }
    return g_documentsFolder;
}

QString AppDataFolder(const QString& subPath)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = FolderWithSubPath(base, subPath);
    MakePath(folder);
    return folder;
}

void MakePath(const QString& path)
{
    if (!path.isEmpty())
        QDir().mkpath(path);
}

QString GetEnvValue(const QString& name)
{
    QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    return QDir::fromNativeSeparators(value);
}

bool FileExists(const QString& path)
{
    QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

QString BuildVersion()
{
    return QStringLiteral(MORVANE_VERSION);
}

QString GetFileVersion(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray marker(MORVANE_STAMP_MARKER);
    static const QRegularExpression versionPattern(
        QStringLiteral("^(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})\\.(\\d{1,5})$"));
    // Read in slices with an overlap so that a stamp on a slice boundary is still found.
    const qint64 slice = 1 << 20;
    QByteArray carry;
    while (!file.atEnd()) {
        QByteArray block = carry + file.read(slice);
        int from = 0;
        while ((from = block.indexOf(marker, from)) >= 0) {
            const int start = from + marker.size();
            const int end = block.indexOf('\0', start);
            if (end < 0)
                break;
            const QString text = QString::fromLatin1(block.mid(start, end - start));
            const QRegularExpressionMatch match = versionPattern.match(text);
            if (match.hasMatch()) {
                return QStringLiteral("%1.%2.%3.%4")
                    .arg(match.captured(1).toInt())
                    .arg(match.captured(2).toInt())
                    .arg(match.captured(3).toInt())
                    .arg(match.captured(4).toInt());
            }
            from = start;
        }
        carry = block.right(64);
    }
    return QString();
}

QString Md5HexOfBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString Md5Hex(const QString& text)
{
    return Md5HexOfBytes(text.toUtf8());
}

QString FileMd5Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file) || file.size() == 0)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QString EncodeBase64Text(const QString& text)
{
    return QString::fromLatin1(text.toLatin1().toBase64());
}

QString EncodeBase64Bytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray DecodeBase64Bytes(const QByteArray& bytes)
{
    return QByteArray::fromBase64(bytes);
}

bool RegisterUiResource()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/ui.data");
    return QResource::registerResource(path, QStringLiteral("/"));
}

QString PageUrl(const QString& name)
{
    return QStringLiteral("qrc:/App/") + name;
}

QString AutoRunEntryPath(const QString& name)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

void SetAutoRun(bool on, const QString& name)
{
    const QString entry = AutoRunEntryPath(name);
    if (!on) {
        if (QFileInfo::exists(entry))
            QFile::remove(entry);
        return;
    }
    QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    exe = QDir::toNativeSeparators(exe);
    // Desktop entry Exec values quote arguments with double quotes; backslash, quote, dollar
    // and backquote are escaped inside them.
    QString quoted = exe;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"));
    MakePath(QFileInfo(entry).absolutePath());
    QSaveFile file(entry);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name << "\n"
        << "Exec=\"" << quoted
        << "\"\n"
        // The icon the installation puts into the desktop's hicolor theme.
        << "Icon=morvane\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    file.commit();
}

void SetCommandLineArguments(const QStringList& args)
{
    g_arguments = args;
    g_argumentsSet = true;
}

QStringList CommandLineArguments()
{
    return g_argumentsSet ? g_arguments : ProcessArguments();
}

QString GetCommandLineValue(const QString& name)
{
    const QStringList args = CommandLineArguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (arg.left(eq).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const int next = arg.indexOf(QLatin1Char('='), eq + 1);
        return next < 0 ? arg.mid(eq + 1) : arg.mid(eq + 1, next - eq - 1);
    }
    return QString();
}

bool HasCommandLineSwitch(const QString& name)
{
    const QStringList args = CommandLineArguments();
    for (const QString& arg : args) {
        if (arg.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString SystemLocaleName(int localeId)
{
    Q_UNUSED(localeId);
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        return QStringLiteral("en-US");
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    if (parts.size() < 2 || parts.at(1).isEmpty())
        return parts.value(0);
    return parts.at(0) + QLatin1Char('-') + parts.at(1);
}

bool HardenProcess()
{
    ::umask(077);
    if (qEnvironmentVariable(kAllowCoreDumpsVariable) == QLatin1String("1"))
        return false;
    // A core of an unlocked process would hold the vault key and the master password.
    const struct rlimit none = {0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && limited;
}

QString UserRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    const struct passwd* user = ::getpwuid(::getuid());
    return QDir::tempPath() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user ? user->pw_name : "");
}
