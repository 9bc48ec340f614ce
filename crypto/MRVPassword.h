#pragma once

#include <QString>

#include <memory>

namespace ZNTLIB {
class ZNTAES;
}

/// The process-wide field key with which the vault store encrypts the secret fields of
/// records, text encryption with that key or a given one, and the random password generator.
/// GUI thread only.
class MRVPassword
{
public:
    /// The instance, made on first use and destroyed at exit.
    static MRVPassword* Instance();
    virtual ~MRVPassword();

    /// For a text of exactly 32 characters, the key becomes the MD5 hex digest of the 16
    /// characters at its even positions; a text of any other length leaves the key unchanged.
    void SetKey(const QString& text);
    /// A copy of the current key (empty until SetKey accepted a text).
    QString GetKey() const;
    /// Overwrites and forgets the key (the vault was locked).
    void ClearKey();

    /// The Base64 cipher text of text under the field key; text unchanged while the key is empty.
    QString EncryptText(const QString& text) const;
    /// The plaintext of a Base64 cipher text under the field key; text unchanged while the key
    /// is empty. A wrong key gives wrong text, never an error.
    QString DecryptText(const QString& text) const;
    /// As EncryptText(text), under keyText instead of the field key (an empty keyText returns
    /// text unchanged). Only the first 4 bytes of keyText in UTF-8 count, whatever the locale.
    QString EncryptText(const QString& text, const QString& keyText) const;
    /// As DecryptText(text), under keyText instead of the field key.
    QString DecryptText(const QString& text, const QString& keyText) const;

    /// Shortest and longest password GenerateRandomPassword makes.
    static constexpr int kMinGeneratedLength = 4;
    static constexpr int kMaxGeneratedLength = 128;

    /// A random password of length characters (bounded to kMinGeneratedLength..kMaxGeneratedLength).
    /// Every character is drawn independently and uniformly from the union of the pools the flags
    /// allow (all four when none is set), with the system's secure generator; when the length
    /// allows it, every allowed class appears at least once. RemapCharacters is not used.
    QString GenerateRandomPassword(int length, bool upper, bool lower, bool special, bool digits) const;
    /// The mapping step of the earlier generator, kept unchanged (GenerateRandomPassword no longer
    /// uses it: its output carried little of its input's randomness). Reverses text, replaces each ASCII character by a
    /// character of the pool its code selects (cascading past disallowed classes), then removes
    /// every character of a disallowed class.
    QString RemapCharacters(const QString& text, bool upper, bool lower, bool special, bool digits) const;

private:
    MRVPassword();
    MRVPassword(const MRVPassword&) = delete;
    MRVPassword& operator=(const MRVPassword&) = delete;

    /// The cipher of the key last used, kept so that a list of many fields expands its key table once.
    const ZNTLIB::ZNTAES& cipherFor(const QString& keyText) const;

    QString m_key;
    mutable std::unique_ptr<ZNTLIB::ZNTAES> m_cipher;
    mutable QString m_cipherKey;
};
