#include "webhost/SecretClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

class TestClipboard : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void secretCarriesTheManagerHint();
    void clearedAfterTheDelay_data();
    void clearedAfterTheDelay();
    void clearOnRequestOnlyTakesOurOwnCopy_data();
    void clearOnRequestOnlyTakesOurOwnCopy();
    void aNewSecretReplacesTheTimerOfTheLastOne();
    // Runs the application loop to its end: the quit is once per process, so it comes last.
    void clearedWhenTheProgramQuits();

private:
    qint64 m_now = 1700000000;
};

void TestClipboard::init()
{
    m_now = 1700000000;
    SecretClipboard* clipboard = SecretClipboard::Instance();
    clipboard->ClearIfUnchanged();
    clipboard->SetClock([this] { return m_now; });
    clipboard->SetCheckInterval(5);
    QApplication::clipboard()->clear();
}

void TestClipboard::secretCarriesTheManagerHint()
{
    SecretClipboard::Instance()->CopySecret(QStringLiteral("hunter2"), 20);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->text(), QStringLiteral("hunter2"));
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    QVERIFY(SecretClipboard::Instance()->HasPendingSecret());
    QCOMPARE(SecretClipboard::Instance()->ClearAt(), m_now + 20);
}

void TestClipboard::clearedAfterTheDelay_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<QString>("userCopy"); // copied by the user meanwhile; empty: nothing
    QTest::addColumn<QString>("left");     // the clipboard's text afterwards

    QTest::newRow("20 s, 19 s later") << 20 << 19 << QString() << QStringLiteral("s3cret");
    QTest::newRow("20 s, 20 s later") << 20 << 20 << QString() << QString();
    QTest::newRow("120 s, 121 s later") << 120 << 121 << QString() << QString();
    QTest::newRow("off, a day later") << 0 << 86400 << QString() << QStringLiteral("s3cret");
    QTest::newRow("user copied text") << 20 << 30 << QStringLiteral("my own") << QStringLiteral("my own");
    QTest::newRow("user copied a prefix") << 20 << 30 << QStringLiteral("s3c") << QStringLiteral("s3c");
}

void TestClipboard::clearedAfterTheDelay()
{
    QFETCH(int, delay);
    QFETCH(int, secondsLater);
    QFETCH(QString, userCopy);
    QFETCH(QString, left);

    SecretClipboard::Instance()->CopySecret(QStringLiteral("s3cret"), delay);
    if (!userCopy.isEmpty())
        QApplication::clipboard()->setText(userCopy);
    m_now += secondsLater;
    QTest::qWait(50);
    QCOMPARE(QApplication::clipboard()->text(), left);
    // Once the delay has passed the secret is forgotten, whether it was cleared or not.
    QCOMPARE(SecretClipboard::Instance()->HasPendingSecret(), delay > 0 ? secondsLater < delay : true);
}

void TestClipboard::clearOnRequestOnlyTakesOurOwnCopy_data()
{
    QTest::addColumn<QString>("userCopy");
    QTest::addColumn<bool>("cleared");

    QTest::newRow("still ours") << QString() << true;
    QTest::newRow("user's copy") << QStringLiteral("shopping list") << false;
    QTest::newRow("user's empty copy") << QStringLiteral("") << false;
}

void TestClipboard::clearOnRequestOnlyTakesOurOwnCopy()
{
    QFETCH(QString, userCopy);
    QFETCH(bool, cleared);

    SecretClipboard::Instance()->CopySecret(QStringLiteral("pa55"), 0);
    if (QTest::currentDataTag() != QByteArray("still ours"))
        QApplication::clipboard()->setText(userCopy);
    QCOMPARE(SecretClipboard::Instance()->ClearIfUnchanged(), cleared);
    QCOMPARE(QApplication::clipboard()->text(), cleared ? QString() : userCopy);
    QVERIFY(!SecretClipboard::Instance()->HasPendingSecret());
    // Nothing is left to clear.
    QVERIFY(!SecretClipboard::Instance()->ClearIfUnchanged());
}

void TestClipboard::aNewSecretReplacesTheTimerOfTheLastOne()
{
    SecretClipboard::Instance()->CopySecret(QStringLiteral("first"), 10);
    m_now += 8;
    SecretClipboard::Instance()->CopySecret(QStringLiteral("second"), 10);
    m_now += 5; // past the first one's time, not the second's
    QTest::qWait(50);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("second"));
    m_now += 5;
    QTRY_COMPARE(QApplication::clipboard()->text(), QString());
}

void TestClipboard::clearedWhenTheProgramQuits()
{
    SecretClipboard::Instance()->CopySecret(QStringLiteral("last secret"), 0);
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QString());
}

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
