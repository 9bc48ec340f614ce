#pragma once

#include "pages/XPageOpera.h"
#include "sync/MRVSync.h"

#include <QPointer>

/// The sync dialog's page object ("SyncObject"): runs the engine's check, download and upload
/// for the page and passes the engine's progress on as onOperProgress. It does not own the
/// engine; the dialog that publishes it deletes it before the engine goes.
class MRVSyncPageOpera : public XPageOpera
{
    Q_OBJECT

public:
    explicit MRVSyncPageOpera(MRVSync* engine);
    ~MRVSyncPageOpera() override;

    /// The engine the page runs; null once it is gone.
    MRVSync* engine() const { return m_engine; }

signals:
    void onOperProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

public slots:
    int VerifyWhickDataFileIsNewer();
    bool DownloadMRVDataFromSvr();
    bool UploadMRVDataToSvr();

private slots:
    void _operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal);

public slots:
    /// What the last operation came to, as JSON {"outcome": ..., "reason": ...}; the outcome
    /// texts are MRVSync's. Declared after the slots above so that their indexes stay as they are.
    QString GetSyncOutcome();
    /// Cancels the operation that is running for the page (the dialog's close button while a
    /// transfer runs): it ends with the outcome "cancelled" and the vault stays as it was.
    void CancelSync();
    /// Runs the engine's merge (for a vault changed on both sides) and returns mergeOk; the
    /// outcome says whether it merged, or kept a copy and downloaded.
    bool MergeMRVDataWithSvr();

private:
    QPointer<MRVSync> m_engine;
};

/// Shows page (a sync dialog page) through host's ShowHtmlDialog with a new sync object for
/// engine. The sync object is gone when this returns, so no progress of the engine reaches a
/// page afterwards.
void RunSyncDialog(XPageOpera* host, MRVSync* engine, const QString& page);
