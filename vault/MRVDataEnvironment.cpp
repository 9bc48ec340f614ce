#include "vault/MRVDataEnvironment.h"

#include "common/ZNTLng.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

MRVDataEnvironment::MRVDataEnvironment() = default;

MRVDataEnvironment::~MRVDataEnvironment() = default;

void MRVDataEnvironment::setBusy(bool) {}

QString MRVDataEnvironment::getOpenFileName(const QString&, const QString&, const QString&)
{
    return QString();
}

QString MRVDataEnvironment::getSaveFileName(const QString&, const QString&, const QString&)
{
    return QString();
}

QString MRVDataEnvironment::translate(const QString& key, const QString& defaultText)
{
    return ZNTLng::Instance()->Translate(key, defaultText);
}

QString MRVDataEnvironment::languageFolder()
{
    return ZNTLng::Instance()->GetLngFileDir();
}

bool MRVDataEnvironment::copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // The copy is owner-only from its creation on: it holds a whole vault.
    const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QFile target;
    if (!target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(to);
        return false;
    }
    bool ok = true;
    while (ok && !source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        ok = !block.isEmpty() && target.write(block) == block.size();
    }
    ok = ok && target.flush() && ::fsync(target.handle()) == 0;
    target.close();
    if (!ok)
        QFile::remove(to);
    return ok;
}

bool MRVDataEnvironment::replaceFile(const QString& from, const QString& to)
{
    // rename(2) replaces the target atomically within one file system.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

BusyScope::BusyScope(MRVDataEnvironment* environment) : m_environment(environment)
{
    if (m_environment)
        m_environment->setBusy(true);
}

BusyScope::~BusyScope()
{
    if (m_environment)
        m_environment->setBusy(false);
}
