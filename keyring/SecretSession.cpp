#include "keyring/SecretSession.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace {

constexpr int kGroupBytes = 128; // 1024-bit group
constexpr int kAesKeyBytes = 16;
constexpr int kIvBytes = 16;

struct BnDeleter
{
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct BnCtxDeleter
{
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

QByteArray Hkdf(const QByteArray& secret)
{
    QByteArray key(kAesKeyBytes, '\0');
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return QByteArray();
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx)
        return QByteArray();
    char digest[] = "SHA256";
    QByteArray ikm = secret;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), size_t(ikm.size())),
                           OSSL_PARAM_construct_end()};
    const bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(key.data()), size_t(key.size()), params) == 1;
    EVP_KDF_CTX_free(ctx);
    OPENSSL_cleanse(ikm.data(), size_t(ikm.size()));
    return ok ? key : QByteArray();
}

/// Runs AES-128-CBC with PKCS#7 padding one way; false on any failure (a bad padding included).
bool Cbc(bool encrypting, const QByteArray& key, const QByteArray& iv, const QByteArray& in, QByteArray* out)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    QByteArray buffer(in.size() + 2 * kIvBytes, '\0');
    int written = 0;
    int last = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    auto* o = reinterpret_cast<unsigned char*>(buffer.data());
    bool ok =
        EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, v, encrypting ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx, o, &written, reinterpret_cast<const unsigned char*>(in.constData()), in.size()) == 1 &&
        EVP_CipherFinal_ex(ctx, o + written, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok)
        *out = buffer.left(written + last);
    OPENSSL_cleanse(buffer.data(), size_t(buffer.size()));
    return ok;
}

} // namespace

const QString SecretSession::kPlain = QStringLiteral("plain");
const QString SecretSession::kDh = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");

SecretSession::SecretSession(const QByteArray& key) : m_key(key) {}

SecretSession::~SecretSession()
{
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
}

std::unique_ptr<SecretSession> SecretSession::open(const QString& algorithm, const QByteArray& input,
                                                   QByteArray* output, bool* unsupported)
{
    *unsupported = false;
    output->clear();
    if (algorithm == kPlain)
        return std::unique_ptr<SecretSession>(new SecretSession(QByteArray()));
    if (algorithm != kDh) {
        *unsupported = true;
        return nullptr;
    }
    // A public key is at most the group's size (leading zero bytes allowed beyond that would be
    // pointless, so they are refused too) and lies strictly between 1 and p - 1.
    if (input.isEmpty() || input.size() > kGroupBytes)
        return nullptr;
    std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    Bn prime(BN_get_rfc2409_prime_1024(nullptr));
    Bn generator(BN_new());
    Bn privateKey(BN_new());
    Bn publicKey(BN_new());
    Bn peer(BN_bin2bn(reinterpret_cast<const unsigned char*>(input.constData()), input.size(), nullptr));
    Bn shared(BN_new());
    Bn upper(BN_new());
    if (!ctx || !prime || !generator || !privateKey || !publicKey || !peer || !shared || !upper)
        return nullptr;
    if (BN_set_word(generator.get(), 2) != 1 || !BN_copy(upper.get(), prime.get()) || BN_sub_word(upper.get(), 1) != 1)
        return nullptr;
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), upper.get()) >= 0)
        return nullptr;
    // The private exponent: uniformly random in [2, p - 2].
    do {
        if (BN_priv_rand_range(privateKey.get(), upper.get()) != 1)
            return nullptr;
    } while (BN_cmp(privateKey.get(), BN_value_one()) <= 0);
    if (BN_mod_exp(publicKey.get(), generator.get(), privateKey.get(), prime.get(), ctx.get()) != 1 ||
        BN_mod_exp(shared.get(), peer.get(), privateKey.get(), prime.get(), ctx.get()) != 1)
        return nullptr;
    // The shared value enters the key derivation at the group's full size, zero-padded in front.
    QByteArray sharedBytes(kGroupBytes, '\0');
    if (BN_bn2binpad(shared.get(), reinterpret_cast<unsigned char*>(sharedBytes.data()), kGroupBytes) != kGroupBytes)
        return nullptr;
    const QByteArray key = Hkdf(sharedBytes);
    OPENSSL_cleanse(sharedBytes.data(), size_t(sharedBytes.size()));
    if (key.size() != kAesKeyBytes)
        return nullptr;
    QByteArray ours(BN_num_bytes(publicKey.get()), '\0');
    BN_bn2bin(publicKey.get(), reinterpret_cast<unsigned char*>(ours.data()));
    *output = ours;
    return std::unique_ptr<SecretSession>(new SecretSession(key));
}

bool SecretSession::encrypt(const QByteArray& secret, QByteArray* parameters, QByteArray* value) const
{
    if (isPlain()) {
        parameters->clear();
        *value = secret;
        return true;
    }
    QByteArray iv(kIvBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvBytes) != 1)
        return false;
    if (!Cbc(true, m_key, iv, secret, value))
        return false;
    *parameters = iv;
    return true;
}

bool SecretSession::decrypt(const QByteArray& parameters, const QByteArray& value, QByteArray* secret) const
{
    if (isPlain()) {
        if (!parameters.isEmpty())
            return false;
        *secret = value;
        return true;
    }
    if (parameters.size() != kIvBytes || value.isEmpty() || value.size() % kIvBytes != 0)
        return false;
    return Cbc(false, m_key, parameters, value, secret);
}
