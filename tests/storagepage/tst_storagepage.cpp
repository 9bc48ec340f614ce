// The storage section of the options page: what it shows, what it stores (the secret only in
// the owner-only settings file, never back in the page) and the outcomes of "Test connection".

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/ObjectGateway.h"
#include "tests/support/StorageTestServer.h"

#include "common/OptionsStore.h"
#include "common/StorageSettings.h"
#include "common/SystemUtils.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

namespace {

const QString kEmail = QStringLiteral("storage.page@example.com");
const QString kPassword = QStringLiteral("Storage pass 42");
const QString kSecret = QStringLiteral("Sup3r-Secret-Value-0000000000");

} // namespace

class TestStoragePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secretIsStoredOwnerOnlyAndNeverShown();
    void plainHttpWarning();
    void testConnectionOutcomes_data();
    void testConnectionOutcomes();
    void syncDialogThroughAnS3Gateway();

private:
    QVariant js(const QString& script);
    void fill(const QString& dialect, const QString& endpoint, const QString& keyId, const QString& secret,
              const QString& bucket = QString());
    void shot(const QString& name);
    QString syncThroughThePage();

    std::unique_ptr<XAppMainWin> m_window;
    testsupport::StorageTestServer m_server;
    QTemporaryDir m_root;
};

QVariant TestStoragePage::js(const QString& script)
{
    return m_window->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
}

void TestStoragePage::initTestCase()
{
    const QString lng = qEnvironmentVariable("MORVANE_SHOTS_LNG");
    if (!lng.isEmpty())
        OptionsStore::SetLng(lng);
    QVERIFY(m_server.start(m_root.filePath(QStringLiteral("server")), 1));
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    SetCommandLineArguments({QCoreApplication::applicationFilePath()});
    QVERIFY(MRVData::getInstance()->createNewMRVData(kEmail, QString(), kPassword));
    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
    m_window->resize(900, 700);
    if (!m_window->isVisible())
        m_window->RestoreWinFromHidden();
}

void TestStoragePage::cleanupTestCase()
{
    m_window.reset();
    m_server.stop();
}

void TestStoragePage::fill(const QString& dialect, const QString& endpoint, const QString& keyId, const QString& secret,
                           const QString& bucket)
{
    js(QStringLiteral("MRVIndex.showOptions();"
                      "document.getElementById('stDialect').value = '%1';"
                      "document.getElementById('stEndpoint').value = '%2';"
                      "document.getElementById('stAccessKey').value = '%3';"
                      "document.getElementById('stSecret').value = '%4';"
                      "document.getElementById('stBucket').value = '%5';"
                      "document.getElementById('stEndpoint').onkeyup();")
           .arg(dialect, endpoint, keyId, secret, bucket));
}

// Saves the window with the options scrolled to the storage section, when asked to.
void TestStoragePage::shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("MORVANE_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    js(QStringLiteral("document.getElementById('stResult').scrollIntoView(false);"));
    QTest::qWait(100);
    const QString lng = qEnvironmentVariable("MORVANE_SHOTS_LNG", QStringLiteral("en"));
    QDir().mkpath(dir);
    QVERIFY(m_window->grab().save(QStringLiteral("%1/storage-%2-%3.png").arg(dir, lng, name)));
}

void TestStoragePage::secretIsStoredOwnerOnlyAndNeverShown()
{
    fill(QStringLiteral("s3"), QStringLiteral("https://s3.example.net"), QStringLiteral("AKIDPAGE"), kSecret,
         QStringLiteral("vault-bucket"));
    js(QStringLiteral("MRVIndex.saveOptions();"));

    const StorageSettings stored = StorageSettings::LoadUser();
    QCOMPARE(stored.dialect, QStringLiteral("s3"));
    QCOMPARE(stored.endpoint, QStringLiteral("https://s3.example.net"));
    QCOMPARE(stored.bucket, QStringLiteral("vault-bucket"));
    QCOMPARE(stored.secretKey, kSecret);
    QCOMPARE(QFileInfo(StorageSettings::UserFilePath()).permissions() & 0x0077, QFileDevice::Permissions());

    // Opened again, the page has no trace of the secret, only the masked hint.
    js(QStringLiteral("MRVIndex.showOptions();"));
    QCOMPARE(js(QStringLiteral("document.getElementById('stSecret').value")).toString(), QString());
    QVERIFY(!js(QStringLiteral("document.getElementById('stSecret').placeholder")).toString().isEmpty());
    QVERIFY(!js(QStringLiteral("document.documentElement.innerHTML")).toString().contains(kSecret));
    QCOMPARE(js(QStringLiteral("document.getElementById('stEndpoint').value")).toString(),
             QStringLiteral("https://s3.example.net"));
    shot(QStringLiteral("saved"));

    // Saving with an empty secret field keeps the stored secret.
    js(QStringLiteral("MRVIndex.saveOptions();"));
    QCOMPARE(StorageSettings::LoadUser().secretKey, kSecret);
}

void TestStoragePage::plainHttpWarning()
{
    fill(QStringLiteral("s3"), QStringLiteral("http://192.0.2.1:9000"), QStringLiteral("k"), QString());
    QVERIFY(!js(QStringLiteral("document.getElementById('stPlainHttp').className")).toString().contains("hidden"));
    fill(QStringLiteral("s3"), QStringLiteral("https://192.0.2.1:9000"), QStringLiteral("k"), QString());
    QVERIFY(js(QStringLiteral("document.getElementById('stPlainHttp').className")).toString().contains("hidden"));
}

void TestStoragePage::testConnectionOutcomes_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << "server" << testsupport::kDomesticKeyId << testsupport::kDomesticKeySecret << "ok"
                        << "Reachable, and the key is accepted.";
    QTest::newRow("refused")
        << "server" << testsupport::kDomesticKeyId << "WrongSecret000000000000000000"
        << "refused"
        << "Refused: wrong key or secret, or this computer's clock is off (SignatureDoesNotMatch).";
    QTest::newRow("unreachable") << "http://127.0.0.1:1" << testsupport::kDomesticKeyId
                                 << testsupport::kDomesticKeySecret << "unreachable"
                                 << "The storage cannot be reached.";
}

void TestStoragePage::testConnectionOutcomes()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, keyId);
    QFETCH(QString, secret);
    QFETCH(QString, outcome);
    QFETCH(QString, text);
    if (endpoint == QLatin1String("server"))
        endpoint = QStringLiteral("http://") + m_server.host(0);
    fill(QStringLiteral("kvs"), endpoint, keyId, secret);
    QCOMPARE(js(QStringLiteral("MRVIndex.testStorage()")).toString(), outcome);
    const QString shown = js(QStringLiteral("document.getElementById('stResult').textContent")).toString();
    if (qEnvironmentVariable("MORVANE_SHOTS_LNG", QStringLiteral("en")) == QLatin1String("en"))
        QCOMPARE(shown, text);
    else
        QVERIFY(!shown.isEmpty());
    shot(QLatin1String(QTest::currentDataTag()));
}

QString TestStoragePage::syncThroughThePage()
{
    return SyncThroughThePage([this] { js(QStringLiteral("document.getElementById('syncBtn').click()")); }, 40000);
}

// The whole way a user goes: the storage section pointed at an S3 gateway, the missing bucket
// created, the connection tried, then the sync dialog uploads the vault and finds it the same.
void TestStoragePage::syncDialogThroughAnS3Gateway()
{
    testsupport::ObjectGateway gateway;
    if (!gateway.start(m_root.filePath(QStringLiteral("rgw"))))
        QFAIL(qPrintable(QStringLiteral("the object gateway did not start:\n") + gateway.log().right(6000)));
    fill(QStringLiteral("s3"), gateway.endpoint(), gateway.accessKey(), gateway.secretKey(),
         QStringLiteral("morvane-page"));
    js(QStringLiteral("MRVIndex.saveOptions();"));
    js(QStringLiteral("MRVIndex.showOptions();"));
    QCOMPARE(js(QStringLiteral("MRV.op().testStorageConnection()")).toString(),
             QStringLiteral("{\"code\":\"NoSuchBucket\",\"outcome\":\"bucketmissing\",\"scheme\":\"http\"}"));
    QVERIFY(js(QStringLiteral("MRV.op().createStorageBucket()")).toBool());
    QCOMPARE(js(QStringLiteral("MRVIndex.testStorage()")).toString(), QStringLiteral("ok"));
    shot(QStringLiteral("s3-gateway-ok"));
    js(QStringLiteral("MRVIndex.saveOptions();"));

    QCOMPARE(syncThroughThePage(), QStringLiteral("uploaded"));
    QCOMPARE(syncThroughThePage(), QStringLiteral("same"));
    gateway.stop();
}

QTEST_MAIN(TestStoragePage)
#include "tst_storagepage.moc"
