#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

/// @file The texts the vault store exchanges with pages, exports and imports: Base64 columns,
/// JSON string literals for the list templates and the layout of a serialized field object.

/// Standard Base64 of the UTF-8 bytes of text; an empty text gives an empty (not null) text.
QString Base64Utf8(const QString& text);
/// The UTF-8 text of a Base64 text; empty for an empty text.
QString FromBase64Utf8(const QString& base64);

/// text as a JSON string literal in double quotes: backslash, double quote, backspace, form
/// feed, line feed, carriage return and tab get their short escapes, any other character
/// below U+0020 a \u escape; everything else stands as it is.
QString JsonQuoted(const QString& text);
/// Appends JsonQuoted(text) to out.
void AppendJsonQuoted(QString& out, const QString& text);

/// A JSON value read as text: a string as it is, a number as its decimal text (whole numbers
/// without a fraction), true/false as words; null, arrays, objects and missing values give an
/// empty text.
QString JsonValueText(const QJsonValue& value);

/// The serialized form of a JSON value in which field objects are stored: objects as "{ ",
/// members joined by ", ", " }", each member as the quoted key, " : " and the value, members in
/// ascending code-unit order of their keys; arrays as "[ ", items joined by ", ", " ]"; texts
/// as JsonQuoted; numbers, true, false and null as such.
QString SerializeJsonValue(const QJsonValue& value);
