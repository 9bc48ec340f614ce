// The sync dialog's own page from ui.data against the reference storage server: each outcome
// ends in its own state and text, a failure never shows a full progress bar, the first download
// never uploads, and a cloud copy that cannot be used is offered for replacement.

#include "tests/pageops/PageTestSupport.h"

#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "kvs/ZNTKVS.h"
#include "pages/MRVSyncPageOpera.h"
#include "pages/XPageOpera.h"
#include "shell/ProgramSetup.h"
#include "sync/MRVSync.h"
#include "tests/support/StorageTestServer.h"
#include "vault/MRVData.h"
#include "tests/support/Artifacts.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("Sync dialog 7");

using testsupport::ArtifactPath;

/// What the dialog page ended with.
struct DialogEnd
{
    QString state;
    QString message;
    QString bar;
    bool replaceOffered = false;
};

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
    void writeDeploy(const QString& domestic, const QString& foreign);
    /// Runs page in a dialog for engine until its final state, optionally clicks replace, then
    /// takes a picture named shot (when not empty) and closes the dialog.
    DialogEnd runDialog(MRVSync* engine, const QString& page, const QString& shot, bool clickReplace = false);

    QTemporaryDir m_root;
    testsupport::StorageTestServer m_server;
    QString m_email;
    int m_case = 0;
};

void TestSyncDialog::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    QVERIFY(m_server.start(m_root.filePath(QStringLiteral("server"))));
}

void TestSyncDialog::cleanupTestCase()
{
    m_server.stop();
}

void TestSyncDialog::writeDeploy(const QString& domestic, const QString& foreign)
{
    const QString path = m_root.filePath(QStringLiteral("deploy.ini"));
    QVERIFY(testsupport::WriteDeployFile(path, domestic, foreign));
    qputenv("MORVANE_DEPLOY", path.toLocal8Bit());
}

void TestSyncDialog::init()
{
    writeDeploy(m_server.host(0), m_server.host(1));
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
        const QStringList running{QString(), QStringLiteral("checking"), QStringLiteral("uploading"),
                                  QStringLiteral("downloading")};
        QElapsedTimer clock;
        clock.start();
        auto wait = [&] {
            while (running.contains(end.state = PopupDriver::Js(dialog, QStringLiteral("window.syncState")).toString()) &&
                   clock.elapsed() < 20000)
                QTest::qWait(20);
        };
        wait();
        if (clickReplace && end.state == QStringLiteral("cloud-unusable")) {
            PopupDriver::Js(dialog, QStringLiteral("document.getElementById('replaceBtn').click()"));
            wait();
        }
        end.message = PopupDriver::Js(dialog, QStringLiteral("document.getElementById('message').textContent")).toString();
        end.bar = PopupDriver::Js(dialog, QStringLiteral("document.getElementById('bar').style.width")).toString();
        end.replaceOffered =
            PopupDriver::Js(dialog, QStringLiteral("document.getElementById('replaceBtn').style.display !== 'none'"))
                .toBool();
        if (!shot.isEmpty())
            dialog->grab().save(ArtifactPath(shot));
        PopupDriver::Js(dialog, QStringLiteral("document.getElementById('doneBtn').click()"));
    });
    XPageOpera host(nullptr, nullptr);
    RunSyncDialog(&host, engine, page);
    if (driver.handled() != 1)
        end.state = QStringLiteral("no dialog");
    return end;
}

void TestSyncDialog::outcomes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("messagePart");
    QTest::addColumn<bool>("fullBar");
    QTest::newRow("not set up") << "none" << "not-set-up" << "morvane.ini" << false;
    QTest::newRow("unreachable") << "dead" << "unavailable" << "cannot be reached" << false;
    QTest::newRow("uploaded") << "up" << "uploaded" << "up to date" << true;
    QTest::newRow("nothing to do") << "same" << "same" << "Nothing to do" << true;
}

void TestSyncDialog::outcomes()
{
    QFETCH(QString, setup);
    QFETCH(QString, state);
    QFETCH(QString, messagePart);
    QFETCH(bool, fullBar);
    if (setup == QLatin1String("none")) {
        writeDeploy(QString(), QString());
    } else if (setup == QLatin1String("dead")) {
        // A port that was just free and has nobody listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString dead = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        writeDeploy(dead, dead);
    } else if (setup == QLatin1String("same")) {
        MRVSync first;
        first.checkNewer();
        first.uploadVault();
        QVERIFY(first.uploadOk());
    }
    MRVSync engine;
    const DialogEnd end = runDialog(&engine, QStringLiteral("syncdlg.html"),
                                    QStringLiteral("syncdlg-%1.png").arg(state));
    QCOMPARE(end.state, state);
    QVERIFY2(end.message.contains(messagePart), qPrintable(end.message));
    QCOMPARE(end.bar, fullBar ? QStringLiteral("100%") : QStringLiteral("0%"));
    QVERIFY(!end.replaceOffered);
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
                                    QStringLiteral("syncdlg-no-cloud-copy.png"));
    QCOMPARE(end.state, QStringLiteral("no-cloud-copy"));
    QVERIFY(end.message.contains(QStringLiteral("No vault for this address")));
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
    const DialogEnd asked = runDialog(&offered, QStringLiteral("syncdlg.html"), QStringLiteral("syncdlg-cloud-unusable.png"));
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
