#include "shell/BrowserIntegration.h"

#include "browser/BrowserServer.h"
#include "browser/MRVBrowserVault.h"
#include "common/BrowserChannel.h"
#include "common/OptionsStore.h"
#include "common/ZNTLog.h"
#include "shell/ShellBrowserPrompts.h"

BrowserIntegration::BrowserIntegration(MRVData* store, QObject* parent)
    : QObject(parent), m_vault(std::make_unique<MRVBrowserVault>(store)),
      m_prompts(std::make_unique<ShellBrowserPrompts>()),
      m_server(std::make_unique<BrowserServer>(m_vault.get(), m_prompts.get()))
{
}

BrowserIntegration::~BrowserIntegration()
{
    m_server->close();
}

void BrowserIntegration::applyOptions()
{
    m_server->setShowUnlockWhenLocked(OptionsStore::BrowserShowUnlock() == 1);
    const bool wanted = OptionsStore::BrowserIntegration() == 1;
    if (wanted && !m_server->isListening()) {
        const bool ok = m_server->listen(BrowserChannel::SocketPath());
        MRV_LOG(ok ? QStringLiteral("listening") : QStringLiteral("cannot listen on the browser socket"));
    } else if (!wanted && m_server->isListening()) {
        m_server->close();
    }
}

bool BrowserIntegration::isRunning() const
{
    return m_server->isListening();
}
