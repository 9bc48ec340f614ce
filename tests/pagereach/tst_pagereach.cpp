// Page paths of the main page that reach the desktop: record images (choose, remove, save, copy,
// imported ones), printing to a PDF printer, the version check and news against a loopback HTTP
// server, the edit context menu and Qt's own dialogs in the language of the run.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"

#include "common/DeploySettings.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "vault/MRVData.h"
#include "vault/MRVImport_CSV.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("Hunter2-Secret!");
const QString kVersion = QStringLiteral("1.0.0.1");

using testsupport::ArtifactPath;

QString Fixture(const QString& name)
{
    return QStringLiteral(MORVANE_TEST_DATA "/images/") + name;
}

QString JsText(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

/// Script that clicks the element with the given id as a mouse would.
QString Click(const QString& id)
{
    return QStringLiteral("(function () { var e = document.createEvent('MouseEvents');"
                          " e.initMouseEvent('click', true, true, window, 1, 0, 0, 0, 0, false, false, false, false,"
                          " 0, null); document.getElementById(%1).dispatchEvent(e); })()")
        .arg(JsText(id));
}

QImage ImageOf(const QString& dataText)
{
    const int comma = dataText.indexOf(QLatin1Char(','));
    return QImage::fromData(QByteArray::fromBase64(dataText.mid(comma + 1).toLatin1()));
}

/// Serves a folder over HTTP on loopback (a port the system picks) and notes every request
/// path in a file, so a test can tell whether anything was asked.
const char* const kServerScript = R"(
import http.server, sys
root, log = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_request(self, *args):
        with open(log, 'a') as f:
            f.write(self.path + '\n')
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

/// A host with the edit context menu, as the program's windows have it.
class MainLikeHost : public HostWindow
{
public:
    MainLikeHost() { SetEditMenuEnabled(true); }
};

} // namespace

class TestPageReach : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstImageShowsTheHint();
    void chooseImage_data();
    void chooseImage();
    void removeImage();
    void saveAndCopyImage();
    void importedIcons_data();
    void importedIcons();
    void csvImportShowsItsIcon();
    void printRecord_data();
    void printRecord();
    void versionCheck_data();
    void versionCheck();
    void versionCheckNotAsked_data();
    void versionCheckNotAsked();
    void editMenuInTheLanguage();
    void qtDialogsInTheLanguage();
    void loginPageSaysThereIsNoRecovery();

private:
    QVariant js(const QString& script) { return m_host->Js(script); }
    /// Adds a record (as the store or an import does) and returns its id.
    QString addRecord(const QString& title, const QString& icon, bool withPassword = true);
    QJsonObject storedRecord(const QString& id);
    void openRecord(const QString& id);
    /// Reloads the main page with the served document and waits for the check to end.
    QString reloadAndWaitForTheCheck();
    int requestCount();
    QString logText();
    void shot(const QString& name);

    QString m_code;
    QTemporaryDir m_dir;
    QString m_deployWithAddress;
    QString m_deployWithout;
    QProcess m_server;
    std::unique_ptr<PreparedDialogs> m_dialogs;
    std::unique_ptr<HostWindow> m_host;
    MRVData* m_store = nullptr;
    QString m_recordId;
};

void TestPageReach::initTestCase()
{
    m_code = qEnvironmentVariable("MORVANE_PAGE_LANGUAGE", QStringLiteral("en"));
    QVERIFY(m_dir.isValid());
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"))
        .setValue(QStringLiteral("tst_pagereach_loglevel"), 3);
    QDir().mkpath(m_dir.filePath(QStringLiteral("log")));
    ZNTLog::Instance()->SetLogDir(m_dir.filePath(QStringLiteral("log")) + QLatin1Char('/'));
    testsupport::UseCheapKeyDerivation();
    SetCommandLineArguments({QCoreApplication::applicationFilePath(), QStringLiteral("/lng=") + m_code});
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    QCOMPARE(ZNTLng::GetLanguageId(), m_code);
    QCOMPARE(ProgramSetup::InstallQtTranslations(m_code), m_code != QLatin1String("en"));
    QCoreApplication::setApplicationVersion(kVersion);

    // The web server, and deployment settings that point at it (and a copy that names none).
    QDir().mkpath(m_dir.filePath(QStringLiteral("site")));
    m_server.setProgram(QStringLiteral("python3"));
    m_server.setArguments({QStringLiteral("-c"), QString::fromLatin1(kServerScript),
                           m_dir.filePath(QStringLiteral("site")), m_dir.filePath(QStringLiteral("requests.log"))});
    m_server.start();
    QVERIFY(m_server.waitForStarted(5000));
    QVERIFY(m_server.waitForReadyRead(10000));
    const int port = m_server.readLine().trimmed().toInt();
    QVERIFY(port > 0);
    QFile base(qEnvironmentVariable("MORVANE_DEPLOY"));
    QVERIFY(base.open(QIODevice::ReadOnly));
    const QByteArray settings = base.readAll();
    m_deployWithAddress = m_dir.filePath(QStringLiteral("with-address.ini"));
    m_deployWithout = m_dir.filePath(QStringLiteral("without-address.ini"));
    QFile with(m_deployWithAddress), without(m_deployWithout);
    QVERIFY(with.open(QIODevice::WriteOnly) && without.open(QIODevice::WriteOnly));
    with.write(QByteArray(settings).replace("WebAddress=\n",
                                            "WebAddress=http://127.0.0.1:" + QByteArray::number(port) + "/\n"));
    without.write(settings);
    with.close();
    without.close();
    qputenv("MORVANE_DEPLOY", m_deployWithAddress.toLocal8Bit());
    QVERIFY(QString(DeploySettings::Load().webAddress).startsWith(QStringLiteral("http://127.0.0.1:")));

    m_store = MRVData::getInstance();
    QVERIFY(m_store->createNewMRVData(QStringLiteral("reach@example.com"), QString(), QStringLiteral("Reach pass 42")));
    m_recordId = addRecord(QStringLiteral("Mail"), QString());

    m_dialogs = std::make_unique<PreparedDialogs>();
    m_host = std::make_unique<MainLikeHost>();
    QVERIFY(m_host->AddOperate(new MRVPageOpera(m_store)));
    m_host->resize(980, 640);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    // The page looks for a new version as it starts; the server has no document yet.
    QCOMPARE(reloadAndWaitForTheCheck(), QStringLiteral("ignored"));
}

void TestPageReach::cleanupTestCase()
{
    m_host.reset();
    m_dialogs.reset();
    m_server.kill();
    m_server.waitForFinished(5000);
}

void TestPageReach::init()
{
    js(QStringLiteral("MRVIndex.cancelEditor(); MRVIndex.search(''); MRVIndex.reload(); "
                      "var d = document.querySelectorAll('.overlay.dlg'); for (var i = 0; i < d.length; i++) "
                      "d[i].parentNode.removeChild(d[i]);"));
    m_dialogs->calls.clear();
    m_dialogs->confirmTexts.clear();
    m_dialogs->fileAnswer.clear();
    m_dialogs->printToPdf.clear();
    OptionsStore::SetIsFirstUseAddImage(false);
}

QString TestPageReach::addRecord(const QString& title, const QString& icon, bool withPassword)
{
    QJsonArray fields{QJsonObject{{"Title", "User name"}, {"Type", "1"}, {"value", "alice"}, {"expiredatas", "0"}}};
    if (withPassword)
        fields.append(QJsonObject{{"Title", "Password"}, {"Type", "2"}, {"value", kPassword}, {"expiredatas", "0"}});
    const QJsonObject record{{"ID", ""},           {"Title", title},
                             {"Deleted", "0"},     {"Star", "0"},
                             {"Labels", ""},       {"IconBGColor", "#2D8CF0"},
                             {"Icon", icon},       {"TimeStamp", ""},
                             {"ExternSeting", ""}, {"Fields", QJsonObject{{"Fields", fields}, {"Note", QJsonArray()}}}};
    const int id = m_store->addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson()));
    return id > 0 ? QString::number(id) : QString();
}

QJsonObject TestPageReach::storedRecord(const QString& id)
{
    const QJsonArray all = QJsonDocument::fromJson(m_store->getAllPasswordData().toUtf8()).array();
    for (const QJsonValue& v : all) {
        if (v.toObject().value(QStringLiteral("ID")).toString() == id)
            return v.toObject();
    }
    return QJsonObject();
}

void TestPageReach::openRecord(const QString& id)
{
    js(QStringLiteral("MRVIndex.reload(); MRVIndex.select(%1)").arg(JsText(id)));
}

int TestPageReach::requestCount()
{
    QFile log(m_dir.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return log.readAll().count('\n');
}

QString TestPageReach::logText()
{
    QFile log(ZNTLog::Instance()->filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

void TestPageReach::shot(const QString& name)
{
    QTest::qWait(100);
    QVERIFY(m_host->grab().toImage().save(ArtifactPath(name + QLatin1Char('-') + m_code + QStringLiteral(".png"))));
}

// ---- record images ----

void TestPageReach::firstImageShowsTheHint()
{
    OptionsStore::SetIsFirstUseAddImage(true);
    js(QStringLiteral("MRVIndex.editRecord(%1)").arg(JsText(m_recordId)));
    m_dialogs->fileAnswer = Fixture(QStringLiteral("wide.png"));
    js(Click(QStringLiteral("chooseImageBtn")));
    // The hint comes first, in the page; the file dialog only after it.
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('.overlay.dlg').length")).toInt(), 1);
    QCOMPARE(js(QStringLiteral("document.querySelector('.overlay.dlg .dlgtext').textContent")).toString(),
             ZNTLng::Translate(QStringLiteral("#img_FirstUse"), QString()));
    QVERIFY(m_dialogs->calls.isEmpty());
    QVERIFY(!OptionsStore::IsFirstUseAddImage());
    js(QStringLiteral("document.querySelector('.overlay.dlg .actions button:last-child').click()"));
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("open"));
    QCOMPARE(m_dialogs->calls[0].caption, ZNTLng::Translate(QStringLiteral("#AddImageBtnText"), QString()));
    QCOMPARE(m_dialogs->calls[0].filter, ZNTLng::Translate(QStringLiteral("SupperImageFilter"), QString()));
    QVERIFY(js(QStringLiteral("!!document.querySelector('#editIcon img')")).toBool());
    shot(QStringLiteral("editor-image"));

    // From the second time on the button goes straight to the file dialog.
    js(QStringLiteral("MRVIndex.cancelEditor(); MRVIndex.editRecord(%1)").arg(JsText(m_recordId)));
    js(Click(QStringLiteral("chooseImageBtn")));
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('.overlay.dlg').length")).toInt(), 0);
    QCOMPARE(m_dialogs->calls.size(), 2);
}

void TestPageReach::chooseImage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("stored"); // invalid: the record keeps the icon it had
    QTest::addColumn<bool>("error");

    QTest::newRow("wide PNG is scaled to fit 128") << Fixture(QStringLiteral("wide.png")) << QSize(128, 64) << false;
    QTest::newRow("small JPEG keeps its size") << Fixture(QStringLiteral("small.JPG")) << QSize(40, 40) << false;
    QTest::newRow("dialog cancelled") << QString() << QSize() << false;
    QTest::newRow("not an image") << Fixture(QStringLiteral("notimage.png")) << QSize() << true;
}

void TestPageReach::chooseImage()
{
    QFETCH(QString, file);
    QFETCH(QSize, stored);
    QFETCH(bool, error);

    const QString before = storedRecord(m_recordId).value(QStringLiteral("Icon")).toString();
    js(QStringLiteral("MRVIndex.editRecord(%1)").arg(JsText(m_recordId)));
    m_dialogs->fileAnswer = file;
    js(Click(QStringLiteral("chooseImageBtn")));
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(js(QStringLiteral("document.getElementById('editError').textContent !== ''")).toBool(), error);
    QCOMPARE(js(Click(QStringLiteral("saveBtn")) + QStringLiteral(", MRVIndex.selected()")).toString(), m_recordId);

    const QString icon = storedRecord(m_recordId).value(QStringLiteral("Icon")).toString();
    if (!stored.isValid()) {
        QCOMPARE(icon, before);
        return;
    }
    QVERIFY(icon.startsWith(QStringLiteral("data:image/png;base64,")));
    QCOMPARE(ImageOf(icon).size(), stored);
    // The list row and the detail pane show the stored image.
    QCOMPARE(
        js(QStringLiteral("document.querySelector('#recordList li[data-id=\"%1\"] .icon img').src").arg(m_recordId))
            .toString(),
        icon);
    QCOMPARE(js(QStringLiteral("document.querySelector('#viewIcon img').src")).toString(), icon);
    QVERIFY(js(QStringLiteral("document.getElementById('viewImageOps').className === 'imageops'")).toBool());
}

void TestPageReach::removeImage()
{
    const QString id = addRecord(QStringLiteral("Pictured"), QString());
    openRecord(id);
    js(QStringLiteral("MRVIndex.editRecord(%1)").arg(JsText(id)));
    QVERIFY(js(QStringLiteral("document.getElementById('removeImageBtn').className.indexOf('hidden') >= 0")).toBool());
    m_dialogs->fileAnswer = Fixture(QStringLiteral("wide.png"));
    js(Click(QStringLiteral("chooseImageBtn")));
    js(Click(QStringLiteral("saveBtn")));
    QVERIFY(!storedRecord(id).value(QStringLiteral("Icon")).toString().isEmpty());

    js(QStringLiteral("MRVIndex.editRecord(%1)").arg(JsText(id)));
    QVERIFY(js(QStringLiteral("document.getElementById('removeImageBtn').className === 'plain'")).toBool());
    js(Click(QStringLiteral("removeImageBtn")));
    QCOMPARE(js(QStringLiteral("document.getElementById('editIcon').textContent")).toString(), QStringLiteral("P"));
    js(Click(QStringLiteral("saveBtn")));
    QCOMPARE(storedRecord(id).value(QStringLiteral("Icon")).toString(), QString());
    QCOMPARE(js(QStringLiteral("document.querySelector('#viewIcon img') === null && "
                               "document.getElementById('viewIcon').textContent"))
                 .toString(),
             QStringLiteral("P"));
    QVERIFY(js(QStringLiteral("document.getElementById('viewImageOps').className.indexOf('hidden') >= 0")).toBool());
}

void TestPageReach::saveAndCopyImage()
{
    XPageOpera helper(nullptr, nullptr);
    const QString icon = helper.MakeRecordIcon(XPageOpera::ImageDataTextFromFile(Fixture(QStringLiteral("wide.png"))));
    const QImage expected = ImageOf(icon);
    QCOMPARE(expected.size(), QSize(128, 64));
    const QString id = addRecord(QStringLiteral("Saved"), icon);
    openRecord(id);

    m_dialogs->fileAnswer = m_dir.filePath(QStringLiteral("saved.image")); // PNG whatever the extension
    js(Click(QStringLiteral("saveImageBtn")));
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("save"));
    QCOMPARE(m_dialogs->calls[0].caption, ZNTLng::Translate(QStringLiteral("#SavePicBtnText"), QString()));
    QImage saved;
    QVERIFY(saved.load(m_dialogs->fileAnswer, "PNG"));
    QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    js(Click(QStringLiteral("copyImageBtn")));
    const QImage copied = QApplication::clipboard()->image();
    QCOMPARE(copied.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(js(QStringLiteral("document.getElementById('status').textContent")).toString(),
             ZNTLng::Translate(QStringLiteral("#img_Copied"), QString()));

    // A record without an image offers neither.
    openRecord(addRecord(QStringLiteral("Plain"), QString()));
    QVERIFY(js(QStringLiteral("document.getElementById('viewImageOps').className.indexOf('hidden') >= 0")).toBool());
    QCOMPARE(js(QStringLiteral("MRVIndex.saveImage(MRVIndex.selected())")).toBool(), false);
}

void TestPageReach::importedIcons_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("shown");

    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==");
    const QString good = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    QTest::newRow("PNG data address") << good << true;
    QTest::newRow("JPEG data address") << QStringLiteral("data:image/jpeg;base64,") +
                                              QString::fromLatin1(png.toBase64())
                                       << true;
    QTest::newRow("script address") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("SVG data address") << QStringLiteral("data:image/svg+xml;base64,PHN2Zy8+") << false;
    QTest::newRow("markup after the data") << good + QStringLiteral("\"><img src=x onerror=alert(1)>") << false;
    QTest::newRow("web address") << QStringLiteral("http://127.0.0.1:1/icon.png") << false;
}

void TestPageReach::importedIcons()
{
    QFETCH(QString, icon);
    QFETCH(bool, shown);

    const QString id = addRecord(QStringLiteral("Imported"), icon);
    QVERIFY(!id.isEmpty());
    openRecord(id);
    const QString rowImage =
        js(QStringLiteral("(function () { var i = document.querySelector("
                          "'#recordList li[data-id=\"%1\"] .icon img'); return i ? i.src : ''; })()")
               .arg(id))
            .toString();
    const QString paneImage =
        js(QStringLiteral(
               "(function () { var i = document.querySelector('#viewIcon img'); return i ? i.src : ''; })()"))
            .toString();
    QCOMPARE(rowImage, shown ? icon : QString());
    QCOMPARE(paneImage, shown ? icon : QString());
    if (!shown)
        QCOMPARE(js(QStringLiteral("document.getElementById('viewIcon').textContent")).toString(), QStringLiteral("I"));
    m_store->deletePasswordData(id);
}

void TestPageReach::csvImportShowsItsIcon()
{
    m_dialogs->fileAnswer = QStringLiteral(MORVANE_TEST_DATA "/import/keepassxc.csv");
    const QVariantMap result = js(QStringLiteral("MRVIndex.importFile()")).toMap();
    QVERIFY(result.value(QStringLiteral("ok")).toBool());
    QVERIFY(result.value(QStringLiteral("added")).toInt() > 0);
    QVERIFY(js(QStringLiteral("MRVIndex.search('Sparkasse')")).toInt() > 0);
    // Every imported record carries the importer's icon, a white key drawn on the record's colour.
    const QVariantList row =
        js(QStringLiteral("(function () { var rows = document.querySelectorAll('#recordList li');"
                          " for (var i = 0; i < rows.length; i++) {"
                          "   var id = rows[i].getAttribute('data-id'), img = rows[i].querySelector('.icon img');"
                          "   if (img && MRVIndex.records().filter(function (r) { return r.ID === id"
                          "       && r.IconBGColor === '#008000'; }).length)"
                          "     return [img.src, getComputedStyle(rows[i].querySelector('.icon'))"
                          "       .backgroundColor]; }"
                          " return []; })()"))
            .toList();
    QCOMPARE(row.value(0).toString(), MRVImport_CSV::DefaultIcon());
    QCOMPARE(row.value(1).toString(), QStringLiteral("rgb(0, 128, 0)"));
}

// ---- printing ----

void TestPageReach::printRecord_data()
{
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<bool>("confirmAnswer");
    QTest::addColumn<bool>("printConfirmed");
    QTest::addColumn<bool>("hiddenPrinted");

    QTest::newRow("hidden fields after yes") << true << true << true << true;
    QTest::newRow("hidden fields left out after no") << true << false << true << false;
    QTest::newRow("print dialog cancelled") << true << true << false << true;
    QTest::newRow("nothing hidden, nothing asked") << false << true << true << false;
}

void TestPageReach::printRecord()
{
    QFETCH(bool, withPassword);
    QFETCH(bool, confirmAnswer);
    QFETCH(bool, printConfirmed);
    QFETCH(bool, hiddenPrinted);

    const QString id = addRecord(QStringLiteral("Printed"), QString(), withPassword);
    openRecord(id);
    const QString pdf = m_dir.filePath(QStringLiteral("printed-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-'));
    m_dialogs->confirmAnswer = confirmAnswer;
    m_dialogs->printToPdf = printConfirmed ? pdf : QString();
    js(Click(QStringLiteral("printBtn")));

    QCOMPARE(m_dialogs->confirmTexts.size(), withPassword ? 1 : 0);
    if (withPassword) {
        QVERIFY(
            m_dialogs->confirmTexts[0].endsWith(ZNTLng::Translate(QStringLiteral("#prt_ConfirmHidden"), QString())));
    }
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("print"));
    QFile file(pdf);
    QCOMPARE(file.exists(), printConfirmed);
    if (printConfirmed) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");
        QVERIFY(file.size() > 1000);
    }
    // What the page prints: the title and the visible fields, the password only when confirmed.
    const QString text = js(QStringLiteral("MRVIndex.printableText(%1, %2)")
                                .arg(JsText(id), hiddenPrinted ? QStringLiteral("true") : QStringLiteral("false")))
                             .toString();
    QVERIFY(text.startsWith(QStringLiteral("Printed\n")));
    QVERIFY(text.contains(QStringLiteral("User name: alice")));
    QCOMPARE(text.contains(kPassword), withPassword && hiddenPrinted);
    QCOMPARE(text.contains(ZNTLng::Translate(QStringLiteral("#prt_Hidden"), QString())),
             withPassword && !hiddenPrinted);
    m_store->deletePasswordData(id);
}

// ---- version check and news ----

QString TestPageReach::reloadAndWaitForTheCheck()
{
    if (!m_host->Load(QStringLiteral("index.html")))
        return QStringLiteral("not loaded");
    QElapsedTimer clock;
    clock.start();
    QString state;
    while ((state = js(QStringLiteral("MRVIndex.versionState()")).toString()) == QLatin1String("checking") &&
           clock.elapsed() < 20000)
        QTest::qWait(20);
    return state;
}

void TestPageReach::versionCheck_data()
{
    QTest::addColumn<QByteArray>("document"); // empty: no document on the server
    QTest::addColumn<QString>("lastNews");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("headline"); // empty: no notice
    QTest::addColumn<QString>("news");
    QTest::addColumn<bool>("download");
    QTest::addColumn<QString>("logLine");

    const QString available = ZNTLng::Translate(QStringLiteral("#ver_Available"), QString());
    const QString newsOnly = ZNTLng::Translate(QStringLiteral("#ver_News"), QString());
    const QByteArray newer = R"j({"version":"1.2.0","download":"https://example.org/dl/","news":"Spring release"})j";
    QTest::newRow("newer, with news") << newer << QString() << "shown" << QString(available).replace("%1", "1.2.0")
                                      << "Spring release" << true << QString();
    QTest::newRow("newer, news seen before")
        << newer << "Spring release"
        << "shown" << QString(available).replace("%1", "1.2.0") << QString() << true << QString();
    QTest::newRow("newer in the last number")
        << QByteArray(R"j({"version":"1.0.0.2"})j") << QString() << "shown"
        << QString(available).replace("%1", "1.0.0.2") << QString() << false << QString();
    QTest::newRow("newer with fewer numbers")
        << QByteArray(R"j({"version":"1.1"})j") << QString() << "shown" << QString(available).replace("%1", "1.1")
        << QString() << false << QString();
    QTest::newRow("same version") << QByteArray(R"j({"version":"1.0.0.1"})j") << QString() << "current" << QString()
                                  << QString() << false << QString();
    QTest::newRow("same version, other spelling") << QByteArray(R"j({"version":"1.0.00.01","news":""})j") << QString()
                                                  << "current" << QString() << QString() << false << QString();
    QTest::newRow("older, more numbers") << QByteArray(R"j({"version":"0.9.12.4"})j") << QString() << "current"
                                         << QString() << QString() << false << QString();
    QTest::newRow("same version, new news")
        << QByteArray(R"j({"version":"1.0.0.1","news":"Maintenance on Monday"})j") << "Old news"
        << "shown" << newsOnly << "Maintenance on Monday" << false << QString();
    QTest::newRow("same version, news seen") << QByteArray(R"j({"version":"1.0.0.1","news":"Old news"})j") << "Old news"
                                             << "current" << QString() << QString() << false << QString();
    QTest::newRow("broken JSON") << QByteArray(R"({"version": "1.2)") << QString() << "ignored" << QString()
                                 << QString() << false << "not a JSON object";
    QTest::newRow("version not numbers") << QByteArray(R"j({"version":"1.2-beta"})j") << QString() << "ignored"
                                         << QString() << QString() << false << "no valid version";
    QTest::newRow("download not http") << QByteArray(R"j({"version":"2.0","download":"javascript:alert(1)"})j")
                                       << QString() << "ignored" << QString() << QString() << false
                                       << "download is not an http or https address";
    QTest::newRow("news not text") << QByteArray(R"j({"version":"2.0","news":["a"]})j") << QString() << "ignored"
                                   << QString() << QString() << false << "news is not text";
    QTest::newRow("oversized") << QByteArray(R"({"version":"2.0","news":")") + QByteArray(20000, 'x') + "\"}"
                               << QString() << "ignored" << QString() << QString() << false
                               << "reply larger than 16384 bytes";
    QTest::newRow("no document") << QByteArray() << QString() << "ignored" << QString() << QString() << false
                                 << "request failed";
}

void TestPageReach::versionCheck()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, lastNews);
    QFETCH(QString, state);
    QFETCH(QString, headline);
    QFETCH(QString, news);
    QFETCH(bool, download);
    QFETCH(QString, logLine);

    const QString served = m_dir.filePath(QStringLiteral("site/version.json"));
    QFile::remove(served);
    if (!document.isEmpty()) {
        QFile file(served);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document);
    }
    QFile::remove(XPageOpera::NewsFilePath());
    if (!lastNews.isEmpty())
        XPageOpera(nullptr, nullptr).setLastNews(lastNews);
    const int asked = requestCount();
    const int logSize = logText().size();

    QCOMPARE(reloadAndWaitForTheCheck(), state);
    QCOMPARE(requestCount(), asked + 1);
    const bool visible = js(QStringLiteral("document.getElementById('verNotice').className === 'notice'")).toBool();
    QCOMPARE(visible, !headline.isEmpty());
    if (visible) {
        QCOMPARE(js(QStringLiteral("document.getElementById('verText').textContent")).toString(), headline);
        QCOMPARE(js(QStringLiteral("document.getElementById('verNews').textContent")).toString(), news);
        QCOMPARE(js(QStringLiteral("document.getElementById('verDownload').className")).toString(),
                 download ? QString() : QStringLiteral("hidden"));
        if (QTest::currentDataTag() == QLatin1String("newer, with news"))
            shot(QStringLiteral("version-notice"));
        js(Click(QStringLiteral("verClose")));
        QCOMPARE(js(QStringLiteral("document.getElementById('verNotice').className")).toString(),
                 QStringLiteral("notice hidden"));
    }
    // News is kept once shown, so the next start does not show it again.
    XPageOpera reader(nullptr, nullptr);
    QCOMPARE(reader.getLastNews(), news.isEmpty() ? lastNews : news);
    const QString newLog = logText().mid(logSize);
    if (logLine.isEmpty())
        QVERIFY2(!newLog.contains(QStringLiteral("version document ignored")), qPrintable(newLog));
    else
        QVERIFY2(newLog.contains(QStringLiteral("version document ignored: ") + logLine), qPrintable(newLog));
}

void TestPageReach::versionCheckNotAsked_data()
{
    QTest::addColumn<bool>("webAddress");
    QTest::addColumn<bool>("optionOn");

    QTest::newRow("no web address") << false << true;
    QTest::newRow("option off") << true << false;
}

void TestPageReach::versionCheckNotAsked()
{
    QFETCH(bool, webAddress);
    QFETCH(bool, optionOn);

    QFile served(m_dir.filePath(QStringLiteral("site/version.json")));
    QVERIFY(served.open(QIODevice::WriteOnly));
    served.write(R"j({"version":"9.0"})j");
    served.close();
    qputenv("MORVANE_DEPLOY", (webAddress ? m_deployWithAddress : m_deployWithout).toLocal8Bit());
    OptionsStore::SetAutoCheckNewVer(optionOn ? QStringLiteral("1") : QStringLiteral("0"));
    const int asked = requestCount();

    const QString state = reloadAndWaitForTheCheck();
    QTest::qWait(300);
    const int after = requestCount();
    const bool rowShown = [&] {
        js(QStringLiteral("MRVIndex.showOptions()"));
        return js(QStringLiteral("document.getElementById('optCheckVerRow').className === 'form-row'")).toBool();
    }();
    js(QStringLiteral("document.getElementById('optionsDlg').className = 'overlay hidden'"));
    qputenv("MORVANE_DEPLOY", m_deployWithAddress.toLocal8Bit());
    OptionsStore::SetAutoCheckNewVer(QStringLiteral("1"));

    QCOMPARE(state, QStringLiteral("off"));
    QCOMPARE(after, asked);
    QVERIFY(js(QStringLiteral("document.getElementById('verNotice').className === 'notice hidden'")).toBool());
    // The option is offered only where there is something to look at.
    QCOMPARE(rowShown, webAddress);
}

// ---- the edit context menu and Qt's own dialogs ----

void TestPageReach::editMenuInTheLanguage()
{
    struct Entry
    {
        QWebPage::WebAction action;
        const char* key;
        QString german;
    };
    const QList<Entry> entries{
        {QWebPage::Cut, "#menu_Cut", QStringLiteral("Ausschneiden")},
        {QWebPage::Copy, "#menu_Copy", QStringLiteral("Kopieren")},
        {QWebPage::Paste, "#menu_Paste", QStringLiteral("Einfügen")},
        {QWebPage::SelectAll, "#menu_SelectAll", QStringLiteral("Alles auswählen")},
        {QWebPage::DeleteEndOfWord, "#menu_DeleteWord", QStringLiteral("Bis zum Wortende löschen")}};
    QStringList expected;
    for (const Entry& entry : entries) {
        const QString text = ZNTLng::Translate(QString::fromLatin1(entry.key), QString());
        QVERIFY2(!text.isEmpty(), entry.key);
        if (m_code == QLatin1String("de"))
            QCOMPARE(text, entry.german);
        QCOMPARE(m_host->GetWebView()->page()->action(entry.action)->text(), text);
        expected << text;
    }

    // The menu over an input field shows them.
    const QVariantList box = js(QStringLiteral("(function () { var r = document.getElementById('search')"
                                               ".getBoundingClientRect(); return [r.left + 10, r.top + 5]; })()"))
                                 .toList();
    const QPoint at(box.value(0).toInt(), box.value(1).toInt());
    QStringList shown;
    QTimer::singleShot(200, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    shown << action->text();
            }
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_host->GetWebView()->mapToGlobal(at));
    QApplication::sendEvent(m_host->GetWebView(), &event);
    QCOMPARE(shown, expected);
}

void TestPageReach::qtDialogsInTheLanguage()
{
    const QString cancel = m_code == QLatin1String("de")      ? QStringLiteral("Abbrechen")
                           : m_code == QLatin1String("zh-CN") ? QStringLiteral("取消")
                                                              : QStringLiteral("Cancel");
    auto cancelText = [](QWidget* dialog) {
        const QList<QDialogButtonBox*> boxes = dialog->findChildren<QDialogButtonBox*>();
        QPushButton* button = boxes.isEmpty() ? nullptr : boxes[0]->button(QDialogButtonBox::Cancel);
        return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("<no cancel button>");
    };
    // The real dialogs this time.
    SystemDialogs::setCurrent(nullptr);
    QString fileDialogCancel, messageBoxCancel;
    QTimer watcher;
    watcher.setInterval(50);
    connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
            fileDialogCancel = cancelText(dialog);
            QTest::qWait(200);
            dialog->grab().toImage().save(ArtifactPath(QStringLiteral("file-dialog-%1.png").arg(m_code)));
            dialog->reject();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
            messageBoxCancel = cancelText(box);
            box->reject();
        } else if (auto* other = qobject_cast<QDialog*>(modal); other && other->isVisible()) {
            other->reject(); // the print dialog that follows the confirmation
        }
    });
    watcher.start();
    // The image button's file dialog, then the print confirmation's message box.
    js(QStringLiteral("MRVIndex.editRecord(%1)").arg(JsText(m_recordId)));
    js(Click(QStringLiteral("chooseImageBtn")));
    js(QStringLiteral("MRVIndex.cancelEditor()"));
    openRecord(m_recordId);
    m_dialogs->printToPdf.clear();
    SystemDialogs::setCurrent(nullptr);
    const bool withHidden = js(QStringLiteral("MRVIndex.printRecord(%1)").arg(JsText(m_recordId))).toBool();
    watcher.stop();
    SystemDialogs::setCurrent(m_dialogs.get());
    QVERIFY(!withHidden);
    QCOMPARE(fileDialogCancel, cancel);
    QCOMPARE(messageBoxCancel, cancel);
}

// ---- the login page ----

void TestPageReach::loginPageSaysThereIsNoRecovery()
{
    HostWindow login;
    QVERIFY(login.AddOperate(new MRVPageOpera(m_store)));
    login.resize(380, 440);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QVERIFY(login.Load(QStringLiteral("login.html#face=login")));
    QTest::qWait(100);
    const QVariantList note =
        login
            .Js(QStringLiteral("(function () { var n = document.getElementById('loginNoRecovery');"
                               " var r = n.getBoundingClientRect(); return [n.textContent,"
                               " r.height, r.bottom, window.innerHeight,"
                               " document.getElementById('loginFace').className]; })()"))
            .toList();
    QCOMPARE(note.value(0).toString(), ZNTLng::Translate(QStringLiteral("#login_NoRecovery"), QString()));
    QVERIFY(note.value(1).toDouble() > 0);
    QVERIFY2(note.value(2).toDouble() <= note.value(3).toDouble(), "the note is below the window's bottom");
    QCOMPARE(note.value(4).toString(), QString());
    // Popup pages give their own edit menu the language's texts as well.
    QCOMPARE(login.GetWebView()->page()->action(QWebPage::Paste)->text(),
             ZNTLng::Translate(QStringLiteral("#menu_Paste"), QString()));
    QVERIFY(login.grab().toImage().save(ArtifactPath(QStringLiteral("login-norecovery-%1.png").arg(m_code))));
}

QTEST_MAIN(TestPageReach)
#include "tst_pagereach.moc"
