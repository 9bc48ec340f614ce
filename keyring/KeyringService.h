#pragma once

#include <QObject>
#include <QString>
#include <memory>

class KeyringHost;
class MRVData;
class SecretServiceProvider;
class VaultKeyringRecords;

/// The program's keyring: runs the Secret Service on the user's session bus over the vault
/// while the option is on, and tells the options what it found there (another provider).
class KeyringService : public QObject
{
    Q_OBJECT
public:
    /// The program's single keyring (made on first use; its host is set by the shell).
    static KeyringService* instance();
    ~KeyringService() override;

    /// The program's windows that answer the keyring's questions; null stops the service.
    void setHost(KeyringHost* host, MRVData* store);
    /// Starts or stops the service as the option says; takeOver replaces another provider.
    void apply(bool takeOver = false);
    bool isRunning() const;
    /// The other program that owns the keyring's name when the service could not start.
    QString otherProvider() const { return m_otherProvider; }
    /// The program that provides the desktop's keyring while this service does not run (empty
    /// when none does); asks the session bus.
    QString currentProvider() const;
    /// Tells the service the vault was locked or unlocked.
    void vaultLockChanged();

private:
    KeyringService() = default;

    KeyringHost* m_host = nullptr;
    MRVData* m_store = nullptr;
    std::unique_ptr<VaultKeyringRecords> m_records;
    std::unique_ptr<SecretServiceProvider> m_provider;
    QString m_otherProvider;
    QString m_label;
};
