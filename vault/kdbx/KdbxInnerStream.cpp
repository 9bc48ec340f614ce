#include "vault/kdbx/KdbxInnerStream.h"

#include "vault/kdbx/KdbxCrypto.h"

#include <openssl/evp.h>
#include <sodium.h>

namespace {

// The stream is made in pieces of this many bytes (a multiple of the 64-byte cipher block).
constexpr int kBufferSize = 4096;

} // namespace

KdbxInnerStream::KdbxInnerStream() = default;

KdbxInnerStream::~KdbxInnerStream()
{
    if (m_ctx)
        EVP_CIPHER_CTX_free(m_ctx);
    KdbxCrypto::wipe(m_key);
    KdbxCrypto::wipe(m_buffer);
}

bool KdbxInnerStream::init(quint32 algorithm, const QByteArray& key)
{
    m_algorithm = algorithm;
    m_block = 0;
    m_used = kBufferSize;
    m_buffer = QByteArray(kBufferSize, '\0');
    if (algorithm == Salsa20) {
        if (sodium_init() < 0)
            return false;
        m_key = KdbxCrypto::sha256(key);
        m_nonce = QByteArray::fromHex("e830094b97205d2a");
        return true;
    }
    if (algorithm == ChaCha20) {
        const QByteArray hash = KdbxCrypto::sha512(key);
        m_key = hash.left(32);
        m_nonce = hash.mid(32, 12);
        m_ctx = EVP_CIPHER_CTX_new();
        const QByteArray iv = QByteArray(4, '\0') + m_nonce;
        return m_ctx && EVP_EncryptInit_ex(m_ctx, EVP_chacha20(), nullptr,
                                           reinterpret_cast<const unsigned char*>(m_key.constData()),
                                           reinterpret_cast<const unsigned char*>(iv.constData())) == 1;
    }
    return false;
}

void KdbxInnerStream::refill()
{
    unsigned char* out = reinterpret_cast<unsigned char*>(m_buffer.data());
    std::fill(out, out + kBufferSize, 0);
    if (m_algorithm == Salsa20) {
        crypto_stream_salsa20_xor_ic(out, out, kBufferSize, reinterpret_cast<const unsigned char*>(m_nonce.constData()),
                                     m_block, reinterpret_cast<const unsigned char*>(m_key.constData()));
        m_block += kBufferSize / 64;
    } else {
        int written = 0;
        EVP_EncryptUpdate(m_ctx, out, &written, out, kBufferSize);
    }
    m_used = 0;
}

void KdbxInnerStream::apply(QByteArray& data)
{
    char* p = data.data();
    for (int i = 0; i < data.size(); ++i) {
        if (m_used == kBufferSize)
            refill();
        p[i] = char(p[i] ^ m_buffer.at(m_used++));
    }
}
