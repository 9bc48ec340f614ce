#pragma once

#include <QString>

/// Why a KDBX file could not be read or written. Reading is all or nothing: with any error
/// but None, nothing of the file is handed on.
enum class KdbxError
{
    None,
    Unreadable,             ///< the file cannot be opened or read
    NotKdbx,                ///< no KDBX signature
    UnsupportedVersion,     ///< a version other than 3.x or 4.x
    UnsupportedCipher,      ///< an outer cipher this build cannot decrypt
    UnsupportedKdf,         ///< a key derivation other than AES-KDF or Argon2d/Argon2id
    UnsupportedCompression, ///< a compression other than none or gzip
    UnsupportedInnerStream, ///< a protected-value stream other than Salsa20 or ChaCha20
    TooLarge,               ///< a header field, block, decompressed text or cost over the limits
    BadKeyFile,             ///< the key file cannot be read or its own check fails
    WrongKey,               ///< wrong password or key file
    Damaged,                ///< a hash or authentication code does not match, or the data ends early
    BadXml,                 ///< the decrypted content is not a KeePass XML document
    WriteFailed             ///< the file could not be written
};

namespace Kdbx {

/// The message a user sees for error (English; the pages and the CLI word their own).
QString errorText(KdbxError error);
/// A short stable name of error for scripts and pages ("wrongKey", "damaged", ...).
QString errorName(KdbxError error);

} // namespace Kdbx
