#include "shell/ShellBrowserPrompts.h"

#include "shell/BrowserPromptDialog.h"

ShellBrowserPrompts::ShellBrowserPrompts(QObject* parent) : QObject(parent) {}

ShellBrowserPrompts::~ShellBrowserPrompts()
{
    for (const QPointer<BrowserPromptDialog>& dialog : m_open) {
        if (dialog) {
            dialog->disconnect(this);
            delete dialog.data();
        }
    }
}

void ShellBrowserPrompts::show(BrowserPromptDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_open.removeAll(QPointer<BrowserPromptDialog>());
    m_open.append(dialog);
    m_last = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void ShellBrowserPrompts::askAssociate(const QString& suggestedName, std::function<void(const QString&)> done)
{
    auto* dialog =
        new BrowserPromptDialog(BrowserPromptDialog::Kind::Associate, QString(), {}, QString(), suggestedName);
    connect(dialog, &QDialog::finished, this, [this, dialog, done](int result) {
        dialog->disconnect(this);
        done(result == QDialog::Accepted ? dialog->name() : QString());
    });
    show(dialog);
}

void ShellBrowserPrompts::askAccess(const QString& host, const QStringList& titles,
                                    std::function<void(bool, bool)> done)
{
    auto* dialog = new BrowserPromptDialog(BrowserPromptDialog::Kind::Access, host, titles, QString(), QString());
    connect(dialog, &QDialog::finished, this, [this, dialog, done](int result) {
        dialog->disconnect(this);
        done(result == QDialog::Accepted, dialog->remember());
    });
    show(dialog);
}

void ShellBrowserPrompts::askUpdate(const QString& host, const QString& title, const QString& login,
                                    std::function<void(bool)> done)
{
    auto* dialog = new BrowserPromptDialog(BrowserPromptDialog::Kind::Update, host, {title}, login, QString());
    connect(dialog, &QDialog::finished, this, [this, dialog, done](int result) {
        dialog->disconnect(this);
        done(result == QDialog::Accepted);
    });
    show(dialog);
}

void ShellBrowserPrompts::showUnlock()
{
    if (m_unlock)
        m_unlock();
}

void ShellBrowserPrompts::lockVault()
{
    if (m_lock)
        m_lock();
}
