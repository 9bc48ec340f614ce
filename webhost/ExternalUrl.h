#pragma once

class QUrl;

/// Whether url is an address the program may hand to the system: http or https with a host,
/// or mailto. Anything else (local files, script, data and custom schemes) could make the
/// system open files or start programs on behalf of page content.
bool IsAllowedExternalUrl(const QUrl& url);

/// Opens an allowed address with the system's default handler; refuses and logs any other.
/// Returns whether the address was handed over and accepted.
bool OpenExternalUrl(const QUrl& url);

/// Whether url is one of the application's own pages (qrc:/App/...), the only content the
/// web views show.
bool IsApplicationPageUrl(const QUrl& url);
