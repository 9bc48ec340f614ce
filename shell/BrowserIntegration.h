#pragma once

#include <QObject>
#include <memory>

class BrowserServer;
class MRVBrowserVault;
class MRVData;
class ShellBrowserPrompts;

/// The browser integration of the running program: the server on the program's socket, its
/// vault adapter and its windows, started and stopped by the option "Browser integration".
class BrowserIntegration : public QObject
{
    Q_OBJECT
public:
    explicit BrowserIntegration(MRVData* store, QObject* parent = nullptr);
    ~BrowserIntegration() override;

    /// Starts or stops the server as the options say.
    void applyOptions();
    bool isRunning() const;
    ShellBrowserPrompts* prompts() const { return m_prompts.get(); }
    BrowserServer* server() const { return m_server.get(); }
    MRVBrowserVault* vault() const { return m_vault.get(); }

private:
    std::unique_ptr<MRVBrowserVault> m_vault;
    std::unique_ptr<ShellBrowserPrompts> m_prompts;
    std::unique_ptr<BrowserServer> m_server;
};
