// "morvane-cli report", driven as a script drives it: the real executable on a vault holding
// the health fixture's records, the breach check against a loopback range server (answered
// while the client runs) and against the fixture hash list.

#include "common/BreachCheckSettings.h"
#include "common/OptionsStore.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/HostileServer.h"
#include "tests/vault/VaultTestEnvironment.h"
#include "vault/MRVData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::HostileServer;

namespace {

const QString kEmail = QStringLiteral("ann@example.org");
const QString kPassword = QStringLiteral("Master-Pass#1");

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

const QStringList kExpectedTitles{
    QStringLiteral("Shop A"),          QStringLiteral("Shop B"),     QStringLiteral("Shop C"), QStringLiteral("Forum"),
    QStringLiteral("VPN certificate"), QStringLiteral("Old router"), QStringLiteral("Bank")};

} // namespace

class TestCliReport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root{VaultTestFolderTemplate()};
    QString m_vault;

    /// Runs the client, letting this process's events run meanwhile (the range server lives here).
    Result cli(const QStringList& args)
    {
        QProcess process;
        Result result;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli"),
                      QStringList{QStringLiteral("--vault"), m_vault, QStringLiteral("--password-stdin")} + args);
        if (!process.waitForStarted(10000))
            return result;
        process.write((kPassword + QLatin1Char('\n')).toUtf8());
        process.closeWriteChannel();
        QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        if (!finished.wait(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    static QStringList Titles(const QJsonObject& report)
    {
        QStringList titles;
        for (const QJsonValue& row : report.value(QStringLiteral("rows")).toArray())
            titles << row.toObject().value(QStringLiteral("title")).toString();
        return titles;
    }

    static QJsonObject RowOf(const QJsonObject& report, const QString& title)
    {
        for (const QJsonValue& row : report.value(QStringLiteral("rows")).toArray()) {
            if (row.toObject().value(QStringLiteral("title")).toString() == title)
                return row.toObject();
        }
        return QJsonObject();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(RegisterZntSqliteDriver());
        QVERIFY(m_root.isValid());
        m_vault = m_root.filePath(QStringLiteral("Data.mrvd"));
        MRVData store(m_vault);
        auto env = std::make_shared<VaultTestEnvironment>();
        env->samplesFolder = QStringLiteral(MORVANE_TEST_DATA "/cli/");
        store.setEnvironment(env);
        QVERIFY(store.createNewMRVData(kEmail, QString(), kPassword));
        QSqlQuery query(store.getDatabase());
        QVERIFY(query.exec(QStringLiteral("DELETE FROM tb_password")));
        query.finish();
        QFile fixture(QStringLiteral(MORVANE_TEST_DATA "/health/records.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // The client runs on the system clock: the fixture's time stamps, made for 2026-01-01,
        // are moved to keep their age today.
        const qint64 shift = QDateTime::currentMSecsSinceEpoch() - 1767225600000LL;
        QJsonArray records = QJsonDocument::fromJson(fixture.readAll()).array();
        for (int i = 0; i < records.size(); ++i) {
            QJsonObject record = records.at(i).toObject();
            record.insert(QStringLiteral("TimeStamp"),
                          QString::number(record.value(QStringLiteral("TimeStamp")).toString().toLongLong() + shift));
            records[i] = record;
        }
        const int last = store.addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson()));
        QVERIFY(last > 0);
        QVERIFY(query.exec(QStringLiteral("UPDATE tb_password SET Deleted = 1 WHERE id = %1").arg(last)));
        query.finish();
        store.closeDatabase();
        OptionsStore::SetRememberedVaultEmail(QFileInfo(m_vault).absoluteFilePath(), kEmail);
    }

    void init()
    {
        BreachCheckSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1:9/range/");
        settings.save();
    }

    void textReport()
    {
        const Result result = cli({QStringLiteral("report")});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        // Worst first, the accepted record after the others, the trashed one left out.
        int at = -1;
        for (const QString& title : kExpectedTitles) {
            const int next = result.out.indexOf(title + QStringLiteral("  [ID "));
            QVERIFY2(next > at, qPrintable(title));
            at = next;
        }
        QVERIFY(!result.out.contains(QStringLiteral("Old trash")));
        QVERIFY(result.out.contains(QStringLiteral("Known and accepted")));
        QVERIFY(result.out.contains(QStringLiteral("6 records need attention, of 9 records")));
        QVERIFY(result.out.contains(QStringLiteral("Breach check: not run")));
        // No hidden value is printed.
        QVERIFY(!result.out.contains(QStringLiteral("password1")));
        QVERIFY(!result.out.contains(QStringLiteral("Gr8-Tundra")));
    }

    void breachesFromTheRangeService()
    {
        HostileServer server;
        QVERIFY(server.listening());
        server.answerWith([](const QByteArray& request) {
            const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
            // Only the forum's prefix (of "password1") has a known suffix.
            const QByteArray body = path == "/mirror/range/E38AD"
                                        ? QByteArray("214943DAAD1D64C102FAEC29DE4AFE9DA3D:2413945\r\n"
                                                     "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n")
                                        : QByteArray("0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n");
            return HostileServer::Response("200 OK", body);
        });
        BreachCheckSettings settings;
        settings.endpoint = QStringLiteral("http://%1/mirror/range").arg(server.host());
        settings.save();

        const Result result = cli({QStringLiteral("--json"), QStringLiteral("report"), QStringLiteral("--breaches")});
        QCOMPARE(result.code, 1);
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(Titles(report).first(), QStringLiteral("Forum"));
        const QJsonObject forum = RowOf(report, QStringLiteral("Forum"));
        QCOMPARE(forum.value(QStringLiteral("breachCount")).toDouble(), 2413945.0);
        QCOMPARE(forum.value(QStringLiteral("findings")).toArray().first().toString(), QStringLiteral("breached"));
        QCOMPARE(report.value(QStringLiteral("breachCheck")).toObject().value(QStringLiteral("checked")).toBool(),
                 true);
        // Seven distinct hidden values; every request named a prefix of five digits and asked for padding.
        QVERIFY(server.requests.size() >= 1 && server.requests.size() <= 7);
        for (const QByteArray& request : server.requests) {
            QVERIFY(QRegularExpression(QStringLiteral("^GET /mirror/range/[0-9A-F]{5} HTTP"))
                        .match(QString::fromLatin1(request))
                        .hasMatch());
            QCOMPARE(HostileServer::HeaderValue(request, "Add-Padding"), QByteArray("true"));
        }
    }

    void breachCheckFailureStillReports()
    {
        HostileServer server;
        server.answerWith([](const QByteArray&) { return HostileServer::Response("503 Busy", "try later"); });
        BreachCheckSettings settings;
        settings.endpoint = QStringLiteral("http://%1/range/").arg(server.host());
        settings.save();
        const Result result = cli({QStringLiteral("report"), QStringLiteral("--breaches")});
        QCOMPARE(result.code, 1);
        QVERIFY(result.err.contains(QStringLiteral("answered with an error")));
        QVERIFY(!result.err.contains(QStringLiteral("E38AD"), Qt::CaseInsensitive));
        QVERIFY(result.out.contains(QStringLiteral("Shop A  [ID ")));
        QVERIFY(!result.out.contains(QStringLiteral("breached")));
    }

    void breachesFromAHashListFile()
    {
        const Result result = cli({QStringLiteral("--json"), QStringLiteral("report"), QStringLiteral("--hash-file"),
                                   QStringLiteral(MORVANE_TEST_DATA "/breach/hashes.txt")});
        QCOMPARE(result.code, 1);
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        QCOMPARE(Titles(report).first(), QStringLiteral("Forum"));
        // The accepted bank PIN 123456 is in the list too: counted in its row, still last.
        QCOMPARE(Titles(report).last(), QStringLiteral("Bank"));
        QCOMPARE(RowOf(report, QStringLiteral("Bank")).value(QStringLiteral("breachCount")).toDouble(), 37359195.0);

        const Result broken = cli({QStringLiteral("report"), QStringLiteral("--hash-file"),
                                   QStringLiteral(MORVANE_TEST_DATA "/health/records.json")});
        QCOMPARE(broken.code, 1);
        QVERIFY(broken.err.contains(QStringLiteral("not a list of \"SHA1:count\" lines")));
        QVERIFY(broken.out.contains(QStringLiteral("Forum  [ID ")));
    }

    void acceptedRecordsLeaveNothingFlagged()
    {
        const QJsonObject before =
            QJsonDocument::fromJson(cli({QStringLiteral("--json"), QStringLiteral("report")}).out.toUtf8()).object();
        QCOMPARE(Titles(before), kExpectedTitles);
        for (const QJsonValue& row : before.value(QStringLiteral("rows")).toArray()) {
            if (row.toObject().value(QStringLiteral("accepted")).toBool())
                continue;
            const Result marked = cli({QStringLiteral("report"), QStringLiteral("--accept"),
                                       row.toObject().value(QStringLiteral("id")).toString()});
            QCOMPARE(marked.code, 0);
        }
        const Result after = cli({QStringLiteral("report")});
        QCOMPARE(after.code, 0);
        QVERIFY(after.out.contains(QStringLiteral("0 records need attention")));

        QCOMPARE(cli({QStringLiteral("report"), QStringLiteral("--unaccept"), QStringLiteral("Forum")}).code, 0);
        QCOMPARE(cli({QStringLiteral("report")}).code, 1);
        QCOMPARE(cli({QStringLiteral("report"), QStringLiteral("--accept"), QStringLiteral("No such")}).code, 4);
    }
};

QTEST_GUILESS_MAIN(TestCliReport)
#include "tst_clireport.moc"
