// One-time codes of the vault page: the code of a field at the page's clock, the set-up from a
// pasted text, a picture file and the clipboard's picture.
#include "tests/pageops/PageTestSupport.h"

#include "pages/MRVPageOpera.h"
#include "pages/TotpClock.h"
#include "vault/MRVData.h"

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

QJsonObject Json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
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

private:
    PreparedDialogs m_dialogs;
    std::unique_ptr<MRVPageOpera> m_op;
    QTemporaryDir m_files;
};

void TestTotpPage::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_op = std::make_unique<MRVPageOpera>(MRVData::getInstance());
}

void TestTotpPage::cleanup()
{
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

QTEST_MAIN(TestTotpPage)
#include "tst_totppage.moc"
