#pragma once

#include <QByteArray>

/// NaCl's crypto_box (X25519, XSalsa20-Poly1305) from libsodium, as the browser protocol uses it:
/// key pairs, sealing and opening one message, and the nonce arithmetic. Secret keys live in
/// QByteArrays that the owner wipes with Wipe.
namespace BrowserCrypto {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 24;

/// Prepares libsodium; false when it cannot be used (every other call then fails).
bool Init();
/// A new key pair; false when libsodium is unusable.
bool MakeKeyPair(QByteArray* publicKey, QByteArray* secretKey);
/// count bytes from the system's secure generator.
QByteArray RandomBytes(int count);
/// The box of message for theirPublic, from ourSecret, under nonce; empty on a bad key or nonce size.
QByteArray Seal(const QByteArray& message, const QByteArray& nonce, const QByteArray& theirPublic,
                const QByteArray& ourSecret);
/// Opens a box; false when it does not authenticate (wrong key, wrong nonce, changed bytes).
bool Open(const QByteArray& box, const QByteArray& nonce, const QByteArray& theirPublic, const QByteArray& ourSecret,
          QByteArray* message);
/// The nonce plus one, read as a little-endian number (the protocol's "incremented nonce").
QByteArray Increment(const QByteArray& nonce);
/// Overwrites the bytes of secret and empties it.
void Wipe(QByteArray* secret);

} // namespace BrowserCrypto
