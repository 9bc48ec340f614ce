#include "crypto/MRVPasswordStrength.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <zxcvbn.h>

MRVPasswordStrength MRVPasswordStrength::Estimate(const QString& password)
{
    MRVPasswordStrength strength;
    if (!password.isEmpty()) {
        QByteArray utf8 = password.toUtf8();
        if (utf8.size() > kMaxEstimatedBytes) {
            // Cut before a continuation byte, so the last character stays whole.
            int cut = kMaxEstimatedBytes;
            while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
                --cut;
            utf8.truncate(cut);
        }
        const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
        utf8.fill('\0');
        strength.bits = std::isfinite(bits) && bits > 0 ? bits : 0.0;
    }
    strength.score = ScoreOfBits(strength.bits);
    strength.verdictKey = VerdictKeyOfScore(strength.score);
    return strength;
}

int MRVPasswordStrength::ScoreOfBits(double bits)
{
    // The thresholds of zxcvbn's own score, 10^3, 10^6, 10^8 and 10^10 guesses, as bits.
    static const double kThresholds[] = {3 * std::log2(10.0), 6 * std::log2(10.0), 8 * std::log2(10.0),
                                         10 * std::log2(10.0)};
    int score = 0;
    for (double threshold : kThresholds) {
        if (bits >= threshold)
            ++score;
    }
    return score;
}

QString MRVPasswordStrength::VerdictKeyOfScore(int score)
{
    static const char* const kKeys[] = {"#strength_VeryWeak", "#strength_Weak", "#strength_Fair", "#strength_Good",
                                        "#strength_Strong"};
    return QString::fromLatin1(kKeys[qBound(0, score, 4)]);
}

QString MRVPasswordStrength::ToJson() const
{
    const QJsonObject object{{QStringLiteral("bits"), std::round(bits * 10.0) / 10.0},
                             {QStringLiteral("score"), score},
                             {QStringLiteral("verdict"), verdictKey}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
