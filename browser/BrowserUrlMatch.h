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

/// A score above kNoMatch when recordUrl may be offered to pageUrl: higher is better (same
/// host over a subdomain, same scheme over the http-to-https step, a longer shared path over
/// a shorter one).
int Score(const QString& recordUrl, const QString& pageUrl, bool allowHttp);

/// The host of a page address in its ASCII, lower-case form; empty when the address has none.
QString Host(const QString& url);

} // namespace BrowserUrlMatch
