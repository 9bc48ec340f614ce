// The health report over a fixture vault whose rows are fixed: weak, reused across three
// records, old (by a fixed clock), expired, a login without a one-time code, an accepted record
// and a trashed one that is left out.

#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/TestVault.h"
#include "vault/HealthRecordSource.h"
#include "vault/HealthReport.h"

#include <QFile>
#include <QtTest>

using testsupport::TestVault;

namespace {

// 2026-01-01T00:00:00Z; the fixture's records are stamped relative to it.
constexpr qint64 kNow = 1767225600000LL;

QString RowText(const HealthRow& row)
{
    return QStringLiteral("%1 %2%3").arg(row.title, HealthReport::FindingNames(row.findings).join(QLatin1Char('+')),
                                         row.accepted ? QStringLiteral(" accepted") : QString());
}

} // namespace

class TestHealth : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestVault> m_vault;

    /// The vault of the fixture records (the samples removed), "Old trash" in the trash.
    void makeVault()
    {
        m_vault = std::make_unique<TestVault>(QStringLiteral("ann@example.org"), QStringLiteral("master-Pw-1"));
        QVERIFY(m_vault->ok);
        QVERIFY(m_vault->exec(QStringLiteral("DELETE FROM tb_password")));
        QFile fixture(QStringLiteral(MORVANE_TEST_DATA "/health/records.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const int last = m_vault->store->addPasswordData(QString::fromUtf8(fixture.readAll()));
        QVERIFY(last > 0);
        QVERIFY(m_vault->exec(QStringLiteral("UPDATE tb_password SET Deleted = 1 WHERE id = ?"), {last}));
    }

    HealthReport build(const QHash<QByteArray, qint64>& breaches = {})
    {
        QVector<HealthRecord> records;
        if (!HealthRecordSource::ReadAll(*m_vault->store, &records))
            return HealthReport();
        HealthReport::Options options;
        options.clock = [] { return kNow; };
        options.breachCounts = breaches;
        return HealthReport::Build(records, options);
    }

    static QStringList Rows(const HealthReport& report)
    {
        QStringList rows;
        for (const HealthRow& row : report.rows)
            rows << RowText(row);
        return rows;
    }

private slots:
    void initTestCase() { testsupport::UseCheapKeyDerivation(); }
    void init() { makeVault(); }
    void cleanup() { m_vault.reset(); }

    void fixtureRowsWorstFirst()
    {
        const QVariantList before = m_vault->content();
        const HealthReport report = build();
        QCOMPARE(Rows(report), (QStringList{QStringLiteral("Shop A reused"), QStringLiteral("Shop B reused"),
                                            QStringLiteral("Shop C reused"), QStringLiteral("Forum weak+noOneTimeCode"),
                                            QStringLiteral("VPN certificate expired"), QStringLiteral("Old router old"),
                                            QStringLiteral("Bank weak accepted")}));
        QCOMPARE(report.recordsChecked, 9);
        QVERIFY(report.anyFlagged());

        const HealthRow& shop = report.rows.at(0);
        QCOMPARE(shop.reusedRecords, 2);
        const HealthRow& forum = report.rows.at(3);
        QCOMPARE(forum.weakestField, QStringLiteral("Password"));
        QCOMPARE(forum.weakestScore, 0);
        QCOMPARE(report.rows.at(4).expiredFields, QStringList{QStringLiteral("Certificate")});
        QCOMPARE(report.rows.at(5).ageDays, 730);
        // Reading and rating change nothing in the vault, and no value or hash ends up in it.
        QCOMPARE(m_vault->content(), before);
    }

    void oldFollowsTheClock()
    {
        QVector<HealthRecord> records;
        QVERIFY(HealthRecordSource::ReadAll(*m_vault->store, &records));
        HealthReport::Options options;
        // A year and a day before the fixture's "now", the router was 364 days old: not old yet.
        options.clock = [] { return kNow - 366LL * 24 * 60 * 60 * 1000; };
        const HealthReport report = HealthReport::Build(records, options);
        QVERIFY(!Rows(report).contains(QStringLiteral("Old router old")));
        // The certificate expired on 2025-06-30, after that "now".
        QVERIFY(!Rows(report).contains(QStringLiteral("VPN certificate expired")));
    }

    void breachCountsMakeTheWorstRow()
    {
        // SHA-1 of "password1", the forum's password.
        const QByteArray hash("E38AD214943DAAD1D64C102FAEC29DE4AFE9DA3D");
        QVERIFY(HealthReport::BreachHashes(QVector<HealthRecord>{}).isEmpty());
        QVector<HealthRecord> records;
        QVERIFY(HealthRecordSource::ReadAll(*m_vault->store, &records));
        const QVector<QByteArray> hashes = HealthReport::BreachHashes(records);
        QVERIFY(hashes.contains(hash));
        // Each distinct value once, the trashed record's and the one-time code's left out.
        QCOMPARE(hashes.size(), 7);

        const HealthReport report = build({{hash, 2413945}});
        QCOMPARE(RowText(report.rows.first()), QStringLiteral("Forum breached+weak+noOneTimeCode"));
        QCOMPARE(report.rows.first().breachCount, qint64(2413945));
        QCOMPARE(report.rows.first().breachedFields, QStringList{QStringLiteral("Password")});
    }

    void acceptanceIsStoredInTheRecord()
    {
        const QString forumId = build().rows.at(3).id;
        const QVariant stampBefore =
            m_vault->value(QStringLiteral("SELECT TimeStamp FROM tb_password WHERE id = ") + forumId);
        QVERIFY(HealthRecordSource::SetAccepted(*m_vault->store, forumId, true));
        HealthReport report = build();
        // Accepted records follow the others, worst first among themselves.
        QCOMPARE(
            Rows(report).mid(report.rows.size() - 2),
            (QStringList{QStringLiteral("Forum weak+noOneTimeCode accepted"), QStringLiteral("Bank weak accepted")}));
        // The mark keeps the record's time stamp, so it does not reset the "old" clock.
        QCOMPARE(m_vault->value(QStringLiteral("SELECT TimeStamp FROM tb_password WHERE id = ") + forumId),
                 stampBefore);

        // Only accepted records left with findings: nothing is flagged.
        for (const HealthRow& row : report.rows) {
            if (!row.accepted)
                QVERIFY(HealthRecordSource::SetAccepted(*m_vault->store, row.id, true));
        }
        QVERIFY(!build().anyFlagged());

        QVERIFY(HealthRecordSource::SetAccepted(*m_vault->store, forumId, false));
        report = build();
        QVERIFY(report.anyFlagged());
        QVERIFY(Rows(report).first().startsWith(QStringLiteral("Forum weak")));
        QVERIFY(!HealthRecordSource::SetAccepted(*m_vault->store, QStringLiteral("9999"), true));
    }

    void acceptanceMark_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty, set") << QString() << true << true << QStringLiteral("{\"HealthAccepted\":true}");
        QTest::newRow("empty, clear") << QString() << false << true << QString();
        QTest::newRow("other members kept") << QStringLiteral("{\"a\":\"b\"}") << true << true
                                            << QStringLiteral("{\"HealthAccepted\":true,\"a\":\"b\"}");
        QTest::newRow("cleared, others kept")
            << QStringLiteral("{\"HealthAccepted\":true,\"a\":1}") << false << true << QStringLiteral("{\"a\":1}");
        QTest::newRow("not ours") << QStringLiteral("free text") << true << false << QString();
        QTest::newRow("an array") << QStringLiteral("[1]") << true << false << QString();
    }
    void acceptanceMark()
    {
        QFETCH(QString, stored);
        QFETCH(bool, accepted);
        QFETCH(bool, ok);
        QFETCH(QString, result);
        QString text;
        QCOMPARE(HealthRecordSource::WithAccepted(stored, accepted, &text), ok);
        if (ok) {
            QCOMPARE(text, result);
            QCOMPARE(HealthRecordSource::IsAccepted(text), accepted);
        }
    }

    void expiryText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expires");
        QTest::newRow("zero") << QStringLiteral("0") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("date") << QStringLiteral("2025-06-30") << qint64(1751241600000LL);
        QTest::newRow("date and time") << QStringLiteral("2025-06-30T12:00:00Z") << qint64(1751284800000LL);
        QTest::newRow("milliseconds") << QStringLiteral("1751241600000") << qint64(1751241600000LL);
        QTest::newRow("negative") << QStringLiteral("-5") << qint64(-1);
        QTest::newRow("garbage") << QStringLiteral("soon") << qint64(-1);
    }
    void expiryText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expires);
        HealthField field;
        field.expires = text;
        QCOMPARE(HealthRecordSource::ExpiresAt(field), expires);
    }

    void fieldKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<bool>("oneTimeCode");
        QTest::addColumn<bool>("webAddress");
        QTest::newRow("password") << "2"
                                  << "x"
                                  << "v" << true << false << false;
        QTest::newRow("PIN") << "7"
                             << "x"
                             << "1234" << true << false << false;
        QTest::newRow("text named password") << "1"
                                             << "Password"
                                             << "v" << false << false << false;
        QTest::newRow("imported, named like a password") << "6"
                                                         << "Kennwort"
                                                         << "v" << true << false << false;
        QTest::newRow("imported, other name") << "6"
                                              << "Notes"
                                              << "v" << false << false << false;
        QTest::newRow("imported web address") << "6"
                                              << "URL"
                                              << "https://a.example" << false << false << true;
        QTest::newRow("web address kind") << "3"
                                          << "Site"
                                          << "http://a.example" << false << false << true;
        QTest::newRow("web address kind, no scheme") << "3"
                                                     << "Site"
                                                     << "a.example" << false << false << false;
        QTest::newRow("TOTP by name") << "6"
                                      << "otp"
                                      << "JBSWY3DP" << true << true << false;
        QTest::newRow("TOTP by URI") << "2"
                                     << "Second factor"
                                     << "otpauth://totp/x?secret=A" << true << true << false;
    }
    void fieldKinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, secret);
        QFETCH(bool, oneTimeCode);
        QFETCH(bool, webAddress);
        MRVData::RecordRow row;
        row.id = QStringLiteral("1");
        const QJsonObject field{{"Title", name}, {"Type", kind}, {"value", value}};
        row.fields = QString::fromUtf8(QJsonDocument(QJsonObject{{"Fields", QJsonArray{field}}, {"Note", QJsonArray()}})
                                           .toJson(QJsonDocument::Compact));
        const HealthRecord record = HealthRecordSource::FromRow(row);
        QCOMPARE(record.fields.size(), 1);
        QCOMPARE(record.fields.first().secret, secret);
        QCOMPARE(record.fields.first().oneTimeCode, oneTimeCode);
        QCOMPARE(record.fields.first().webAddress, webAddress);
    }
};

QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
