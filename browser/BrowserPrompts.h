#pragma once

#include <QString>
#include <QStringList>
#include <functional>

/// The questions the browser server asks the user. The program shows its own windows; tests
/// answer through a scripted implementation. Every question is answered exactly once through
/// its callback, possibly later from the event loop.
class BrowserPrompts
{
public:
    virtual ~BrowserPrompts() = default;

    /// A browser asks to connect. done(name) with the name the user gave it, or empty text when
    /// the user refused.
    virtual void askAssociate(const QString& suggestedName, std::function<void(const QString& name)> done) = 0;
    /// A page of host asks for the logins of the records titled titles.
    virtual void askAccess(const QString& host, const QStringList& titles,
                           std::function<void(bool allow, bool remember)> done) = 0;
    /// The browser wants to store a new password for the record titled title.
    virtual void askUpdate(const QString& host, const QString& title, const QString& login,
                           std::function<void(bool update)> done) = 0;
    /// A browser asked while the vault is locked and the user wants the unlock window then.
    virtual void showUnlock() = 0;
    /// A browser asks to lock the vault.
    virtual void lockVault() = 0;
};
