#include "vault/kdbx/KdbxCrypto.h"

#include <argon2.h>
#include <gcrypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace {

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

bool runCipher(const EVP_CIPHER* cipher, bool encrypt, bool padding, const QByteArray& key, const QByteArray& iv,
               const QByteArray& in, QByteArray& out)
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), iv.isEmpty() ? nullptr : bytes(iv),
                                  encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    out.resize(in.size() + 32);
    int written = 0;
    int last = 0;
    const bool ok = EVP_CipherUpdate(ctx.get(), bytes(out), &written, bytes(in), in.size()) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), bytes(out) + written, &last) == 1 && written + last <= out.size();
    if (!ok) {
        KdbxCrypto::wipe(out);
        out.clear();
        return false;
    }
    out.resize(written + last);
    return true;
}

} // namespace

namespace KdbxCrypto {

QByteArray sha256(const QByteArray& data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes(data), size_t(data.size()), bytes(out));
    return out;
}

QByteArray sha512(const QByteArray& data)
{
    QByteArray out(SHA512_DIGEST_LENGTH, '\0');
    SHA512(bytes(data), size_t(data.size()), bytes(out));
    return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(32, '\0');
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), key.size(), bytes(data), size_t(data.size()), bytes(out), &length) ||
        length != 32)
        return QByteArray();
    return out;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    if (RAND_bytes(bytes(out), count) != 1)
        return QByteArray();
    return out;
}

bool aesCbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain, QByteArray& out)
{
    if (key.size() != 32 || iv.size() != 16)
        return false;
    return runCipher(EVP_aes_256_cbc(), true, true, key, iv, plain, out);
}

bool aesCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher, QByteArray& out)
{
    if (key.size() != 32 || iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0)
        return false;
    return runCipher(EVP_aes_256_cbc(), false, true, key, iv, cipher, out);
}

bool twofishCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher, QByteArray& out)
{
    if (key.size() != 32 || iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0)
        return false;
    static const bool ready = gcry_check_version(GCRYPT_VERSION) != nullptr;
    if (!ready)
        return false;
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) != 0)
        return false;
    out = cipher;
    const bool decrypted = gcry_cipher_setkey(handle, key.constData(), size_t(key.size())) == 0 &&
                           gcry_cipher_setiv(handle, iv.constData(), size_t(iv.size())) == 0 &&
                           gcry_cipher_decrypt(handle, out.data(), size_t(out.size()), nullptr, 0) == 0;
    gcry_cipher_close(handle);
    const int pad = decrypted ? static_cast<unsigned char>(out.at(out.size() - 1)) : 0;
    bool padded = pad >= 1 && pad <= 16;
    for (int i = 0; padded && i < pad; ++i)
        padded = static_cast<unsigned char>(out.at(out.size() - 1 - i)) == pad;
    if (!padded) {
        wipe(out);
        out.clear();
        return false;
    }
    out.chop(pad);
    return true;
}

bool chacha20(const QByteArray& key, const QByteArray& nonce, const QByteArray& in, QByteArray& out)
{
    if (key.size() != 32 || nonce.size() != 12)
        return false;
    // OpenSSL takes the 32-bit block counter (little-endian, here 0) before the nonce.
    const QByteArray iv = QByteArray(4, '\0') + nonce;
    return runCipher(EVP_chacha20(), true, false, key, iv, in, out);
}

bool aesKdf(const QByteArray& key, const QByteArray& seed, quint64 rounds, QByteArray& out)
{
    if (key.size() != 32 || seed.size() != 32)
        return false;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, bytes(seed), nullptr) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray block = key;
    unsigned char* data = bytes(block);
    for (quint64 i = 0; i < rounds; ++i) {
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), data, &written, data, 32) != 1 || written != 32) {
            wipe(block);
            return false;
        }
    }
    out = sha256(block);
    wipe(block);
    return true;
}

bool argon2(const QByteArray& key, const Argon2Params& params, QByteArray& out)
{
    out = QByteArray(32, '\0');
    QByteArray pwd = key;
    QByteArray salt = params.salt;
    QByteArray secret = params.secret;
    QByteArray ad = params.associated;
    argon2_context ctx{};
    ctx.out = bytes(out);
    ctx.outlen = 32;
    ctx.pwd = bytes(pwd);
    ctx.pwdlen = uint32_t(pwd.size());
    ctx.salt = bytes(salt);
    ctx.saltlen = uint32_t(salt.size());
    ctx.secret = secret.isEmpty() ? nullptr : bytes(secret);
    ctx.secretlen = uint32_t(secret.size());
    ctx.ad = ad.isEmpty() ? nullptr : bytes(ad);
    ctx.adlen = uint32_t(ad.size());
    ctx.t_cost = uint32_t(params.iterations);
    ctx.m_cost = uint32_t(params.memoryBytes / 1024);
    ctx.lanes = params.parallelism;
    ctx.threads = params.parallelism;
    ctx.version = params.version;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int result = argon2_ctx(&ctx, params.id ? Argon2_id : Argon2_d);
    wipe(pwd);
    if (result != ARGON2_OK) {
        wipe(out);
        out.clear();
        return false;
    }
    return true;
}

void wipe(QByteArray& data)
{
    if (!data.isEmpty())
        OPENSSL_cleanse(data.data(), size_t(data.size()));
}

} // namespace KdbxCrypto
