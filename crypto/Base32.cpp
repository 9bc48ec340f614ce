#include "crypto/Base32.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int ValueOf(QChar c)
{
    const ushort u = c.toUpper().unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= '2' && u <= '7')
        return u - '2' + 26;
    return -1;
}

} // namespace

QByteArray Base32::Decode(const QString& text, bool* ok)
{
    *ok = false;
    QByteArray out;
    out.reserve(text.size() * 5 / 8 + 1);
    quint32 buffer = 0;
    int bits = 0;
    int symbols = 0;
    bool padding = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('-'))
            continue;
        if (c == QLatin1Char('=')) {
            padding = true;
            continue;
        }
        const int value = ValueOf(c);
        if (value < 0 || padding)
            return QByteArray();
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    // A last group of 1, 3 or 6 symbols leaves a whole symbol unused: no encoder writes that.
    const int tail = symbols % 8;
    if (tail == 1 || tail == 3 || tail == 6)
        return QByteArray();
    *ok = true;
    return out;
}

QString Base32::Encode(const QByteArray& bytes)
{
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += QLatin1Char(kAlphabet[(buffer >> bits) & 0x1F]);
        }
    }
    if (bits > 0)
        out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
    return out;
}
