#include "common/CrashRecod.h"
#include "common/OptionsStore.h"
#include "common/ZNTInfoCollecter.h"

#include <QDate>
#include <QDateTime>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A loopback listener that keeps the head of every HTTP request it receives.
class RequestListener : public QObject
{
public:
    RequestListener()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    QByteArray& buffer = m_buffers[socket];
                    buffer += socket->readAll();
                    const int end = buffer.indexOf("\r\n\r\n");
                    if (end >= 0 && !socket->property("seen").toBool()) {
                        socket->setProperty("seen", true);
                        m_requests << buffer.left(end + 4);
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> requests() const { return m_requests; }

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
};

class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void reportWireFormat_data();
    void reportWireFormat();
    void noWebAddressSendsNothing();
    void crashFlagAcrossRuns();

private:
    // Sends a report of the test's own straight to the listener and waits until some request
    // arrived; true when that first request is the marker's.
    static bool markerArrivesFirst(RequestListener& listener);
    // Points the deployment settings at webAddress.
    void setWebAddress(const QString& webAddress);
    // The query text a request line carries, or empty text when it is not a report of page.
    static QString decodeReport(const QByteArray& request, const QString& page);

    QTemporaryDir m_temp;
};

void TestReports::initTestCase()
{
    QVERIFY(m_temp.isValid());
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3.4"));
}

void TestReports::init()
{
    OptionsStore::OpenSettings()->clear();
}

void TestReports::setWebAddress(const QString& webAddress)
{
    const QString path = m_temp.filePath(QStringLiteral("deploy.ini"));
    QFile::remove(path);
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("deploy/WebAddress"), webAddress);
    }
    qputenv("MORVANE_DEPLOY", QFile::encodeName(path));
}

bool TestReports::markerArrivesFirst(RequestListener& listener)
{
    const QString marker = QStringLiteral("http://127.0.0.1:%1/marker.html").arg(listener.port());
    if (!ZNTInfoCollecter::Instance()->SendInfo(marker, {QStringLiteral("P1=marker")}))
        return false;
    if (!QTest::qWaitFor([&listener] { return !listener.requests().isEmpty(); }, 5000))
        return false;
    return !decodeReport(listener.requests().first(), QStringLiteral("marker.html")).isEmpty();
}

QString TestReports::decodeReport(const QByteArray& request, const QString& page)
{
    const QByteArray prefix = "GET /" + page.toLatin1() + "?d=";
    const int lineEnd = request.indexOf("\r\n");
    const QByteArray line = request.left(lineEnd);
    if (!line.startsWith(prefix) || !line.endsWith(" HTTP/1.1"))
        return QString();
    const QByteArray encoded = line.mid(prefix.size(), line.size() - prefix.size() - 9);
    return QString::fromLatin1(QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors));
}

void TestReports::reportWireFormat_data()
{
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("expectedStart"); // the query text up to and including "&_="

    QTest::newRow("start report") << QStringList{"P1=active"} << "P1=active&app=&ver=1.2.3.4&_=";
    QTest::newRow("parameters in order") << QStringList{"P1=crash", "P2=2014-03-07", "P3=1"}
                                         << "P1=crash&P2=2014-03-07&P3=1&app=&ver=1.2.3.4&_=";
    QTest::newRow("empty page report") << QStringList{""} << "&app=&ver=1.2.3.4&_=";
    QTest::newRow("no parameters") << QStringList{} << "app=&ver=1.2.3.4&_=";
    QTest::newRow("outside latin-1") << QStringList{QStringLiteral("P1=Zoë 中文")}
                                     << "P1=Zo\u00eb ??&app=&ver=1.2.3.4&_=";
}

// The exact request a report makes: GET of the address, "?d=" and the Base64 of the Latin-1 query.
void TestReports::reportWireFormat()
{
    QFETCH(QStringList, parameters);
    QFETCH(QString, expectedStart);

    RequestListener listener;
    setWebAddress(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
    const QString url = ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html"));
    QCOMPARE(url, QStringLiteral("http://127.0.0.1:%1/ic.html").arg(listener.port()));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(ZNTInfoCollecter::Instance()->SendInfo(url, parameters));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QTRY_COMPARE(listener.requests().size(), 1);

    const QByteArray request = listener.requests().first();
    const QString query = decodeReport(request, QStringLiteral("ic.html"));
    QVERIFY2(query.startsWith(expectedStart), request.constData());
    bool ok = false;
    const qint64 time = query.mid(expectedStart.size()).toLongLong(&ok);
    QVERIFY(ok);
    QVERIFY(time >= before && time <= after);

    // The whole request line, byte for byte, and the host it was sent to.
    const QByteArray expectedLine =
        "GET /ic.html?d=" + (expectedStart + QString::number(time)).toLatin1().toBase64() + " HTTP/1.1\r\n";
    QVERIFY2(request.startsWith(expectedLine), request.constData());
    QVERIFY(request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(listener.port()) + "\r\n"));

    // Answered replies do not pile up in the collector.
    QTRY_COMPARE(ZNTInfoCollecter::Instance()->findChildren<QNetworkReply*>().size(), 0);
}

void TestReports::noWebAddressSendsNothing()
{
    // A site set before and then taken away leaves nothing behind to send to.
    RequestListener listener;
    setWebAddress(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
    QVERIFY(!ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html")).isEmpty());
    setWebAddress(QString());
    QCOMPARE(ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html")), QString());
    QVERIFY(!ZNTInfoCollecter::Instance()->SendInfo(ZNTInfoCollecter::ReportAddress(QStringLiteral("ic.html")),
                                                    {QStringLiteral("P1=active")}));
    // An address without a site is not a report address either.
    QVERIFY(!ZNTInfoCollecter::Instance()->SendInfo(QStringLiteral("cr.html"), {QStringLiteral("P1=crash")}));

    // A crash left by the last run is not reported without a site, and the flag still works.
    OptionsStore::WriteText(CrashRecod::CrashTimesName(), QStringLiteral("1"));
    {
        CrashRecod recorder(OptionsStore::SettingsKey(), ZNTInfoCollecter::ReportAddress(QStringLiteral("cr.html")));
        QCOMPARE(recorder.previousCrashTimes(), 1);
    }
    QCOMPARE(OptionsStore::ReadText(CrashRecod::CrashTimesName(), QString()), QStringLiteral("0"));
    QVERIFY(markerArrivesFirst(listener));
    QCOMPARE(listener.requests().size(), 1);
}

void TestReports::crashFlagAcrossRuns()
{
    RequestListener listener;
    setWebAddress(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
    const QString reportUrl = ZNTInfoCollecter::ReportAddress(QStringLiteral("cr.html"));
    auto flag = [] { return OptionsStore::ReadText(CrashRecod::CrashTimesName(), QStringLiteral("absent")); };

    // First run ever: no report; the flag is "1" while the program runs and "0" after a clean end.
    QCOMPARE(flag(), QStringLiteral("absent"));
    {
        CrashRecod run(OptionsStore::SettingsKey(), reportUrl);
        QCOMPARE(run.previousCrashTimes(), 0);
        QCOMPARE(flag(), QStringLiteral("1"));
    }
    QCOMPARE(flag(), QStringLiteral("0"));

    // A run after a clean end reports nothing; this one ends uncleanly (its destructor never runs
    // before the next start).
    auto killed = std::make_unique<CrashRecod>(OptionsStore::SettingsKey(), reportUrl);
    QCOMPARE(killed->previousCrashTimes(), 0);
    QVERIFY(markerArrivesFirst(listener));

    // The next start finds "1" and reports a crash with today's date.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    {
        CrashRecod next(OptionsStore::SettingsKey(), reportUrl);
        QCOMPARE(next.previousCrashTimes(), 1);
        QCOMPARE(flag(), QStringLiteral("1"));
        QTRY_COMPARE(listener.requests().size(), 2); // the marker and this report
    }
    QCOMPARE(flag(), QStringLiteral("0"));
    const QString query = decodeReport(listener.requests().at(1), QStringLiteral("cr.html"));
    const QRegularExpression pattern(
        QStringLiteral("^P1=crash&P2=(\\d{4}-\\d{2}-\\d{2})&P3=1&app=&ver=1\\.2\\.3\\.4&_=(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(query);
    QVERIFY2(match.hasMatch(), qPrintable(query));
    QCOMPARE(match.captured(1), today);
    QVERIFY(match.captured(2).toLongLong() >= before);

    killed.reset();
}

QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
