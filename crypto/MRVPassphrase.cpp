#include "crypto/MRVPassphrase.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>

namespace {

constexpr int kMinWordLetters = 3;
constexpr int kMaxWordLetters = 9;
// The system list has about 100,000 lines; a file far beyond that is not a word list.
constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;

bool IsListWord(const QByteArray& line)
{
    if (line.size() < kMinWordLetters || line.size() > kMaxWordLetters)
        return false;
    for (char ch : line) {
        if (ch < 'a' || ch > 'z')
            return false;
    }
    return true;
}

/// A number in 0..bound-1, every value equally likely (QRandomGenerator::bounded scales
/// without rejecting and so favours some values slightly).
quint32 UniformBelow(quint32 bound)
{
    const quint32 limit = quint32(0x100000000ULL - 0x100000000ULL % bound);
    quint32 value;
    do
        value = QRandomGenerator::system()->generate();
    while (value >= limit);
    return value % bound;
}

} // namespace

QString MRVPassphrase::SystemWordListPath()
{
    return QStringLiteral("/usr/share/dict/words");
}

MRVPassphrase* MRVPassphrase::Instance()
{
    static MRVPassphrase instance(SystemWordListPath());
    return &instance;
}

MRVPassphrase::MRVPassphrase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxListBytes)
        return;
    QSet<QByteArray> seen;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(256).trimmed();
        if (IsListWord(line) && !seen.contains(line)) {
            seen.insert(line);
            m_words.append(QString::fromLatin1(line));
        }
    }
}

MRVPassphrase::~MRVPassphrase() = default;

double MRVPassphrase::BitsPerWord() const
{
    return m_words.isEmpty() ? 0.0 : std::log2(double(m_words.size()));
}

QString MRVPassphrase::Generate(int wordCount, const QString& separator, bool capitalise, bool addDigit) const
{
    if (m_words.isEmpty())
        return QString();
    const int count = qBound(kMinWords, wordCount, kMaxWords);
    QStringList chosen;
    for (int i = 0; i < count; ++i) {
        QString word = m_words.at(int(UniformBelow(quint32(m_words.size()))));
        if (capitalise)
            word[0] = word.at(0).toUpper();
        chosen.append(word);
    }
    if (addDigit)
        chosen[int(UniformBelow(quint32(count)))].append(QChar('0' + int(UniformBelow(10))));
    const QString joint = separator.isEmpty() ? QStringLiteral("-") : separator.left(1);
    return chosen.join(joint);
}
