#include "keyring/KeyringSettings.h"

#include "common/OptionsStore.h"

#include <QJsonDocument>
#include <QJsonObject>

const QString KeyringSettings::kEnabled = QStringLiteral("KeyringEnabled");
const QString KeyringSettings::kLabel = QStringLiteral("KeyringLabel");
const QString KeyringSettings::kClients = QStringLiteral("KeyringClients");
const QString KeyringSettings::kDefaultLabel = QStringLiteral("Secret Service");

bool KeyringSettings::enabled()
{
    return OptionsStore::ReadText(kEnabled, QStringLiteral("0")) == QLatin1String("1");
}

void KeyringSettings::setEnabled(bool on)
{
    OptionsStore::WriteText(kEnabled, on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString KeyringSettings::label()
{
    const QString name = OptionsStore::ReadText(kLabel, kDefaultLabel).trimmed();
    return name.isEmpty() ? kDefaultLabel : name;
}

void KeyringSettings::setLabel(const QString& name)
{
    OptionsStore::WriteText(kLabel, name.trimmed());
}

QMap<QString, bool> KeyringSettings::rememberedClients()
{
    QMap<QString, bool> clients;
    const QJsonObject object = QJsonDocument::fromJson(OptionsStore::ReadText(kClients, QString()).toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isBool())
            clients.insert(it.key(), it.value().toBool());
    }
    return clients;
}

namespace {
void WriteClients(const QMap<QString, bool>& clients)
{
    QJsonObject object;
    for (auto it = clients.begin(); it != clients.end(); ++it)
        object.insert(it.key(), it.value());
    OptionsStore::WriteText(KeyringSettings::kClients,
                            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
} // namespace

void KeyringSettings::rememberClient(const QString& client, bool allowed)
{
    QMap<QString, bool> clients = rememberedClients();
    clients.insert(client, allowed);
    WriteClients(clients);
}

bool KeyringSettings::forgetClient(const QString& client)
{
    QMap<QString, bool> clients = rememberedClients();
    if (!clients.remove(client))
        return false;
    WriteClients(clients);
    return true;
}
