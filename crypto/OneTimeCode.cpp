#include "crypto/OneTimeCode.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace {

// Steam Guard's alphabet: digits and consonants that cannot be mistaken for each other.
const char kSteamAlphabet[] = "23456789BCDFGHJKMNPQRTVWXY";

QCryptographicHash::Algorithm HashOf(OneTimeCode::Algorithm algorithm)
{
    switch (algorithm) {
    case OneTimeCode::Algorithm::Sha256:
        return QCryptographicHash::Sha256;
    case OneTimeCode::Algorithm::Sha512:
        return QCryptographicHash::Sha512;
    case OneTimeCode::Algorithm::Sha1:
        break;
    }
    return QCryptographicHash::Sha1;
}

} // namespace

bool OneTimeCode::Parameters::isValid() const
{
    return !secret.isEmpty() && period >= 1 && (steam || (digits >= kMinDigits && digits <= kMaxDigits));
}

qint64 OneTimeCode::TruncatedValue(const QByteArray& key, quint64 counter, Algorithm algorithm)
{
    if (key.isEmpty())
        return -1;
    uchar message[8];
    qToBigEndian(counter, message);
    const QByteArray mac = QMessageAuthenticationCode::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(message), sizeof message), key, HashOf(algorithm));
    // The low four bits of the last byte choose where the four bytes of the value start.
    const int offset = quint8(mac.at(mac.size() - 1)) & 0x0F;
    const auto byte = [&mac, offset](int i) { return quint32(quint8(mac.at(offset + i))); };
    return qint64(((byte(0) & 0x7F) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3));
}

QString OneTimeCode::Hotp(const QByteArray& key, quint64 counter, Algorithm algorithm, int digits)
{
    if (digits < kMinDigits || digits > kMaxDigits)
        return QString();
    const qint64 value = TruncatedValue(key, counter, algorithm);
    if (value < 0)
        return QString();
    qint64 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    return QStringLiteral("%1").arg(value % modulus, digits, 10, QLatin1Char('0'));
}

QString OneTimeCode::Totp(const Parameters& parameters, qint64 unixSeconds)
{
    if (!parameters.isValid() || unixSeconds < 0)
        return QString();
    const quint64 counter = quint64(unixSeconds) / quint64(parameters.period);
    if (!parameters.steam)
        return Hotp(parameters.secret, counter, parameters.algorithm, parameters.digits);
    qint64 value = TruncatedValue(parameters.secret, counter, parameters.algorithm);
    QString code;
    const int alphabetSize = int(sizeof kSteamAlphabet) - 1;
    for (int i = 0; i < kSteamLength; ++i) {
        code += QLatin1Char(kSteamAlphabet[value % alphabetSize]);
        value /= alphabetSize;
    }
    return code;
}

int OneTimeCode::SecondsLeft(const Parameters& parameters, qint64 unixSeconds)
{
    if (parameters.period < 1 || unixSeconds < 0)
        return 0;
    return parameters.period - int(unixSeconds % parameters.period);
}

QString OneTimeCode::Grouped(const QString& code)
{
    if (code.size() <= kSteamLength)
        return code;
    // Two groups; an odd count puts the extra digit into the first (123 4567 is not usual, but
    // 1234 567 reads like a phone number).
    const int first = (code.size() + 1) / 2;
    return code.left(first) + QLatin1Char(' ') + code.mid(first);
}

QString OneTimeCode::AlgorithmName(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Sha256:
        return QStringLiteral("SHA256");
    case Algorithm::Sha512:
        return QStringLiteral("SHA512");
    case Algorithm::Sha1:
        break;
    }
    return QStringLiteral("SHA1");
}

OneTimeCode::Algorithm OneTimeCode::AlgorithmOfName(const QString& name, bool* ok)
{
    const QString plain = name.trimmed().toUpper().remove(QLatin1Char('-'));
    *ok = true;
    if (plain == QLatin1String("SHA1"))
        return Algorithm::Sha1;
    if (plain == QLatin1String("SHA256"))
        return Algorithm::Sha256;
    if (plain == QLatin1String("SHA512"))
        return Algorithm::Sha512;
    *ok = false;
    return Algorithm::Sha1;
}
