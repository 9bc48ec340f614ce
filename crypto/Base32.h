#pragma once

#include <QByteArray>
#include <QString>

/// Base32 of RFC 4648 (alphabet A-Z 2-7), the form in which one-time-code secrets are shown
/// and exchanged.
class Base32
{
public:
    /// The bytes of text. Letter case, spaces, dashes and trailing "=" padding are accepted, as
    /// people copy secrets from set-up pages in groups. *ok is false (and the result empty) for
    /// any other character, for padding inside the text, and for a length no encoder writes
    /// (1, 3 or 6 characters in the last group of eight).
    static QByteArray Decode(const QString& text, bool* ok);
    /// The upper-case Base32 text of bytes, without padding.
    static QString Encode(const QByteArray& bytes);
};
