#pragma once

#include "vault/kdbx/KdbxError.h"

#include <QByteArray>

/// The gzip stream of a KDBX payload, through zlib.
namespace KdbxGzip {

/// Inflates in into out, refusing (TooLarge) as soon as the output would pass maxSize, so a
/// compression bomb never gets its memory. Damaged for a broken or truncated stream.
KdbxError inflate(const QByteArray& in, qint64 maxSize, QByteArray& out);
/// Deflates in into a gzip stream; false when zlib fails.
bool deflate(const QByteArray& in, QByteArray& out);

} // namespace KdbxGzip
