// Start-up pieces of the program: the forwarded command line, the instance lock, the message
// server, and the real executable started as a later instance.

#include "common/SystemUtils.h"
#include "shell/CopyDataServer.h"
#include "shell/ForwardedCommand.h"
#include "shell/InstanceLock.h"
#include "shell/XAppMainWin.h"
#include "shell/XMsgHandleWidget.h"

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

QString ProgramPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/morvane");
}

QByteArray RawMessage(quint32 tag, quint32 size, const QByteArray& bytes)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << tag << size;
    out.writeRawData(bytes.constData(), bytes.size());
    return message;
}

/// Runs the application's own loop until something quits it or timeoutMs passes; returns the
/// loop's result (timeoutCode when it timed out). QCoreApplication::exec resets the quit state
/// afterwards, so later tests can run loops again.
int RunApplicationLoop(int timeoutMs, int timeoutCode)
{
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [timeoutCode] { QCoreApplication::exit(timeoutCode); });
    timeout.start(timeoutMs);
    return QCoreApplication::exec();
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void programCarriesItsVersion();
    void forwardedCommand_data();
    void forwardedCommand();

    void lockIsExclusiveUntilReleased();
    void lockOfAKilledProcessIsTakenOver();

    void serverDeliversMessages_data();
    void serverDeliversMessages();
    void serverDropsBrokenMessages_data();
    void serverDropsBrokenMessages();

    void laterStartForwardsItsCommandLine();
    void laterStartWithoutRunningWindowEndsSilently();

    void forwardedQuitEndsTheRunningLoop_data();
    void forwardedQuitEndsTheRunningLoop();

private:
    QTemporaryDir m_tmp;
};

void TestShell::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // Local server names resolve below the temporary folder; keep them inside this test's sandbox.
    const QByteArray sandbox = qgetenv("MORVANE_TEST_SANDBOX");
    QVERIFY(!sandbox.isEmpty());
    qputenv("TMPDIR", sandbox);
    QVERIFY(QFileInfo::exists(ProgramPath()));
}

void TestShell::programCarriesItsVersion()
{
    // The version the program reports to its pages and reports comes from its own file.
    const QString version = GetFileVersion(ProgramPath());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch());
    QCOMPARE(version, BuildVersion());
}

void TestShell::forwardedCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("quit");

    QTest::newRow("/quit") << QStringList{"/usr/bin/morvane", "/quit"} << 2 << true;
    QTest::newRow("/QUIT") << QStringList{"/usr/bin/morvane", "/QUIT"} << 2 << true;
    QTest::newRow("setupquit") << QStringList{"/usr/bin/morvane", "setupquit"} << 2 << true;
    QTest::newRow("no quit") << QStringList{"/usr/bin/morvane", "/AUTORUN", "/lng=de"} << 3 << false;
    QTest::newRow("program path holding quit") << QStringList{"/opt/Quitter/morvane", "/lng=de"} << 2 << true;
    QTest::newRow("@ inside an argument") << QStringList{"/usr/bin/morvane", "a@b", "c"} << 4 << false;
    QTest::newRow("empty argument kept") << QStringList{"/usr/bin/morvane", "", "x"} << 3 << false;
}

void TestShell::forwardedCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, items);
    QFETCH(bool, quit);

    const QStringList arrived = ForwardedCommand::Split(ForwardedCommand::Join(arguments));
    QCOMPARE(arrived.size(), items);
    QCOMPARE(arrived.first(), arguments.first());
    QCOMPARE(ForwardedCommand::IsQuit(arrived), quit);
}

void TestShell::lockIsExclusiveUntilReleased()
{
    const QString folder = m_tmp.filePath(QStringLiteral("locks"));
    InstanceLock first(QStringLiteral("TestLock"), folder);
    InstanceLock second(QStringLiteral("TestLock"), folder);
    InstanceLock other(QStringLiteral("OtherLock"), folder);

    QVERIFY(first.tryLock());
    QVERIFY(first.filePath().startsWith(folder));
    QVERIFY(!second.tryLock());
    QVERIFY(other.tryLock());
    first.release();
    QVERIFY(second.tryLock());
    QVERIFY(!first.tryLock());
}

void TestShell::lockOfAKilledProcessIsTakenOver()
{
    // The program takes its lock in the runtime folder first thing; kill it while it sits in
    // the login dialog and the lock must be free for the next start.
    InstanceLock lock(InstanceLock::kProgramLockName);
    QVERIFY(lock.filePath().startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
    QProcess program;
    program.start(ProgramPath(), QStringList());
    QVERIFY(program.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(lock.filePath()).size() > 0, 10000);
    QVERIFY(!lock.tryLock());
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(5000));
    QVERIFY(lock.tryLock());
    lock.release();
}

// The sender's limit itself is tested with SendTextToWindow (tst_systemutils); here the server
// takes whole what the sender may send, up to the longest text.
void TestShell::serverDeliversMessages_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("items") << "a@b@c";
    QTest::newRow("longest text") << QString(kCopyDataMaxBytes, QLatin1Char('y'));
}

void TestShell::serverDeliversMessages()
{
    QFETCH(QString, text);

    CopyDataServer server;
    QVERIFY(server.Listen(QStringLiteral("TestWindow")));
    QSignalSpy received(&server, &CopyDataServer::textReceived);

    bool sent = false;
    QTimer::singleShot(0, [&] { sent = SendTextToWindow(QStringLiteral("TestWindow"), text); });
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(sent);
    QCOMPARE(received.at(0).at(0).toString(), text);
}

void TestShell::serverDropsBrokenMessages_data()
{
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("wrong tag") << RawMessage(3925, 3, "abc");
    QTest::newRow("shorter than it says") << RawMessage(kCopyDataTag, 10, "abc");
    QTest::newRow("length over the limit") << RawMessage(kCopyDataTag, 5000, QByteArray(2000, 'q'));
    QTest::newRow("header cut short") << QByteArray("\x54\x0f\x00", 3);
    QTest::newRow("no tag at all") << QByteArray("QUIT please");
}

void TestShell::serverDropsBrokenMessages()
{
    QFETCH(QByteArray, message);

    CopyDataServer server;
    QVERIFY(server.Listen(QStringLiteral("TestWindow")));
    QSignalSpy received(&server, &CopyDataServer::textReceived);

    QLocalSocket peer;
    peer.connectToServer(server.ServerName());
    QVERIFY(peer.waitForConnected(1000));
    peer.write(message);
    QVERIFY(peer.waitForBytesWritten(1000));
    peer.disconnectFromServer();

    // A good message sent afterwards is the first and only one the server hands on.
    QTimer::singleShot(0, [] { SendTextToWindow(QStringLiteral("TestWindow"), QStringLiteral("after")); });
    QTRY_VERIFY(received.count() > 0);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("after"));
    QCOMPARE(received.count(), 1);
}

void TestShell::laterStartForwardsItsCommandLine()
{
    InstanceLock lock(InstanceLock::kProgramLockName);
    QVERIFY(lock.tryLock());
    CopyDataServer server;
    QVERIFY(server.Listen(XMsgHandleWidget::kWindowTitle));
    QSignalSpy received(&server, &CopyDataServer::textReceived);

    QProcess later;
    later.start(ProgramPath(), {QStringLiteral("/lng=de"), QStringLiteral("x@y")});
    QVERIFY(later.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 10000);
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);

    QTRY_COMPARE(received.count(), 1);
    const QStringList items = ForwardedCommand::Split(received.at(0).at(0).toString());
    QCOMPARE(items, (QStringList{ProgramPath(), "/lng=de", "x", "y"}));
}

void TestShell::laterStartWithoutRunningWindowEndsSilently()
{
    // The lock is held (as during the login dialog) but no message window exists yet.
    InstanceLock lock(InstanceLock::kProgramLockName);
    QVERIFY(lock.tryLock());
    QProcess later;
    later.start(ProgramPath(), {QStringLiteral("/quit")});
    QVERIFY(later.waitForFinished(10000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
}

void TestShell::forwardedQuitEndsTheRunningLoop_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("quits");

    QTest::newRow("/QUIT") << QStringList{QStringLiteral("/QUIT")} << true;
    QTest::newRow("setupquit") << QStringList{QStringLiteral("setupquit")} << true;
    QTest::newRow("other switch") << QStringList{QStringLiteral("/AUTORUN")} << false;
}

void TestShell::forwardedQuitEndsTheRunningLoop()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, quits);

    InstanceLock lock(InstanceLock::kProgramLockName);
    QVERIFY(lock.tryLock());
    XMsgHandleWidget window(nullptr);
    QVERIFY(window.IsListening());
    QCOMPARE(window.windowTitle(), QStringLiteral("XMorvaneMsgHandler_2014"));
    QVERIFY(!window.isVisible());
    auto* server = window.findChild<CopyDataServer*>();
    QVERIFY(server);
    QSignalSpy received(server, &CopyDataServer::textReceived);

    // A command line that does not quit is followed by a quit of the test's own; the loop must
    // end only with that one, after both arrived.
    const QString marker = QStringLiteral("test-marker@/QUIT");
    if (!quits) {
        connect(server, &CopyDataServer::textReceived, &window, [&marker](const QString& text) {
            if (text != marker)
                SendTextToWindow(XMsgHandleWidget::kWindowTitle, marker);
        });
    }
    QProcess later;
    QTimer::singleShot(0, [&] { later.start(ProgramPath(), arguments); });
    const int result = RunApplicationLoop(15000, 7);
    const int arrivedBeforeTheEnd = received.count();
    QCOMPARE(result, 0);
    QCOMPARE(arrivedBeforeTheEnd, quits ? 1 : 2);
    const QStringList first = ForwardedCommand::Split(received.at(0).at(0).toString());
    QCOMPARE(first, QStringList{ProgramPath()} + arguments);
    if (!quits)
        QCOMPARE(received.at(1).at(0).toString(), marker);
    QTRY_VERIFY_WITH_TIMEOUT(later.state() == QProcess::NotRunning, 10000);
    QCOMPARE(later.exitCode(), 0);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
