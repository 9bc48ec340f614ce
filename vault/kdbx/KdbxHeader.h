#pragma once

#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxError.h"

#include <QByteArray>

/// The outer header of a KDBX file: signature, version and the typed fields up to the end
/// marker. Version 3 fields carry a 16-bit length, version 4 fields a 32-bit one.
class KdbxHeader
{
public:
    enum class Kdf
    {
        AesKdf,
        Argon2d,
        Argon2id
    };
    enum class Cipher
    {
        Aes256,
        ChaCha20,
        Twofish
    };

    /// Reads the header at the start of file. On success raw() holds its bytes and size()
    /// tells where the data behind it starts.
    KdbxError parse(const QByteArray& file);
    /// The header of a version 4.0 file with the current values.
    QByteArray serialize() const;

    /// The key the KDF makes from the composite key.
    KdbxError transformKey(const QByteArray& compositeKey, QByteArray& transformed) const;

    quint16 major() const { return m_major; }
    quint16 minor() const { return m_minor; }
    const QByteArray& raw() const { return m_raw; }
    int size() const { return m_raw.size(); }

    Cipher cipher = Cipher::ChaCha20;
    bool gzip = true;
    QByteArray masterSeed;
    QByteArray encryptionIv;
    Kdf kdf = Kdf::Argon2id;
    QByteArray kdfSeed; ///< AES-KDF seed or Argon2 salt
    quint64 aesRounds = 0;
    KdbxCrypto::Argon2Params argon2;
    // Version 3 only.
    QByteArray protectedStreamKey;
    QByteArray streamStartBytes;
    quint32 innerStreamId = 0;

    static QByteArray cipherUuid(Cipher cipher);

private:
    KdbxError readField(quint8 id, const QByteArray& data);
    KdbxError readKdfParameters(const QByteArray& data);

    quint16 m_major = 4;
    quint16 m_minor = 0;
    QByteArray m_raw;
    bool m_haveKdf = false;
    bool m_haveCipher = false;
};
