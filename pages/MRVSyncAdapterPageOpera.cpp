#include "pages/MRVSyncAdapterPageOpera.h"

#include "pages/MRVSyncPageOpera.h"
#include "sync/MRVSync.h"

#include <memory>

MRVSyncAdapterPageOpera::MRVSyncAdapterPageOpera() : XPageOpera(nullptr, nullptr)
{
    setObjectName(QStringLiteral("MRVSyncAdapter"));
}

MRVSyncAdapterPageOpera::~MRVSyncAdapterPageOpera() = default;

void MRVSyncAdapterPageOpera::ShowSyncDialog()
{
    _ShowSyncDialog();
}

void MRVSyncAdapterPageOpera::_ShowSyncDialog()
{
    std::unique_ptr<MRVSync> engine(new MRVSync());
    RunSyncDialog(this, engine.get(), QStringLiteral("syncdlg.html"));
}
