#pragma once

#include "vault/kdbx/KdbxCompositeKey.h"
#include "vault/kdbx/KdbxModel.h"
#include "vault/kdbx/KdbxWriter.h"

#include <QMap>

class MRVData;

/// Writes the vault as a KDBX 4.0 file (Argon2id, ChaCha20, gzip) that KeePassXC, KeePass and
/// their kin open.
///
/// Each record becomes an entry: the title; the first user-name field UserName; the first
/// hidden password field Password (its expiry date the entry's expiry); the first web address
/// URL; the note Notes; a TOTP field holding an otpauth URI the "otp" string; every other field a
/// string of its name, protected when it is hidden. The first label is the entry's group (a
/// label "A/B" a group B inside A), further labels are tags, the star the tag "Favorite".
/// Trashed records go into the recycle bin group.
class MRVExport_KDBX
{
public:
    struct Result
    {
        KdbxError error = KdbxError::None;
        int entries = 0;
        int groups = 0;
        bool ok() const { return error == KdbxError::None; }
    };

    /// The vault's records as a database; *readable tells whether the vault could be read.
    static KdbxDatabase BuildDatabase(MRVData* store, bool* readable = nullptr);
    /// Writes the vault to path (owner-only, replaced only by a complete file).
    static Result Export(MRVData* store, const QString& path, const KdbxCompositeKey& key,
                         const KdbxWriter::Cost& cost = KdbxWriter::Cost());
};
