#include "common/PwnedHashFile.h"

#include <limits>

namespace {

// "SHA1:COUNT\r\n": a count holds at most 19 digits, so a longer line is not of the form.
constexpr int kHashDigits = 40;
constexpr int kMaxLineBytes = kHashDigits + 1 + 19 + 2;
// Below this span the remaining lines are read in one go instead of halving further.
constexpr qint64 kScanSpan = 4096;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// Parses "HASH:COUNT" (without its line end); false when the text is not of that form.
bool ParseHashLine(const QByteArray& text, QByteArray* hash, qint64* count)
{
    if (text.size() < kHashDigits + 2 || text.at(kHashDigits) != ':')
        return false;
    for (int i = 0; i < kHashDigits; ++i) {
        if (!IsHexDigit(text.at(i)))
            return false;
    }
    qint64 value = 0;
    for (int i = kHashDigits + 1; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9' || value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return false;
        value = value * 10 + (c - '0');
    }
    *hash = text.left(kHashDigits).toUpper();
    *count = value;
    return true;
}

} // namespace

PwnedHashFile::PwnedHashFile() = default;

PwnedHashFile::~PwnedHashFile() = default;

BreachCheckError PwnedHashFile::open(const QString& path)
{
    const BreachCheckError error = check(path);
    // A file refused here answers no lookup.
    if (error != BreachCheckError::None)
        m_file.close();
    return error;
}

BreachCheckError PwnedHashFile::check(const QString& path)
{
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return BreachCheckError::FileUnreadable;
    m_size = m_file.size();
    if (m_size <= 0)
        return BreachCheckError::FileNotHashList;
    BreachCheckError error = BreachCheckError::None;
    Line first;
    Line last;
    if (!readLine(0, &first, &error))
        return error;
    // The last line starts after the last line end that is not the file's final byte.
    const qint64 tailStart = qMax<qint64>(0, m_size - kMaxLineBytes - 1);
    QByteArray tail;
    if (!readAt(tailStart, m_size - tailStart, &tail))
        return BreachCheckError::FileUnreadable;
    int cut = tail.size() - 1;
    while (cut >= 0 && (tail.at(cut) == '\n' || tail.at(cut) == '\r'))
        --cut;
    const int newline = tail.lastIndexOf('\n', cut);
    if (newline < 0 && tailStart > 0)
        return BreachCheckError::FileNotHashList;
    if (!readLine(tailStart + newline + 1, &last, &error))
        return error;
    // One line end at most after the last line: a blank line is not of the form either.
    if (last.end != m_size)
        return BreachCheckError::FileNotHashList;
    if (first.start != last.start && first.hash >= last.hash)
        return BreachCheckError::FileNotSorted;
    return BreachCheckError::None;
}

bool PwnedHashFile::readAt(qint64 offset, qint64 length, QByteArray* bytes)
{
    if (!m_file.seek(offset))
        return false;
    *bytes = m_file.read(length);
    return bytes->size() == length || offset + bytes->size() == m_size;
}

bool PwnedHashFile::readLine(qint64 start, Line* line, BreachCheckError* error)
{
    QByteArray bytes;
    if (!readAt(start, qMin<qint64>(kMaxLineBytes, m_size - start), &bytes)) {
        *error = BreachCheckError::FileUnreadable;
        return false;
    }
    int end = bytes.indexOf('\n');
    const bool lastLine = end < 0 && start + bytes.size() == m_size;
    if (end < 0 && !lastLine) {
        *error = BreachCheckError::FileNotHashList;
        return false;
    }
    line->start = start;
    line->end = end < 0 ? m_size : start + end + 1;
    if (end < 0)
        end = bytes.size();
    if (end > 0 && bytes.at(end - 1) == '\r')
        --end;
    if (!ParseHashLine(bytes.left(end), &line->hash, &line->count)) {
        *error = BreachCheckError::FileNotHashList;
        return false;
    }
    return true;
}

bool PwnedHashFile::lineAt(qint64 offset, Line* line, BreachCheckError* error)
{
    qint64 start = offset;
    if (offset > 0) {
        // The line that holds the byte before offset ends somewhere in the next line's length.
        QByteArray bytes;
        if (!readAt(offset - 1, qMin<qint64>(kMaxLineBytes + 1, m_size - offset + 1), &bytes)) {
            *error = BreachCheckError::FileUnreadable;
            return false;
        }
        const int newline = bytes.indexOf('\n');
        if (newline < 0) {
            if (offset - 1 + bytes.size() < m_size)
                *error = BreachCheckError::FileNotHashList;
            return false;
        }
        start = offset + newline;
    }
    if (start >= m_size)
        return false;
    return readLine(start, line, error);
}

BreachCheckError PwnedHashFile::lookUp(const QByteArray& sha1Hex, qint64* count)
{
    *count = 0;
    if (!m_file.isOpen())
        return BreachCheckError::FileUnreadable;
    const QByteArray target = sha1Hex.toUpper();
    // Every line starting before low has a smaller hash than target, every line starting at or
    // after high a greater one; lowHash and highHash are the nearest such lines met so far.
    qint64 low = 0;
    qint64 high = m_size;
    QByteArray lowHash;
    QByteArray highHash;
    BreachCheckError error = BreachCheckError::None;
    auto outOfOrder = [&](const QByteArray& hash) {
        return (!lowHash.isEmpty() && hash <= lowHash) || (!highHash.isEmpty() && hash >= highHash);
    };
    while (high - low > kScanSpan) {
        const qint64 middle = low + (high - low) / 2;
        Line line;
        if (!lineAt(middle, &line, &error)) {
            if (error != BreachCheckError::None)
                return error;
            high = middle;
            continue;
        }
        if (line.start >= high) {
            high = middle;
            continue;
        }
        if (outOfOrder(line.hash))
            return BreachCheckError::FileNotSorted;
        if (line.hash == target) {
            *count = line.count;
            return BreachCheckError::None;
        }
        if (line.hash < target) {
            low = line.end;
            lowHash = line.hash;
        } else {
            high = middle;
            highHash = line.hash;
        }
    }
    // The few lines left are read in one go; each must still fit the order.
    QByteArray window;
    const qint64 windowEnd = qMin(m_size, high + kMaxLineBytes);
    if (low >= windowEnd)
        return BreachCheckError::None;
    if (!readAt(low, windowEnd - low, &window))
        return BreachCheckError::FileUnreadable;
    int at = 0;
    while (low + at < high && at < window.size()) {
        int end = window.indexOf('\n', at);
        const bool lastLine = end < 0 && low + window.size() == m_size;
        if (end < 0 && !lastLine)
            return BreachCheckError::FileNotHashList;
        const int next = end < 0 ? window.size() : end + 1;
        if (end < 0)
            end = window.size();
        if (end > at && window.at(end - 1) == '\r')
            --end;
        QByteArray hash;
        qint64 lineCount = 0;
        if (!ParseHashLine(window.mid(at, end - at), &hash, &lineCount))
            return BreachCheckError::FileNotHashList;
        if (outOfOrder(hash))
            return BreachCheckError::FileNotSorted;
        if (hash == target) {
            *count = lineCount;
            return BreachCheckError::None;
        }
        if (hash > target)
            break;
        lowHash = hash;
        at = next;
    }
    return BreachCheckError::None;
}

BreachCheckError PwnedHashFile::LookUpAll(const QString& path, const QVector<QByteArray>& sha1Hex,
                                          QHash<QByteArray, qint64>* counts)
{
    counts->clear();
    PwnedHashFile file;
    BreachCheckError error = file.open(path);
    for (int i = 0; i < sha1Hex.size() && error == BreachCheckError::None; ++i) {
        qint64 count = 0;
        error = file.lookUp(sha1Hex.at(i), &count);
        if (count > 0)
            counts->insert(sha1Hex.at(i).toUpper(), count);
    }
    if (error != BreachCheckError::None)
        counts->clear();
    return error;
}
