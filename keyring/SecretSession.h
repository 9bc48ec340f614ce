#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

/// One transfer session of the keyring service: how secrets travel between a client and the
/// service. "plain" sends them as they are; "dh-ietf1024-sha256-aes128-cbc-pkcs7" agrees on an
/// AES-128 key by Diffie-Hellman over the 1024-bit MODP group of RFC 2409 (generator 2), turns
/// the shared value into the key with HKDF-SHA256 (no salt, no info) and encrypts each secret
/// with AES-128-CBC and PKCS#7 padding under a fresh 16-byte IV.
class SecretSession
{
public:
    static const QString kPlain;
    static const QString kDh;

    /// Opens a session of algorithm with the client's input (empty text for plain, the
    /// client's public key, big-endian, for dh). Null for an unknown algorithm or an input that
    /// is not acceptable (*unsupported tells which); *output is what the service answers (empty
    /// for plain, the service's public key for dh).
    static std::unique_ptr<SecretSession> open(const QString& algorithm, const QByteArray& input, QByteArray* output,
                                               bool* unsupported);
    virtual ~SecretSession();
    SecretSession(const SecretSession&) = delete;
    SecretSession& operator=(const SecretSession&) = delete;

    bool isPlain() const { return m_key.isEmpty(); }
    /// Encrypts a secret for the client: *parameters is the IV (empty for plain).
    bool encrypt(const QByteArray& secret, QByteArray* parameters, QByteArray* value) const;
    /// Decrypts a secret the client sent. False for a wrong IV length, a value that is not a
    /// whole number of blocks or a bad padding.
    bool decrypt(const QByteArray& parameters, const QByteArray& value, QByteArray* secret) const;

private:
    explicit SecretSession(const QByteArray& key);
    /// The AES key; empty for a plain session. Wiped on destruction.
    QByteArray m_key;
};
