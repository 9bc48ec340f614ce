#include "kvs/S3Signer.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace s3 {

namespace {

const QString kAlgorithm = QStringLiteral("AWS4-HMAC-SHA256");

QByteArray Hmac(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Header values are trimmed and runs of spaces inside collapse to one space.
QString CanonicalValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    bool space = false;
    for (const QChar c : value.trimmed()) {
        if (c == QLatin1Char(' ')) {
            if (!space)
                out += c;
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    return out;
}

// Each name=value pair decoded and encoded again, sorted by name and then by value.
QString CanonicalQuery(const QString& query)
{
    if (query.isEmpty())
        return QString();
    QList<QPair<QString, QString>> pairs;
    for (const QString& part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? part : part.left(eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        pairs.append({UriEncode(QUrl::fromPercentEncoding(name.toUtf8()), false),
                      UriEncode(QUrl::fromPercentEncoding(value.toUtf8()), false)});
    }
    std::sort(pairs.begin(), pairs.end());
    QStringList parts;
    for (const auto& p : pairs)
        parts << p.first + QLatin1Char('=') + p.second;
    return parts.join(QLatin1Char('&'));
}

} // namespace

QByteArray PayloadHash(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QString AmzDate(const QDateTime& utc)
{
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString UriEncode(const QString& text, bool keepSlash)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(keepSlash ? QByteArray("/") : QByteArray()));
}

QByteArray SigningKey(const QString& secret, const QString& date, const QString& region, const QString& service)
{
    QByteArray key = Hmac((QStringLiteral("AWS4") + secret).toUtf8(), date.toUtf8());
    key = Hmac(key, region.toUtf8());
    key = Hmac(key, service.toUtf8());
    return Hmac(key, QByteArrayLiteral("aws4_request"));
}

Signature Sign(const SignedRequest& request, const QString& accessKeyId, const QString& secret, const QString& amzDate,
               const QString& region, const QString& service)
{
    // Names in lower case, in ascending order; the values of a repeated name are joined with
    // "," in the order they were given.
    QMap<QString, QStringList> headers;
    for (const auto& h : request.headers)
        headers[h.first.trimmed().toLower()] << CanonicalValue(h.second);
    QString canonicalHeaders;
    QStringList names;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        canonicalHeaders += it.key() + QLatin1Char(':') + it.value().join(QLatin1Char(',')) + QLatin1Char('\n');
        names << it.key();
    }
    Signature s;
    s.signedHeaders = names.join(QLatin1Char(';'));
    const QString path = request.path.isEmpty() ? QStringLiteral("/") : request.path;
    s.canonicalRequest = QString::fromLatin1(request.method) + QLatin1Char('\n') + UriEncode(path, true) +
                         QLatin1Char('\n') + CanonicalQuery(request.query) + QLatin1Char('\n') + canonicalHeaders +
                         QLatin1Char('\n') + s.signedHeaders + QLatin1Char('\n') +
                         QString::fromLatin1(request.payloadHash);
    const QString date = amzDate.left(8);
    const QString scope = QStringLiteral("%1/%2/%3/aws4_request").arg(date, region, service);
    s.stringToSign = kAlgorithm + QLatin1Char('\n') + amzDate + QLatin1Char('\n') + scope + QLatin1Char('\n') +
                     QString::fromLatin1(PayloadHash(s.canonicalRequest.toUtf8()));
    s.signature = QString::fromLatin1(Hmac(SigningKey(secret, date, region, service), s.stringToSign.toUtf8()).toHex());
    s.authorization = QStringLiteral("%1 Credential=%2/%3, SignedHeaders=%4, Signature=%5")
                          .arg(kAlgorithm, accessKeyId, scope, s.signedHeaders, s.signature);
    return s;
}

QString UserMetaNameFromReplyHeader(const QString& headerName)
{
    static const QString amz = QStringLiteral("x-amz-meta-");
    if (!headerName.startsWith(amz, Qt::CaseInsensitive))
        return QString();
    return QStringLiteral("x-kvs-meta-") + headerName.mid(amz.size()).toLower();
}

QString UserMetaHeaderForRequest(const QString& userKey)
{
    static const QString kvs = QStringLiteral("x-kvs-meta-");
    if (userKey.startsWith(kvs, Qt::CaseInsensitive))
        return QStringLiteral("x-amz-meta-") + userKey.mid(kvs.size()).toLower();
    return userKey.toLower();
}

} // namespace s3
