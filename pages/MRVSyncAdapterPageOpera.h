#pragma once

#include "pages/XPageOpera.h"

/// The main window's entry to the sync dialog ("MRVSyncAdapter").
class MRVSyncAdapterPageOpera : public XPageOpera
{
    Q_OBJECT

public:
    MRVSyncAdapterPageOpera();
    ~MRVSyncAdapterPageOpera() override;

public slots:
    /// Shows the sync dialog with an engine of its own, made from the vault and deleted when
    /// the dialog has closed.
    void ShowSyncDialog();

private slots:
    void _ShowSyncDialog();
};
