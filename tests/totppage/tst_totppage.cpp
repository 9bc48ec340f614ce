// One-time codes of the vault page: the code of a field at the page's clock, the set-up from a
// pasted text, a picture file and the clipboard's picture; then on the real index.html in the
// main window (in the language of MORVANE_PAGE_LANGUAGE): the code and its countdown in the
// detail pane, copying it, the list mark, the search and the editor's set-up, with screenshots.
#include "tests/pageops/PageTestSupport.h"

#include "common/OptionsStore.h"
#include "common/ZNTLng.h"
#include "crypto/OneTimeCode.h"
#include "pages/MRVPageOpera.h"
#include "pages/TotpClock.h"
#include "shell/XAppMainWin.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/ProgramLanguage.h"
#include "vault/MRVData.h"
#include "vault/OtpAuthUri.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kFixture = QStringLiteral(MORVANE_TEST_DATA "/totp/setup-qr.png");
const QString kFixtureText = QStringLiteral("otpauth://totp/ACME%20Co:alice@example.org?secret=JBSWY3DPEHPK3PXP&"
                                            "issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60");

// RFC 6238's SHA-1 secret, eight digits.
const QString kRfcUri = QStringLiteral("otpauth://totp/GitHub:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8");

QJsonObject Json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject Field(const QString& name, const QString& type, const QString& value)
{
    return QJsonObject{{"Title", name}, {"Type", type}, {"value", value}, {"expiredatas", "0"}};
}

QString Translated(const char* key)
{
    return ZNTLng::Translate(QLatin1String(key), QString());
}

} // namespace

class TestTotpPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void codeAtTheClock();
    void setup_data();
    void setup();
    void fromImageFile_data();
    void fromImageFile();
    void fromClipboard();
    void detailPaneCountsDown();
    void listMarkAndSearch();
    void editorSetsUpACode();
    void cleanupTestCase();

private:
    QVariant js(const QString& script)
    {
        return m_window->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    }
    QString text(const QString& selector)
    {
        return js(QStringLiteral(
                      "(function(){ var n = document.querySelector('%1'); return n ? n.textContent : null; })()")
                      .arg(selector))
            .toString();
    }
    void openMainWindow();
    void shot(const QString& name);
    QString idOf(const QString& title);

    PreparedDialogs m_dialogs;
    std::unique_ptr<MRVPageOpera> m_op;
    std::unique_ptr<XAppMainWin> m_window;
    QTemporaryDir m_files;
    QString m_language;
    qint64 m_now = 1111111109;
};

void TestTotpPage::initTestCase()
{
    QVERIFY(m_files.isValid());
    testsupport::UseCheapKeyDerivation();
    m_language = testsupport::PageLanguage();
    testsupport::StartProgramInLanguage(m_language);
    m_op = std::make_unique<MRVPageOpera>(MRVData::getInstance());
}

void TestTotpPage::cleanupTestCase()
{
    m_window.reset();
}

void TestTotpPage::openMainWindow()
{
    if (m_window)
        return;
    MRVData* store = MRVData::getInstance();
    QVERIFY(store->createNewMRVData(QStringLiteral("code@example.org"), QString(), QStringLiteral("Code pass 7")));
    for (const QJsonValue& sample : QJsonDocument::fromJson(store->getAllPasswordData().toUtf8()).array())
        store->deletePasswordData(sample.toObject().value(QStringLiteral("ID")).toString());
    const QJsonArray records{
        QJsonObject{{"Title", "GitHub"},
                    {"Fields",
                     QJsonObject{{"Fields", QJsonArray{Field("User name", "1", "alice"), Field("Password", "2", "pw-1"),
                                                       Field(Translated("#idx_TypeTotp"), "8", kRfcUri)}}}}},
        // As an older import kept a bare secret.
        QJsonObject{{"Title", "Old import"},
                    {"Fields", QJsonObject{{"Fields", QJsonArray{Field("TOTP", "2", "jbsw y3dp ehpk 3pxp")}}}}},
        QJsonObject{{"Title", "Plain"},
                    {"Fields", QJsonObject{{"Fields", QJsonArray{Field("User name", "1", "bob")}}}}}};
    QVERIFY(store->addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson())) > 0);
    OptionsStore::SetLastLoginEmail(QStringLiteral("code@example.org"));
    TotpClock::SetForTesting([this] { return m_now; });
    XAppMainWin::ForgetFirstShow();
    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
    m_window->resize(980, 640);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

QString TestTotpPage::idOf(const QString& title)
{
    for (const QJsonValue& value :
         QJsonDocument::fromJson(MRVData::getInstance()->getAllPasswordData().toUtf8()).array()) {
        if (value.toObject().value(QStringLiteral("Title")).toString() == title)
            return value.toObject().value(QStringLiteral("ID")).toString();
    }
    return QString();
}

void TestTotpPage::shot(const QString& name)
{
    QTest::qWait(100);
    QVERIFY(
        m_window->grab().toImage().save(testsupport::ArtifactPath(QStringLiteral("%1-%2.png").arg(name, m_language))));
}

void TestTotpPage::cleanup()
{
    if (!m_window)
        TotpClock::SetForTesting({});
    m_dialogs.calls.clear();
    m_dialogs.fileAnswer.clear();
}

void TestTotpPage::codeAtTheClock()
{
    // RFC 6238's SHA-1 vector at 1111111109 s: 07081804, 21 s left of its period.
    const QString uri = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";
    TotpClock::SetForTesting([] { return qint64(1111111109); });
    QJsonObject got = Json(m_op->totpCode(uri));
    QCOMPARE(got["ok"].toBool(), true);
    QCOMPARE(got["code"].toString(), QStringLiteral("07081804"));
    QCOMPARE(got["grouped"].toString(), QStringLiteral("0708 1804"));
    QCOMPARE(got["left"].toInt(), 1);
    QCOMPARE(got["period"].toInt(), 30);
    TotpClock::SetForTesting([] { return qint64(1111111111); });
    got = Json(m_op->totpCode(uri));
    QCOMPARE(got["code"].toString(), QStringLiteral("14050471"));
    QCOMPARE(got["left"].toInt(), 29);

    got = Json(m_op->totpCode(QStringLiteral("not base32!")));
    QCOMPARE(got["ok"].toBool(), false);
    QCOMPARE(got["error"].toString(), QStringLiteral("#totp_BadSecret"));
    QVERIFY(!got["message"].toString().isEmpty());
    QVERIFY(!got.contains("code"));
}

void TestTotpPage::setup_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("error");
    QTest::newRow("pasted URI kept as written")
        << QStringList{" otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP&digits=8&image=x ", "SHA512", "10", "60", "T", "u"}
        << "otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP&digits=8&image=x"
        << "";
    QTest::newRow("secret with defaults")
        << QStringList{"jbsw y3dp ehpk 3pxp", "", "", "", "Mail", "erin"}
        << "otpauth://totp/Mail:erin?secret=JBSWY3DPEHPK3PXP&period=30&digits=6&algorithm=SHA1&issuer=Mail"
        << "";
    QTest::newRow("secret with more options")
        << QStringList{"JBSWY3DPEHPK3PXP", "SHA256", "8", "60", "", ""}
        << "otpauth://totp/?secret=JBSWY3DPEHPK3PXP&period=60&digits=8&algorithm=SHA256"
        << "";
    QTest::newRow("malformed URI") << QStringList{"otpauth://totp/a b?secret=JBSWY3DP", "", "", "", "", ""} << ""
                                   << "#totp_Malformed";
    QTest::newRow("not Base32") << QStringList{"JBSWY3DP1", "", "", "", "", ""} << ""
                                << "#totp_BadSecret";
    QTest::newRow("nothing") << QStringList{"", "", "", "", "", ""} << ""
                             << "#totp_Empty";
    QTest::newRow("bad digits option") << QStringList{"JBSWY3DPEHPK3PXP", "", "12", "", "", ""} << ""
                                       << "#totp_BadDigits";
    QTest::newRow("bad period option") << QStringList{"JBSWY3DPEHPK3PXP", "", "", "0", "", ""} << ""
                                       << "#totp_BadPeriod";
    QTest::newRow("bad algorithm option") << QStringList{"JBSWY3DPEHPK3PXP", "MD5", "", "", "", ""} << ""
                                          << "#totp_BadAlgorithm";
}

void TestTotpPage::setup()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, uri);
    QFETCH(QString, error);
    const QJsonObject got = Json(m_op->totpSetup(arguments.at(0), arguments.at(1), arguments.at(2), arguments.at(3),
                                                 arguments.at(4), arguments.at(5)));
    QCOMPARE(got["ok"].toBool(), error.isEmpty());
    QCOMPARE(got["uri"].toString(), uri);
    QCOMPARE(got["error"].toString(), error);
}

void TestTotpPage::fromImageFile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("error");
    QTest::newRow("QR code of a set-up page") << kFixture << kFixtureText << "";
    QTest::newRow("picture without code") << QStringLiteral(MORVANE_SOURCE_DIR "/ui/images/logo64.png") << ""
                                          << "#totp_NoQrCode";
    QTest::newRow("not a picture") << QStringLiteral(MORVANE_TEST_DATA "/totp/README") << ""
                                   << "#totp_NotImage";
    QTest::newRow("cancelled") << ""
                               << ""
                               << "";
}

void TestTotpPage::fromImageFile()
{
    QFETCH(QString, source);
    QFETCH(QString, uri);
    QFETCH(QString, error);
    m_dialogs.fileAnswer = source;
    const QJsonObject got = Json(m_op->totpFromImageFile());
    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls.first().kind, QStringLiteral("open"));
    QCOMPARE(got["ok"].toBool(), !uri.isEmpty());
    QCOMPARE(got["uri"].toString(), uri);
    QCOMPARE(got["error"].toString(), error);
}

void TestTotpPage::fromClipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(kFixtureText);
    QCOMPARE(Json(m_op->totpFromClipboard())["error"].toString(), QStringLiteral("#totp_NoClipboardImage"));

    // A screenshot with the code in it.
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QPoint(500, 300), QImage(kFixture));
    painter.end();
    clipboard->setImage(page);
    QJsonObject got = Json(m_op->totpFromClipboard());
    QCOMPARE(got["ok"].toBool(), true);
    QCOMPARE(got["uri"].toString(), kFixtureText);

    // A QR code of something else is no set-up.
    page.fill(Qt::white);
    clipboard->setImage(page);
    QCOMPARE(Json(m_op->totpFromClipboard())["error"].toString(), QStringLiteral("#totp_NoQrCode"));
}

void TestTotpPage::detailPaneCountsDown()
{
    openMainWindow();
    m_now = 1111111109; // 07081804 with 1 s left
    js(QStringLiteral("MRVIndex.select('%1')").arg(idOf("GitHub")));
    QCOMPARE(text("#viewFields .totpcode"), QStringLiteral("0708 1804"));
    QCOMPARE(js("document.querySelector('#viewFields .totpbox').getAttribute('data-left')").toString(),
             QStringLiteral("1"));
    // The secret itself is nowhere in the pane.
    QVERIFY(!js("document.getElementById('detailView').innerHTML").toString().contains("GEZDGNBV"));
    QVERIFY(js("MRVIndex.codeRunning()").toBool());

    // The next second the pane shows the next period's code, without anything done.
    m_now = 1111111111;
    QTRY_COMPARE_WITH_TIMEOUT(text("#viewFields .totpcode"), QStringLiteral("1405 0471"), 3000);
    QCOMPARE(js("document.querySelector('#viewFields .totpbox').getAttribute('data-left')").toString(),
             QStringLiteral("29"));
    shot(QStringLiteral("totp-detail"));

    // A click and Ctrl+T copy the code as a secret, which the clipboard loses again.
    QApplication::clipboard()->clear();
    js("document.querySelector('#viewFields .totpbox').click()");
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("14050471"));
    QApplication::clipboard()->clear();
    m_window->GetWebView()->setFocus();
    QTest::keyClick(m_window->GetWebView(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("14050471"));
    QVERIFY(js("document.getElementById('status') ? document.getElementById('status').textContent : ''")
                .toString()
                .contains(Translated("#totp_Copied")));

    // No countdown while the window is off screen; it is up to date as soon as it is back.
    m_window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!js("MRVIndex.codeRunning()").toBool(), 2000);
    m_now = 1111111140;
    QTest::qWait(1300);
    QCOMPARE(text("#viewFields .totpcode"), QStringLiteral("1405 0471"));
    m_window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(js("MRVIndex.codeRunning()").toBool(), 2000);
    QVERIFY(text("#viewFields .totpcode") != QStringLiteral("1405 0471"));

    // Another record: no code, no timer.
    js(QStringLiteral("MRVIndex.select('%1')").arg(idOf("Plain")));
    QVERIFY(!js("MRVIndex.codeRunning()").toBool());
    QCOMPARE(js("document.querySelectorAll('#viewFields .totpcode').length").toInt(), 0);

    // An older import's bare secret under the name TOTP counts as a code.
    m_now = 1700000000;
    js(QStringLiteral("MRVIndex.select('%1')").arg(idOf("Old import")));
    const QString expected =
        OneTimeCode::Grouped(OneTimeCode::Totp(OtpAuthUri::Parse("JBSWY3DPEHPK3PXP").parameters, m_now));
    QCOMPARE(text("#viewFields .totpcode"), expected);

    // Locked: the pane is emptied and the countdown ends.
    js("window.onLock()");
    QVERIFY(!js("MRVIndex.codeRunning()").toBool());
    QCOMPARE(js("document.querySelectorAll('#viewFields .totpcode').length").toInt(), 0);
    js("window.onUnlock()");
    QVERIFY(!js("MRVIndex.codeRunning()").toBool());
}

void TestTotpPage::listMarkAndSearch()
{
    openMainWindow();
    js("MRVIndex.search('')");
    const QString marks =
        js("(function(){ var out = []; var rows = document.querySelectorAll('#recordList li[data-id]');"
           " for (var i = 0; i < rows.length; i++) out.push(rows[i].querySelector('.rtitle').textContent"
           " + '=' + (rows[i].querySelector('.rtotp').style.display !== 'none'));"
           " return out.sort().join(','); })()")
            .toString();
    QCOMPARE(marks, QStringLiteral("GitHub=true,Old import=true,Plain=false"));
    QVERIFY(!js("document.querySelector('#recordList li[data-id] .rtotp').title").toString().isEmpty());
    js(QStringLiteral("MRVIndex.select('%1')").arg(idOf("GitHub")));
    shot(QStringLiteral("totp-list"));
    // The secret of a code is never found by the search; the record's other texts are.
    QCOMPARE(js("MRVIndex.search('GEZDGNBV')").toInt(), 0);
    QCOMPARE(js("MRVIndex.search('otpauth')").toInt(), 0);
    QCOMPARE(js("MRVIndex.search('jbsw')").toInt(), 0);
    QCOMPARE(js("MRVIndex.search('alice')").toInt(), 1);
    js("MRVIndex.search('')");
}

void TestTotpPage::editorSetsUpACode()
{
    openMainWindow();
    const QString plain = idOf("Plain");
    js(QStringLiteral("MRVIndex.select('%1'); MRVIndex.editRecord('%1')").arg(plain));
    js("document.getElementById('totpAddBtn').click()");
    QCOMPARE(js("document.getElementById('totpSetup').className").toString(), QStringLiteral("totpsetup"));

    // Not Base32: the message, and no field.
    js("document.getElementById('totpInput').value = 'hunter2!'");
    js("document.getElementById('totpMoreBtn').click()");
    QCOMPARE(js("MRVIndex.setUpCode()").toBool(), false);
    QCOMPARE(text("#totpError"), Translated("#totp_BadSecret"));
    QCOMPARE(js("document.querySelectorAll('#editFields [data-type=\"8\"]').length").toInt(), 0);
    shot(QStringLiteral("totp-editor"));

    // A picture without a QR code: its message.
    m_dialogs.fileAnswer = QStringLiteral(MORVANE_SOURCE_DIR "/ui/images/logo64.png");
    js("document.getElementById('totpImageBtn').click()");
    QCOMPARE(text("#totpError"), Translated("#totp_NoQrCode"));

    // The QR picture: the code's field appears; saving stores its URI as the set-up page wrote it.
    m_dialogs.fileAnswer = kFixture;
    js("document.getElementById('totpImageBtn').click()");
    QCOMPARE(js("document.getElementById('totpSetup').className").toString(), QStringLiteral("totpsetup hidden"));
    QCOMPARE(js("document.querySelectorAll('#editFields [data-type=\"8\"]').length").toInt(), 1);
    QCOMPARE(js("document.querySelector('#editFields [data-type=\"8\"] .efvalue').type").toString(),
             QStringLiteral("password"));
    QCOMPARE(js("MRVIndex.saveEditor()").toString(), plain);
    bool stored = false;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(MRVData::getInstance()->getAllPasswordData().toUtf8()).array()) {
        const QJsonObject record = value.toObject();
        if (record.value("ID").toString() != plain)
            continue;
        for (const QJsonValue& field : record.value("Fields").toObject().value("Fields").toArray())
            stored = stored || (field.toObject().value("Type").toString() == "8" &&
                                field.toObject().value("value").toString() == kFixtureText);
    }
    QVERIFY(stored);
    m_now = 1700000000;
    js(QStringLiteral("MRVIndex.select('%1')").arg(plain));
    QCOMPARE(text("#viewFields .totpcode"),
             OneTimeCode::Grouped(OneTimeCode::Totp(OtpAuthUri::Parse(kFixtureText).parameters, m_now)));

    // A pasted secret with the options of "more" replaces the code.
    js(QStringLiteral("MRVIndex.editRecord('%1')").arg(plain));
    js("document.getElementById('totpAddBtn').click(); document.getElementById('totpMoreBtn').click();"
       "document.getElementById('totpInput').value = 'JBSWY3DPEHPK3PXP';"
       "document.getElementById('totpAlgorithm').value = 'SHA512';"
       "document.getElementById('totpDigits').value = '7'; document.getElementById('totpPeriod').value = '45';");
    QVERIFY(js("MRVIndex.setUpCode()").toBool());
    QCOMPARE(js("document.querySelectorAll('#editFields [data-type=\"8\"]').length").toInt(), 1);
    QVERIFY(js("document.querySelector('#editFields [data-type=\"8\"] .efvalue').value")
                .toString()
                .contains("period=45&digits=7&algorithm=SHA512"));
    js("MRVIndex.cancelEditor()");
}

QTEST_MAIN(TestTotpPage)
#include "tst_totppage.moc"
