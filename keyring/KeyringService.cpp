#include "keyring/KeyringService.h"

#include "keyring/KeyringSettings.h"
#include "keyring/SecretServiceProvider.h"
#include "keyring/VaultKeyringRecords.h"

#include <QDBusConnection>

KeyringService* KeyringService::instance()
{
    static KeyringService* service = new KeyringService();
    return service;
}

KeyringService::~KeyringService() = default;

void KeyringService::setHost(KeyringHost* host, MRVData* store)
{
    if (host == m_host && store == m_store)
        return;
    m_provider.reset();
    m_records.reset();
    m_host = host;
    m_store = store;
    m_otherProvider.clear();
}

bool KeyringService::isRunning() const
{
    return m_provider && m_provider->isRunning();
}

void KeyringService::apply(bool takeOver)
{
    m_otherProvider.clear();
    if (!KeyringSettings::enabled() || !m_host || !m_store) {
        m_provider.reset();
        m_records.reset();
        return;
    }
    // A changed label means other records: the service starts afresh over them.
    const QString label = KeyringSettings::label();
    if (m_provider && m_provider->isRunning() && label == m_label && !takeOver)
        return;
    m_label = label;
    m_provider.reset();
    m_records = std::make_unique<VaultKeyringRecords>(m_store, label);
    m_provider = std::make_unique<SecretServiceProvider>(QDBusConnection::sessionBus(), m_records.get(), m_host);
    if (!m_provider->start(takeOver, &m_otherProvider))
        m_provider.reset();
}

void KeyringService::vaultLockChanged()
{
    if (m_provider)
        m_provider->vaultLockChanged();
}

QString KeyringService::currentProvider() const
{
    if (isRunning())
        return QString();
    return SecretServiceProvider::ownerOfName(QDBusConnection::sessionBus());
}
