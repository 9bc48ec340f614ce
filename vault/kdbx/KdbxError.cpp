#include "vault/kdbx/KdbxError.h"

namespace Kdbx {

QString errorText(KdbxError error)
{
    switch (error) {
    case KdbxError::None:
        return QString();
    case KdbxError::Unreadable:
        return QStringLiteral("the file cannot be read");
    case KdbxError::NotKdbx:
        return QStringLiteral("not a KeePass database (KDBX) file");
    case KdbxError::UnsupportedVersion:
        return QStringLiteral("unsupported KDBX version (3.1 and 4.x are read)");
    case KdbxError::UnsupportedCipher:
        return QStringLiteral("unsupported cipher (AES-256, ChaCha20 and Twofish are read)");
    case KdbxError::UnsupportedKdf:
        return QStringLiteral("unsupported key derivation (AES-KDF and Argon2 are read)");
    case KdbxError::UnsupportedCompression:
        return QStringLiteral("unsupported compression");
    case KdbxError::UnsupportedInnerStream:
        return QStringLiteral("unsupported protection of values (Salsa20 and ChaCha20 are read)");
    case KdbxError::TooLarge:
        return QStringLiteral("the file is over the size limits (a damaged file or a compression bomb)");
    case KdbxError::BadKeyFile:
        return QStringLiteral("the key file is damaged");
    case KdbxError::WrongKey:
        return QStringLiteral("wrong password or key file");
    case KdbxError::Damaged:
        return QStringLiteral("the file is damaged");
    case KdbxError::BadXml:
        return QStringLiteral("the file is damaged (its content is not a KeePass document)");
    case KdbxError::WriteFailed:
        return QStringLiteral("the file could not be written");
    }
    return QStringLiteral("the file is damaged");
}

QString errorName(KdbxError error)
{
    switch (error) {
    case KdbxError::None:
        return QString();
    case KdbxError::Unreadable:
        return QStringLiteral("unreadable");
    case KdbxError::NotKdbx:
        return QStringLiteral("notKdbx");
    case KdbxError::UnsupportedVersion:
        return QStringLiteral("unsupportedVersion");
    case KdbxError::UnsupportedCipher:
        return QStringLiteral("unsupportedCipher");
    case KdbxError::UnsupportedKdf:
        return QStringLiteral("unsupportedKdf");
    case KdbxError::UnsupportedCompression:
        return QStringLiteral("unsupportedCompression");
    case KdbxError::UnsupportedInnerStream:
        return QStringLiteral("unsupportedInnerStream");
    case KdbxError::TooLarge:
        return QStringLiteral("tooLarge");
    case KdbxError::BadKeyFile:
        return QStringLiteral("badKeyFile");
    case KdbxError::WrongKey:
        return QStringLiteral("wrongKey");
    case KdbxError::Damaged:
        return QStringLiteral("damaged");
    case KdbxError::BadXml:
        return QStringLiteral("badXml");
    case KdbxError::WriteFailed:
        return QStringLiteral("writeFailed");
    }
    return QStringLiteral("damaged");
}

} // namespace Kdbx
