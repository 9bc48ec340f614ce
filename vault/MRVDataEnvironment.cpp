#include "vault/MRVDataEnvironment.h"

#include "common/ZNTLng.h"

#include <QFile>
#include <cstdio>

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
    return QFile::copy(from, to);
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
