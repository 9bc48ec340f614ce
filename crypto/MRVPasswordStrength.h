#pragma once

#include <QString>

/// The strength of a password as zxcvbn estimates it: its entropy in bits, a score from 0 (very
/// weak) to 4 (strong) and the language key of the verdict. Nothing here is logged or stored:
/// an estimate says how easy the password is to guess. Estimates may run on several threads at
/// once: zxcvbn's matcher keeps its state on the caller's stack and reads its dictionaries only.
struct MRVPasswordStrength
{
    double bits = 0.0;
    int score = 0;
    QString verdictKey;

    /// Longest part of a password that is estimated (UTF-8 bytes); a longer password is rated by
    /// its beginning, which can only underrate it.
    static constexpr int kMaxEstimatedBytes = 256;

    /// The estimate for password (an empty password scores 0 with 0 bits).
    static MRVPasswordStrength Estimate(const QString& password);
    /// The score of an entropy: the guesses 2^bits below 10^3, 10^6, 10^8, 10^10 give 0..3, more give 4.
    static int ScoreOfBits(double bits);
    /// The language key of a score's verdict ("#strength_VeryWeak" .. "#strength_Strong").
    static QString VerdictKeyOfScore(int score);
    /// {"bits":..,"score":..,"verdict":".."} for the pages.
    QString ToJson() const;
};
