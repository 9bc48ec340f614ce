// The program's pieces end to end on the real pages: a new vault made through the login page's
// newdata face, the main window on index.html, a record added with the page's own editor.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"

#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "tests/support/StorageTestServer.h"
#include "vault/MRVData.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kEmail = QStringLiteral("e2e.user@example.com");
const QString kPassword = QStringLiteral("Correct horse 7");

QString JsText(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\''), QLatin1String("\\'"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void newVaultThenRecordThroughThePages();
    void syncDialogUploadsThenDownloads();
    void editBackupExportImportThroughTheMainPage();
    void failedUnlockSaysNotAVault();

private:
    QVariant js(const QString& script)
    {
        return m_window->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    }
    QString syncThroughThePage();
    void openVaultAndWindow();

    QTemporaryDir m_root;
    testsupport::StorageTestServer m_server;
    std::unique_ptr<XAppMainWin> m_window;
};

void TestProgram::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    // Screenshots in other languages: MORVANE_TEST_LNG=de (or zh-CN) picks the page language.
    if (!qEnvironmentVariableIsEmpty("MORVANE_TEST_LNG"))
        OptionsStore::SetLng(QString::fromLocal8Bit(qgetenv("MORVANE_TEST_LNG")));
    // The reference storage server on two loopback ports, one for each endpoint kind.
    QVERIFY(m_root.isValid());
    QVERIFY(m_server.start(m_root.filePath(QStringLiteral("server"))));
    const QString deploy = m_root.filePath(QStringLiteral("deploy.ini"));
    QVERIFY(testsupport::WriteDeployFile(deploy, m_server.host(0), m_server.host(1)));
    qputenv("MORVANE_DEPLOY", deploy.toLocal8Bit());

    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    SetCommandLineArguments({QCoreApplication::applicationFilePath()});
}

/// Each case starts without a vault and without a main window.
void TestProgram::init()
{
    MRVData::getInstance()->clearMRVData();
    QVERIFY(!MRVData::getInstance()->dataFileExists());
}

void TestProgram::cleanup()
{
    m_window.reset();
}

/// A new vault made directly, and the main window on it.
void TestProgram::openVaultAndWindow()
{
    QVERIFY(MRVData::getInstance()->createNewMRVData(kEmail, QString(), kPassword));
    OptionsStore::SetLastLoginEmail(kEmail); // as the login page does
    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
}

void TestProgram::newVaultThenRecordThroughThePages()
{
    // The login dialog offers the newdata face; a too-short password is refused by the page,
    // then the vault is created and the page closes with 1.
    PopupDriver driver;
    QVariant refused;
    QVariant created;
    driver.add([&](XPopupDialog* dialog) {
        refused = PopupDriver::Js(dialog, QStringLiteral("doCreate(%1, 'abc', 'abc')").arg(JsText(kEmail)));
        created =
            PopupDriver::Js(dialog, QStringLiteral("doCreate(%1, %2, %2)").arg(JsText(kEmail), JsText(kPassword)));
    });
    QVERIFY(MRVPageOpera::initMRVData(MRVData::getInstance()));
    QVERIFY(!driver.timedOut());
    QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/login.html#face=newdata"));
    QCOMPARE(refused.toBool(), false);
    QCOMPARE(created.toBool(), true);
    QVERIFY(MRVData::getInstance()->dataFileExists());

    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->size(), QSize(980, 640));
    QCOMPARE(js(QStringLiteral("typeof window.onHomePage")).toString(), QStringLiteral("function"));
    const int samples = js(QStringLiteral("MRVIndex.records().length")).toInt();

    // A title with markup and quotes, two fields and a note, added through the editor.
    const QString title = QStringLiteral("Bank \"<b>main</b>\" %2");
    const QString secret = QStringLiteral("s3cr3t-'\"-%1");
    const QString note = QStringLiteral("PIN letter\nin the drawer");
    const QVariant id = js(QStringLiteral("MRVIndex.newRecord();"
                                          "document.getElementById('editTitle').value = %1;"
                                          "var v = document.querySelectorAll('#editFields .efvalue');"
                                          "v[0].value = 'jane'; v[1].value = %2;"
                                          "document.getElementById('editNote').value = %3;"
                                          "MRVIndex.saveEditor();")
                               .arg(JsText(title), JsText(secret), JsText(note)));
    QVERIFY(!id.toString().isEmpty());
    QCOMPARE(js(QStringLiteral("MRVIndex.records().length")).toInt(), samples + 1);

    // The vault row: the title as Base64 text, the secret only in encrypted form.
    QSqlQuery query(MRVData::getInstance()->getDatabase());
    QVERIFY(query.prepare(QStringLiteral("SELECT Title, Fields, Deleted FROM tb_password WHERE id = ?")));
    query.addBindValue(id.toInt());
    QVERIFY(query.exec());
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QString::fromLatin1(title.toUtf8().toBase64()));
    QVERIFY(!query.value(1).toString().isEmpty());
    QVERIFY(!query.value(1).toString().contains(QStringLiteral("s3cr3t")));
    QCOMPARE(query.value(2).toInt(), 0);
    // Read back from the vault through the page's own reading of the record list.
    js(QStringLiteral("MRVIndex.reload()"));
    const QString readBack = QStringLiteral("(function () { var r = MRVIndex.records();"
                                            " for (var i = 0; i < r.length; i++) if (r[i].ID === %1)"
                                            " return r[i].Title + '|' + r[i].Fields.Fields[1].value; })()");
    QCOMPARE(js(readBack.arg(JsText(id.toString()))).toString(), title + QLatin1Char('|') + secret);

    // The page shows the record as text: no element came from the title's markup.
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#recordList b').length")).toInt(), 0);
    QCOMPARE(js(QStringLiteral("document.querySelector('#recordList li.active .rtitle').textContent")).toString(),
             title);
    QCOMPARE(js(QStringLiteral("document.getElementById('viewNote').textContent")).toString(), note);

    // Copy the password field to the clipboard; star the record, then move it to the trash.
    QVERIFY(js(QStringLiteral("MRVIndex.copyField(%1, 1)").arg(JsText(id.toString()))).toBool());
    QCOMPARE(QApplication::clipboard()->text(), secret);
    QVERIFY(js(QStringLiteral("MRVIndex.setStar(%1, true)").arg(JsText(id.toString()))).toBool());
    QVERIFY(js(QStringLiteral("MRVIndex.deleteRecord(%1)").arg(JsText(id.toString()))).toBool());
    QVERIFY(query.exec());
    QVERIFY(query.next());
    QCOMPARE(query.value(2).toInt(), 1);
    js(QStringLiteral("MRVIndex.selectView('trash')"));
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#recordList li').length")).toInt(), 1);
}

void TestProgram::cleanupTestCase()
{
    m_window.reset();
    m_server.stop();
}

QString TestProgram::syncThroughThePage()
{
    return SyncThroughThePage([this] { js(QStringLiteral("document.getElementById('syncBtn').click()")); }, 20000);
}

void TestProgram::syncDialogUploadsThenDownloads()
{
    openVaultAndWindow();
    if (QTest::currentTestFailed())
        return;
    const int before = js(QStringLiteral("MRVIndex.records().length")).toInt();

    // No cloud copy yet: the local vault goes up.
    QCOMPARE(syncThroughThePage(), QStringLiteral("uploaded"));
    QCOMPARE(syncThroughThePage(), QStringLiteral("same"));

    // A record added afterwards, then the local counter set back as if another machine had
    // uploaded since: both sides changed, and the copy of the last sync lets the two be merged:
    // the record stays and goes up.
    QVERIFY(!js(QStringLiteral("MRVIndex.newRecord(); document.getElementById('editTitle').value = 'Later';"
                               "MRVIndex.saveEditor();"))
                 .toString()
                 .isEmpty());
    QCOMPARE(js(QStringLiteral("MRVIndex.records().length")).toInt(), before + 1);
    MRVData::getInstance()->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QStringLiteral("0"));
    QCOMPARE(syncThroughThePage(), QStringLiteral("merged"));
    QCOMPARE(js(QStringLiteral("MRVIndex.records().length")).toInt(), before + 1);
    QVERIFY(MRVData::getInstance()->getAllPasswordData().contains(QStringLiteral("\"Later\"")));
    QCOMPARE(syncThroughThePage(), QStringLiteral("same"));

    // The same without that copy (a machine that never synced since): the local vault is kept
    // as a copy, the cloud copy comes down and the page shows it without the new record.
    QVERIFY(!js(QStringLiteral("MRVIndex.newRecord(); document.getElementById('editTitle').value = 'Later still';"
                               "MRVIndex.saveEditor();"))
                 .toString()
                 .isEmpty());
    QVERIFY(QFile::remove(MRVData::getInstance()->syncBasePath()));
    MRVData::getInstance()->setCloudDriveInfoValueByName(QStringLiteral("Counter"), QStringLiteral("0"));
    QCOMPARE(syncThroughThePage(), QStringLiteral("kept-copy"));
    QCOMPARE(js(QStringLiteral("MRVIndex.records().length")).toInt(), before + 1);
    const QStringList kept = QDir(MRVData::getInstance()->backupFolder())
                                 .entryList({QStringLiteral("Data-before-download-*.mrvd")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY(!MRVData::getInstance()->getAllPasswordData().contains(QStringLiteral("\"Later still\"")));
    // The downloaded vault still opens with the same master password.
    QVERIFY(MRVData::getInstance()->checkPassword(kEmail, kPassword));
}

void TestProgram::editBackupExportImportThroughTheMainPage()
{
    openVaultAndWindow();
    if (QTest::currentTestFailed())
        return;
    MRVData* vault = MRVData::getInstance();

    // Edit the first record: new title and the first label.
    const QString id = js(QStringLiteral("MRVIndex.records()[0].ID")).toString();
    const QString labelId = js(QStringLiteral("MRVIndex.labels()[0].id")).toString();
    QVERIFY(!id.isEmpty() && !labelId.isEmpty());
    QCOMPARE(js(QStringLiteral("MRVIndex.editRecord(%1);"
                               "document.getElementById('editTitle').value = 'Renamed';"
                               "document.querySelector('#editLabels input').checked = true;"
                               "MRVIndex.saveEditor();")
                    .arg(JsText(id)))
                 .toString(),
             id);
    QSqlQuery query(vault->getDatabase());
    QVERIFY(query.prepare(QStringLiteral("SELECT Title, Labels FROM tb_password WHERE id = ?")));
    query.addBindValue(id.toInt());
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toString(), QString::fromLatin1(QByteArray("Renamed").toBase64()));
    QCOMPARE(query.value(1).toString(), QLatin1Char(',') + labelId + QLatin1Char(','));
    query.finish();
    js(QStringLiteral("MRVIndex.selectView('label:' + %1)").arg(JsText(labelId)));
    QVERIFY(js(QStringLiteral("document.getElementById('recordList').textContent")).toString().contains("Renamed"));
    js(QStringLiteral("MRVIndex.selectView('all')"));

    // Backup, export and import from the page's menu, the file dialogs answered.
    PreparedDialogs dialogs;
    QTemporaryDir files;
    dialogs.fileAnswer = files.filePath(QStringLiteral("backup.mrvd"));
    js(QStringLiteral("document.getElementById('menuBackup').click()"));
    QVERIFY(MRVData::testDataFile(dialogs.fileAnswer));

    // Export warns and asks for the master password again before anything is written.
    dialogs.fileAnswer = files.filePath(QStringLiteral("all.mrve"));
    js(QStringLiteral("document.getElementById('menuExport').click()"));
    QCOMPARE(js(QStringLiteral("document.getElementById('exportDlg').className")).toString(),
             QStringLiteral("overlay"));
    js(QStringLiteral("document.getElementById('expPassword').value = 'wrong';"
                      "document.getElementById('expOk').click()"));
    QVERIFY(!QFile::exists(dialogs.fileAnswer));
    QVERIFY(!js(QStringLiteral("document.getElementById('expError').textContent")).toString().isEmpty());
    js(QStringLiteral("document.getElementById('expPassword').value = %1;"
                      "document.getElementById('expOk').click()")
           .arg(JsText(kPassword)));
    QVERIFY(QFileInfo(dialogs.fileAnswer).size() > 0);
    QVERIFY(js(QStringLiteral("document.getElementById('exportDlg').className")).toString().contains("hidden"));

    const int before = js(QStringLiteral("MRVIndex.records().length")).toInt();
    js(QStringLiteral("document.getElementById('menuImport').click()"));
    QCOMPARE(js(QStringLiteral("MRVIndex.records().length")).toInt(), 2 * before);
    // The status line reports the count.
    QVERIFY(js(QStringLiteral("document.getElementById('status').textContent"))
                .toString()
                .endsWith(QStringLiteral(": %1").arg(before)));
    QCOMPARE(dialogs.calls.size(), 3);
    QCOMPARE(dialogs.calls.last().kind, QStringLiteral("open"));
}

void TestProgram::failedUnlockSaysNotAVault()
{
    // Without the right password an encrypted file cannot be told from a vault: the login
    // page says so.
    const QString folder = m_root.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    MRVData store(folder + QStringLiteral("/Data.mrvd"));
    QVERIFY(store.createNewMRVData(kEmail, QString(), QStringLiteral("Another master 3")));
    store.lock();
    const QString before = FileMd5Hex(store.getDataFilePath());

    PopupDriver driver;
    bool closed = true;
    QString message;
    driver.add([&](XPopupDialog* dialog) {
        closed =
            PopupDriver::Js(dialog, QStringLiteral("doLogin(%1, %2)").arg(JsText(kEmail), JsText(kPassword))).toBool();
        message =
            PopupDriver::Js(dialog, QStringLiteral("document.getElementById('loginError').textContent")).toString();
        dialog->grab().save(
            testsupport::ArtifactPath(QStringLiteral("login-not-a-vault-%1.png").arg(ZNTLng::GetLanguageId())));
        PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(0)"));
    });
    QVERIFY(!MRVPageOpera::initMRVData(&store));
    QVERIFY(!driver.timedOut());
    QVERIFY(!closed);
    QVERIFY(!message.isEmpty());
    QCOMPARE(message, ZNTLng::Translate(QStringLiteral("#login_WrongOrNotVault"), QString()));
    QVERIFY(!store.hasSessionKey());
    QCOMPARE(FileMd5Hex(store.getDataFilePath()), before);
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
