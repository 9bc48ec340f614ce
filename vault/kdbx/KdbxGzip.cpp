#include "vault/kdbx/KdbxGzip.h"

#include <zlib.h>

namespace KdbxGzip {

KdbxError inflate(const QByteArray& in, qint64 maxSize, QByteArray& out)
{
    out.clear();
    z_stream stream{};
    // 16 + 15: a gzip wrapper around a deflate stream with the largest window.
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        return KdbxError::Damaged;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    stream.avail_in = uInt(in.size());
    constexpr int kChunk = 256 * 1024;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        const int used = out.size();
        const int room = int(qMin<qint64>(kChunk, maxSize - used + 1));
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = uInt(room);
        result = ::inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - int(stream.avail_out));
        if (out.size() > maxSize) {
            inflateEnd(&stream);
            out.clear();
            return KdbxError::TooLarge;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            inflateEnd(&stream);
            out.clear();
            return KdbxError::Damaged; // the stream ends early
        }
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            inflateEnd(&stream);
            out.clear();
            return KdbxError::Damaged;
        }
    }
    inflateEnd(&stream);
    return KdbxError::None;
}

bool deflate(const QByteArray& in, QByteArray& out)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(int(deflateBound(&stream, uLong(in.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = ::deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace KdbxGzip
