#pragma once

// AWS Signature Version 4 ("AWS4-HMAC-SHA256") for the s3 storage dialect. Internal to libKVS:
// nothing here is exported; tests compile this file into themselves.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace s3 {

/// One request as it is signed. path is the decoded path ("/bucket/key"); query is the raw
/// query text without "?" (may be empty); header names in any case, repeated names allowed.
struct SignedRequest
{
    QByteArray method;
    QString path;
    QString query;
    QList<QPair<QString, QString>> headers;
    QByteArray payloadHash; ///< lower-case hex SHA-256 of the body
};

/// The parts of one signature, kept for tests and diagnostics.
struct Signature
{
    QString canonicalRequest;
    QString stringToSign;
    QString signedHeaders;
    QString signature;     ///< lower-case hex
    QString authorization; ///< value of the Authorization header
};

/// Lower-case hex SHA-256 of data.
QByteArray PayloadHash(const QByteArray& data);
/// "yyyyMMddTHHmmssZ" of the UTC time.
QString AmzDate(const QDateTime& utc);
/// Percent-encodes every byte but the unreserved A-Z a-z 0-9 - . _ ~ (and "/" when keepSlash).
QString UriEncode(const QString& text, bool keepSlash);
/// The derived signing key HMAC chain over date (yyyyMMdd), region, service and "aws4_request".
QByteArray SigningKey(const QString& secret, const QString& date, const QString& region, const QString& service);
/// Signs request at amzDate (which must also be among the headers as x-amz-date).
Signature Sign(const SignedRequest& request, const QString& accessKeyId, const QString& secret, const QString& amzDate,
               const QString& region, const QString& service = QStringLiteral("s3"));

/// The user-metadata name a reply header stands for: "x-amz-meta-<name>" in any letter case
/// gives "x-kvs-meta-<name in lower case>"; any other header gives an empty text.
QString UserMetaNameFromReplyHeader(const QString& headerName);
/// The header a user-metadata entry is sent as: "x-kvs-meta-<name>" (any case) becomes
/// "x-amz-meta-<name in lower case>"; other names are returned in lower case.
QString UserMetaHeaderForRequest(const QString& userKey);

} // namespace s3
