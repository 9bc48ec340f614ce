// KDBX files in and out of a vault: the peer-made fixtures of tests/data/kdbx/ (see
// make_fixtures.sh there) imported field by field, failures that import nothing, and the
// command-line round trip read back by keepassxc-cli and pykeepass.

#include "common/OptionsStore.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/TestVault.h"
#include "vault/MRVExport_KDBX.h"
#include "vault/MRVImport_KDBX.h"
#include "vault/VaultText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(MRVImportResult::Error)

namespace {

const QString kFixtures = QStringLiteral(MORVANE_TEST_DATA "/kdbx/");
const QString kEmail = QStringLiteral("kim@example.com");
const QString kMaster = QStringLiteral("Kdbx-Master-9");
const QString kFilePassword = QStringLiteral("fixture-pw");

KdbxCompositeKey PasswordKey(const QString& password)
{
    KdbxCompositeKey key;
    key.setPassword(password);
    return key;
}

/// One record as a user sees it: title, flags, label names and fields.
struct Seen
{
    QString title;
    int deleted = 0;
    int star = 0;
    QStringList labels;
    QJsonArray fields;
    QString note;
};

struct Vault : testsupport::TestVault
{
    Vault() : TestVault(kEmail, kMaster) { ok = ok && exec(QStringLiteral("DELETE FROM tb_password")); }

    QMap<QString, Seen> records()
    {
        QHash<QString, QString> names;
        for (const QJsonValue& value : QJsonDocument::fromJson(store->getAllLabelsData().toUtf8()).array()) {
            const QJsonObject item = value.toObject();
            names.insert(item.begin().key(), item.begin().value().toString());
        }
        QMap<QString, Seen> out;
        store->readRecords([&](const MRVData::RecordRow& row) {
            Seen seen;
            seen.title = row.title;
            seen.deleted = row.deleted.toInt();
            seen.star = row.star.toInt();
            for (const QString& id : row.labels.split(',', Qt::SkipEmptyParts))
                seen.labels << names.value(id, "?" + id);
            const QJsonObject content = QJsonDocument::fromJson(row.fields.toUtf8()).object();
            seen.fields = content["Fields"].toArray();
            const QJsonArray notes = content["Note"].toArray();
            seen.note = notes.isEmpty() ? QString() : FromBase64Utf8(notes.first().toObject()["Text"].toString());
            out.insert(seen.title, seen);
        });
        return out;
    }
};

QJsonObject Field(const QString& name, const QString& type, const QString& value, const QString& expiry = "0")
{
    return QJsonObject{{"Title", name}, {"Type", type}, {"value", value}, {"expiredatas", expiry}};
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run Process(const QString& program, const QStringList& args, const QString& input)
{
    QProcess process;
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(120000);
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run Cli(const QString& vault, const QStringList& args, const QString& input)
{
    return Process(QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli"),
                   QStringList{"--vault", vault, "--email", kEmail, "--password-stdin"} + args, input);
}

} // namespace

class TestKdbxImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(RegisterZntSqliteDriver()); }
    void importKeepassxcFile();
    void importPykeepassFiles();
    void failuresImportNothing_data();
    void failuresImportNothing();
    void cliRoundTrip();
    void cliKeyFile();
};

void TestKdbxImport::importKeepassxcFile()
{
    Vault vault;
    QVERIFY(vault.ok);
    const MRVImportResult result =
        MRVImport_KDBX::Run(vault.store.get(), kFixtures + "kxc41-edited.kdbx", PasswordKey(kFilePassword));
    QVERIFY2(result.ok(), qPrintable(result.toJson()));
    QCOMPARE(result.added, 5);
    QCOMPARE(result.skipped.value("history"), 1);
    const QMap<QString, Seen> records = vault.records();
    QCOMPARE(records.keys(), (QStringList{"CLI entry", "GitHub", "Mail server", "Old forum", "db01"}));

    const Seen github = records["GitHub"];
    const QString expiry = QString::number(QDateTime(QDate(2030, 6, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(github.fields,
             (QJsonArray{Field("User name", "1", "alice"), Field("Password", "2", "s3cr&t \"pw\" ü", expiry),
                         Field("Website", "3", "https://github.com/login"),
                         Field("TOTP", "2",
                               "otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&period=30&digits=6"
                               "&issuer=GitHub"),
                         Field("Account id", "1", "42"), Field("Recovery code", "2", "RC-1234-5678")}));
    QCOMPARE(github.note, QStringLiteral("line one\nline two"));
    QCOMPARE(github.labels, QStringList{"shared"}); // the root group gives no label
    QCOMPARE(github.star, 1);                       // the tag Favorite
    QCOMPARE(github.deleted, 0);

    QCOMPARE(records["db01"].labels, QStringList{"Work/Servers"});
    QCOMPARE(records["db01"].fields, (QJsonArray{Field("User name", "1", "root"), Field("Password", "2", "Zx9!qq"),
                                                 Field("PIN", "2", "0042")}));
    QCOMPARE(records["Mail server"].labels, QStringList{"Work"});
    QCOMPARE(records["CLI entry"].labels, QStringList{"Work/Projects"});
    QCOMPARE(records["CLI entry"].note, QStringLiteral("added by keepassxc-cli"));
    // keepassxc-cli rm put it in the recycle bin: the trash here, with the label of its old group
    // lost as the bin holds it directly.
    QCOMPARE(records["Old forum"].deleted, 1);
    QCOMPARE(records["Old forum"].labels, QStringList());
}

void TestKdbxImport::importPykeepassFiles()
{
    Vault vault;
    QVERIFY(vault.ok);
    MRVImportResult result =
        MRVImport_KDBX::Run(vault.store.get(), kFixtures + "pykeepass31.kdbx", PasswordKey(kFilePassword));
    QVERIFY2(result.ok(), qPrintable(result.toJson()));
    QCOMPARE(result.added, 5);
    const Seen py = vault.records()["From pykeepass"];
    QCOMPARE(py.fields, (QJsonArray{Field("User name", "1", "erin"), Field("Password", "2", "py-pw"),
                                    Field("Website", "3", "https://example.net"), Field("Secret answer", "1", "blue"),
                                    Field("Hint", "1", "colour")}));
    QCOMPARE(py.note, QStringLiteral("n1"));
}

void TestKdbxImport::failuresImportNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("flip"); // byte to flip, -1 none
    QTest::addColumn<MRVImportResult::Error>("expected");
    QTest::newRow("wrong password") << "kxc41-edited.kdbx"
                                    << "nope" << -1 << MRVImportResult::Error::WrongKey;
    QTest::newRow("flipped block byte") << "kxc41-edited.kdbx" << kFilePassword << 1500
                                        << MRVImportResult::Error::Damaged;
    QTest::newRow("3.1 flipped byte") << "kxc31-password.kdbx" << kFilePassword << 1000
                                      << MRVImportResult::Error::Damaged;
    QTest::newRow("not a KDBX file") << "source.xml" << kFilePassword << -1 << MRVImportResult::Error::NotKdbx;
}

void TestKdbxImport::failuresImportNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(int, flip);
    QFETCH(MRVImportResult::Error, expected);
    Vault vault;
    QVERIFY(vault.ok);
    QVERIFY(vault.exec("INSERT INTO tb_password (Title, Labels, Fields) VALUES ('a2VlcA==', '', '')"));
    QByteArray data = testsupport::ReadAll(kFixtures + file);
    if (flip >= 0)
        data[flip] = char(data.at(flip) ^ 0x40);
    const QString path = vault.file("in.kdbx");
    QVERIFY(testsupport::WriteAll(path, data));
    const QVariantList before = vault.content(false);
    const MRVImportResult result = MRVImport_KDBX::Run(vault.store.get(), path, PasswordKey(password));
    QCOMPARE(result.error, expected);
    QCOMPARE(result.added, 0);
    QCOMPARE(vault.content(false), before);
}

void TestKdbxImport::cliRoundTrip()
{
    // A KeePassXC user moves in with the command-line client ...
    auto first = std::make_unique<Vault>();
    QVERIFY(first->ok);
    first->store->closeDatabase();
    Run run = Cli(first->path(), {"import", kFixtures + "kxc41-edited.kdbx"}, kMaster + "\nwrong\n");
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("wrong password or key file"), qPrintable(run.err));
    run = Cli(first->path(), {"import", kFixtures + "kxc41-edited.kdbx"}, kMaster + "\n" + kFilePassword + "\n");
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("Imported 5 records") && run.out.contains("Skipped 1 history"), qPrintable(run.out));
    const QMap<QString, Seen> imported = first->records();

    // ... and back out, without a clear-text file.
    QTemporaryDir outDir;
    const QString out = outDir.filePath("out.kdbx");
    run = Cli(first->path(), {"export", "--format", "kdbx", out}, kMaster + "\nexport-pw\n");
    QCOMPARE(run.code, 0);
    QVERIFY(!run.err.contains("warning"));
    QCOMPARE(QFile(out).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    run = Cli(first->path(), {"export", "--format", "csv", first->file("out.csv")}, kMaster + "\n");
    QCOMPARE(run.code, 0);
    QVERIFY(run.err.contains("in clear; --format kdbx writes an encrypted file"));

    Run peer = Process("keepassxc-cli", {"ls", "-R", "-f", out}, "export-pw\n");
    QCOMPARE(peer.code, 0);
    QStringList listing = peer.out.split('\n', Qt::SkipEmptyParts);
    listing.sort();
    // GitHub's tag "shared" became its only label, and a record's first label is its group.
    QCOMPARE(listing, (QStringList{"Recycle Bin/", "Recycle Bin/Old forum", "Work/", "Work/Mail server",
                                   "Work/Projects/", "Work/Projects/CLI entry", "Work/Servers/", "Work/Servers/db01",
                                   "shared/", "shared/GitHub"}));
    peer = Process("keepassxc-cli",
                   {"show", "-s",    out,  "shared/GitHub", "-a", "UserName",   "-a", "Password", "-a", "URL",
                    "-a",   "Notes", "-a", "Recovery code", "-a", "Account id", "-a", "otp",      "-a", "Tags"},
                   "export-pw\n");
    QCOMPARE(peer.code, 0);
    QCOMPARE(peer.out, QStringLiteral("alice\ns3cr&t \"pw\" ü\nhttps://github.com/login\nline one\nline two\n"
                                      "RC-1234-5678\n42\notpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&period=30&"
                                      "digits=6&issuer=GitHub\nFavorite\n"));
    peer = Process("keepassxc-cli", {"show", "-s", out, "Work/Servers/db01", "-a", "PIN", "-a", "Password"},
                   "export-pw\n");
    QCOMPARE(peer.out, QStringLiteral("0042\nZx9!qq\n"));
    const QString script = QStringLiteral(R"PY(
import sys
from pykeepass import PyKeePass
kp = PyKeePass(sys.argv[1], password=sys.stdin.readline().rstrip('\n'))
e = kp.find_entries(title='GitHub', first=True)
print(e.username, e.password, e.url, e.expires, e.expiry_time.strftime('%Y-%m-%d %H:%M'), sep='|')
print(e._element.find("String[Key='Recovery code']/Value").get('Protected'))
print(len(kp.entries), kp.recyclebin_group.name)
)PY");
    peer = Process("/usr/bin/python3", {"-c", script, out}, "export-pw\n");
    QCOMPARE(peer.code, 0);
    QCOMPARE(peer.out, QStringLiteral("alice|s3cr&t \"pw\" ü|https://github.com/login|True|2030-06-15 12:00\nTrue\n"
                                      "5 Recycle Bin\n"));

    // Read back into a fresh vault, every record is what the first import made.
    first.reset();
    Vault second;
    QVERIFY(second.ok);
    const MRVImportResult again = MRVImport_KDBX::Run(second.store.get(), out, PasswordKey("export-pw"));
    QVERIFY2(again.ok(), qPrintable(again.toJson()));
    const QMap<QString, Seen> back = second.records();
    QCOMPARE(back.keys(), imported.keys());
    for (const QString& title : imported.keys()) {
        QCOMPARE(back[title].fields, imported[title].fields);
        QCOMPARE(back[title].note, imported[title].note);
        QCOMPARE(back[title].labels, imported[title].labels);
        QCOMPARE(back[title].star, imported[title].star);
        QCOMPARE(back[title].deleted, imported[title].deleted);
    }
}

void TestKdbxImport::cliKeyFile()
{
    Vault vault;
    QVERIFY(vault.ok);
    vault.store->closeDatabase();
    Run run = Cli(vault.path(), {"import", "--key-file", kFixtures + "kxc.keyx", kFixtures + "kxc31-both.kdbx"},
                  kMaster + "\n" + kFilePassword + "\n");
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("Imported 4 records"), qPrintable(run.out + run.err));
    // A key-file-only database: the empty password line means none.
    run = Cli(vault.path(), {"import", "--key-file", kFixtures + "keyfile-hashed.bin", kFixtures + "kxc31-hashed.kdbx"},
              kMaster + "\n\n");
    QCOMPARE(run.code, 0);
    run = Cli(vault.path(), {"import", "--key-file", kFixtures + "keyfile-v1.key", kFixtures + "kxc31-both.kdbx"},
              kMaster + "\n" + kFilePassword + "\n");
    QCOMPARE(run.code, 2);
    run = Cli(vault.path(), {"import", "--key-file", kFixtures + "kxc.keyx", kFixtures + "source.xml"}, kMaster + "\n");
    QCOMPARE(run.code, 64);
}

QTEST_GUILESS_MAIN(TestKdbxImport)
#include "tst_kdbximport.moc"
