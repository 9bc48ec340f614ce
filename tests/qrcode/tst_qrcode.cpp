#include "common/QrCodeReader.h"
#include "vault/OtpAuthUri.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kFixture = QStringLiteral(MORVANE_TEST_DATA "/totp/setup-qr.png");
const QString kFixtureText = QStringLiteral("otpauth://totp/ACME%20Co:alice@example.org?secret=JBSWY3DPEHPK3PXP&"
                                            "issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60");

} // namespace

class TestQrCode : public QObject
{
    Q_OBJECT

private slots:
    void fixtureFile();
    void codeInsideScreenshot();
    void filesWithoutCode_data();
    void filesWithoutCode();
};

void TestQrCode::fixtureFile()
{
    bool readable = false;
    const QStringList texts = QrCodeReader::TextsOfFile(kFixture, &readable);
    QVERIFY(readable);
    QCOMPARE(texts, QStringList{kFixtureText});
    const OtpAuthUri uri = OtpAuthUri::Parse(texts.first());
    QVERIFY(uri.isValid());
    QCOMPARE(uri.issuer, QStringLiteral("ACME Co"));
    QCOMPARE(uri.parameters.digits, 8);
}

// A screenshot of a set-up page: the code small, off centre, on a coloured page with text.
void TestQrCode::codeInsideScreenshot()
{
    QImage page(1280, 800, QImage::Format_ARGB32);
    page.fill(QColor(235, 240, 250));
    QPainter painter(&page);
    painter.drawText(40, 40, QStringLiteral("Scan this code with your authenticator app"));
    painter.drawImage(QPoint(900, 500), QImage(kFixture));
    painter.end();
    QCOMPARE(QrCodeReader::Texts(page), QStringList{kFixtureText});
    // Without the code the same page has none.
    page.fill(Qt::white);
    QVERIFY(QrCodeReader::Texts(page).isEmpty());
    QVERIFY(QrCodeReader::Texts(QImage()).isEmpty());
}

void TestQrCode::filesWithoutCode_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QImage blank(64, 64, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blank.save(&buffer, "PNG");
    QTest::newRow("picture without code") << png << true;
    QTest::newRow("text file") << QByteArray("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP") << false;
    QTest::newRow("cut-off PNG") << png.left(40) << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestQrCode::filesWithoutCode()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("picture.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    bool gotReadable = !readable;
    QVERIFY(QrCodeReader::TextsOfFile(file.fileName(), &gotReadable).isEmpty());
    QCOMPARE(gotReadable, readable);
}

QTEST_MAIN(TestQrCode)
#include "tst_qrcode.moc"
