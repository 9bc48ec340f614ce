// The health report page in the main window: reached from the menu, rows worst first with
// each kind of finding (the breach counts from the fixture hash list), a row opening its record,
// the acceptance mark, and the breach check's consent before anything is checked.

#include "tests/pageops/PageTestSupport.h"

#include "common/BreachCheckSettings.h"
#include "common/OptionsStore.h"
#include "common/PwnedRangeClient.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"
#include "vault/HealthRecordSource.h"
#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kEmail = QStringLiteral("report.user@example.com");
const QString kMaster = QStringLiteral("Report-Master-77");
const QStringList kOrder{QStringLiteral("Forum"),  QStringLiteral("Shop A"),          QStringLiteral("Shop B"),
                         QStringLiteral("Shop C"), QStringLiteral("VPN certificate"), QStringLiteral("Old router"),
                         QStringLiteral("Bank")};

} // namespace

class TestReportPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportShowsEveryKindOfFinding();
    void rowOpensItsRecord();
    void acceptanceMovesTheRow();
    void breachCheckAsksFirst();

private:
    QVariant js(const QString& script)
    {
        return m_window->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    }
    void shot(const QString& name)
    {
        QTest::qWait(150);
        QVERIFY(m_window->grab().toImage().save(
            testsupport::ArtifactPath(name + QLatin1Char('-') + m_code + QStringLiteral(".png"))));
    }
    /// Opens the report from the menu and waits for its rows.
    void openReport();
    QStringList rowTitles()
    {
        return js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#repRows .reptitle'),"
                                 " function (a) { return a.textContent; })"))
            .toStringList();
    }
    QString idOf(const QString& title)
    {
        const QJsonArray rows =
            QJsonDocument::fromJson(
                js(QStringLiteral("JSON.stringify(MRVIndex.report.lastReport().rows)")).toString().toUtf8())
                .array();
        for (const QJsonValue& row : rows) {
            if (row.toObject().value(QStringLiteral("title")).toString() == title)
                return row.toObject().value(QStringLiteral("id")).toString();
        }
        return QString();
    }

    QString m_code;
    std::unique_ptr<PreparedDialogs> m_dialogs;
    std::unique_ptr<XAppMainWin> m_window;
};

void TestReportPage::initTestCase()
{
    m_code = qEnvironmentVariable("MORVANE_PAGE_LANGUAGE", QStringLiteral("en"));
    testsupport::UseCheapKeyDerivation();
    SetCommandLineArguments({QCoreApplication::applicationFilePath(), QStringLiteral("/lng=") + m_code});
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    QCOMPARE(ZNTLng::GetLanguageId(), m_code);
}

void TestReportPage::init()
{
    m_window.reset();
    MRVData* store = MRVData::getInstance();
    store->clearMRVData();
    m_dialogs.reset();
    m_dialogs = std::make_unique<PreparedDialogs>();
    QVERIFY(store->createNewMRVData(kEmail, QString(), kMaster));
    const QJsonArray samples = QJsonDocument::fromJson(store->getAllPasswordData().toUtf8()).array();
    for (const QJsonValue& s : samples)
        QVERIFY(store->deletePasswordData(s.toObject().value(QStringLiteral("ID")).toString()));
    // The fixture's records with their ages kept relative to today; "Old trash" to the trash.
    QFile fixture(QStringLiteral(MORVANE_TEST_DATA "/health/records.json"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const qint64 shift = QDateTime::currentMSecsSinceEpoch() - 1767225600000LL;
    QJsonArray records = QJsonDocument::fromJson(fixture.readAll()).array();
    for (int i = 0; i < records.size(); ++i) {
        QJsonObject record = records.at(i).toObject();
        record.insert(QStringLiteral("TimeStamp"),
                      QString::number(record.value(QStringLiteral("TimeStamp")).toString().toLongLong() + shift));
        records[i] = record;
    }
    const int last = store->addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson()));
    QVERIFY(last > 0);
    QJsonObject trashed =
        QJsonDocument::fromJson(store->getPasswordData(QString::number(last)).toUtf8()).array().first().toObject();
    trashed.insert(QStringLiteral("Deleted"), QStringLiteral("1"));
    QVERIFY(store->updatePasswordData(QString::fromUtf8(QJsonDocument(trashed).toJson())));

    // The breach check on, against the fixture hash list: nothing leaves the machine.
    BreachCheckSettings settings;
    settings.enabled = true;
    settings.endpoint = QStringLiteral("http://127.0.0.1:9/range/");
    settings.hashFile = QStringLiteral(MORVANE_TEST_DATA "/breach/hashes.txt");
    settings.save();

    OptionsStore::SetLastLoginEmail(kEmail);
    XAppMainWin::ForgetFirstShow();
    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
    m_window->resize(980, 640);
}

void TestReportPage::cleanup()
{
    m_window.reset();
}

void TestReportPage::openReport()
{
    js(QStringLiteral("document.getElementById('menuBtn').click()"));
    QVERIFY(js(QStringLiteral("MRVPage.frame.menuOpen()")).toBool());
    js(QStringLiteral("document.getElementById('menuReport').click()"));
    QVERIFY(js(QStringLiteral("MRVIndex.report.isOpen()")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!js(QStringLiteral("MRVIndex.report.running()")).toBool(), 20000);
    QVERIFY(js(QStringLiteral("MRVIndex.report.lastReport() !== null")).toBool());
}

void TestReportPage::reportShowsEveryKindOfFinding()
{
    openReport();
    QCOMPARE(rowTitles(), kOrder);
    const QStringList chips = js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#repRows .chip'),"
                                                " function (c) { return c.className.split(' ')[1]; })"))
                                  .toStringList();
    for (const char* kind : {"breached", "reused", "weak", "expired", "old", "noOneTimeCode"})
        QVERIFY2(chips.contains(QLatin1String(kind)), kind);
    // The forum's password is in the list, and the row says how often.
    QVERIFY(js(QStringLiteral("document.querySelector('#repRows .reprow .repdetail').textContent"))
                .toString()
                .contains(QStringLiteral("2413945")));
    QVERIFY(js(QStringLiteral("document.getElementById('repProgress').className.indexOf('hidden') >= 0")).toBool());
    // No hidden value reaches the page's text.
    const QString text = js(QStringLiteral("document.getElementById('reportDlg').textContent")).toString();
    QVERIFY(!text.contains(QStringLiteral("password1")));
    QVERIFY(!text.contains(QStringLiteral("Gr8-Tundra")));
    shot(QStringLiteral("report"));
}

void TestReportPage::rowOpensItsRecord()
{
    openReport();
    const QString id = idOf(QStringLiteral("VPN certificate"));
    QVERIFY(!id.isEmpty());
    js(QStringLiteral("document.querySelector('#repRows .reprow[data-id=\"%1\"] .reptitle').click()").arg(id));
    QVERIFY(!js(QStringLiteral("MRVIndex.report.isOpen()")).toBool());
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), id);
    QVERIFY(js(QStringLiteral("document.getElementById('detailView').className.indexOf('hidden') < 0")).toBool());
    // Closing the report leaves nothing of it in the page.
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#repRows li').length")).toInt(), 0);
}

void TestReportPage::acceptanceMovesTheRow()
{
    openReport();
    const QString id = idOf(QStringLiteral("Forum"));
    js(QStringLiteral("document.querySelector('#repRows .reprow[data-id=\"%1\"] .repaccept').click()").arg(id));
    QTRY_VERIFY_WITH_TIMEOUT(!js(QStringLiteral("MRVIndex.report.running()")).toBool(), 20000);
    QCOMPARE(rowTitles().first(), QStringLiteral("Shop A"));
    QCOMPARE(rowTitles().mid(rowTitles().size() - 2), (QStringList{QStringLiteral("Forum"), QStringLiteral("Bank")}));
    // Stored in the record itself.
    QVector<HealthRecord> records;
    QVERIFY(HealthRecordSource::ReadAll(*MRVData::getInstance(), &records));
    bool found = false;
    for (const HealthRecord& record : records)
        found = found || (record.id == id && record.accepted);
    QVERIFY(found);
}

void TestReportPage::breachCheckAsksFirst()
{
    BreachCheckSettings settings = BreachCheckSettings::Load();
    settings.enabled = false;
    settings.hashFile.clear();
    settings.endpoint = QStringLiteral("https://pwned.example.net/range/");
    settings.save();
    openReport();
    // Off: no breach findings, the forum only weak.
    QVERIFY(!js(QStringLiteral("document.querySelector('.chip.breached') !== null")).toBool());
    QVERIFY(!js(QStringLiteral("document.getElementById('repBreachOn').checked")).toBool());

    // Ticking the box shows what would leave the machine, and changes nothing until agreed.
    js(QStringLiteral("document.getElementById('repBreachOn').click()"));
    QVERIFY(js(QStringLiteral("document.getElementById('breachDlg').className.indexOf('hidden') < 0")).toBool());
    QVERIFY(!js(QStringLiteral("document.getElementById('repBreachOn').checked")).toBool());
    const QString consent = js(QStringLiteral("document.getElementById('consentText').textContent")).toString();
    QVERIFY(consent.contains(QStringLiteral("https://pwned.example.net/range/")));
    QVERIFY(consent.contains(QStringLiteral("SHA-1")));
    QVERIFY(consent.contains(QStringLiteral("5")));
    QVERIFY(!BreachCheckSettings::Load().enabled);
    shot(QStringLiteral("report-consent"));

    // An endpoint that is no web address is refused with the message of the page.
    js(QStringLiteral("document.getElementById('consentEndpoint').value = 'ftp://mirror'"));
    js(QStringLiteral("document.getElementById('consentOn').click()"));
    QVERIFY(!js(QStringLiteral("document.getElementById('consentError').textContent")).toString().isEmpty());
    QVERIFY(!BreachCheckSettings::Load().enabled);

    // With the hash list file as the source, turning it on checks at once.
    js(QStringLiteral("document.getElementById('consentEndpoint').value = ''"));
    js(QStringLiteral("document.getElementById('consentHashFile').value = %1")
           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QStringLiteral(MORVANE_TEST_DATA "/breach/hashes.txt")})
                                      .toJson(QJsonDocument::Compact))
                    .mid(1)
                    .chopped(1)));
    js(QStringLiteral("document.getElementById('consentOn').click()"));
    QVERIFY(BreachCheckSettings::Load().enabled);
    QCOMPARE(BreachCheckSettings::Load().endpoint, PwnedRangeClient::kDefaultEndpoint);
    QTRY_VERIFY_WITH_TIMEOUT(!js(QStringLiteral("MRVIndex.report.running()")).toBool(), 20000);
    QCOMPARE(rowTitles().first(), QStringLiteral("Forum"));
    QVERIFY(js(QStringLiteral("document.querySelector('.chip.breached') !== null")).toBool());
}

QTEST_MAIN(TestReportPage)
#include "tst_reportpage.moc"
