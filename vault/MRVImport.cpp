#include "vault/MRVImport.h"

#include "vault/MRVData.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

MRVImport::MRVImport(const QString& filePath, MRVData* store)
    : m_filePath(filePath), m_store(store ? store : MRVData::getInstance())
{
}

MRVImport::~MRVImport() = default;

bool MRVImport::readFile(QString& out)
{
    out.clear();
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForLocale());
    stream.setAutoDetectUnicode(true);
    out = stream.readAll();
    if (out.contains(QChar(0))) {
        out.clear();
        return false;
    }
    return true;
}
