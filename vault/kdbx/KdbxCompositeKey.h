#pragma once

#include "vault/kdbx/KdbxError.h"

#include <QByteArray>
#include <QString>

/// The key of a KDBX file: a password, a key file, or both. Its raw form is SHA-256 over the
/// SHA-256 of the password's UTF-8 bytes followed by the 32 bytes of the key file.
class KdbxCompositeKey
{
public:
    KdbxCompositeKey() = default;
    ~KdbxCompositeKey();
    KdbxCompositeKey(const KdbxCompositeKey& other) = default;
    KdbxCompositeKey& operator=(const KdbxCompositeKey& other) = default;

    void setPassword(const QString& password);
    /// Reads the key file at path: an XML key file of version 1.0 (Base64) or 2.0 (hexadecimal
    /// with its check hash), a file of exactly 32 bytes or 64 hexadecimal digits taken as the
    /// key itself, or any other file, hashed whole. BadKeyFile or Unreadable on failure.
    KdbxError setKeyFile(const QString& path);
    /// The key file's content given directly (see setKeyFile).
    KdbxError setKeyFileData(const QByteArray& data);

    bool isEmpty() const { return !m_hasPassword && m_keyFileKey.isEmpty(); }
    /// The 32 bytes the key derivation starts from.
    QByteArray rawKey() const;

private:
    bool m_hasPassword = false;
    QByteArray m_passwordHash;
    QByteArray m_keyFileKey;
};
