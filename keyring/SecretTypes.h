#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMap>
#include <QMetaType>
#include <QString>

/// The secret as it travels over the bus: (session, parameters, value, content type), "(oayays)".
struct SecretStruct
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(SecretStruct)

using SecretStringMap = QMap<QString, QString>;
using SecretsByPath = QMap<QDBusObjectPath, SecretStruct>;
Q_DECLARE_METATYPE(SecretStringMap)
Q_DECLARE_METATYPE(SecretsByPath)

QDBusArgument& operator<<(QDBusArgument& argument, const SecretStruct& secret);
const QDBusArgument& operator>>(const QDBusArgument& argument, SecretStruct& secret);

/// Registers the types above with QtDBus; safe to call more than once.
void RegisterSecretTypes();
