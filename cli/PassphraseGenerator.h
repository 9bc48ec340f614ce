#pragma once

#include <QString>
#include <QStringList>

/// Passphrases of whole words drawn from a word list (one word a line), keeping only words of
/// 3 to 9 lower-case letters a-z so that every word is easy to type and to say.
class PassphraseGenerator
{
public:
    /// The system's word list (Debian package wamerican).
    static const char* const kDefaultWordList;

    /// Reads the word list at path. False when it cannot be read or holds no usable word.
    bool load(const QString& path = QLatin1String(kDefaultWordList));
    /// The usable words, in file order, without repeats.
    const QStringList& words() const { return m_words; }
    /// wordCount words drawn with the system's secure generator, joined by separator.
    QString generate(int wordCount, const QString& separator) const;

private:
    QStringList m_words;
};
