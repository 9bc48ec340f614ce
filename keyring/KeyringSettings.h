#pragma once

#include <QMap>
#include <QString>

/// The keyring's options among the user's settings: whether the program provides the desktop's
/// keyring, the label of its records, and the clients whose answer to the access question is
/// remembered (executable path -> allowed).
class KeyringSettings
{
public:
    static const QString kEnabled;
    static const QString kLabel;
    static const QString kClients;
    static const QString kDefaultLabel;

    /// Off unless the user switched it on.
    static bool enabled();
    static void setEnabled(bool on);
    /// The label of the keyring's records; "Secret Service" unless set.
    static QString label();
    static void setLabel(const QString& name);

    /// The remembered clients: executable path -> true (allowed) or false (denied).
    static QMap<QString, bool> rememberedClients();
    /// Remembers the answer for client.
    static void rememberClient(const QString& client, bool allowed);
    /// Forgets client: it is asked again next time. False when it was not remembered.
    static bool forgetClient(const QString& client);
};
