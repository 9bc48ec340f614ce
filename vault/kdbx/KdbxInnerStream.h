#pragma once

#include <QByteArray>
#include <memory>

struct evp_cipher_ctx_st;

/// The key stream that protected values are XORed with, in the order they appear in the XML.
/// ChaCha20 comes from OpenSSL; Salsa20 (the stream of version 3 files), which OpenSSL lacks,
/// from libsodium.
class KdbxInnerStream
{
public:
    enum Algorithm : quint32
    {
        Salsa20 = 2,
        ChaCha20 = 3
    };

    KdbxInnerStream();
    ~KdbxInnerStream();
    KdbxInnerStream(const KdbxInnerStream&) = delete;
    KdbxInnerStream& operator=(const KdbxInnerStream&) = delete;

    /// Starts the stream of algorithm under the key of the file. False for an unknown algorithm.
    bool init(quint32 algorithm, const QByteArray& key);
    /// XORs data with the next data.size() bytes of the stream.
    void apply(QByteArray& data);

private:
    void refill();

    quint32 m_algorithm = 0;
    QByteArray m_key;
    QByteArray m_nonce;
    quint64 m_block = 0;
    QByteArray m_buffer;
    int m_used = 0;
    evp_cipher_ctx_st* m_ctx = nullptr;
};
