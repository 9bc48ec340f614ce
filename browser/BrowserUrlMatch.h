#pragma once

#include <QString>

/// Whether a record's web address may be offered to a page, and how well it fits.
///
/// The host of the page must be the record's host or one of its subdomains (compared in their
/// ASCII form, letter case ignored). The scheme must be the same, except that a record for
/// "http" may be offered to the "https" page of its host, and a record for "https" is offered to
/// an "http" page only when the record allows it. A record address without a scheme counts as
/// "https". A port written in either address must be the same (an absent port is the scheme's
/// default). Paths only order the matches.
namespace BrowserUrlMatch {

/// No match.
constexpr int kNoMatch = 0;

/// An address taken apart once, so that many records compare with one page quickly.
struct Address
{
    bool valid = false;
    QString scheme;
    QString host;  ///< ASCII, lower case, without a final dot
    int port = -1; ///< as written; -1 when absent
    QString path;
};

/// Takes an address apart; one without a scheme counts as "https".
Address Parse(const QString& url);

/// Score for two addresses already taken apart.
int Score(const Address& record, const Address& page, bool allowHttp);

/// A score above kNoMatch when recordUrl may be offered to pageUrl: higher is better (same
/// host over a subdomain, same scheme over the http-to-https step, a longer shared path over
/// a shorter one).
int Score(const QString& recordUrl, const QString& pageUrl, bool allowHttp);

/// The host of a page address in its ASCII, lower-case form; empty when the address has none.
QString Host(const QString& url);

} // namespace BrowserUrlMatch
