#include "vault/OtpAuthUri.h"

#include "crypto/Base32.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

using Error = OtpAuthUri::Error;

OtpAuthUri Failed(Error reason, Error* error)
{
    if (error)
        *error = reason;
    return OtpAuthUri();
}

// Whole seconds or digits as a positive number; -1 for anything else ("30s", "", "-5").
int PositiveNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && value > 0 ? value : -1;
}

bool SetSecret(const QString& text, OtpAuthUri* uri, Error* reason)
{
    if (text.trimmed().isEmpty()) {
        *reason = Error::NoSecret;
        return false;
    }
    bool ok = false;
    uri->parameters.secret = Base32::Decode(text, &ok);
    if (!ok || uri->parameters.secret.isEmpty()) {
        uri->parameters.secret.clear();
        *reason = Error::BadSecret;
        return false;
    }
    return true;
}

// otpauth://totp/LABEL?secret=..: the key URI form.
bool ReadKeyUri(const QString& text, OtpAuthUri* uri, Error* reason)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        *reason = Error::Malformed;
        return false;
    }
    if (url.host().compare(QLatin1String("totp"), Qt::CaseInsensitive) != 0) {
        *reason = url.host().isEmpty() ? Error::Malformed : Error::NotTimeBased;
        return false;
    }
    // The label is "issuer:account" or the account alone; its leading "/" is the path's. It is
    // split at the first colon written as such, so an issuer may hold an encoded one (%3A).
    QString label = url.path(QUrl::FullyEncoded);
    if (label.startsWith(QLatin1Char('/')))
        label.remove(0, 1);
    const int colon = label.indexOf(QLatin1Char(':'));
    const auto decoded = [](const QString& part) { return QUrl::fromPercentEncoding(part.toUtf8()).trimmed(); };
    uri->account = decoded(colon >= 0 ? label.mid(colon + 1) : label);
    const QString labelIssuer = colon >= 0 ? decoded(label.left(colon)) : QString();

    const QUrlQuery query(url);
    auto item = [&query](const char* name) { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString issuer = item("issuer").trimmed();
    uri->issuer = issuer.isEmpty() ? labelIssuer : issuer;
    if (!query.hasQueryItem(QStringLiteral("secret"))) {
        *reason = Error::NoSecret;
        return false;
    }
    if (!SetSecret(item("secret"), uri, reason))
        return false;
    if (query.hasQueryItem(QStringLiteral("algorithm"))) {
        bool ok = false;
        uri->parameters.algorithm = OneTimeCode::AlgorithmOfName(item("algorithm"), &ok);
        if (!ok) {
            *reason = Error::BadAlgorithm;
            return false;
        }
    }
    uri->parameters.steam = item("encoder").compare(QLatin1String("steam"), Qt::CaseInsensitive) == 0;
    if (query.hasQueryItem(QStringLiteral("digits"))) {
        const int digits = PositiveNumber(item("digits"));
        // Steam codes have five characters whatever the digits say.
        if (!uri->parameters.steam && (digits < OneTimeCode::kMinDigits || digits > OneTimeCode::kMaxDigits)) {
            *reason = Error::BadDigits;
            return false;
        }
        if (!uri->parameters.steam)
            uri->parameters.digits = digits;
    }
    if (query.hasQueryItem(QStringLiteral("period"))) {
        const int period = PositiveNumber(item("period"));
        if (period < 1) {
            *reason = Error::BadPeriod;
            return false;
        }
        uri->parameters.period = period;
    }
    return true;
}

// key=SECRET&step=30&size=6&otpHashMode=Sha256, as older KeePass plug-ins store it.
bool ReadKeyForm(const QString& text, OtpAuthUri* uri, Error* reason)
{
    const QUrlQuery query(text);
    if (!SetSecret(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), uri, reason))
        return false;
    const QString step = query.queryItemValue(QStringLiteral("step"));
    if (!step.isEmpty()) {
        uri->parameters.period = PositiveNumber(step);
        if (uri->parameters.period < 1) {
            *reason = Error::BadPeriod;
            return false;
        }
    }
    const QString size = query.queryItemValue(QStringLiteral("size"));
    if (!size.isEmpty()) {
        uri->parameters.digits = PositiveNumber(size);
        if (uri->parameters.digits < OneTimeCode::kMinDigits || uri->parameters.digits > OneTimeCode::kMaxDigits) {
            *reason = Error::BadDigits;
            return false;
        }
    }
    const QString mode = query.queryItemValue(QStringLiteral("otpHashMode"));
    if (!mode.isEmpty()) {
        bool ok = false;
        uri->parameters.algorithm = OneTimeCode::AlgorithmOfName(mode, &ok);
        if (!ok) {
            *reason = Error::BadAlgorithm;
            return false;
        }
    }
    return true;
}

} // namespace

OtpAuthUri OtpAuthUri::Parse(const QString& input, Error* error)
{
    const QString text = input.trimmed();
    if (error)
        *error = Error::None;
    if (text.isEmpty())
        return Failed(Error::Empty, error);
    OtpAuthUri uri;
    Error reason = Error::None;
    bool ok = false;
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    const QString scheme = schemeEnd > 0 ? text.left(schemeEnd).toLower() : QString();
    if (scheme == QLatin1String("otpauth")) {
        ok = ReadKeyUri(text, &uri, &reason);
    } else if (scheme == QLatin1String("steam")) {
        uri.parameters.steam = true;
        ok = SetSecret(text.mid(schemeEnd + 3), &uri, &reason);
    } else if (!scheme.isEmpty()) {
        reason = Error::NotTimeBased;
    } else if (text.startsWith(QLatin1String("key="), Qt::CaseInsensitive)) {
        ok = ReadKeyForm(text, &uri, &reason);
    } else {
        ok = SetSecret(text, &uri, &reason);
    }
    if (!ok)
        return Failed(reason, error);
    return uri;
}

QString OtpAuthUri::toString() const
{
    const QByteArray issuerText = QUrl::toPercentEncoding(issuer);
    const QByteArray accountText = QUrl::toPercentEncoding(account);
    QByteArray label = issuerText;
    if (!issuerText.isEmpty() && !accountText.isEmpty())
        label += ':';
    label += accountText;
    QByteArray out = "otpauth://totp/" + label + "?secret=" + Base32::Encode(parameters.secret).toLatin1() +
                     "&period=" + QByteArray::number(parameters.period) +
                     "&digits=" + QByteArray::number(parameters.steam ? OneTimeCode::kSteamLength : parameters.digits) +
                     "&algorithm=" + OneTimeCode::AlgorithmName(parameters.algorithm).toLatin1();
    if (!issuerText.isEmpty())
        out += "&issuer=" + issuerText;
    if (parameters.steam)
        out += "&encoder=steam";
    return QString::fromLatin1(out);
}

QString OtpAuthUri::ErrorKey(Error error)
{
    switch (error) {
    case Error::None:
        return QString();
    case Error::Empty:
        return QStringLiteral("#totp_Empty");
    case Error::NotTimeBased:
        return QStringLiteral("#totp_NotTimeBased");
    case Error::Malformed:
        return QStringLiteral("#totp_Malformed");
    case Error::NoSecret:
        return QStringLiteral("#totp_NoSecret");
    case Error::BadSecret:
        return QStringLiteral("#totp_BadSecret");
    case Error::BadAlgorithm:
        return QStringLiteral("#totp_BadAlgorithm");
    case Error::BadDigits:
        return QStringLiteral("#totp_BadDigits");
    case Error::BadPeriod:
        return QStringLiteral("#totp_BadPeriod");
    }
    return QString();
}

QString OtpAuthUri::ErrorText(Error error)
{
    switch (error) {
    case Error::None:
        return QString();
    case Error::Empty:
        return QStringLiteral("Paste an otpauth:// address or a secret key.");
    case Error::NotTimeBased:
        return QStringLiteral("Only time-based codes (otpauth://totp/) are supported.");
    case Error::Malformed:
        return QStringLiteral("This otpauth:// address is malformed.");
    case Error::NoSecret:
        return QStringLiteral("The address holds no secret key.");
    case Error::BadSecret:
        return QStringLiteral("The secret key is not Base32 (letters A-Z and digits 2-7).");
    case Error::BadAlgorithm:
        return QStringLiteral("The algorithm must be SHA1, SHA256 or SHA512.");
    case Error::BadDigits:
        return QStringLiteral("A code has 6 to 10 digits.");
    case Error::BadPeriod:
        return QStringLiteral("The period must be a whole number of seconds.");
    }
    return QString();
}

bool OtpAuthUri::IsOtpFieldName(const QString& name)
{
    QString plain = name.trimmed().toLower();
    plain.remove(QLatin1Char(' ')).remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    return plain == QLatin1String("totp") || plain == QLatin1String("otp") || plain == QLatin1String("otpauth") ||
           plain == QLatin1String("onetimecode") || plain == QLatin1String("logintotp");
}
