#pragma once

#include "vault/kdbx/KdbxModel.h"

#include <QXmlStreamWriter>

class KdbxInnerStream;

/// Writes the entry/group model as the KeePass XML document of a version 4 file. Protected
/// strings are XORed with the inner stream in document order and written as Base64.
class KdbxXmlWriter
{
public:
    explicit KdbxXmlWriter(KdbxInnerStream& stream);

    QByteArray write(const KdbxDatabase& database);

    /// A time as a version 4 file writes it.
    static QString formatTime(const QDateTime& time);

private:
    void writeGroup(const KdbxGroup& group);
    void writeEntry(const KdbxEntry& entry);
    void writeTimes(const QDateTime& created, const QDateTime& modified, bool expires, const QDateTime& expiry);
    void writeUuid(const QByteArray& uuid);

    QXmlStreamWriter m_xml;
    KdbxInnerStream& m_stream;
    QDateTime m_now;
};
