#pragma once

#include <QString>
#include <QStringList>

/// Passphrases: words drawn uniformly, with the system's secure generator, from a word list
/// read once from a file (the system word list for the program). Only lower-case a-z words of
/// 3 to 9 letters are kept, each once. GUI thread only.
class MRVPassphrase
{
public:
    /// Fewest, most and default number of words in a passphrase.
    static constexpr int kMinWords = 3;
    static constexpr int kMaxWords = 12;
    static constexpr int kDefaultWords = 5;

    /// The system word list of the Debian package wamerican.
    static QString SystemWordListPath();
    /// The instance on the system word list, read on first use.
    static MRVPassphrase* Instance();

    /// Reads and filters the words of path; a missing or unreadable file gives an empty list.
    explicit MRVPassphrase(const QString& path);
    virtual ~MRVPassphrase();

    /// Whether there are words to make passphrases from.
    bool IsAvailable() const { return !m_words.isEmpty(); }
    /// The filtered word list, in file order.
    const QStringList& Words() const { return m_words; }
    /// Bits of one word: log2 of the list size (0 without words).
    double BitsPerWord() const;

    /// wordCount words (bounded to kMinWords..kMaxWords) joined by the first character of
    /// separator ("-" when it is empty). capitalise upper-cases the first letter of every
    /// word; addDigit appends one random digit to one randomly chosen word. Empty text when
    /// there are no words.
    QString Generate(int wordCount, const QString& separator, bool capitalise, bool addDigit) const;

private:
    MRVPassphrase(const MRVPassphrase&) = delete;
    MRVPassphrase& operator=(const MRVPassphrase&) = delete;

    QStringList m_words;
};
