#pragma once

#include <QString>

class CliSession;

/// KDBX files for morvane-cli import and export: the file's password (and key file) after the
/// master password, the counts, exit code 2 for a wrong password or key file.
namespace KdbxTransfer {

/// Imports the KDBX file at path into the session's vault; an exit code.
int Import(CliSession& session, const QString& path);
/// Exports the session's vault as a KDBX 4 file at path; an exit code.
int Export(CliSession& session, const QString& path);

} // namespace KdbxTransfer
