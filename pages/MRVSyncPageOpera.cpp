#include "pages/MRVSyncPageOpera.h"

#include "sync/MRVSync.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

MRVSyncPageOpera::MRVSyncPageOpera(MRVSync* engine) : XPageOpera(nullptr, nullptr), m_engine(engine)
{
    setObjectName(QStringLiteral("SyncObject"));
    if (engine)
        connect(engine, &MRVSync::onOperProgress, this, &MRVSyncPageOpera::_operationProgress);
}

MRVSyncPageOpera::~MRVSyncPageOpera() = default;

int MRVSyncPageOpera::VerifyWhickDataFileIsNewer()
{
    int result = 0;
    if (m_engine) {
        m_engine->checkNewer();
        if (m_engine)
            result = m_engine->checkResult();
    }
    return result;
}

bool MRVSyncPageOpera::DownloadMRVDataFromSvr()
{
    bool ok = false;
    if (m_engine) {
        m_engine->downloadVault();
        if (m_engine)
            ok = m_engine->downloadOk();
    }
    return ok;
}

bool MRVSyncPageOpera::UploadMRVDataToSvr()
{
    bool ok = false;
    if (m_engine) {
        m_engine->uploadVault();
        if (m_engine)
            ok = m_engine->uploadOk();
    }
    return ok;
}

QString MRVSyncPageOpera::GetSyncOutcome()
{
    QJsonObject object;
    object.insert(QStringLiteral("outcome"), m_engine ? m_engine->outcome() : QString());
    object.insert(QStringLiteral("reason"), m_engine ? m_engine->reason() : QString());
    const MRVSyncMerge::Counts counts = m_engine ? m_engine->mergeCounts() : MRVSyncMerge::Counts();
    object.insert(QStringLiteral("fromCloud"), counts.fromCloud);
    object.insert(QStringLiteral("fromHere"), counts.fromHere);
    object.insert(QStringLiteral("conflicts"), counts.conflicts);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void MRVSyncPageOpera::CancelSync()
{
    if (m_engine)
        m_engine->cancel();
}

bool MRVSyncPageOpera::MergeMRVDataWithSvr()
{
    bool ok = false;
    if (m_engine) {
        m_engine->mergeVault();
        if (m_engine)
            ok = m_engine->mergeOk();
    }
    return ok;
}

void MRVSyncPageOpera::_operationProgress(int type, qint64 bytesCurrent, qint64 bytesTotal)
{
    QPointer<MRVSyncPageOpera> self(this);
    QCoreApplication::processEvents();
    if (self)
        emit onOperProgress(type, bytesCurrent, bytesTotal);
}

void RunSyncDialog(XPageOpera* host, MRVSync* engine, const QString& page)
{
    QPointer<MRVSyncPageOpera> syncObject = new MRVSyncPageOpera(engine);
    host->ShowHtmlDialog(page, QString(), QString(), QList<XPageOpera*>{syncObject.data()});
    // The dialog deletes the objects it published; one it refused is still ours.
    delete syncObject.data();
}
