#pragma once

#include "keyring/KeyringHost.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class KeyringAccessDialog;
class XAppMainWin;

/// The keyring's questions answered by the program's windows: the lock state and the unlock
/// window of the main window, and the access question as a KeyringAccessDialog.
class ProgramKeyringHost : public QObject, public KeyringHost
{
    Q_OBJECT
public:
    explicit ProgramKeyringHost(XAppMainWin* window);
    ~ProgramKeyringHost() override;

    bool isLocked() const override;
    void requestUnlock(std::function<void(bool unlocked)> done) override;
    void lockVault() override;
    int askAccess(const AccessRequest& request, std::function<void(bool allow, bool remember)> done) override;
    void withdrawAccess(int question) override;

    /// The question showing now (for tests and screenshots); null when none.
    KeyringAccessDialog* openQuestion() const;

private:
    QPointer<XAppMainWin> m_window;
    QMap<int, QPointer<KeyringAccessDialog>> m_questions;
    int m_next = 1;
};
