#include "keyring/SecretTypes.h"

#include <QDBusMetaType>

QDBusArgument& operator<<(QDBusArgument& argument, const SecretStruct& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretStruct& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

void RegisterSecretTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretStruct>();
        qDBusRegisterMetaType<SecretStringMap>();
        qDBusRegisterMetaType<SecretsByPath>();
        return true;
    }();
    Q_UNUSED(registered);
}
