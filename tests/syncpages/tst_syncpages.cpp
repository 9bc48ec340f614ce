// The sync dialog's page objects ("SyncObject", "MRVSyncAdapter") and the first download,
// driven from page script against the reference storage server.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/CheapKeyDerivation.h"

#include "common/SystemUtils.h"
#include "pages/MRVSyncAdapterPageOpera.h"
#include "pages/MRVSyncPageOpera.h"
#include "pages/XPageOpera.h"
#include "sync/MRVSync.h"
#include "tests/support/StorageTestServer.h"
#include "vault/MRVData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("Sync pass 7");

/// The page's answer of run(): the operation's result first, then the progress types it saw.
struct PageRun
{
    QVariant result;
    QList<int> progress;
};

PageRun RunInDialog(XPopupDialog* dialog, const QString& operation)
{
    const QVariantList values = PopupDriver::Js(dialog, QStringLiteral("run('%1')").arg(operation)).toList();
    PageRun run;
    run.result = values.value(0);
    for (int i = 1; i < values.size(); ++i)
        run.progress << values.at(i).toInt();
    return run;
}

/// An engine that can tell how many receivers its progress signal has.
class ProbeSync : public MRVSync
{
public:
    using MRVSync::MRVSync;
    int progressReceivers() const { return receivers(SIGNAL(onOperProgress(int, qint64, qint64))); }
};

} // namespace

class TestSyncPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void otherCloudDriveSendsNothing();
    void everyCheckReportsThreeFirst();
    void firstDownloadAlwaysAnswersTrue_data();
    void firstDownloadAlwaysAnswersTrue();
    void noProgressAfterTheDialogClosed();
    void passwordCheckAgainstTheCloud();

private:
    void writeDeploy();
    void uploadCurrentVault();

    QTemporaryDir m_root;
    testsupport::StorageTestServer m_server;
    QString m_email;
    int m_case = 0;
    std::unique_ptr<HostWindow> m_host;
};

void TestSyncPages::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(m_root.isValid());
    QVERIFY(m_server.start(m_root.filePath(QStringLiteral("server"))));
    writeDeploy();
}

void TestSyncPages::cleanupTestCase()
{
    m_server.stop();
}

void TestSyncPages::writeDeploy()
{
    const QString path = m_root.filePath(QStringLiteral("deploy.ini"));
    QVERIFY(testsupport::WriteDeployFile(path, m_server.host(0), m_server.host(1)));
    qputenv("MORVANE_DEPLOY", path.toLocal8Bit());
}

void TestSyncPages::init()
{
    // Every case has an account of its own, so cloud copies of earlier cases do not interfere.
    m_email = QStringLiteral("case%1.sync@example.com").arg(++m_case);
    MRVData* vault = MRVData::getInstance();
    vault->clearMRVData();
    QVERIFY(vault->createNewMRVData(m_email, QString(), kPassword));
    QCOMPARE(vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName")).toLower(),
             QStringLiteral("aliyuncs"));
    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new XPageOpera(m_host->GetWebView(), m_host.get())));
    QVERIFY(m_host->AddOperate(new MRVSyncAdapterPageOpera()));
    QVERIFY(m_host->Load(QStringLiteral("host.html")));
}

void TestSyncPages::cleanup()
{
    m_host.reset();
    MRVData::getInstance()->clearMRVData();
}

void TestSyncPages::uploadCurrentVault()
{
    MRVSync engine;
    engine.checkNewer();
    engine.uploadVault();
    QVERIFY(engine.uploadOk());
}

void TestSyncPages::otherCloudDriveSendsNothing()
{
    MRVData* vault = MRVData::getInstance();
    vault->setCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"), QStringLiteral("dropbox"));
    const QString counter = vault->getCloudDriveInfoValueByName(QStringLiteral("Counter"));

    PopupDriver driver;
    PageRun check, download, upload;
    QPointer<MRVSync> engine;
    driver.add([&](XPopupDialog* dialog) {
        if (auto* sync = qobject_cast<MRVSyncPageOpera*>(dialog->GetOperate(QStringLiteral("SyncObject"))))
            engine = sync->engine();
        check = RunInDialog(dialog, QStringLiteral("VerifyWhickDataFileIsNewer"));
        download = RunInDialog(dialog, QStringLiteral("DownloadMRVDataFromSvr"));
        upload = RunInDialog(dialog, QStringLiteral("UploadMRVDataToSvr"));
        PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(1)"));
    });
    m_host->Js(QStringLiteral("op('MRVSyncAdapter').ShowSyncDialog()"));

    QCOMPARE(driver.handled(), 1);
    QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/syncdlg.html"));
    QCOMPARE(check.result.toInt(), 0);
    QCOMPARE(download.result.toBool(), false);
    QCOMPARE(upload.result.toBool(), false);
    // No request was signed, so none was sent.
    QVERIFY(check.progress.isEmpty());
    QVERIFY(download.progress.isEmpty());
    QVERIFY(upload.progress.isEmpty());
    QCOMPARE(vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), counter);
    QVERIFY(engine.isNull()); // the dialog's engine went with it
}

void TestSyncPages::everyCheckReportsThreeFirst()
{
    PopupDriver driver;
    PageRun first, second, upload, third;
    driver.add([&](XPopupDialog* dialog) {
        first = RunInDialog(dialog, QStringLiteral("VerifyWhickDataFileIsNewer"));
        second = RunInDialog(dialog, QStringLiteral("VerifyWhickDataFileIsNewer"));
        upload = RunInDialog(dialog, QStringLiteral("UploadMRVDataToSvr"));
        third = RunInDialog(dialog, QStringLiteral("VerifyWhickDataFileIsNewer"));
        dialog->close();
    });
    m_host->Js(QStringLiteral("op('MRVSyncAdapter').ShowSyncDialog()"));
    QCOMPARE(driver.handled(), 1);

    // Nothing in the cloud yet: the local copy is newer.
    QCOMPARE(first.result.toInt(), -1);
    QCOMPARE(second.result.toInt(), -1);
    QCOMPARE(first.progress.value(0, -100), 3);
    QCOMPARE(second.progress.value(0, -100), 3);
    QVERIFY(first.progress.contains(2));
    QCOMPARE(first.progress.last(), 9);

    QCOMPARE(upload.result.toBool(), true);
    QCOMPARE(upload.progress.value(0, -100), 4);
    QVERIFY(upload.progress.contains(6));
    QCOMPARE(upload.progress.last(), 9);
    QCOMPARE(MRVData::getInstance()->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("1"));

    QCOMPARE(third.result.toInt(), 0);
    QCOMPARE(third.progress.value(0, -100), 3);
}

void TestSyncPages::firstDownloadAlwaysAnswersTrue_data()
{
    QTest::addColumn<bool>("sameAccount");
    QTest::newRow("the account's copy") << true;
    QTest::newRow("an account without a copy") << false;
}

void TestSyncPages::firstDownloadAlwaysAnswersTrue()
{
    QFETCH(bool, sameAccount);
    uploadCurrentVault();
    // A machine without a vault.
    MRVData* vault = MRVData::getInstance();
    QVERIFY(vault->clearMRVData());
    const QString email = sameAccount ? m_email : QStringLiteral("nobody@example.com");

    PopupDriver driver;
    PageRun download;
    driver.add([&](XPopupDialog* dialog) {
        download = RunInDialog(dialog, QStringLiteral("DownloadMRVDataFromSvr"));
        PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(0)"));
    });
    const QVariant answer = m_host->Js(QStringLiteral("op().downloadDataFileFromCloud('%1', 'not used')").arg(email));

    QCOMPARE(answer.toBool(), true);
    QCOMPARE(driver.handled(), 1);
    QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/syncdlg.html#restart=false"));
    QCOMPARE(download.result.toBool(), sameAccount);
    QCOMPARE(download.progress.value(0, -100), 2);
    QCOMPARE(download.progress.last(), 9);
    QCOMPARE(vault->dataFileExists(), sameAccount);
    if (sameAccount) {
        QVERIFY(download.progress.contains(7));
        QVERIFY(vault->checkPassword(m_email, kPassword));
    }
}

void TestSyncPages::noProgressAfterTheDialogClosed()
{
    ProbeSync engine(m_email, QStringLiteral("en-US"), QStringLiteral("aliyuncs"));
    XPageOpera host(nullptr, nullptr);

    PopupDriver driver;
    QPointer<QObject> syncObject;
    int receiversWhileOpen = -1;
    PageRun check;
    driver.add([&](XPopupDialog* dialog) {
        syncObject = dialog->GetOperate(QStringLiteral("SyncObject"));
        receiversWhileOpen = engine.progressReceivers();
        check = RunInDialog(dialog, QStringLiteral("VerifyWhickDataFileIsNewer"));
        dialog->close();
    });
    RunSyncDialog(&host, &engine, QStringLiteral("syncdlg.html"));

    QCOMPARE(driver.handled(), 1);
    QCOMPARE(receiversWhileOpen, 1);
    QCOMPARE(check.progress.value(0, -100), 3);
    QVERIFY(syncObject.isNull());
    QCOMPARE(engine.progressReceivers(), 0);
    // The engine keeps working and reporting, to nobody.
    QSignalSpy progress(&engine, &MRVSync::onOperProgress);
    engine.checkNewer();
    QCOMPARE(engine.checkResult(), -1);
    QVERIFY(progress.count() > 0);
}

void TestSyncPages::passwordCheckAgainstTheCloud()
{
    uploadCurrentVault();
    QCOMPARE(m_host->Js(QStringLiteral("op().checkUserPSWFromServer('%1', '%2')").arg(m_email, kPassword)).toInt(), 0);
    QCOMPARE(m_host->Js(QStringLiteral("op().checkUserPSWFromServer('%1', 'wrong')").arg(m_email)).toInt(), -1);
    QCOMPARE(m_host->Js(QStringLiteral("op().checkUserPSWFromServer('nobody@example.com', 'x')")).toInt(), -1);
}

QTEST_MAIN(TestSyncPages)

#include "tst_syncpages.moc"
