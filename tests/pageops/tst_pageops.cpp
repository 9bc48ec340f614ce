// The general page operations, called from page script through GetOperate("XPageOpera").

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/CheapKeyDerivation.h"

#include "common/AppQuitting.h"
#include "common/DeploySettings.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "pages/XPageOpera.h"
#include "vault/MRVData.h"
#include "webhost/SecretClipboard.h"
#include "webhost/XWebViewWindow.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const QString kEmail = QStringLiteral("page.user@example.com");
const QString kPassword = QStringLiteral("Correct horse 1");

/// Arguments as a script array literal, so any text reaches the page unchanged.
QString ScriptArgs(const QStringList& args)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact));
}

QString PngDataText(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

/// A bitmap header that claims 60000 x 60000 pixels of 32 bits, without the pixels.
QByteArray HugeBmpHeader()
{
    QByteArray h(54, '\0');
    auto put32 = [&h](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = char((v >> (8 * i)) & 0xff);
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 60000);
    put32(22, 60000);
    h[26] = 1;
    h[28] = 32;
    return h;
}

QImage TestImage()
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    return image;
}

} // namespace

class TestPageOps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void optionsOnFreshInstallation();
    void setOptions_data();
    void setOptions();
    void setOptionsStoresTheCloudDrive();
    void showHtmlDialog_data();
    void showHtmlDialog();
    void showHtmlDialogTakesTheObjectsItAdds();
    void base64_data();
    void base64();
    void base64DecodeOfLongText();
    void openImage_data();
    void openImage();
    void saveImage_data();
    void saveImage();
    void clipboard();
    void copySecretFromPage_data();
    void copySecretFromPage();
    void sessionOptions();
    void printText();
    void news();
    void rememberedValues();
    void languagesAndVersion();
    void resetPassword();
    void collectInfoGoesToTheReportPage();
    void passwordStrength_data();
    void passwordStrength();
    void passphraseAndGeneratorInfo();

private:
    QString call(const QString& member, const QStringList& args = {});
    QVariant callValue(const QString& member, const QStringList& args = {});
    bool makeVault();

    std::unique_ptr<HostWindow> m_host;
    PreparedDialogs m_dialogs;
    QTemporaryDir m_files;
};

void TestPageOps::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(m_files.isValid());
    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new XPageOpera(m_host->GetWebView(), m_host.get())));
    QVERIFY(m_host->Load(QStringLiteral("host.html")));
    QCOMPARE(m_host->Js(QStringLiteral("op() != null")).toBool(), true);
    m_host->show();
    m_host->Js(QStringLiteral("op().onOptioinsChanged.connect(function () { ++changed; }); true"));
}

void TestPageOps::cleanup()
{
    m_dialogs.calls.clear();
    m_dialogs.fileAnswer.clear();
    m_dialogs.printToPdf.clear();
    MRVData::getInstance()->clearMRVData();
}

QVariant TestPageOps::callValue(const QString& member, const QStringList& args)
{
    QString script = QStringLiteral("(function(){ var a = %1; return op().%2(").arg(ScriptArgs(args), member);
    for (int i = 0; i < args.size(); ++i)
        script += (i ? QStringLiteral(",a[%1]") : QStringLiteral("a[%1]")).arg(i);
    script += QStringLiteral("); })()");
    return m_host->Js(script);
}

QString TestPageOps::call(const QString& member, const QStringList& args)
{
    return callValue(member, args).toString();
}

bool TestPageOps::makeVault()
{
    return MRVData::getInstance()->createNewMRVData(kEmail, QString(), kPassword);
}

void TestPageOps::optionsOnFreshInstallation()
{
    // Whatever other cases set, this one starts from no settings at all.
    OptionsStore::OpenSettings()->clear();
    MRVData* vault = MRVData::getInstance();
    QVERIFY(!vault->dataFileExists());
    // The data folder of this run lies below a home folder named o'k\home.
    QVERIFY(vault->getDataFilePath().contains(QStringLiteral("o'k\\home")));

    const QString text = call(QStringLiteral("getOptions"));
    QVERIFY(text.contains(QStringLiteral("o\\'k\\\\home")));
    QVERIFY(m_host->Js(QStringLiteral("var o = eval('(' + op().getOptions() + ')'); true")).toBool());
    QCOMPARE(m_host->Js(QStringLiteral("o.startwithwindow")).toString(), QStringLiteral("1"));
    QCOMPARE(m_host->Js(QStringLiteral("o.autolock")).toString(), QStringLiteral("-1"));
    QCOMPARE(m_host->Js(QStringLiteral("o.autochecknewver")).toString(), QStringLiteral("1"));
    QCOMPARE(m_host->Js(QStringLiteral("o.hideinminisize")).toString(), QStringLiteral("1"));
    QCOMPARE(m_host->Js(QStringLiteral("o.syncdrive")).toString(), QString());
    QCOMPARE(m_host->Js(QStringLiteral("o.dbpath")).toString(), vault->getDataFilePath());
    QCOMPARE(m_host->Js(QStringLiteral("o.lng")).toString(), ZNTLng::GetLanguageId());
    // Asking for the options never makes a vault file.
    QVERIFY(!vault->dataFileExists());
}

void TestPageOps::setOptions_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>(
        "values"); // StartWithWindow, AutoLock, AutoCheckNewVer, Lng, NeedRestart, HideInMinisize
    QTest::addColumn<bool>("restart");

    QTest::newRow("only autolock") << QStringLiteral("{\"autolock\":\"5\"}") << true
                                   << QStringList{"", "5", "", "", "", ""} << false;
    QTest::newRow("numbers and booleans")
        << QStringLiteral("{\"startwithwindow\":0,\"autolock\":10,\"autochecknewver\":true,\"lng\":\"de\","
                          "\"needrestart\":\"1\",\"hideinminisize\":1}")
        << true << QStringList{"0", "10", "true", "de", "1", "1"} << true;
    QTest::newRow("restart as a number is not \"1\"")
        << QStringLiteral("{\"needrestart\":1.5}") << true << QStringList{"", "", "", "", "1.5", ""} << false;
    QTest::newRow("huge number") << QStringLiteral("{\"autolock\":1e300}") << true
                                 << QStringList{"", "1e+300", "", "", "", ""} << false;
    QTest::newRow("single quotes") << QStringLiteral("{'autolock':'5'}") << false << QStringList() << true;
    QTest::newRow("array") << QStringLiteral("[\"autolock\"]") << false << QStringList() << true;
    QTest::newRow("truncated") << QStringLiteral("{\"autolock\":\"5\"") << false << QStringList() << true;
    QTest::newRow("oversized") << QStringLiteral("{\"lng\":\"%1\"}").arg(QString(200000, QLatin1Char('x'))) << false
                               << QStringList() << true;
}

void TestPageOps::setOptions()
{
    QFETCH(QString, options);
    QFETCH(bool, stored);
    QFETCH(QStringList, values);
    QFETCH(bool, restart);

    const QStringList names{OptionsStore::kStartWithWindow, OptionsStore::kAutoLock,
                            OptionsStore::kAutoCheckNewVer, OptionsStore::kLng,
                            OptionsStore::kNeedRestart,     OptionsStore::kHideInMinisize};
    for (const QString& name : names)
        OptionsStore::WriteText(name, QStringLiteral("before"));
    SetAppQuitting(true);
    QSignalSpy changed(m_host->GetOperate(QStringLiteral("XPageOpera")), SIGNAL(onOptioinsChanged()));
    m_host->Js(QStringLiteral("changed = 0"));

    callValue(QStringLiteral("setOptions"), {options});

    QCOMPARE(changed.count(), stored ? 1 : 0);
    QCOMPARE(m_host->Js(QStringLiteral("changed")).toInt(), stored ? 1 : 0);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(OptionsStore::ReadText(names.at(i), QStringLiteral("absent")),
                 stored ? values.at(i) : QStringLiteral("before"));
    QCOMPARE(IsAppQuitting(), restart);
    QCOMPARE(callValue(QStringLiteral("AppIsQuitting")).toBool(), restart);
    SetAppQuitting(false);
}

void TestPageOps::setOptionsStoresTheCloudDrive()
{
    QVERIFY(makeVault());
    MRVData* vault = MRVData::getInstance();
    const QString drive = vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"));
    QVERIFY(!drive.isEmpty());

    // The same name in other letters is no change.
    callValue(QStringLiteral("setOptions"), {QStringLiteral("{\"syncdrive\":\"%1\"}").arg(drive.toUpper())});
    QCOMPARE(vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName")), drive);

    callValue(QStringLiteral("setOptions"), {QStringLiteral("{\"syncdrive\":\"it's\\\\mine\"}")});
    QCOMPARE(vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName")), QStringLiteral("it's\\mine"));
    QVERIFY(m_host->Js(QStringLiteral("var o = eval('(' + op().getOptions() + ')'); true")).toBool());
    QCOMPARE(m_host->Js(QStringLiteral("o.syncdrive")).toString(), QStringLiteral("it's\\mine"));
    QCOMPARE(m_host->Js(QStringLiteral("o.autolock")).toString(), QStringLiteral("0"));
}

void TestPageOps::showHtmlDialog_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("setScript");
    QTest::addColumn<QString>("getScript");
    QTest::addColumn<QString>("action"); // script run in the dialog, or "close"
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("shown");

    const QString value = QStringLiteral("document.getElementById('v').value");
    QTest::newRow("CloseWin(1)") << "dlg.html"
                                 << ""
                                 << ""
                                 << "tztexternal.CloseWin(1)"
                                 << "1" << true;
    QTest::newRow("closed by the window") << "dlg.html"
                                          << ""
                                          << ""
                                          << "close"
                                          << "2" << true;
    QTest::newRow("CloseWin(0) with a getter") << "dlg.html"
                                               << "" << value << "tztexternal.CloseWin(0)"
                                               << "" << true;
    QTest::newRow("getter sees the parameters")
        << "dlg.html"
        << "document.getElementById('v').value = 'from caller'" << value << "tztexternal.CloseWin(7)"
        << "from caller" << true;
    QTest::newRow("closed by the window, getter") << "dlg.html#x=1"
                                                  << "" << value << "close"
                                                  << "initial" << true;
    QTest::newRow("page outside the resource folder") << "../dlg.html"
                                                      << ""
                                                      << ""
                                                      << ""
                                                      << "" << false;
    QTest::newRow("web address") << "http://example.invalid/dlg.html"
                                 << ""
                                 << ""
                                 << ""
                                 << "" << false;
    QTest::newRow("absolute resource path") << "/App/dlg.html"
                                            << ""
                                            << ""
                                            << ""
                                            << "" << false;
}

void TestPageOps::showHtmlDialog()
{
    QFETCH(QString, page);
    QFETCH(QString, setScript);
    QFETCH(QString, getScript);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(bool, shown);

    PopupDriver driver;
    bool ownObject = false;
    QString title;
    driver.add([&](XPopupDialog* dialog) {
        QObject* object = dialog->GetOperate(QStringLiteral("XPageOpera"));
        ownObject = object && QByteArray(object->metaObject()->className()) == "XPageOpera" &&
                    object != m_host->GetOperate(QStringLiteral("XPageOpera"));
        title = dialog->windowTitle();
        if (action == QLatin1String("close"))
            dialog->close();
        else
            PopupDriver::Js(dialog, action);
    });

    const QString answer = call(QStringLiteral("ShowHtmlDialog"), {page, setScript, getScript});
    QCOMPARE(answer, expected);
    QCOMPARE(driver.handled(), shown ? 1 : 0);
    QVERIFY(!driver.timedOut());
    if (shown) {
        QVERIFY(ownObject);
        QCOMPARE(title, QStringLiteral("Test dialog"));
        QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/") + page);
    }
}

void TestPageOps::showHtmlDialogTakesTheObjectsItAdds()
{
    XPageOpera caller(nullptr, nullptr);
    QPointer<XPageOpera> extra = new XPageOpera(nullptr, nullptr);
    extra->setObjectName(QStringLiteral("Extra"));
    QPointer<XPageOpera> clash = new XPageOpera(nullptr, nullptr); // named "XPageOpera", like the dialog's own

    PopupDriver driver;
    bool seen = false;
    driver.add([&](XPopupDialog* dialog) {
        seen = PopupDriver::Js(dialog, QStringLiteral("tztexternal.GetOperate('extra') != null")).toBool();
        PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(1)"));
    });
    QCOMPARE(caller.ShowHtmlDialog(QStringLiteral("dlg.html"), QString(), QString(), {extra.data(), clash.data()}),
             QStringLiteral("1"));
    QVERIFY(seen);
    QVERIFY(extra.isNull());  // went with the dialog
    QVERIFY(!clash.isNull()); // refused, still the caller's
    delete clash.data();
}

void TestPageOps::base64_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("encode empty") << "Base64Encode"
                                  << ""
                                  << "";
    QTest::newRow("encode UTF-8") << "Base64Encode" << QStringLiteral("Grüße") << "R3LDvMOfZQ==";
    QTest::newRow("decode empty") << "Base64Decode"
                                  << ""
                                  << "";
    QTest::newRow("decode UTF-8") << "Base64Decode"
                                  << "R3LDvMOfZQ==" << QStringLiteral("Grüße");
    QTest::newRow("decode skips foreign characters") << "Base64Decode"
                                                     << "aGV*sb G8h\r\n!"
                                                     << "hello!";
    QTest::newRow("decode without padding") << "Base64Decode"
                                            << "aGk"
                                            << "hi";
    QTest::newRow("decode only foreign characters") << "Base64Decode"
                                                    << "*** ---"
                                                    << "";
}

void TestPageOps::base64()
{
    QFETCH(QString, member);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(call(member, {input}), expected);
}

void TestPageOps::base64DecodeOfLongText()
{
    // Four million characters in, three million out.
    const QVariant length = m_host->Js(QStringLiteral("op().Base64Decode(new Array(1000001).join('QUFB')).length"));
    QCOMPARE(length.toInt(), 3000000);
}

void TestPageOps::openImage_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("writeFormat");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("photo.JPG") << "photo.JPG" << QByteArray("JPEG") << "data:image/jpeg;base64,";
    QTest::newRow("icon.png") << "icon.png" << QByteArray("PNG") << "data:image/png;base64,";
    QTest::newRow("no known extension") << "picture.data" << QByteArray("PNG") << "data:image/;base64,";
    QTest::newRow("cancelled") << "" << QByteArray() << "";
    QTest::newRow("missing file") << "missing.png" << QByteArray() << "";
}

void TestPageOps::openImage()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, writeFormat);
    QFETCH(QString, prefix);

    const QString path = fileName.isEmpty() ? QString() : m_files.filePath(fileName);
    if (!writeFormat.isEmpty())
        QVERIFY(TestImage().save(path, writeFormat.constData()));
    m_dialogs.fileAnswer = path;

    const QString text = call(QStringLiteral("OpenImage"));

    QCOMPARE(m_dialogs.calls.size(), 1);
    const PreparedDialogs::Call& asked = m_dialogs.calls.at(0);
    QCOMPARE(asked.kind, QStringLiteral("open"));
    QCOMPARE(asked.parent, XWebViewWindow::FileDialogParent());
    QVERIFY(asked.parent != nullptr);
    QCOMPARE(asked.caption, ZNTLng::Translate(QStringLiteral("#AddImageBtnText"), QStringLiteral("Add Image")));
    QCOMPARE(asked.dir, DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")));
    QCOMPARE(asked.filter,
             ZNTLng::Translate(QStringLiteral("SupperImageFilter"), QStringLiteral("*.png *.jpg *.jpeg *.gif")));
    if (prefix.isEmpty()) {
        QCOMPARE(text, QString());
        return;
    }
    QVERIFY2(text.startsWith(prefix), qPrintable(text.left(40)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QByteArray::fromBase64(text.mid(prefix.size()).toLatin1()), file.readAll());
}

void TestPageOps::saveImage_data()
{
    QTest::addColumn<QString>("imageData");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");

    const QString png = PngDataText(TestImage());
    QTest::newRow("png to a .jpg name") << png << "copy.jpg" << true;
    QTest::newRow("header without format")
        << QStringLiteral("data:;base64,") + png.mid(png.indexOf(',') + 1) << "copy.png" << true;
    QTest::newRow("cancelled") << png << "" << false;
    QTest::newRow("not an image") << "data:image/png;base64,bm90IGFuIGltYWdl"
                                  << "broken.png" << false;
    QTest::newRow("empty") << ""
                           << "empty.png" << false;
    QTest::newRow("huge dimensions") << QStringLiteral("data:image/bmp;base64,") +
                                            QString::fromLatin1(HugeBmpHeader().toBase64())
                                     << "huge.png" << false;
}

void TestPageOps::saveImage()
{
    QFETCH(QString, imageData);
    QFETCH(QString, target);
    QFETCH(bool, written);

    const QString path = target.isEmpty() ? QString() : m_files.filePath(target);
    m_dialogs.fileAnswer = path;
    call(QStringLiteral("SaveImage"), {imageData});

    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls.at(0).kind, QStringLiteral("save"));
    QCOMPARE(m_dialogs.calls.at(0).filter, QStringLiteral("*.png"));
    QCOMPARE(m_dialogs.calls.at(0).caption,
             ZNTLng::Translate(QStringLiteral("#SavePicBtnText"), QStringLiteral("Save as...")));
    QCOMPARE(m_dialogs.calls.at(0).parent, XWebViewWindow::FileDialogParent());
    QCOMPARE(m_dialogs.calls.at(0).dir, DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")));
    if (path.isEmpty())
        return;
    QCOMPARE(QFile::exists(path), written);
    if (written) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(4) == QByteArray("\x89PNG"));
        QCOMPARE(QImage(path).size(), QSize(7, 5));
        QFile::remove(path);
    }
}

void TestPageOps::clipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    call(QStringLiteral("CopyTextToClipbord"), {QStringLiteral("secret text")});
    QCOMPARE(clipboard->text(), QStringLiteral("secret text"));

    call(QStringLiteral("CopyImageToClipbord"), {PngDataText(TestImage())});
    QCOMPARE(clipboard->image().size(), QSize(7, 5));
    QVERIFY(clipboard->text().isEmpty());

    call(QStringLiteral("CopyImageToClipbord"), {QStringLiteral("data:image/png;base64,####")});
    QVERIFY(clipboard->image().isNull());

    call(QStringLiteral("CopyImageToClipbord"),
         {QStringLiteral("data:image/bmp;base64,") + QString::fromLatin1(HugeBmpHeader().toBase64())});
    QVERIFY(clipboard->image().isNull());
}

void TestPageOps::copySecretFromPage_data()
{
    QTest::addColumn<QString>("stored"); // ClearClipboard; "absent" for none
    QTest::addColumn<int>("delay");

    QTest::newRow("default") << "absent" << 20;
    QTest::newRow("off") << "0" << 0;
    QTest::newRow("120 s") << "120" << 120;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("not a number") << "soon" << 0;
}

void TestPageOps::copySecretFromPage()
{
    QFETCH(QString, stored);
    QFETCH(int, delay);

    OptionsStore::OpenSettings()->remove(OptionsStore::kClearClipboard);
    if (stored != QLatin1String("absent"))
        OptionsStore::SetClearClipboard(stored);
    QCOMPARE(callValue(QStringLiteral("CopySecretToClipbord"), {QStringLiteral("p4ss'\\word")}).toInt(), delay);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QCOMPARE(data->text(), QStringLiteral("p4ss'\\word"));
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QVERIFY(SecretClipboard::Instance()->HasPendingSecret());
    QVERIFY(SecretClipboard::Instance()->ClearIfUnchanged());
    OptionsStore::OpenSettings()->remove(OptionsStore::kClearClipboard);
}

void TestPageOps::sessionOptions()
{
    const QStringList names{OptionsStore::kClearClipboard, OptionsStore::kLockOnScreenLock, OptionsStore::kLockOnSleep};
    for (const QString& name : names)
        OptionsStore::OpenSettings()->remove(name);
    // Defaults: clear after 20 s, lock with the screen and before sleep.
    QVERIFY(m_host->Js(QStringLiteral("var o = eval('(' + op().getOptions() + ')'); true")).toBool());
    QCOMPARE(m_host->Js(QStringLiteral("o.clearclipboard + '|' + o.lockonscreenlock + '|' + o.lockonsleep")).toString(),
             QStringLiteral("20|1|1"));
    // The offscreen platform has no notification area.
    QCOMPARE(m_host->Js(QStringLiteral("o.trayavailable")).toString(), QStringLiteral("0"));

    callValue(QStringLiteral("setOptions"),
              {QStringLiteral("{\"clearclipboard\":\"60\",\"lockonscreenlock\":\"0\",\"lockonsleep\":0}")});
    QCOMPARE(OptionsStore::ClearClipboard(), 60);
    QCOMPARE(OptionsStore::LockOnScreenLock(), 0);
    QCOMPARE(OptionsStore::LockOnSleep(), 0);

    // An options object without them leaves them as they were.
    callValue(QStringLiteral("setOptions"), {QStringLiteral("{\"autolock\":\"5\"}")});
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kClearClipboard), QStringLiteral("60"));
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kLockOnScreenLock), QStringLiteral("0"));
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kLockOnSleep), QStringLiteral("0"));
    for (const QString& name : names)
        OptionsStore::OpenSettings()->remove(name);
}

void TestPageOps::printText()
{
    const QString pdf = m_files.filePath(QStringLiteral("printed.pdf"));
    call(QStringLiteral("PrintText"), {QStringLiteral("nothing printed")});
    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls.at(0).kind, QStringLiteral("print"));
    QVERIFY(!QFile::exists(pdf));

    m_dialogs.printToPdf = pdf;
    call(QStringLiteral("PrintText"), {QStringLiteral("Line one\nLine two")});
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(4) == QByteArray("%PDF"));
}

void TestPageOps::news()
{
    const QString path = AppDataFolder(QStringLiteral("Zentrik/Morvane")) + QStringLiteral("news.data");
    QFile::remove(path);
    QCOMPARE(call(QStringLiteral("getLastNews")), QString());

    call(QStringLiteral("setLastNews"), {QStringLiteral("A long piece of news — ünïcode")});
    QCOMPARE(call(QStringLiteral("getLastNews")), QStringLiteral("A long piece of news — ünïcode"));

    call(QStringLiteral("setLastNews"), {QStringLiteral("short")});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short"));
    file.close();

    call(QStringLiteral("setLastNews"), {QString()});
    QCOMPARE(call(QStringLiteral("getLastNews")), QStringLiteral("short"));
}

void TestPageOps::rememberedValues()
{
    QCOMPARE(call(QStringLiteral("getLastLoginEmail")), QString());
    call(QStringLiteral("setLastLoginEmail"), {kEmail});
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kLastLoginEmail), kEmail);
    QCOMPARE(call(QStringLiteral("getLastLoginEmail")), kEmail);

    QCOMPARE(callValue(QStringLiteral("getIsFirstUseAddImage")).toBool(), true);
    call(QStringLiteral("setIsFirstUseAddImage"));
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kIsFirstUseAddImage), QStringLiteral("false"));
    QCOMPARE(callValue(QStringLiteral("getIsFirstUseAddImage")).toBool(), false);

    QCOMPARE(call(QStringLiteral("getLastOpenLabelID")), QStringLiteral("-1"));
    call(QStringLiteral("setLastOpenLabelID"), {QStringLiteral("12")});
    QCOMPARE(OptionsStore::ReadText(OptionsStore::kLastOpenLabelID), QStringLiteral("12"));
    QCOMPARE(call(QStringLiteral("getLastOpenLabelID")), QStringLiteral("12"));
}

void TestPageOps::languagesAndVersion()
{
    QCOMPARE(call(QStringLiteral("getLanguageID")), ZNTLng::GetLanguageId());
    QVERIFY(!ZNTLng::GetLanguageId().isEmpty());
    QCOMPARE(call(QStringLiteral("getLanguageData")), ZNTLng::Instance()->GetTranslationText());
    QCOMPARE(call(QStringLiteral("getAppVersion")), QStringLiteral("1.0.0.1"));
    QCOMPARE(call(QStringLiteral("getDefaultWebPageUrl")), DeploySettings::Load().webAddress);

    const QString list = call(QStringLiteral("getLngsInfo"));
    QVERIFY(list.startsWith(QStringLiteral("[ {")));
    QVERIFY(list.endsWith(QStringLiteral(" ]")));
    QVERIFY(m_host->Js(QStringLiteral("var langs = eval('(' + op().getLngsInfo() + ')'); true")).toBool());
    const int count = ZNTLng::Instance()->ListLanguageFiles().size();
    QVERIFY(count > 0);
    QCOMPARE(m_host->Js(QStringLiteral("langs.length")).toInt(), count);
    QVERIFY(m_host
                ->Js(QStringLiteral("langs.some(function (l) { return l.id == '%1' && l.name.length > 0; })")
                         .arg(ZNTLng::GetLanguageId()))
                .toBool());

    const QString password = m_host->Js(QStringLiteral("op().getRandPassword(12, true, true, false, true)")).toString();
    QCOMPARE(password.size(), 12);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")).match(password).hasMatch());
}

void TestPageOps::passwordStrength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("known weak") << "password1" << 0 << "#strength_VeryWeak";
    QTest::newRow("known strong") << "k#9Vq!2mZr@7Lw$4Tx8p" << 4 << "#strength_Strong";
    QTest::newRow("empty") << "" << 0 << "#strength_VeryWeak";
}

void TestPageOps::passwordStrength()
{
    QFETCH(QString, password);
    QFETCH(int, score);
    QFETCH(QString, verdict);

    const QJsonObject result =
        QJsonDocument::fromJson(call(QStringLiteral("getPasswordStrength"), {password}).toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("score")).toInt(-1), score);
    QCOMPARE(result.value(QStringLiteral("verdict")).toString(), verdict);
    const double bits = result.value(QStringLiteral("bits")).toDouble(-1);
    QVERIFY2(score == 4 ? bits > 60 : bits >= 0 && bits < 10, qPrintable(QString::number(bits)));
}

void TestPageOps::passphraseAndGeneratorInfo()
{
    const QJsonObject info = QJsonDocument::fromJson(call(QStringLiteral("getGeneratorInfo")).toUtf8()).object();
    QCOMPARE(info.value(QStringLiteral("minLength")).toInt(), 4);
    QCOMPARE(info.value(QStringLiteral("maxLength")).toInt(), 128);
    QCOMPARE(info.value(QStringLiteral("defaultWords")).toInt(), 5);
    const bool available = info.value(QStringLiteral("available")).toBool();
    QCOMPARE(available, QFile::exists(QStringLiteral("/usr/share/dict/words")));
    const QString phrase = m_host->Js(QStringLiteral("op().getRandPassphrase(4, '_', false, false)")).toString();
    if (!available) {
        QVERIFY(phrase.isEmpty());
        return;
    }
    QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{3,9}(_[a-z]{3,9}){3}$")).match(phrase).hasMatch());
    const int words = info.value(QStringLiteral("words")).toInt();
    QVERIFY(words > 20000);
    QVERIFY(qAbs(info.value(QStringLiteral("bitsPerWord")).toDouble() - std::log2(double(words))) < 1e-6);
}

void TestPageOps::resetPassword()
{
    QVERIFY(makeVault());
    MRVData* vault = MRVData::getInstance();
    const QString records = vault->getAllPasswordData();
    const QString hash = vault->getUserValue(QStringLiteral("Password"));

    QCOMPARE(m_host->Js(QStringLiteral("op().resetPassword('%1', 'wrong', 'New one 2')").arg(kEmail)).toInt(), -1);
    QCOMPARE(vault->getUserValue(QStringLiteral("Password")), hash);
    QCOMPARE(vault->getAllPasswordData(), records);
    QVERIFY(callValue(QStringLiteral("checkPassword"), {kEmail, kPassword}).toBool());

    QCOMPARE(callValue(QStringLiteral("resetPassword"), {kEmail, kPassword, QStringLiteral("New one 2")}).toInt(), 1);
    QVERIFY(hash != vault->getUserValue(QStringLiteral("Password")));
    QVERIFY(!callValue(QStringLiteral("checkPassword"), {kEmail, kPassword}).toBool());
    QVERIFY(callValue(QStringLiteral("checkPassword"), {kEmail, QStringLiteral("New one 2")}).toBool());
    QCOMPARE(vault->getAllPasswordData(), records);
}

void TestPageOps::collectInfoGoesToTheReportPage()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray standardDeploy = qgetenv("MORVANE_DEPLOY");
    const QString deploy = m_files.filePath(QStringLiteral("web.ini"));
    {
        QFile file(deploy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[deploy]\nWebAddress=http://127.0.0.1:%1/r/\n").arg(server.serverPort()).toUtf8());
    }
    qputenv("MORVANE_DEPLOY", deploy.toLocal8Bit());
    QCOMPARE(call(QStringLiteral("getDefaultWebPageUrl")),
             QStringLiteral("http://127.0.0.1:%1/r/").arg(server.serverPort()));
    call(QStringLiteral("sendCollectInfo"), {QStringLiteral("t=options&x=1")});
    qputenv("MORVANE_DEPLOY", standardDeploy);

    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    QTcpSocket* socket = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(socket->canReadLine(), 5000);
    const QByteArray requestLine = socket->readLine();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^GET /r/ic\\.html\\?d=([^ ]+) HTTP"))
                                          .match(QString::fromLatin1(requestLine));
    QVERIFY2(m.hasMatch(), requestLine.constData());
    const QString query =
        QString::fromLatin1(QByteArray::fromBase64(QByteArray::fromPercentEncoding(m.captured(1).toLatin1())));
    QVERIFY2(query.startsWith(QStringLiteral("t=options&x=1&app=")), qPrintable(query));
    QVERIFY(query.contains(QStringLiteral("&ver=1.0.0.1&_=")));
}

int main(int argc, char** argv)
{
    // The documents folder of this run sits below a home folder whose name holds a quote and a
    // backslash, so the options text must escape both.
    const QString sandbox = QString::fromLocal8Bit(qgetenv("MORVANE_TEST_SANDBOX"));
    if (sandbox.isEmpty()) {
        fprintf(stderr, "run through tests/run-isolated.sh\n");
        return 2;
    }
    const QString home = sandbox + QStringLiteral("/o'k\\home");
    QDir().mkpath(home + QStringLiteral("/Documents"));
    qputenv("HOME", home.toLocal8Bit());

    QApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral("1.0.0.1"));
    TestPageOps test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageops.moc"
