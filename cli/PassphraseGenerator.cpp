#include "cli/PassphraseGenerator.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

const char* const PassphraseGenerator::kDefaultWordList = "/usr/share/dict/words";

namespace {

bool IsUsableWord(const QByteArray& word)
{
    if (word.size() < 3 || word.size() > 9)
        return false;
    for (const char c : word) {
        if (c < 'a' || c > 'z')
            return false;
    }
    return true;
}

} // namespace

bool PassphraseGenerator::load(const QString& path)
{
    m_words.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QSet<QString> seen;
    while (!file.atEnd()) {
        const QByteArray word = file.readLine().trimmed();
        if (!IsUsableWord(word))
            continue;
        const QString text = QString::fromLatin1(word);
        if (!seen.contains(text)) {
            seen.insert(text);
            m_words << text;
        }
    }
    return !m_words.isEmpty();
}

QString PassphraseGenerator::generate(int wordCount, const QString& separator) const
{
    if (m_words.isEmpty() || wordCount < 1)
        return QString();
    QStringList picked;
    for (int i = 0; i < wordCount; ++i)
        picked << m_words.at(int(QRandomGenerator::system()->bounded(quint32(m_words.size()))));
    return picked.join(separator);
}
