#pragma once

#include "crypto/OneTimeCode.h"

#include <QString>

/// A time-based one-time code as a record keeps it: an otpauth://totp/ URI (the key URI form
/// that authenticator apps and QR codes use), so every parameter survives export and sync.
///
/// Parse() also reads what other managers store in their TOTP columns: a bare Base32 secret,
/// "steam://SECRET" and the "key=SECRET&step=30&size=6" form of older KeePass plug-ins.
struct OtpAuthUri
{
    enum class Error
    {
        None,
        Empty,        ///< nothing given
        NotTimeBased, ///< an otpauth URI of another type (hotp), or another scheme
        Malformed,    ///< an otpauth text that is no URI
        NoSecret,     ///< no secret parameter
        BadSecret,    ///< the secret is not Base32
        BadAlgorithm, ///< an algorithm other than SHA1, SHA256, SHA512
        BadDigits,    ///< digits outside 6..10
        BadPeriod     ///< a period that is not a whole number of seconds, at least 1
    };

    OneTimeCode::Parameters parameters;
    QString issuer;
    QString account;

    /// Reads text (surrounding white space ignored); on an error the result has no secret.
    static OtpAuthUri Parse(const QString& text, Error* error = nullptr);
    /// A URI for a bare Base32 secret with these parameters, issuer and account.
    /// otpauth://totp/ISSUER:ACCOUNT?secret=..&period=..&digits=..&algorithm=..&issuer=..
    /// (encoder=steam and digits=5 for Steam, as KeePassXC writes them).
    QString toString() const;
    bool isValid() const { return parameters.isValid(); }

    /// The language key of an error's message for the pages ("#totp_Bad...").
    static QString ErrorKey(Error error);
    /// The English message of an error.
    static QString ErrorText(Error error);
    /// Whether a field name is one other managers and older imports give a one-time-code
    /// field ("TOTP", "OTP", "otpauth", "One-time code"; any letter case).
    static bool IsOtpFieldName(const QString& name);
};
