#pragma once

#include "browser/BrowserPrompts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "shell/BrowserPromptDialog.h"

/// The browser server's questions as the program's own windows: each question is a
/// BrowserPromptDialog shown on top, answered when the user closes it. Locking and the unlock
/// window are handed to the main window through two functions. Each question is answered once;
/// questions still open when this object goes away are closed without an answer (the server
/// that asked goes away with it).
class ShellBrowserPrompts : public QObject, public BrowserPrompts
{
    Q_OBJECT
public:
    explicit ShellBrowserPrompts(QObject* parent = nullptr);
    ~ShellBrowserPrompts() override;

    void setLockHandler(std::function<void()> lock) { m_lock = std::move(lock); }
    void setUnlockHandler(std::function<void()> unlock) { m_unlock = std::move(unlock); }

    void askAssociate(const QString& suggestedName, std::function<void(const QString&)> done) override;
    void askAccess(const QString& host, const QStringList& titles, std::function<void(bool, bool)> done) override;
    void askUpdate(const QString& host, const QString& title, const QString& login,
                   std::function<void(bool)> done) override;
    void showUnlock() override;
    void lockVault() override;

    /// The question shown last (tests and screenshots); null when it was answered.
    BrowserPromptDialog* lastDialog() const { return m_last; }

private:
    void show(BrowserPromptDialog* dialog);

    std::function<void()> m_lock;
    std::function<void()> m_unlock;
    QPointer<BrowserPromptDialog> m_last;
    QList<QPointer<BrowserPromptDialog>> m_open;
};
