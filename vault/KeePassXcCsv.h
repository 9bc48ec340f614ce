#pragma once

#include <QString>

class MRVData;

/// The CSV layout of KeePassXC's own export, which its CSV import maps column by column:
/// "Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created".
/// A hand-over form for moving to KeePassXC: per record its first label, title, user name,
/// password, web address, notes and one-time code (as an otpauth URI). Further fields have no
/// column there; the program's own CSV and MRVE exports keep everything.
class KeePassXcCsv
{
public:
    /// The file's text: the header row and one row per record outside the trash (except the
    /// records labelled "-4"), RFC 4180 quoting, CR LF line ends. Empty when the vault cannot
    /// be read.
    static QString Text(MRVData* store);
    /// Writes Text(store) to path as the other exports are written (owner-only, replaced in one
    /// step). False when the vault cannot be read or the file cannot be written.
    static bool Write(MRVData* store, const QString& path);
};
