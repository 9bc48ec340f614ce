#pragma once

#include <QFile>
#include <QString>
#include <memory>

class QTextDecoder;

/// Reads an import file as text, a piece at a time, so that a large file never sits in memory
/// whole. A Unicode byte-order mark selects the encoding, else the local 8-bit encoding is used.
///
/// Before the first piece the start of the file is checked: a file that is empty, cannot be
/// opened, or does not look like text (a zero character, or many control characters, in its
/// first 64 KiB) is refused and nothing of it is handed out.
class ImportTextReader
{
public:
    enum class Status
    {
        Ok,
        Unreadable,
        Empty,
        NotText
    };

    explicit ImportTextReader(const QString& path);
    virtual ~ImportTextReader();
    ImportTextReader(const ImportTextReader&) = delete;
    ImportTextReader& operator=(const ImportTextReader&) = delete;

    /// Opens the file and checks its start. Ok when it may be read.
    Status open();
    /// Appends the next piece of text (about 64 KiB of the file) to out. False at the end of the
    /// file or after a read error (then error() is true).
    bool readPiece(QString& out);
    bool error() const { return m_error; }

    /// Bytes of the file looked at to tell text from other data.
    static constexpr qint64 kSniffBytes = 64 * 1024;
    /// Whether decoded text looks like text: no zero character, and at most one character in 20
    /// a control character other than tab, line feed, carriage return and form feed.
    static bool LooksLikeText(const QString& text);

private:
    QFile m_file;
    std::unique_ptr<QTextDecoder> m_decoder;
    QString m_pending; // the decoded start of the file, handed out first
    bool m_error = false;
};
