#include "shell/ProgramKeyringHost.h"

#include "shell/KeyringAccessDialog.h"
#include "shell/XAppMainWin.h"

#include <QTimer>

ProgramKeyringHost::ProgramKeyringHost(XAppMainWin* window) : m_window(window) {}

ProgramKeyringHost::~ProgramKeyringHost()
{
    for (const QPointer<KeyringAccessDialog>& dialog : m_questions) {
        if (dialog) {
            dialog->disconnect(this);
            dialog->close();
        }
    }
}

bool ProgramKeyringHost::isLocked() const
{
    return !m_window || m_window->IsLocked();
}

void ProgramKeyringHost::requestUnlock(std::function<void(bool unlocked)> done)
{
    // The unlock window runs its own loop; it starts from the event loop, not inside a bus call.
    QPointer<XAppMainWin> window = m_window;
    QTimer::singleShot(0, this, [window, done] {
        if (window)
            window->ReturnMainWin();
        done(window && !window->IsLocked());
    });
}

void ProgramKeyringHost::lockVault()
{
    if (m_window && !m_window->IsLocked())
        m_window->LockWin();
}

int ProgramKeyringHost::askAccess(const AccessRequest& request, std::function<void(bool allow, bool remember)> done)
{
    const int question = m_next++;
    auto* dialog = new KeyringAccessDialog(request.client, request.item, request.write);
    m_questions.insert(question, dialog);
    connect(dialog, &KeyringAccessDialog::answered, this, [this, question, done](bool allow, bool remember) {
        m_questions.remove(question);
        done(allow, remember);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return question;
}

void ProgramKeyringHost::withdrawAccess(int question)
{
    const QPointer<KeyringAccessDialog> dialog = m_questions.take(question);
    if (dialog) {
        dialog->disconnect(this);
        dialog->close();
    }
}

KeyringAccessDialog* ProgramKeyringHost::openQuestion() const
{
    for (const QPointer<KeyringAccessDialog>& dialog : m_questions) {
        if (dialog)
            return dialog;
    }
    return nullptr;
}
