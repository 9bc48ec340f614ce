#pragma once

#include "vault/kdbx/KdbxCompositeKey.h"
#include "vault/kdbx/KdbxError.h"
#include "vault/kdbx/KdbxModel.h"

/// Writes KDBX 4.0 files: Argon2id, ChaCha20, gzip, the ChaCha20 inner stream for protected
/// strings, HMAC blocks of 1 MiB.
class KdbxWriter
{
public:
    /// Argon2id cost of the written file; the default is that of the vault's own key.
    struct Cost
    {
        quint64 memoryBytes = 64ull * 1024 * 1024;
        quint64 iterations = 2;
        quint32 parallelism = 1;
    };

    void setCost(const Cost& cost) { m_cost = cost; }
    const Cost& cost() const { return m_cost; }

    KdbxError write(const KdbxDatabase& database, const KdbxCompositeKey& key, QByteArray& out) const;
    /// Encrypts and frames a payload that is already gzip-compressed (inner header, then XML);
    /// the last step of write().
    KdbxError writeCompressed(const QByteArray& gzipPayload, const KdbxCompositeKey& key, QByteArray& out) const;
    /// Writes to a new file beside path (owner-only) and renames it into place.
    KdbxError writeFile(const QString& path, const KdbxDatabase& database, const KdbxCompositeKey& key) const;

private:
    Cost m_cost;
};
