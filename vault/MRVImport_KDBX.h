#pragma once

#include "vault/MRVImport.h"
#include "vault/kdbx/KdbxCompositeKey.h"
#include "vault/kdbx/KdbxModel.h"

/// Imports a KeePass database (KDBX 3.1 or 4.x) in one transaction. The whole file is read and
/// checked before anything is written, so a wrong key or a damaged file adds nothing.
///
/// Groups become labels (nested groups as "A/B", the root group left out) and entries become
/// records: Title the title, UserName, Password (hidden) and URL (web address) fields under the
/// vault's own field names, Notes the note, every other string a field (hidden when the file
/// protects it), "otp" a hidden TOTP field holding the otpauth URI, tags further labels, the tag
/// "Favorite" the star, the expiry the expiry date of the password field. Entries of the recycle
/// bin go to the trash. Entry history and attachments have no place in a record; they are counted
/// in the result's skipped ("history", "attachments").
class MRVImport_KDBX : public MRVImport
{
public:
    MRVImport_KDBX(const QString& filePath, const KdbxCompositeKey& key, MRVData* store = nullptr);
    ~MRVImport_KDBX() override;

    bool Import() override;
    /// The reason of a failed read of the file (None when the file was read).
    KdbxError kdbxError() const { return m_kdbxError; }

    /// Imports path with key into store, showing the wait cursor meanwhile.
    static MRVImportResult Run(MRVData* store, const QString& path, const KdbxCompositeKey& key,
                               KdbxError* kdbxError = nullptr);
    /// The import error a KDBX read error stands for.
    static MRVImportResult::Error ImportError(KdbxError error);
    /// Tags that mean the star, compared without regard to case.
    static bool IsStarTag(const QString& tag);

private:
    bool addGroup(const KdbxGroup& group, const QString& path, bool trashed);
    bool addEntry(const KdbxEntry& entry, const QString& path, bool trashed);

    KdbxCompositeKey m_key;
    KdbxError m_kdbxError = KdbxError::None;
    QByteArray m_recycleBin;
    QString m_userNameField;
    QString m_passwordField;
    QString m_websiteField;
};
