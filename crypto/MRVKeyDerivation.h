#pragma once

#include <QByteArray>
#include <QString>

/// The master-password derivations of the vault: the key of the vault file and the verify
/// code published with the cloud copy. Both are Argon2id over the password (UTF-8) with the
/// same cost parameters and different salts, so the verify code tells nothing about the key.
///
/// - vault key: 32 raw bytes; salt = "Morvane vault key 2" NUL, the lower-case e-mail (UTF-8),
///   NUL, the installation's vault key (UTF-8).
/// - verify code: 16 bytes as 32 lower-case hexadecimal digits; salt = "Morvane verify code 2"
///   NUL, the lower-case e-mail (UTF-8).
///
/// Thread-safe apart from setCostForTesting.
class MRVKeyDerivation
{
public:
    struct Cost
    {
        quint32 memoryKiB;
        quint32 iterations;
        quint32 lanes;
    };

    /// The parameters of the current vault format: 64 MiB, 2 passes, 1 lane (about half a
    /// second on the reference machine).
    static Cost formatCost();
    /// The parameters in use: formatCost() unless a test lowered them.
    static Cost cost();
    /// Tests only: replaces the parameters for every later derivation of the process, so test
    /// vaults open in milliseconds. Files written meanwhile open only under the same parameters.
    static void setCostForTesting(const Cost& cost);
    /// Tests only: back to formatCost().
    static void resetCost();

    /// The 32-byte key of the vault file. Empty when the derivation fails.
    static QByteArray vaultKey(const QString& email, const QString& password, const QString& installationKey);
    /// The verify code: 32 lower-case hexadecimal digits. Empty when the derivation fails.
    static QString verifyCode(const QString& email, const QString& password);

    /// The key as the database driver takes a raw key: x'<64 hexadecimal digits>'.
    static QByteArray rawKeyText(const QByteArray& key);
    /// Overwrites the bytes of data with zeros in a way the compiler keeps, then clears it.
    static void wipe(QByteArray& data);
    /// The same for a text holding a key (the driver's key text): its characters are
    /// overwritten in this copy's own buffer, then it is cleared.
    static void wipe(QString& text);
    /// Compares two byte strings in time that depends only on their lengths.
    static bool equalBytes(const QByteArray& a, const QByteArray& b);
};
