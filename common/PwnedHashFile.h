#pragma once

#include "common/BreachCheckError.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QVector>

/// A downloaded list of breached password hashes: text lines "SHA1:COUNT" (40 hexadecimal
/// digits, a colon, a decimal count; LF or CRLF), in ascending order of the hash. A lookup
/// is a binary search over byte offsets: a few short reads, whatever the size of the file,
/// which is never loaded.
///
/// The file is trusted for nothing: every line read is checked for its form, and each line a
/// search meets must lie between the lines it met before, so a file in another order (such as
/// the list ordered by prevalence) is refused rather than answered wrongly.
class PwnedHashFile
{
public:
    PwnedHashFile();
    virtual ~PwnedHashFile();
    PwnedHashFile(const PwnedHashFile&) = delete;
    PwnedHashFile& operator=(const PwnedHashFile&) = delete;

    /// Opens the file and checks its first and last lines. None on success.
    BreachCheckError open(const QString& path);
    /// How often the password of sha1Hex (40 hexadecimal digits, any letter case) was seen in
    /// breaches: 0 when the file does not list it. None on success; an error leaves *count 0.
    BreachCheckError lookUp(const QByteArray& sha1Hex, qint64* count);

    /// Looks every hash up in the file at path; *counts gets the hashes found (upper-case hash
    /// -> count). The first error ends the lookups and leaves *counts empty.
    static BreachCheckError LookUpAll(const QString& path, const QVector<QByteArray>& sha1Hex,
                                      QHash<QByteArray, qint64>* counts);

private:
    struct Line
    {
        qint64 start = 0; ///< offset of the line's first byte
        qint64 end = 0;   ///< offset of the next line (or the end of the file)
        QByteArray hash;  ///< 40 upper-case hexadecimal digits
        qint64 count = 0;
    };
    BreachCheckError check(const QString& path);
    /// The first line that starts at or after offset; false at the end of the file. A line
    /// that is not of the form sets *error.
    bool lineAt(qint64 offset, Line* line, BreachCheckError* error);
    /// Reads the line that starts at start; false with *error on a malformed or unreadable line.
    bool readLine(qint64 start, Line* line, BreachCheckError* error);
    bool readAt(qint64 offset, qint64 length, QByteArray* bytes);

    QFile m_file;
    qint64 m_size = 0;
};
