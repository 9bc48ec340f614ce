#pragma once

#include <QString>
#include <functional>

/// What the keyring service needs from the program around it: whether the vault is locked, the
/// program's own unlock window, locking, and the window that asks whether a client may use the
/// keyring. The program's windows implement it in the shell; tests answer through their own.
class KeyringHost
{
public:
    virtual ~KeyringHost();

    /// Whether the vault is locked (no secret can be read or written).
    virtual bool isLocked() const = 0;
    /// Shows the program's unlock window (at most one at a time is asked for) and calls done with
    /// whether the vault is unlocked afterwards. done may run before this returns.
    virtual void requestUnlock(std::function<void(bool unlocked)> done) = 0;
    /// Locks the vault.
    virtual void lockVault() = 0;

    /// One question to the user: may client (an executable path) read (write = false) or change
    /// (write = true) the keyring item named item?
    struct AccessRequest
    {
        QString client;
        QString item;
        bool write = false;
    };
    /// Asks Allow or Deny with a "Remember" choice; calls done once with the answer unless the
    /// question is withdrawn first. Returns a number that names the question.
    virtual int askAccess(const AccessRequest& request, std::function<void(bool allow, bool remember)> done) = 0;
    /// Withdraws a question that has not been answered (its client went away): its window closes
    /// and done is not called.
    virtual void withdrawAccess(int question) = 0;
};
