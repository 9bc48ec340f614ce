#include "browser/BrowserCrypto.h"

#include <sodium.h>

namespace BrowserCrypto {

bool Init()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool MakeKeyPair(QByteArray* publicKey, QByteArray* secretKey)
{
    if (!Init())
        return false;
    publicKey->resize(crypto_box_PUBLICKEYBYTES);
    secretKey->resize(crypto_box_SECRETKEYBYTES);
    return crypto_box_keypair(reinterpret_cast<unsigned char*>(publicKey->data()),
                              reinterpret_cast<unsigned char*>(secretKey->data())) == 0;
}

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (Init())
        randombytes_buf(bytes.data(), size_t(count));
    return bytes;
}

static bool SizesFit(const QByteArray& nonce, const QByteArray& theirPublic, const QByteArray& ourSecret)
{
    return nonce.size() == crypto_box_NONCEBYTES && theirPublic.size() == crypto_box_PUBLICKEYBYTES &&
           ourSecret.size() == crypto_box_SECRETKEYBYTES && Init();
}

QByteArray Seal(const QByteArray& message, const QByteArray& nonce, const QByteArray& theirPublic,
                const QByteArray& ourSecret)
{
    if (!SizesFit(nonce, theirPublic, ourSecret))
        return QByteArray();
    QByteArray box(message.size() + int(crypto_box_MACBYTES), Qt::Uninitialized);
    if (crypto_box_easy(reinterpret_cast<unsigned char*>(box.data()),
                        reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
                        reinterpret_cast<const unsigned char*>(nonce.constData()),
                        reinterpret_cast<const unsigned char*>(theirPublic.constData()),
                        reinterpret_cast<const unsigned char*>(ourSecret.constData())) != 0)
        return QByteArray();
    return box;
}

bool Open(const QByteArray& box, const QByteArray& nonce, const QByteArray& theirPublic, const QByteArray& ourSecret,
          QByteArray* message)
{
    if (!SizesFit(nonce, theirPublic, ourSecret) || box.size() < int(crypto_box_MACBYTES))
        return false;
    message->resize(box.size() - int(crypto_box_MACBYTES));
    const bool ok = crypto_box_open_easy(reinterpret_cast<unsigned char*>(message->data()),
                                         reinterpret_cast<const unsigned char*>(box.constData()), size_t(box.size()),
                                         reinterpret_cast<const unsigned char*>(nonce.constData()),
                                         reinterpret_cast<const unsigned char*>(theirPublic.constData()),
                                         reinterpret_cast<const unsigned char*>(ourSecret.constData())) == 0;
    if (!ok)
        message->clear();
    return ok;
}

QByteArray Increment(const QByteArray& nonce)
{
    QByteArray next = nonce;
    if (Init())
        sodium_increment(reinterpret_cast<unsigned char*>(next.data()), size_t(next.size()));
    return next;
}

void Wipe(QByteArray* secret)
{
    if (!secret->isEmpty())
        sodium_memzero(secret->data(), size_t(secret->size()));
    secret->clear();
}

} // namespace BrowserCrypto
