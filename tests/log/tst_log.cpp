#include "common/ZNTLog.h"
#include "tests/support/FileHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

namespace {

using testsupport::ReadAll;

QString ExeName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void SetLogValues(const QVariant& level, const QVariant& path)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"));
    settings.clear();
    if (level.isValid())
        settings.setValue(ExeName() + QStringLiteral("_loglevel"), level);
    if (path.isValid())
        settings.setValue(ExeName() + QStringLiteral("_logpath"), path);
    settings.sync();
}

QString AppData()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QDateTime FixedTime()
{
    return QDateTime(QDate(2014, 3, 7), QTime(9, 15, 2));
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void level_data();
    void level();
    void logPath_data();
    void logPath();
    void lineFormat();
    void longFunctionNameIsCut();
    void noLevelWritesNothingButSetLogDirMakesTheFolder();
    void defaultFolderNeedsZentrikAndIsRemovedWhenEmpty();
    void dateIsFixedWhenThePathIsSet();
    void twoLoggersNeverBreakALine();
    void qualifiedFunctionName_data();
    void qualifiedFunctionName();
};

void TestLog::init()
{
    QDir(AppData()).removeRecursively();
}

void TestLog::level_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("writes");
    QTest::newRow("missing") << QVariant() << 0 << false;
    QTest::newRow("2") << QVariant(QStringLiteral("2")) << 2 << false;
    QTest::newRow("3") << QVariant(QStringLiteral("3")) << 3 << true;
    QTest::newRow("15") << QVariant(QStringLiteral("15")) << 15 << true;
    QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << 0 << false;
    QTest::newRow("negative") << QVariant(QStringLiteral("-4")) << -4 << false;
    QTest::newRow("leading number") << QVariant(QStringLiteral("7xyz")) << 7 << true;
}

void TestLog::level()
{
    QFETCH(QVariant, value);
    QFETCH(int, level);
    QFETCH(bool, writes);
    SetLogValues(value, QVariant());
    ZNTLog log;
    QCOMPARE(log.level(), level);
    QTemporaryDir dir;
    log.setClock(FixedTime);
    log.SetLogDir(dir.path() + QStringLiteral("/log/"));
    log.LogDebug(QStringLiteral("MRVData::initFieldsTable"), 413, QStringLiteral("Init Fields Table."));
    QCOMPARE(QFile::exists(dir.path() + QStringLiteral("/log/2014-03-07.log")), writes);
}

void TestLog::logPath_data()
{
    QTest::addColumn<QString>("value");
    // "%A" stands for the roaming data folder, "%T" for a temporary folder of the test.
    QTest::addColumn<QString>("expected");
    QTest::newRow("absolute with separator") << "%T/trace/"
                                             << "%T/trace/2014-03-07.log";
    QTest::newRow("absolute without separator") << "%T/trace"
                                                << "%T/trace2014-03-07.log";
    QTest::newRow("relative") << "logs/"
                              << "%A/logs/2014-03-07.log";
    QTest::newRow("default") << QString() << "%A/Zentrik/%E_log/2014-03-07.log";
}

void TestLog::logPath()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    value.replace(QStringLiteral("%T"), temp.path());
    QDir().mkpath(AppData() + QStringLiteral("/Zentrik"));
    SetLogValues(QStringLiteral("3"), value.isEmpty() ? QVariant() : QVariant(value));
    ZNTLog log;
    expected.replace(QStringLiteral("%A"), AppData()).replace(QStringLiteral("%E"), ExeName());
    expected.replace(QStringLiteral("%T"), temp.path());
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    expected.replace(QStringLiteral("2014-03-07"), date);
    QCOMPARE(log.filePath(), expected);
}

void TestLog::lineFormat()
{
    SetLogValues(QStringLiteral("3"), QVariant());
    ZNTLog log;
    log.setClock(FixedTime);
    QTemporaryDir dir;
    log.SetLogDir(dir.path() + QStringLiteral("/log/"));
    log.LogDebug(QStringLiteral("MRVData::initFieldsTable"), 413, QStringLiteral("Init Fields Table."));
    log.LogDebug(QStringLiteral("F"), -1, QString());
    QCOMPARE(ReadAll(dir.path() + QStringLiteral("/log/2014-03-07.log")),
             QByteArray("2014-03-07 09:15:02\t[DEBUG]-[MRVData::initFieldsTable]-[413]:\tInit Fields Table.\r\n"
                        "2014-03-07 09:15:02\t[DEBUG]-[F]-[-1]:\t\r\n"));
}

void TestLog::longFunctionNameIsCut()
{
    SetLogValues(QStringLiteral("3"), QVariant());
    ZNTLog log;
    log.setClock(FixedTime);
    QTemporaryDir dir;
    log.SetLogDir(dir.path() + QStringLiteral("/"));
    log.LogDebug(QString(2000, QLatin1Char('f')), 12, QStringLiteral("message"));
    const QByteArray line = ReadAll(dir.path() + QStringLiteral("/2014-03-07.log"));
    const int prefixStart = line.indexOf("[DEBUG]");
    const int messageStart = line.indexOf("message");
    QVERIFY(prefixStart > 0);
    QCOMPARE(messageStart - prefixStart, 511);
    QVERIFY(line.endsWith("]-[12]:\tmessage\r\n"));
}

void TestLog::noLevelWritesNothingButSetLogDirMakesTheFolder()
{
    SetLogValues(QVariant(), QVariant());
    ZNTLog log;
    QVERIFY(log.filePath().isEmpty());
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/log/");
    log.SetLogDir(folder);
    QVERIFY(QDir(folder).exists());
    log.LogDebug(QStringLiteral("X::y"), 1, QStringLiteral("secret stays out"));
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
}

void TestLog::defaultFolderNeedsZentrikAndIsRemovedWhenEmpty()
{
    SetLogValues(QStringLiteral("3"), QVariant());
    const QString defaultFolder = AppData() + QStringLiteral("/Zentrik/") + ExeName() + QStringLiteral("_log");
    {
        ZNTLog log; // no Zentrik folder yet: one level only, so nothing is made
        QVERIFY(!QDir(defaultFolder).exists());
    }
    QDir().mkpath(AppData() + QStringLiteral("/Zentrik"));
    ZNTLog log;
    QVERIFY(QDir(defaultFolder).exists());
    QTemporaryDir dir;
    log.SetLogDir(dir.path() + QStringLiteral("/log/"));
    QVERIFY(!QDir(defaultFolder).exists());
    QVERIFY(QDir(AppData() + QStringLiteral("/Zentrik")).exists());
}

void TestLog::dateIsFixedWhenThePathIsSet()
{
    SetLogValues(QStringLiteral("3"), QVariant());
    ZNTLog log;
    QDateTime clock(QDate(2014, 3, 7), QTime(23, 59, 0));
    log.setClock([&clock] { return clock; });
    QTemporaryDir dir;
    log.SetLogDir(dir.path() + QStringLiteral("/"));
    clock = clock.addSecs(120); // past midnight
    log.LogDebug(QStringLiteral("A::b"), 1, QStringLiteral("after midnight"));
    QVERIFY(ReadAll(dir.path() + QStringLiteral("/2014-03-07.log")).startsWith("2014-03-08 00:01:00\t"));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/2014-03-08.log")));
}

void TestLog::twoLoggersNeverBreakALine()
{
    SetLogValues(QStringLiteral("3"), QVariant());
    QTemporaryDir dir;
    ZNTLog program;
    ZNTLog library; // stands for libKVS's own instance: its own in-process mutex
    program.SetLogDir(dir.path() + QStringLiteral("/"));
    library.SetLogDir(dir.path() + QStringLiteral("/"));
    const QString payloadA(3000, QLatin1Char('a'));
    const QString payloadB(3000, QLatin1Char('b'));
    auto writer = [](ZNTLog* log, const QString& payload) {
        for (int i = 0; i < 400; ++i)
            log->LogDebug(QStringLiteral("W::run"), i, payload);
    };
    QFuture<void> a = QtConcurrent::run(writer, &program, payloadA);
    QFuture<void> b = QtConcurrent::run(writer, &library, payloadB);
    QFuture<void> c = QtConcurrent::run(writer, &program, payloadB);
    a.waitForFinished();
    b.waitForFinished();
    c.waitForFinished();
    const QList<QByteArray> lines = ReadAll(program.filePath()).split('\n');
    QCOMPARE(lines.size(), 1201); // 1200 lines and the empty rest after the last line end
    const QRegularExpression whole(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t\\[DEBUG\\]-\\[W::run\\]-"
                       "\\[\\d+\\]:\\t(a{3000}|b{3000})\\r$"));
    for (int i = 0; i < 1200; ++i)
        QVERIFY2(whole.match(QString::fromLatin1(lines.at(i))).hasMatch(), qPrintable(QString::number(i)));
}

void TestLog::qualifiedFunctionName_data()
{
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("name");
    QTest::newRow("method") << "bool MRVData::initFieldsTable(int)"
                            << "MRVData::initFieldsTable";
    QTest::newRow("pointer result") << "QString* ZNTLIB::X::make() const"
                                    << "ZNTLIB::X::make";
    QTest::newRow("free") << "void run()"
                          << "run";
}

void TestLog::qualifiedFunctionName()
{
    QFETCH(QString, pretty);
    QFETCH(QString, name);
    QCOMPARE(QualifiedFunctionName(pretty.toLatin1().constData()), name);
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
