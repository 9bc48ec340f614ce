#pragma once

#include "vault/kdbx/KdbxCompositeKey.h"
#include "vault/kdbx/KdbxError.h"
#include "vault/kdbx/KdbxHeader.h"
#include "vault/kdbx/KdbxModel.h"

/// Reads KDBX files of versions 3.1 and 4.x: checks the header, derives the key, checks every
/// block's hash or authentication code, decrypts, inflates and reads the XML. The result is
/// all or nothing: out is only filled when read() returns None.
class KdbxReader
{
public:
    KdbxError readFile(const QString& path, const KdbxCompositeKey& key, KdbxDatabase& out);
    KdbxError read(const QByteArray& file, const KdbxCompositeKey& key, KdbxDatabase& out);

    /// The header of the last file read (also after a failure past the header).
    const KdbxHeader& header() const { return m_header; }

private:
    KdbxError readVersion4(const QByteArray& file, const QByteArray& rawKey, QByteArray& payload);
    KdbxError readVersion3(const QByteArray& file, const QByteArray& rawKey, QByteArray& payload);
    KdbxError decrypt(const QByteArray& key, const QByteArray& cipherText, QByteArray& plain) const;
    KdbxError readInnerHeader(const QByteArray& payload, int& xmlStart);

    KdbxHeader m_header;
    quint32 m_innerStreamId = 0;
    QByteArray m_innerStreamKey;
    int m_binaryCount = 0;
};
