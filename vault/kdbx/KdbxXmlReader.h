#pragma once

#include "vault/kdbx/KdbxError.h"
#include "vault/kdbx/KdbxModel.h"

#include <QXmlStreamReader>

class KdbxInnerStream;

/// Reads the KeePass XML document of a decrypted file into the entry/group model. Protected
/// values are Base64 text XORed with the inner stream, taken in document order; values inside
/// parts that are not kept (history, custom data, the version 3 binary pool) still move the
/// stream on.
class KdbxXmlReader
{
public:
    explicit KdbxXmlReader(KdbxInnerStream& stream);

    KdbxError read(const QByteArray& xml, KdbxDatabase& out);
    /// The Meta/HeaderHash of a version 3 file (empty when there is none).
    const QByteArray& headerHash() const { return m_headerHash; }

    /// A time as written in a version 4 file (Base64 of the seconds since 0001-01-01, 64-bit
    /// little-endian) or in a version 3 file (ISO 8601).
    static QDateTime parseTime(const QString& text);

private:
    void readMeta(KdbxDatabase& out);
    void readRoot(KdbxDatabase& out);
    bool readGroup(KdbxGroup& group, int depth);
    void readEntry(KdbxEntry& entry);
    void readTimes(KdbxEntry& entry);
    void readString(KdbxEntry& entry);
    void readHistory(KdbxEntry& entry);
    /// The text of the current element, unprotected when it carries Protected="True".
    QString readText();
    /// Passes over the current element, unprotecting what it holds so the stream stays in step.
    void skip();
    bool isProtected() const;

    QXmlStreamReader m_xml;
    KdbxInnerStream& m_stream;
    bool m_tooDeep = false;
    QByteArray m_headerHash;
};
