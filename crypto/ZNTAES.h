#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace ZNTLIB {

/// The symmetric cipher shared by the program and libKVS. Despite the name it is RC6-32/20
/// (32-bit words, 20 rounds, 16-byte blocks) keyed from a 32-bit key and with key-table
/// constants of its own, used block by block (ECB) with no integrity check.
///
/// Framed byte-array form: an 8-byte little-endian signed length N, then the ciphertext of the
/// N plaintext bytes as whole blocks, the last one zero-padded before encryption. Text form:
/// that frame of the UTF-8 bytes as standard Base64.
///
/// Long runs let pending events of the calling thread run on a time slice (at most every
/// 20 ms of work and once at the end), so event handlers may re-enter the caller meanwhile.
/// Callers that handle many short texts in a loop switch this off with SetEventPumping(false) and
/// pump between their items themselves. Apart from that switch the object is never changed after
/// construction.
class ZNTAES
{
public:
    /// Start value and step of the key table: the fractional parts of the square roots of 2 and
    /// 3 (the step odd, as the schedule needs). Both deliverables must agree on them, and any
    /// change makes everything encrypted before unreadable.
    static constexpr quint32 kTableStart = 0x6A09E667u;
    static constexpr quint32 kTableStep = 0xBB67AE85u;

    /// Expands the key table from the first 4 bytes of the zero-terminated key (bytes after a
    /// terminator count as zero; a null key counts as empty).
    explicit ZNTAES(const char* key);
    /// Expands the key table from keyBits bits of key (keyBits / 32 words, at most 8) with the
    /// given table start and step. With RC6's P32/Q32 this is RC6 as published.
    ZNTAES(const unsigned char* key, int keyBits, quint32 tableStart, quint32 tableStep);
    virtual ~ZNTAES();

    /// Whether long runs let pending events run (on by default).
    void SetEventPumping(bool on) { m_pumpEvents = on; }

    /// Encrypts one 16-byte block; in and out may be the same buffer.
    void EncryptBlock(const unsigned char* in, unsigned char* out) const;
    /// Decrypts one 16-byte block; in and out may be the same buffer.
    void DecryptBlock(const unsigned char* in, unsigned char* out) const;

    /// Encrypts length bytes block by block; a partial last block is zero-padded. out must
    /// hold length rounded up to a multiple of 16. False only for a negative length.
    bool EncryptData(const unsigned char* in, qint64 length, unsigned char* out) const;
    /// Decrypts length bytes (a multiple of 16) and writes only the first outLength bytes of
    /// the plaintext to out. False, with nothing written, for a length that is not a multiple
    /// of 16 or a negative outLength.
    bool DecryptData(const unsigned char* in, qint64 length, unsigned char* out, qint64 outLength) const;

    /// The framed form of data.
    QByteArray EncryptBytes(const QByteArray& data) const;
    /// The plaintext of a framed array; empty when the array is shorter than 8 bytes, its
    /// length is negative or the array is shorter than its header says.
    QByteArray DecryptBytes(const QByteArray& framed) const;

    /// Base64 of the framed UTF-8 bytes of text.
    QString EncryptText(const QString& text) const;
    /// The plaintext of a Base64 framed text, read as UTF-8 up to its first zero byte.
    QString DecryptText(const QString& text) const;

private:
    quint32 m_table[44];
    bool m_pumpEvents = true;
};

} // namespace ZNTLIB
