#include "common/UserChosenPaths.h"

#include "common/SystemUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

/// Canonical form of a path for comparison: absolute, cleaned, links resolved where the file
/// exists.
QString ComparablePath(const QString& path)
{
    const QFileInfo info(QDir::fromNativeSeparators(path));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QSet<QString>& Paths()
{
    static QSet<QString> paths;
    return paths;
}

} // namespace

namespace UserChosenPaths {

void Remember(const QString& path)
{
    if (!path.isEmpty())
        Paths().insert(ComparablePath(path));
}

bool IsAllowed(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString candidate = ComparablePath(path);
    if (Paths().contains(candidate))
        return true;
    const QString folder = ComparablePath(DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")));
    return candidate.startsWith(folder + QLatin1Char('/'));
}

void Clear()
{
    Paths().clear();
}

} // namespace UserChosenPaths
