// The sync dialog's own page from ui.data against the reference storage server: each outcome
// ends in its own state and text, a failure never shows a full progress bar, the first download
// never uploads, a cloud copy that cannot be used is offered for replacement, and a vault changed
// on both sides is merged. Runs in the language named by MORVANE_PAGE_LANGUAGE (English when
// unset) and leaves screenshots of the outcomes in build/artifacts.

#include "tests/pageops/PageTestSupport.h"

#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "kvs/ZNTKVS.h"
#include "pages/MRVSyncPageOpera.h"
#include "pages/XPageOpera.h"
#include "shell/ProgramSetup.h"
#include "sync/MRVSync.h"
#include "tests/support/Artifacts.h"
#include "tests/support/ProgramLanguage.h"
#include "tests/support/StorageTestServer.h"
#include "tests/support/SyncDialogPage.h"
#include "tests/support/SyncRecords.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("Sync dialog 7");

QString RecordJsonFor(const QString& title)
{
    return QStringLiteral("[{\"Title\":\"%1\",\"Fields\":{\"Fields\":[{\"Title\":\"Password\",\"Type\":\"2\","
                          "\"value\":\"secret\"}],\"Note\":[]}}]")
        .arg(title);
}

using testsupport::ArtifactPath;

/// What the dialog page ended with.
using DialogEnd = testsupport::SyncDialogView;

} // namespace

class TestSyncDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void firstDownloadNeverUploads();
    void unusableCloudCopyIsReplacedOnRequest();

private:
    /// Runs page in a dialog for engine until its final state, optionally clicks replace, then
    /// takes a picture named shot (when not empty) and closes the dialog.
    DialogEnd runDialog(MRVSync* engine, const QString& page, const QString& shot, bool clickReplace = false);

    /// The vault is synced, another machine changes the cloud copy and this one changes too.
    void changeBothSides();

    QTemporaryDir m_root;
    testsupport::StorageTestServer m_server;
    QString m_email;
    QString m_code;
    int m_case = 0;
};

void TestSyncDialog::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_code = testsupport::PageLanguage();
    testsupport::StartProgramInLanguage(m_code);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_server.startDeployed(m_root.path()));
}

void TestSyncDialog::cleanupTestCase()
{
    m_server.stop();
}

void TestSyncDialog::init()
{
    QVERIFY(m_server.redeploy());
    m_email = QStringLiteral("case%1.dialog@example.com").arg(++m_case);
    MRVData* vault = MRVData::getInstance();
    vault->clearMRVData();
    QVERIFY(vault->createNewMRVData(m_email, QString(), kPassword));
}

void TestSyncDialog::cleanup()
{
    MRVData::getInstance()->clearMRVData();
}

DialogEnd TestSyncDialog::runDialog(MRVSync* engine, const QString& page, const QString& shot, bool clickReplace)
{
    DialogEnd end;
    PopupDriver driver(30000);
    driver.add([&](XPopupDialog* dialog) {
        QElapsedTimer clock;
        clock.start();
        QString state = testsupport::WaitWhileSyncRuns(dialog, clock, 20000);
        if (clickReplace && state == QStringLiteral("cloud-unusable")) {
            testsupport::ClickSyncDialogButton(dialog, QStringLiteral("replaceBtn"));
            state = testsupport::WaitWhileSyncRuns(dialog, clock, 20000);
        }
        end = testsupport::ViewSyncDialog(dialog, state);
        if (!shot.isEmpty())
            dialog->grab().save(ArtifactPath(shot));
        testsupport::ClickSyncDialogButton(dialog, QStringLiteral("doneBtn"));
    });
    XPageOpera host(nullptr, nullptr);
    RunSyncDialog(&host, engine, page);
    if (driver.handled() != 1)
        end.state = QStringLiteral("no dialog");
    return end;
}

void TestSyncDialog::changeBothSides()
{
    MRVData* vault = MRVData::getInstance();
    QVERIFY(vault->addPasswordData(RecordJsonFor(QStringLiteral("Alpha"))) > 0);
    QVERIFY(vault->addPasswordData(RecordJsonFor(QStringLiteral("Beta"))) > 0);
    QVERIFY(testsupport::CheckAndUpload());
    // The other machine: a copy of the synced vault that adds a record and uploads.
    const QString other = m_root.filePath(QStringLiteral("case%1-other/Data.mrvd").arg(m_case));
    MakePath(QFileInfo(other).absolutePath());
    vault->closeDatabase();
    QVERIFY(QFile::copy(vault->getDataFilePath(), other));
    {
        MRVData machine(other);
        QVERIFY(machine.checkPassword(m_email, kPassword));
        QVERIFY(machine.addPasswordData(RecordJsonFor(QStringLiteral("From the other machine"))) > 0);
        QVERIFY(testsupport::CheckAndUpload(&machine));
    }
    QVERIFY(vault->checkPassword(m_email, kPassword));
    QVERIFY(vault->addPasswordData(RecordJsonFor(QStringLiteral("From here"))) > 0);
}

void TestSyncDialog::outcomes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fullBar");
    QTest::newRow("not set up") << "none"
                                << "not-set-up"
                                << "#sync_NotSetUp" << QStringList() << false;
    QTest::newRow("unreachable") << "dead"
                                 << "unavailable"
                                 << "#sync_Unreachable" << QStringList() << false;
    QTest::newRow("uploaded") << "up"
                              << "uploaded"
                              << "#sync_Uploaded" << QStringList() << true;
    QTest::newRow("nothing to do") << "same"
                                   << "same"
                                   << "#sync_Same" << QStringList() << true;
    // One record from the cloud, one from here, no conflict.
    QTest::newRow("merged") << "both"
                            << "merged"
                            << "#sync_Merged" << QStringList{"1", "1", "0"} << true;
}

void TestSyncDialog::outcomes()
{
    QFETCH(QString, setup);
    QFETCH(QString, state);
    QFETCH(QString, messageKey);
    QFETCH(QStringList, arguments);
    QFETCH(bool, fullBar);
    if (setup == QLatin1String("none")) {
        QVERIFY(m_server.redeploy(QString(), QString()));
    } else if (setup == QLatin1String("dead")) {
        // A port that was just free and has nobody listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString dead = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        QVERIFY(m_server.redeploy(dead, dead));
    } else if (setup == QLatin1String("same")) {
        QVERIFY(testsupport::CheckAndUpload());
    } else if (setup == QLatin1String("both")) {
        changeBothSides();
    }
    MRVSync engine;
    const DialogEnd end =
        runDialog(&engine, QStringLiteral("syncdlg.html"), QStringLiteral("syncdlg-%1-%2.png").arg(state, m_code));
    QVERIFY2(end.state == state, qPrintable(end.state + QLatin1Char(' ') + end.message + QLatin1Char(' ') +
                                            engine.outcome() + QLatin1Char(' ') + engine.reason()));
    QString expected = ZNTLng::Translate(messageKey, QStringLiteral("<untranslated>"));
    for (int i = 0; i < arguments.size(); ++i)
        expected.replace(QStringLiteral("%%1").arg(i + 1), arguments.at(i));
    QCOMPARE(end.message, expected);
    QCOMPARE(end.bar, fullBar ? QStringLiteral("100%") : QStringLiteral("0%"));
    QVERIFY(!end.replaceOffered);
    if (setup == QLatin1String("both")) {
        // Both records are here, and the cloud has this vault.
        const QString all = MRVData::getInstance()->getAllPasswordData();
        QVERIFY(all.contains(QStringLiteral("From the other machine")));
        QVERIFY(all.contains(QStringLiteral("From here")));
        MRVSync again;
        again.checkNewer();
        QCOMPARE(again.outcome(), QStringLiteral("nothingToDo"));
    }
}

void TestSyncDialog::firstDownloadNeverUploads()
{
    // A machine without a vault and an address the cloud does not know: the dialog says so,
    // uploads nothing and leaves no file behind.
    MRVData* vault = MRVData::getInstance();
    QVERIFY(vault->clearMRVData());
    QVERIFY(!vault->dataFileExists());
    MRVSync engine(QStringLiteral("unknown.%1@example.com").arg(m_case), SystemLocaleName(0),
                   QStringLiteral("aliyuncs"));
    const DialogEnd end = runDialog(&engine, QStringLiteral("syncdlg.html#restart=false"),
                                    QStringLiteral("syncdlg-no-cloud-copy-%1.png").arg(m_code));
    QCOMPARE(end.state, QStringLiteral("no-cloud-copy"));
    QCOMPARE(end.message, ZNTLng::Translate(QStringLiteral("#sync_NoCloudCopy"), QString()));
    QVERIFY(!vault->dataFileExists());
    ZNTKVS client(QStringLiteral("en-us"));
    MetaData meta;
    client.GetObjectMetaInfoFromSvr(engine.objectKey(), meta);
    QCOMPARE(client.getOperResult(), 404);
}

void TestSyncDialog::unusableCloudCopyIsReplacedOnRequest()
{
    MRVSync probe;
    {
        ZNTKVS client(QStringLiteral("en-us"));
        client.ClearUserMetaData();
        client.set_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QStringLiteral("3"));
        client.PutBufferObjectToSvr(probe.objectKey(), QByteArray());
        QCOMPARE(client.getOperResult(), 0);
    }
    MRVSync offered;
    const DialogEnd asked = runDialog(&offered, QStringLiteral("syncdlg.html"),
                                      QStringLiteral("syncdlg-cloud-unusable-%1.png").arg(m_code));
    QCOMPARE(asked.state, QStringLiteral("cloud-unusable"));
    QVERIFY(asked.replaceOffered);
    QCOMPARE(asked.bar, QStringLiteral("0%"));

    MRVSync replaced;
    const DialogEnd end = runDialog(&replaced, QStringLiteral("syncdlg.html"), QString(), true);
    QCOMPARE(end.state, QStringLiteral("uploaded"));
    ZNTKVS client(QStringLiteral("en-us"));
    MetaData meta;
    client.GetObjectMetaInfoFromSvr(probe.objectKey(), meta);
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastcount"), QString()), QStringLiteral("4"));
    QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmd5"), QString()),
             FileMd5Hex(MRVData::getInstance()->getDataFilePath()));
}

QTEST_MAIN(TestSyncDialog)
#include "tst_syncdialog.moc"
