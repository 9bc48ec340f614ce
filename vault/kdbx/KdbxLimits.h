#pragma once

#include <QtGlobal>

/// Bounds checked before anything of that size is allocated. A file over any of them is
/// refused with KdbxError::TooLarge; real databases stay far below each.
namespace KdbxLimits {

/// The whole file read into memory.
constexpr qint64 kMaxFileSize = 512ll * 1024 * 1024;
/// One field of the outer header (ciphers, seeds, KDF parameters, public custom data).
constexpr quint32 kMaxHeaderField = 1024 * 1024;
/// The outer header as a whole.
constexpr qint64 kMaxHeaderSize = 4 * 1024 * 1024;
/// One HMAC block (version 4) or hashed block (version 3).
constexpr qint32 kMaxBlockSize = 64 * 1024 * 1024;
/// The decompressed payload: inner header and XML together.
constexpr qint64 kMaxPayloadSize = 256ll * 1024 * 1024;
/// One field of the inner header (an attachment).
constexpr qint32 kMaxInnerField = 64 * 1024 * 1024;
/// Argon2 memory (bytes), passes and lanes; AES-KDF rounds.
constexpr quint64 kMaxArgon2Memory = 1024ull * 1024 * 1024;
constexpr quint64 kMaxArgon2Iterations = 1000;
constexpr quint32 kMaxArgon2Parallelism = 64;
constexpr quint64 kMaxAesKdfRounds = 1000000000ull;
/// Groups nested inside each other.
constexpr int kMaxGroupDepth = 100;
/// A key file read whole.
constexpr qint64 kMaxKeyFileSize = 16 * 1024 * 1024;

} // namespace KdbxLimits
