#include "vault/kdbx/KdbxCompositeKey.h"

#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxLimits.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

bool isHex(const QByteArray& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

/// The key of an XML key file; NotKdbx when data is no such file (it is then hashed whole).
KdbxError readXmlKeyFile(const QByteArray& data, QByteArray& key)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("KeyFile"))
        return KdbxError::NotKdbx;
    QString version;
    QString keyData;
    QString hash;
    bool haveData = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Meta")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Version"))
                    version = xml.readElementText().trimmed();
                else
                    xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("Key")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Data")) {
                    hash = xml.attributes().value(QLatin1String("Hash")).toString();
                    keyData = xml.readElementText();
                    haveData = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError() || !haveData)
        return KdbxError::BadKeyFile;
    if (version.startsWith(QLatin1String("1.0"))) {
        key = QByteArray::fromBase64(keyData.trimmed().toLatin1());
        return key.size() == 32 ? KdbxError::None : KdbxError::BadKeyFile;
    }
    if (version.startsWith(QLatin1String("2.0"))) {
        QByteArray hex = keyData.toLatin1();
        hex = hex.simplified().replace(' ', "");
        if (!isHex(hex) || hex.size() != 64)
            return KdbxError::BadKeyFile;
        key = QByteArray::fromHex(hex);
        // The Hash attribute holds the first four bytes of the key's SHA-256.
        if (!hash.isEmpty() && KdbxCrypto::sha256(key).left(4).toHex() != hash.toLatin1().toLower())
            return KdbxError::BadKeyFile;
        return KdbxError::None;
    }
    return KdbxError::BadKeyFile;
}

} // namespace

KdbxCompositeKey::~KdbxCompositeKey()
{
    KdbxCrypto::wipe(m_passwordHash);
    KdbxCrypto::wipe(m_keyFileKey);
}

void KdbxCompositeKey::setPassword(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    m_passwordHash = KdbxCrypto::sha256(utf8);
    KdbxCrypto::wipe(utf8);
    m_hasPassword = true;
}

KdbxError KdbxCompositeKey::setKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return KdbxError::Unreadable;
    if (file.size() > KdbxLimits::kMaxKeyFileSize)
        return KdbxError::TooLarge;
    QByteArray data = file.readAll();
    const KdbxError error = setKeyFileData(data);
    KdbxCrypto::wipe(data);
    return error;
}

KdbxError KdbxCompositeKey::setKeyFileData(const QByteArray& data)
{
    if (data.isEmpty())
        return KdbxError::BadKeyFile;
    QByteArray key;
    const KdbxError xml = readXmlKeyFile(data, key);
    if (xml == KdbxError::None) {
        m_keyFileKey = key;
        return KdbxError::None;
    }
    if (xml != KdbxError::NotKdbx)
        return xml;
    if (data.size() == 32)
        m_keyFileKey = data;
    else if (data.size() == 64 && isHex(data))
        m_keyFileKey = QByteArray::fromHex(data);
    else
        m_keyFileKey = KdbxCrypto::sha256(data);
    return KdbxError::None;
}

QByteArray KdbxCompositeKey::rawKey() const
{
    QByteArray joined = (m_hasPassword ? m_passwordHash : QByteArray()) + m_keyFileKey;
    const QByteArray key = KdbxCrypto::sha256(joined);
    KdbxCrypto::wipe(joined);
    return key;
}
