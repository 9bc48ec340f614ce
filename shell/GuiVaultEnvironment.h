#pragma once

#include "vault/MRVDataEnvironment.h"

/// The vault store's environment in the program: the real wait cursor and the desktop's file
/// dialogs (through SystemDialogs, so tests can answer them), parented like the page's dialogs.
class GuiVaultEnvironment : public MRVDataEnvironment
{
public:
    GuiVaultEnvironment();
    ~GuiVaultEnvironment() override;

    void setBusy(bool busy) override;
    QString getOpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString getSaveFileName(const QString& caption, const QString& proposedPath, const QString& filter) override;
};
