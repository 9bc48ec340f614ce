#pragma once

#include <QByteArray>
#include <QString>

/// One-time codes: HOTP (RFC 4226) and the time-based TOTP over it (RFC 6238), with the
/// five-character variant of Steam Guard. The HMAC is Qt's QMessageAuthenticationCode.
class OneTimeCode
{
public:
    enum class Algorithm
    {
        Sha1,
        Sha256,
        Sha512
    };

    /// Fewest and most decimal digits of a code.
    static constexpr int kMinDigits = 6;
    static constexpr int kMaxDigits = 10;
    /// Characters of a Steam Guard code.
    static constexpr int kSteamLength = 5;

    /// What a code is made from.
    struct Parameters
    {
        QByteArray secret;
        Algorithm algorithm = Algorithm::Sha1;
        int digits = 6;  ///< kMinDigits..kMaxDigits; not used for Steam
        int period = 30; ///< seconds, at least 1
        bool steam = false;

        /// Whether a code can be made: a secret, digits and period in range.
        bool isValid() const;
    };

    /// The HOTP value of counter: the HMAC of the counter's eight big-endian bytes under key,
    /// dynamically truncated to 31 bits (RFC 4226 5.3). -1 for an empty key.
    static qint64 TruncatedValue(const QByteArray& key, quint64 counter, Algorithm algorithm);
    /// The HOTP code of counter with digits decimal digits (leading zeros kept); empty for an
    /// empty key or digits outside kMinDigits..kMaxDigits.
    static QString Hotp(const QByteArray& key, quint64 counter, Algorithm algorithm, int digits);
    /// The code at unixSeconds (seconds since 1970-01-01 UTC); empty when !parameters.isValid()
    /// or the time is before 1970.
    static QString Totp(const Parameters& parameters, qint64 unixSeconds);
    /// Seconds until the code of unixSeconds changes (1..period); 0 for an invalid period.
    static int SecondsLeft(const Parameters& parameters, qint64 unixSeconds);
    /// code in groups for reading: "123 456", "1234 5678", "12345 67890"; a Steam or other
    /// code of five characters or less stays whole.
    static QString Grouped(const QString& code);

    /// "SHA1", "SHA256", "SHA512": the names in otpauth URIs.
    static QString AlgorithmName(Algorithm algorithm);
    /// The algorithm of name (any letter case, with or without "-"); *ok false for another name.
    static Algorithm AlgorithmOfName(const QString& name, bool* ok);
};
