#pragma once

#include <QByteArray>

/// The primitives of the KDBX format. Hashes, HMAC, AES, ChaCha20 and random bytes come from
/// OpenSSL's libcrypto, Argon2 from libargon2, Salsa20 from libsodium and Twofish from
/// libgcrypt. Every function returns false or empty bytes on failure.
namespace KdbxCrypto {

QByteArray sha256(const QByteArray& data);
QByteArray sha512(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray randomBytes(int count);

/// AES-256-CBC with PKCS#7 padding. decrypt returns false on a bad padding.
bool aesCbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain, QByteArray& out);
bool aesCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher, QByteArray& out);
/// Twofish-256-CBC with PKCS#7 padding (decryption only).
bool twofishCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher, QByteArray& out);
/// ChaCha20 (RFC 7539, 96-bit nonce, counter from 0); the same call encrypts and decrypts.
bool chacha20(const QByteArray& key, const QByteArray& nonce, const QByteArray& in, QByteArray& out);

/// AES-KDF: the 32-byte key encrypted rounds times with AES-256-ECB under seed, then SHA-256.
bool aesKdf(const QByteArray& key, const QByteArray& seed, quint64 rounds, QByteArray& out);

struct Argon2Params
{
    bool id = true; ///< Argon2id, else Argon2d
    QByteArray salt;
    quint64 memoryBytes = 64 * 1024 * 1024;
    quint64 iterations = 2;
    quint32 parallelism = 1;
    quint32 version = 0x13;
    QByteArray secret;
    QByteArray associated;
};
bool argon2(const QByteArray& key, const Argon2Params& params, QByteArray& out);

/// Overwrites data with zeros.
void wipe(QByteArray& data);

} // namespace KdbxCrypto
