// Cancelling a sync. The engine's check, download and upload, cancelled at each moment they
// report, end as "cancelled" and leave the vault file exactly as it was; an upload the storage
// has already answered is complete. The sync dialog's close button cancels a download or an
// upload that a stalling server keeps running, the dialog says so in the run's language
// (screenshots in build/artifacts) and the vault is untouched.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/Artifacts.h"

#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "pages/MRVSyncPageOpera.h"
#include "pages/XPageOpera.h"
#include "shell/ProgramSetup.h"
#include "sync/MRVSync.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/HostileServer.h"
#include "tests/support/ProgramLanguage.h"
#include "tests/support/StorageTestServer.h"
#include "tests/support/SyncDialogPage.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("Cancel sync 5");

using testsupport::ArtifactPath;

QString RecordJson(const QString& title)
{
    const QJsonObject fields{{QStringLiteral("Fields"), QJsonArray()}, {QStringLiteral("Note"), QJsonArray()}};
    const QJsonObject record{{QStringLiteral("Title"), title},           {QStringLiteral("Labels"), QString()},
                             {QStringLiteral("IconBGColor"), "#008000"}, {QStringLiteral("Icon"), QString()},
                             {QStringLiteral("TimeStamp"), QString()},   {QStringLiteral("ExternSeting"), QString()},
                             {QStringLiteral("Fields"), fields}};
    return QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact));
}

/// What the vault file and its sync state are, to compare before and after.
struct VaultState
{
    QString digest;
    QString counter;
    bool pending = false;

    static VaultState Of(MRVData* vault)
    {
        return {FileMd5Hex(vault->getDataFilePath()), vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")),
                vault->isSyncPending()};
    }
    bool operator==(const VaultState& o) const
    {
        return digest == o.digest && counter == o.counter && pending == o.pending;
    }
};

char* toString(const VaultState& s) // for QCOMPARE
{
    return QTest::toString(QStringLiteral("md5 %1, counter %2, pending %3")
                               .arg(s.digest, s.counter, s.pending ? QStringLiteral("yes") : QStringLiteral("no")));
}

/// Files beside the vault that a sync leaves only while it runs.
QStringList Leftovers(MRVData* vault)
{
    QStringList found;
    for (const QString& suffix : {QStringLiteral(".tmp"), QStringLiteral(".beforeupload")}) {
        if (QFile::exists(vault->getDataFilePath() + suffix))
            found << suffix;
    }
    return found;
}

} // namespace

class TestSyncCancel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void engineCancelAtEachMoment_data();
    void engineCancelAtEachMoment();
    void closeButtonCancelsTheTransfer_data();
    void closeButtonCancelsTheTransfer();

private:
    QString m_code;
    QTemporaryDir m_root;
    testsupport::StorageTestServer m_server;
    int m_case = 0;
};

void TestSyncCancel::initTestCase()
{
    m_code = testsupport::PageLanguage();
    QVERIFY(m_root.isValid());
    testsupport::UseCheapKeyDerivation();
    testsupport::StartProgramInLanguage(m_code);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_server.startDeployed(m_root.path()));
}

void TestSyncCancel::cleanupTestCase()
{
    m_server.stop();
}

void TestSyncCancel::init()
{
    QVERIFY(m_server.redeploy());
    MRVData* vault = MRVData::getInstance();
    vault->clearMRVData();
    QVERIFY(vault->createNewMRVData(QStringLiteral("case%1.cancel@example.com").arg(++m_case), QString(), kPassword));
}

void TestSyncCancel::cleanup()
{
    MRVData::getInstance()->clearMRVData();
}

void TestSyncCancel::engineCancelAtEachMoment_data()
{
    // The engine is cancelled from its own progress report: the n-th report of a type.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("check, starting") << "check" << 3 << 1 << "cancelled";
    QTest::newRow("check, signing the query") << "check" << 2 << 1 << "cancelled";
    QTest::newRow("download, signing") << "download" << 2 << 1 << "cancelled";
    QTest::newRow("download, receiving") << "download" << 7 << 1 << "cancelled";
    QTest::newRow("download, received, not yet in place") << "download" << 9 << 1 << "cancelled";
    QTest::newRow("upload, starting") << "upload" << 4 << 1 << "cancelled";
    QTest::newRow("upload, preparing the body") << "upload" << 4 << 2 << "cancelled";
    QTest::newRow("upload, signing") << "upload" << 2 << 1 << "cancelled";
    QTest::newRow("upload, sending") << "upload" << 6 << 1 << "cancelled";
    QTest::newRow("upload, answered: too late") << "upload" << 9 << 1 << "uploaded";
}

void TestSyncCancel::engineCancelAtEachMoment()
{
    QFETCH(QString, operation);
    QFETCH(int, type);
    QFETCH(int, nth);
    QFETCH(QString, outcome);

    MRVData* vault = MRVData::getInstance();
    MRVSync engine;
    if (operation == QLatin1String("download")) {
        // A cloud copy, then a local change that a completed download would replace.
        engine.checkNewer();
        engine.uploadVault();
        QVERIFY(engine.uploadOk());
    } else if (operation == QLatin1String("upload")) {
        engine.checkNewer();
        QCOMPARE(engine.checkResult(), -1);
    }
    QVERIFY(vault->addPasswordData(RecordJson(QStringLiteral("Made here"))) > 0);
    const VaultState before = VaultState::Of(vault);
    QVERIFY(before.pending);

    int seen = 0;
    QList<int> types;
    connect(&engine, &MRVSync::onOperProgress, this, [&](int t, qint64, qint64) {
        types << t;
        if (t == type && ++seen == nth)
            engine.cancel();
    });
    if (operation == QLatin1String("check"))
        engine.checkNewer();
    else if (operation == QLatin1String("download"))
        engine.downloadVault();
    else
        engine.uploadVault();
    QStringList reports;
    for (int t : types)
        reports << QString::number(t);
    QVERIFY2(seen >= nth, qPrintable(QStringLiteral("reports: ") + reports.join(QLatin1Char(','))));
    QCOMPARE(engine.outcome(), outcome);
    QCOMPARE(Leftovers(vault), QStringList());

    if (outcome == QLatin1String("cancelled")) {
        QCOMPARE(VaultState::Of(vault), before);
        if (operation == QLatin1String("check"))
            QCOMPARE(engine.checkResult(), 0); // no direction follows from a cancelled check
        if (operation == QLatin1String("download"))
            QVERIFY(!engine.downloadOk());
        if (operation == QLatin1String("upload"))
            QVERIFY(!engine.uploadOk());
        // The vault is open and whole, and the same operation runs to its end afterwards.
        QVERIFY(vault->getAllPasswordData().contains(QStringLiteral("Made here")));
        disconnect(&engine, &MRVSync::onOperProgress, this, nullptr);
        if (operation == QLatin1String("check")) {
            engine.checkNewer();
            QCOMPARE(engine.outcome(), QStringLiteral("localNewer"));
        } else if (operation == QLatin1String("download")) {
            engine.downloadVault();
            QVERIFY(engine.downloadOk());
        } else {
            engine.uploadVault();
            QVERIFY(engine.uploadOk());
            QCOMPARE(vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("1"));
        }
    } else {
        // The storage took the copy: the vault carries the new counter, as the cloud does.
        QVERIFY(engine.uploadOk());
        QCOMPARE(vault->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QStringLiteral("1"));
        QVERIFY(!vault->isSyncPending());
        ZNTKVS client(QStringLiteral("en-us"));
        MetaData meta;
        client.GetObjectMetaInfoFromSvr(engine.objectKey(), meta);
        QCOMPARE(meta.get_User_MetaData_KeyValue(QStringLiteral("x-kvs-meta-lastmd5"), QString()),
                 FileMd5Hex(vault->getDataFilePath()));
    }
}

void TestSyncCancel::closeButtonCancelsTheTransfer_data()
{
    QTest::addColumn<QString>("transfer");
    QTest::newRow("download") << "download";
    // Changes on both sides: the cloud copy comes down for a merge.
    QTest::newRow("merge") << "merge";
    QTest::newRow("upload") << "upload";
    // On a machine without a vault (#restart=false): nothing may be left behind.
    QTest::newRow("first download") << "first-download";
}

void TestSyncCancel::closeButtonCancelsTheTransfer()
{
    QFETCH(QString, transfer);
    const bool firstDownload = transfer == QLatin1String("first-download");
    const bool merge = transfer == QLatin1String("merge");
    const bool download = transfer == QLatin1String("download") || firstDownload || merge;

    // A server that says the cloud copy is newer and then sends it at a byte per 50 ms, or that
    // has no copy and never answers the upload.
    testsupport::HostileServer stalling;
    stalling.handle = [download](QTcpSocket* socket, const QByteArray& request) {
        if (request.startsWith("HEAD ")) {
            socket->write(download ? testsupport::HostileServer::Response(
                                         "200 OK", QByteArray(),
                                         "x-kvs-meta-lastcount: 5\r\nx-kvs-meta-lastmodified: 1700000000\r\n")
                                   : testsupport::HostileServer::Response("404 Not Found", "<Error/>"));
        } else if (request.startsWith("GET ")) {
            testsupport::HostileServer::Trickle(socket,
                                                "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nx-kvs-meta-lastmd5: "
                                                "0123456789abcdef0123456789abcdef\r\nConnection: close\r\n\r\n",
                                                QByteArray(100000, 'x'), 50);
        }
    };
    QVERIFY(m_server.redeploy(stalling.host(), stalling.host()));
    MRVData* vault = MRVData::getInstance();
    const QString email = vault->getEmail();
    if (firstDownload) {
        QVERIFY(vault->clearMRVData() && !vault->dataFileExists());
    } else {
        QVERIFY(vault->addPasswordData(RecordJson(QStringLiteral("Kept as it is"))) > 0);
        // Without the mark the local copy holds nothing the cloud lacks: a plain download.
        if (!merge)
            vault->setSyncPending(false);
    }
    const VaultState before = firstDownload ? VaultState() : VaultState::Of(vault);

    const QByteArray verb = download ? "GET" : "PUT";
    testsupport::SyncDialogView end;
    QString busyState;
    int phase = 0;
    QElapsedTimer clock;
    clock.start();
    // Acts on the dialog from a timer without ever waiting inside it: a click on the close
    // button returns at once, and the transfer it cancels unwinds below this handler.
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        XPopupDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<XPopupDialog*>(w); d && d->isVisible() && d->IsPageLoaded())
                dialog = d;
        }
        if (!dialog)
            return;
        if (clock.elapsed() > 30000) {
            dialog->close();
            return;
        }
        const QString now = testsupport::SyncDialogState(dialog);
        if (phase == 0 && stalling.count(verb) > 0 && testsupport::SyncDialogRunning(now) && !now.isEmpty()) {
            phase = 1;
            busyState = now;
            testsupport::ClickSyncDialogButton(dialog, QStringLiteral("closeBtn"));
        } else if (phase == 1 && !testsupport::SyncDialogRunning(now)) {
            phase = 2;
            end = testsupport::ViewSyncDialog(dialog, now);
            dialog->grab().save(ArtifactPath(QStringLiteral("syncdlg-cancelled-%1-%2.png").arg(transfer, m_code)));
            // Nothing runs now: the same button closes the dialog.
            testsupport::ClickSyncDialogButton(dialog, QStringLiteral("closeBtn"));
        }
    });
    tick.start(20);

    std::unique_ptr<MRVSync> engine =
        firstDownload ? std::make_unique<MRVSync>(email, SystemLocaleName(0), QStringLiteral("aliyuncs"))
                      : std::make_unique<MRVSync>();
    XPageOpera host(nullptr, nullptr);
    RunSyncDialog(&host, engine.get(),
                  firstDownload ? QStringLiteral("syncdlg.html#restart=false") : QStringLiteral("syncdlg.html"));
    tick.stop();
    QVERIFY2(clock.elapsed() < 30000, "the dialog did not close by its button");
    QCOMPARE(busyState, merge      ? QStringLiteral("merging")
                        : download ? QStringLiteral("downloading")
                                   : QStringLiteral("uploading"));
    QCOMPARE(end.state, QStringLiteral("cancelled"));
    const QString expected = ZNTLng::Translate(
        firstDownload ? QStringLiteral("#sync_CancelledFirst") : QStringLiteral("#sync_Cancelled"), QString());
    QVERIFY(!expected.isEmpty());
    QCOMPARE(end.message, expected);
    QCOMPARE(end.bar, QStringLiteral("0%"));
    QCOMPARE(engine->outcome(), QStringLiteral("cancelled"));
    QCOMPARE(stalling.count(verb), 1);
    QCOMPARE(Leftovers(vault), QStringList());
    if (firstDownload) {
        QVERIFY(!vault->dataFileExists());
        return;
    }
    QCOMPARE(VaultState::Of(vault), before);
    QVERIFY(vault->getAllPasswordData().contains(QStringLiteral("Kept as it is")));
}

QTEST_MAIN(TestSyncCancel)
#include "tst_synccancel.moc"
