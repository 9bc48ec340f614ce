#include "vault/ImportTextReader.h"

#include <QTextCodec>
#include <QTextDecoder>

namespace {

QTextCodec* CodecForStart(const QByteArray& start)
{
    // The byte-order marks; QTextCodec::codecForUtfText answers the fallback for everything else.
    return QTextCodec::codecForUtfText(start, QTextCodec::codecForLocale());
}

} // namespace

ImportTextReader::ImportTextReader(const QString& path) : m_file(path) {}

ImportTextReader::~ImportTextReader() = default;

bool ImportTextReader::LooksLikeText(const QString& text)
{
    int control = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == 0)
            return false;
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7f)
            ++control;
    }
    return control * 20 <= text.size();
}

ImportTextReader::Status ImportTextReader::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return Status::Unreadable;
    const QByteArray start = m_file.read(kSniffBytes);
    if (start.isEmpty())
        return m_file.error() == QFileDevice::NoError ? Status::Empty : Status::Unreadable;
    QTextCodec* codec = CodecForStart(start);
    m_decoder.reset(codec->makeDecoder());
    m_pending = m_decoder->toUnicode(start);
    if (!LooksLikeText(m_pending))
        return Status::NotText;
    bool blank = true;
    for (const QChar c : m_pending) {
        if (!c.isSpace()) {
            blank = false;
            break;
        }
    }
    if (blank && m_file.atEnd())
        return Status::Empty;
    return Status::Ok;
}

bool ImportTextReader::readPiece(QString& out)
{
    if (!m_decoder)
        return false;
    if (!m_pending.isEmpty()) {
        out += m_pending;
        m_pending = QString();
        return true;
    }
    if (m_file.atEnd())
        return false;
    const QByteArray bytes = m_file.read(kSniffBytes);
    if (bytes.isEmpty()) {
        m_error = m_file.error() != QFileDevice::NoError;
        return false;
    }
    out += m_decoder->toUnicode(bytes);
    return true;
}
