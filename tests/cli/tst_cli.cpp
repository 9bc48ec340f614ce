// The command-line client, driven as a user or a script drives it: the real executable in a
// process of its own, the master password on standard input, on a vault made here.
#include "crypto/OneTimeCode.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/StorageTestServer.h"
#include "tests/vault/VaultTestEnvironment.h"
#include "vault/CsvText.h"
#include "vault/MRVData.h"
#include "vault/OtpAuthUri.h"

#include "common/OptionsStore.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <sys/stat.h>

namespace {

const QString kEmail = QStringLiteral("Alice@Example.org");
const QString kPassword = QStringLiteral("Master-Pass#1");

// The fixture's records (tests/data/cli/samples.data), in id order: 1 GitHub, 2 Bank (starred
// here), 3 Old router (trashed here), 4 and 5 Twin, 6 Notes only. Labels: 1 Work, 2 Home.

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void errors_data();
    void errors();
    void listing_data();
    void listing();
    void listingJson();
    void showHidesSecrets();
    void showJsonAndTrashedRecord();
    void secretKindsHidden_data();
    void secretKindsHidden();
    void addRecord();
    void addReadsHiddenValueFromStdin();
    void hiddenValuesNeverFromArguments();
    void damagedVaultIsAnError();
    void startRecoversLeftovers();
    void processIsHardened();
    void editRecord();
    void removeAndPurge();
    void labels();
    void generate_data();
    void generate();
    void exportAndImport();
    void importCsv();
    void backup();
    void passwd();
    void info();
    void sync();
    void oneTimeCode();
    void help_data();
    void help();

private:
    Result cli(const QStringList& args, const QString& input = kPassword + QLatin1Char('\n'));
    QJsonValue cliJson(const QStringList& args);
    QStringList titles(const QStringList& args);

    QTemporaryDir m_root{VaultTestFolderTemplate()};
    QString m_pristine;
    QString m_vault;
    QProcessEnvironment m_environment;
    int m_case = 0;
};

void TestCli::initTestCase()
{
    QVERIFY(RegisterZntSqliteDriver());
    QVERIFY(m_root.isValid());
    QVERIFY(QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli")).isExecutable());
    const QString samples = QStringLiteral(MORVANE_TEST_DATA "/cli/");
    m_pristine = m_root.filePath(QStringLiteral("pristine.mrvd"));
    auto env = std::make_shared<VaultTestEnvironment>();
    env->samplesFolder = samples;
    env->texts.insert(QStringLiteral("SampleLabelType"), QStringLiteral("Work;Home"));
    MRVData store(m_pristine);
    store.setEnvironment(env);
    QVERIFY(store.createNewMRVData(kEmail, QString(), kPassword));
    // New records are never starred or trashed: set those flags as the program would.
    QSqlQuery query(store.getDatabase());
    QVERIFY(query.exec(QStringLiteral("UPDATE tb_password SET Star = 1 WHERE id = 2")));
    QVERIFY(query.exec(QStringLiteral("UPDATE tb_password SET Deleted = 1 WHERE id = 3")));
    query.finish();

    // The client must run without any display or platform plug-in.
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        m_environment.remove(QLatin1String(name));
}

void TestCli::init()
{
    // Every case works on its own copy of the fixture.
    m_vault = m_root.filePath(QStringLiteral("case%1.mrvd").arg(++m_case));
    QVERIFY(QFile::copy(m_pristine, m_vault));
    QVERIFY(QFile::setPermissions(m_vault, QFile::ReadOwner | QFile::WriteOwner));
    // As after one unlock of this file in the program: its e-mail address is remembered.
    OptionsStore::SetRememberedVaultEmail(QFileInfo(m_vault).absoluteFilePath(), kEmail);
}

Result TestCli::cli(const QStringList& args, const QString& input)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli"),
                  QStringList{QStringLiteral("--vault"), m_vault, QStringLiteral("--password-stdin")} + args);
    Result result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QJsonValue TestCli::cliJson(const QStringList& args)
{
    const Result r = cli(QStringList{QStringLiteral("--json")} + args);
    if (r.code != 0)
        qWarning() << "exit" << r.code << r.err << r.out;
    const QJsonDocument document = QJsonDocument::fromJson(r.out.toUtf8());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QStringList TestCli::titles(const QStringList& args)
{
    QStringList list;
    for (const QJsonValue& value : cliJson(args).toArray())
        list << value.toObject().value(QStringLiteral("title")).toString();
    return list;
}

void TestCli::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QString pass = kPassword + QLatin1Char('\n');
    QTest::newRow("wrong password") << QStringList{"ls"} << "master-pass#1\n" << 2 << "wrong e-mail or master password";
    QTest::newRow("wrong e-mail") << QStringList{"--email", "bob@example.org", "ls"} << pass << 2
                                  << "wrong e-mail or master password";
    QTest::newRow("missing vault") << QStringList{"--vault", "/nonexistent/Data.mrvd", "ls"} << pass << 3
                                   << "no vault at";
    QTest::newRow("not a vault") << QStringList{"--vault", "TEXTFILE", "ls"} << pass << 3 << "is not a Morvane vault";
    QTest::newRow("unknown record") << QStringList{"show", "Nothing"} << pass << 4 << "no record \"Nothing\"";
    QTest::newRow("unknown id") << QStringList{"rm", "999"} << pass << 4 << "no record \"999\"";
    QTest::newRow("unknown field") << QStringList{"show", "GitHub", "--field", "PIN"} << pass << 4 << "no field";
    QTest::newRow("unknown label") << QStringList{"ls", "--label", "Nope"} << pass << 4 << "no label";
    QTest::newRow("ambiguous title") << QStringList{"show", "twin"} << pass << 5 << "IDs 4, 5";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << pass << 64 << "unknown command";
    QTest::newRow("unknown option") << QStringList{"ls", "--colour"} << pass << 64 << "unknown option --colour";
    QTest::newRow("missing argument") << QStringList{"show"} << pass << 64 << "missing argument";
    QTest::newRow("extra argument") << QStringList{"ls", "x"} << pass << 64 << "unexpected argument";
    QTest::newRow("option without value") << QStringList{"ls", "--label"} << pass << 64 << "needs a value";
    QTest::newRow("bad field") << QStringList{"add", "X", "--field", "novalue"} << pass << 64 << "NAME=VALUE";
    QTest::newRow("hidden value in an argument") << QStringList{"edit", "GitHub", "--field", "Password=stolen"} << pass
                                                 << 64 << "not taken from the command line";
    QTest::newRow("new password in an argument")
        << QStringList{"add", "X", "--field", "password=stolen"} << pass << 64 << "--field-stdin \"password\"";
    QTest::newRow("hidden value missing on stdin")
        << QStringList{"add", "X", "--field-stdin", "PIN"} << pass << 64 << "standard input ended";
    QTest::newRow("restore of no vault") << QStringList{"restore", "TEXTFILE"} << pass << 3 << "is not a Morvane vault";
    QTest::newRow("no export format") << QStringList{"export", "/tmp/x.txt"} << pass << 64 << "--format";
    QTest::newRow("bad sync action") << QStringList{"sync", "push"} << pass << 64 << "check, upload or download";
    QTest::newRow("no password") << QStringList{"ls"} << "" << 64 << "standard input ended";
    QTest::newRow("bad length") << QStringList{"generate", "--length", "many"} << "" << 64 << "--length";
    QTest::newRow("no character class") << QStringList{"generate", "--no-upper", "--no-lower", "--no-special",
                                                       "--no-digits"}
                                        << "" << 64 << "every character class";
    QTest::newRow("passphrase words") << QStringList{"generate", "--passphrase", "0"} << "" << 64 << "1 to 64";
}

void TestCli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString textFile = m_root.filePath(QStringLiteral("notes.txt"));
    QFile text(textFile);
    QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write("just some notes\n");
    text.close();
    args.replaceInStrings(QStringLiteral("TEXTFILE"), textFile);
    const Result r = cli(args, input);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.startsWith(QLatin1String("morvane-cli: ")) && r.err.count(QLatin1Char('\n')) == 1,
             qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // A failed command leaves the vault, and a file that is not one, as they were.
    QVERIFY(MRVData::testDataFile(m_vault));
    QVERIFY(text.open(QIODevice::ReadOnly));
    QCOMPARE(text.readAll(), QByteArray("just some notes\n"));
}

void TestCli::listing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ls") << QStringList{"ls"} << QStringList{"Bank", "GitHub", "Notes only", "Twin", "Twin"};
    QTest::newRow("trash") << QStringList{"ls", "--trash"} << QStringList{"Old router"};
    QTest::newRow("starred") << QStringList{"ls", "--starred"} << QStringList{"Bank"};
    QTest::newRow("label") << QStringList{"ls", "--label", "work"} << QStringList{"GitHub", "Notes only"};
    QTest::newRow("search title") << QStringList{"search", "GIT"} << QStringList{"GitHub"};
    QTest::newRow("search visible field") << QStringList{"search", "alice"} << QStringList{"GitHub"};
    QTest::newRow("search skips hidden field") << QStringList{"search", "bankpw"} << QStringList{};
    QTest::newRow("search skips trash") << QStringList{"search", "router"} << QStringList{};
    QTest::newRow("search trash") << QStringList{"search", "--trash", "router"} << QStringList{"Old router"};
}

void TestCli::listing()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    QCOMPARE(titles(args), expected);
}

void TestCli::listingJson()
{
    const Result r = cli({QStringLiteral("ls")});
    QCOMPARE(r.code, 0);
    // Plain text: no colours, no prompt, no secrets.
    QVERIFY(!r.out.contains(QLatin1Char('\x1b')));
    QVERIFY(!r.out.contains(QLatin1String("password"), Qt::CaseInsensitive));
    QVERIFY(!r.out.contains(QLatin1String("bankpw")));
    QVERIFY2(r.out.contains(
                 QRegularExpression(QStringLiteral("^2  Bank  \\[Home\\]  \\*$"), QRegularExpression::MultilineOption)),
             qPrintable(r.out));
    QVERIFY(r.err.isEmpty());

    const QJsonObject bank = cliJson({QStringLiteral("ls")}).toArray().at(0).toObject();
    QCOMPARE(bank.value(QStringLiteral("id")).toInt(), 2);
    QCOMPARE(bank.value(QStringLiteral("labels")).toArray(), QJsonArray{QStringLiteral("Home")});
    QCOMPARE(bank.value(QStringLiteral("starred")).toBool(), true);
    QCOMPARE(bank.value(QStringLiteral("trashed")).toBool(), false);
}

void TestCli::showHidesSecrets()
{
    Result r = cli({QStringLiteral("show"), QStringLiteral("github")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("User name: alice")));
    QVERIFY(r.out.contains(QLatin1String("Password: ********")));
    QVERIFY(!r.out.contains(QLatin1String("Hidden-Pa55")));
    QVERIFY(r.out.contains(QLatin1String("Labels:    Work")));
    QVERIFY(r.out.contains(QLatin1String("  line one\n  line two\n")));

    r = cli({QStringLiteral("show"), QStringLiteral("1"), QStringLiteral("--reveal")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("Password: Hidden-Pa55")));

    // For scripts: only the value, hidden or not.
    r = cli({QStringLiteral("show"), QStringLiteral("GitHub"), QStringLiteral("--field"), QStringLiteral("password")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Hidden-Pa55\n"));
}

void TestCli::showJsonAndTrashedRecord()
{
    QJsonObject record = cliJson({QStringLiteral("show"), QStringLiteral("GitHub")}).toObject();
    const QJsonArray fields = record.value(QStringLiteral("fields")).toArray();
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("alice"));
    QCOMPARE(fields.at(1).toObject().value(QStringLiteral("hidden")).toBool(), true);
    QVERIFY(!fields.at(1).toObject().contains(QStringLiteral("value")));
    QCOMPARE(record.value(QStringLiteral("note")).toString(), QStringLiteral("line one\nline two"));

    record = cliJson({QStringLiteral("show"), QStringLiteral("Old router"), QStringLiteral("--reveal")}).toObject();
    QCOMPARE(record.value(QStringLiteral("trashed")).toBool(), true);
    QCOMPARE(
        record.value(QStringLiteral("fields")).toArray().at(0).toObject().value(QStringLiteral("value")).toString(),
        QStringLiteral("oldpw"));
}

void TestCli::secretKindsHidden_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    QTest::newRow("password") << "2"
                              << "Anything" << true;
    QTest::newRow("PIN") << "7"
                         << "Code" << true;
    QTest::newRow("imported, named password") << "6"
                                              << "Password" << true;
    QTest::newRow("imported, plain name") << "6"
                                          << "User" << false;
    QTest::newRow("unknown kind, secret name") << "42"
                                               << "Secret key" << true;
}

void TestCli::secretKindsHidden()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, secret);
    const QString value = QStringLiteral("Va1ue-%1").arg(m_case);
    {
        // A record as the program's editor or an import writes it.
        MRVData store(m_vault);
        store.setEnvironment(std::make_shared<VaultTestEnvironment>());
        QVERIFY(store.checkPassword(kEmail, kPassword));
        const QJsonObject field{{"Title", name}, {"Type", kind}, {"value", value}, {"expiredatas", "0"}};
        const QJsonObject record{{"Title", "Secrets"},
                                 {"Labels", ""},
                                 {"Fields", QJsonObject{{"Fields", QJsonArray{field}}, {"Note", QJsonArray()}}}};
        QVERIFY(store.addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson())) > 0);
    }
    const Result shown = cli({QStringLiteral("show"), QStringLiteral("Secrets")});
    QCOMPARE(shown.code, 0);
    QCOMPARE(shown.out.contains(value), !secret);
    QCOMPARE(shown.out.contains(name + QStringLiteral(": ********")), secret);

    const QJsonObject entry = cliJson({QStringLiteral("show"), QStringLiteral("Secrets")})
                                  .toObject()
                                  .value(QStringLiteral("fields"))
                                  .toArray()
                                  .first()
                                  .toObject();
    QCOMPARE(entry.value(QStringLiteral("hidden")).toBool(), secret);
    QCOMPARE(entry.contains(QStringLiteral("value")), !secret);

    QCOMPARE(titles({QStringLiteral("search"), value}),
             secret ? QStringList() : QStringList{QStringLiteral("Secrets")});
    QVERIFY(!cli({QStringLiteral("--json"), QStringLiteral("ls")}).out.contains(value));
}

void TestCli::addRecord()
{
    const Result r =
        cli({QStringLiteral("add"), QStringLiteral("Server"), QStringLiteral("--field"),
             QStringLiteral("User name=root"), QStringLiteral("--field"), QStringLiteral("Host=a=b"),
             QStringLiteral("--generate"), QStringLiteral("20"), QStringLiteral("--label"), QStringLiteral("Work"),
             QStringLiteral("--label"), QStringLiteral("Servers"), QStringLiteral("--note"), QStringLiteral("rack 4")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("7\n"));

    const QJsonObject record =
        cliJson({QStringLiteral("show"), QStringLiteral("7"), QStringLiteral("--reveal")}).toObject();
    QCOMPARE(record.value(QStringLiteral("title")).toString(), QStringLiteral("Server"));
    QCOMPARE(record.value(QStringLiteral("labels")).toArray(),
             (QJsonArray{QStringLiteral("Work"), QStringLiteral("Servers")}));
    QCOMPARE(record.value(QStringLiteral("note")).toString(), QStringLiteral("rack 4"));
    const QJsonArray fields = record.value(QStringLiteral("fields")).toArray();
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(1).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("a=b"));
    const QJsonObject password = fields.at(2).toObject();
    QCOMPARE(password.value(QStringLiteral("name")).toString(), QStringLiteral("Password"));
    QCOMPARE(password.value(QStringLiteral("hidden")).toBool(), true);
    QVERIFY(!password.value(QStringLiteral("value")).toString().isEmpty());
    // The new label exists in the vault, not only in the record.
    QVERIFY(cli({QStringLiteral("labels")}).out.contains(QLatin1String("Servers  (1)")));
}

void TestCli::addReadsHiddenValueFromStdin()
{
    const Result r =
        cli({QStringLiteral("add"), QStringLiteral("Wi-Fi"), QStringLiteral("--password-field"), QStringLiteral("Key")},
            kPassword + QStringLiteral("\nsecret with spaces\n"));
    QCOMPARE(r.code, 0);
    QCOMPARE(
        cli({QStringLiteral("show"), QStringLiteral("Wi-Fi"), QStringLiteral("--field"), QStringLiteral("key")}).out,
        QStringLiteral("secret with spaces\n"));
    // Without the value line nothing is added.
    QCOMPARE(
        cli({QStringLiteral("add"), QStringLiteral("Other"), QStringLiteral("--password-field"), QStringLiteral("Key")})
            .code,
        64);
    QCOMPARE(titles({QStringLiteral("search"), QStringLiteral("Other")}), QStringList());
}

void TestCli::hiddenValuesNeverFromArguments()
{
    // The refused form changed nothing; the value comes from standard input instead.
    QCOMPARE(cli({QStringLiteral("edit"), QStringLiteral("GitHub"), QStringLiteral("--field"),
                  QStringLiteral("Password=stolen")})
                 .code,
             64);
    const Result r = cli({QStringLiteral("edit"), QStringLiteral("GitHub"), QStringLiteral("--field-stdin"),
                          QStringLiteral("Password"), QStringLiteral("--field-stdin"), QStringLiteral("PIN")},
                         kPassword + QStringLiteral("\nfrom stdin\n4711\n"));
    QCOMPARE(r.code, 0);
    const QJsonObject record =
        cliJson({QStringLiteral("show"), QStringLiteral("GitHub"), QStringLiteral("--reveal")}).toObject();
    QMap<QString, QPair<QString, bool>> fields;
    for (const QJsonValue& value : record.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = value.toObject();
        fields.insert(field.value(QStringLiteral("name")).toString(), {field.value(QStringLiteral("value")).toString(),
                                                                       field.value(QStringLiteral("hidden")).toBool()});
    }
    QCOMPARE(fields.value(QStringLiteral("Password")), qMakePair(QStringLiteral("from stdin"), true));
    QCOMPARE(fields.value(QStringLiteral("PIN")), qMakePair(QStringLiteral("4711"), true));
}

void TestCli::damagedVaultIsAnError()
{
    // One byte flipped in the middle of the records' page, after a good copy was kept.
    int page = 0;
    int pageSize = 0;
    {
        MRVData store(m_vault);
        QVERIFY(store.checkPassword(kEmail, kPassword));
        QSqlQuery query(store.getDatabase());
        QVERIFY(query.exec(QStringLiteral("PRAGMA page_size")) && query.next());
        pageSize = query.value(0).toInt();
        QVERIFY(query.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'tb_password'")) &&
                query.next());
        page = query.value(0).toInt();
        query.finish();
        store.lock();
    }
    QVERIFY(page > 1);
    const QStringList listed = titles({QStringLiteral("ls")});
    QVERIFY(!listed.isEmpty());
    const QString backups = m_root.filePath(QStringLiteral("Backup/"));
    QVERIFY(QDir().mkpath(backups));
    const QString good = backups + QStringLiteral("case%1-good.mrvd").arg(m_case);
    QVERIFY(QFile::copy(m_vault, good));
    {
        QFile file(m_vault);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(qint64(page - 1) * pageSize + pageSize / 2));
        char c = 0;
        QVERIFY(file.getChar(&c));
        QVERIFY(file.seek(file.pos() - 1));
        QVERIFY(file.putChar(char(c ^ 0x10)));
    }
    const QString exported = m_root.filePath(QStringLiteral("case%1.csv").arg(m_case));
    for (const QStringList& args : {QStringList{"ls"}, QStringList{"info"}, QStringList{"export", exported}}) {
        const Result r = cli(args);
        QCOMPARE(r.code, 6);
        QVERIFY2(r.err.contains(QLatin1String("the vault file is damaged")), qPrintable(r.err));
        QVERIFY2(r.err.contains(good), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
    QVERIFY(!QFile::exists(exported));
    // The way back the message names.
    const Result restored = cli({QStringLiteral("restore"), good}, QString());
    QCOMPARE(restored.code, 0);
    QCOMPARE(titles({QStringLiteral("ls")}), listed);
}

void TestCli::startRecoversLeftovers()
{
    // A killed upload left its copy of the vault from before the upload; a killed password
    // change and a killed upgrade left their unfinished files.
    const QString copy = m_vault + QStringLiteral(".copy");
    QVERIFY(QFile::copy(m_vault, copy));
    QCOMPARE(cli({QStringLiteral("add"), QStringLiteral("Changed by the upload")}).code, 0);
    QVERIFY(QFile::rename(copy, m_vault + QStringLiteral(".beforeupload")));
    QVERIFY(QFile::copy(m_pristine, m_vault + QStringLiteral(".rekey")));
    QVERIFY(QFile::copy(m_pristine, m_vault + QStringLiteral(".upgrade")));
    QFile journal(m_vault + QStringLiteral(".rekey-journal"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.close();
    QCOMPARE(titles({QStringLiteral("search"), QStringLiteral("Changed")}), QStringList());
    for (const QString& suffix : {".beforeupload", ".rekey", ".upgrade", ".rekey-journal"})
        QVERIFY2(!QFile::exists(m_vault + suffix), qPrintable(suffix));
}

void TestCli::processIsHardened()
{
    // A fresh home: what the client makes there is the owner's alone.
    QTemporaryDir home;
    QProcessEnvironment env = m_environment;
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"})
        env.remove(QLatin1String(name));
    auto run = [&env](const QStringList& args, const QByteArray& input, bool allowCores) {
        QProcess process;
        QProcessEnvironment e = env;
        if (allowCores)
            e.insert(QStringLiteral("MORVANE_ALLOW_CORE_DUMPS"), QStringLiteral("1"));
        process.setProcessEnvironment(e);
        // The shell raises the core limit first, so the client's own limit shows.
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -c 1000 && exec \"$0\" \"$@\""),
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-cli")} +
                          args);
        process.waitForStarted(10000);
        // While it waits for the master password, its limits are read.
        QTest::qWait(500);
        QFile limits(QStringLiteral("/proc/%1/limits").arg(process.processId()));
        QString core;
        if (limits.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : limits.readAll().split('\n')) {
                if (line.startsWith("Max core file size"))
                    core = QString::fromLatin1(line.simplified());
            }
        }
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return qMakePair(process.exitCode(), core);
    };
    auto mode = [](const QString& path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // No vault yet: the default data folder is made, owner-only.
    QCOMPARE(run({QStringLiteral("--password-stdin"), QStringLiteral("ls")}, QByteArray(), false).first, 3);
    const QString folder = home.filePath(QStringLiteral("Documents/Zentrik/Morvane"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(mode(folder), 0700);
    QCOMPARE(mode(home.filePath(QStringLiteral("Documents/Zentrik"))), 0700);
    // An unlock remembers the address in the settings file: owner-only too. The process cannot
    // dump core unless that is asked for.
    QVERIFY(QFile::copy(m_pristine, folder + QStringLiteral("/Data.mrvd")));
    const QStringList args{QStringLiteral("--password-stdin"), QStringLiteral("--email"), kEmail, QStringLiteral("ls")};
    const QByteArray input = (kPassword + QLatin1Char('\n')).toUtf8();
    const auto hardened = run(args, input, false);
    QCOMPARE(hardened.first, 0);
    QCOMPARE(hardened.second, QStringLiteral("Max core file size 0 0 bytes"));
    const QString settings = home.filePath(QStringLiteral(".config/Zentrik/Morvane.conf"));
    QVERIFY(QFileInfo(settings).isFile());
    QCOMPARE(mode(settings), 0600);
    QCOMPARE(mode(home.filePath(QStringLiteral(".config/Zentrik"))), 0700);
    const auto debugging = run(args, input, true);
    QCOMPARE(debugging.first, 0);
    QVERIFY2(debugging.second.startsWith(QLatin1String("Max core file size ")) &&
                 !debugging.second.startsWith(QLatin1String("Max core file size 0 ")),
             qPrintable(debugging.second));
}

void TestCli::editRecord()
{
    const Result r = cli({QStringLiteral("edit"), QStringLiteral("GitHub"), QStringLiteral("--title"),
                          QStringLiteral("GitHub Enterprise"), QStringLiteral("--field"),
                          QStringLiteral("user NAME=bob"), QStringLiteral("--remove-field"), QStringLiteral("Website"),
                          QStringLiteral("--unlabel"), QStringLiteral("Work"), QStringLiteral("--label"),
                          QStringLiteral("Home"), QStringLiteral("--star"), QStringLiteral("--note"), QString()});
    QCOMPARE(r.code, 0);
    const QJsonObject record =
        cliJson({QStringLiteral("show"), QStringLiteral("1"), QStringLiteral("--reveal")}).toObject();
    QCOMPARE(record.value(QStringLiteral("title")).toString(), QStringLiteral("GitHub Enterprise"));
    QCOMPARE(record.value(QStringLiteral("labels")).toArray(), QJsonArray{QStringLiteral("Home")});
    QCOMPARE(record.value(QStringLiteral("starred")).toBool(), true);
    QCOMPARE(record.value(QStringLiteral("note")).toString(), QString());
    const QJsonArray fields = record.value(QStringLiteral("fields")).toArray();
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("User name"));
    QCOMPARE(fields.at(0).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("bob"));
    // Fields not named keep their values.
    QCOMPARE(fields.at(1).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("Hidden-Pa55"));

    // A new password replaces the hidden one.
    QCOMPARE(
        cli({QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--generate"), QStringLiteral("12")}).code, 0);
    const QString generated =
        cli({QStringLiteral("show"), QStringLiteral("1"), QStringLiteral("--field"), QStringLiteral("Password")})
            .out.trimmed();
    QCOMPARE(generated.size(), 12);
    QVERIFY(generated != QLatin1String("Hidden-Pa55"));
}

void TestCli::removeAndPurge()
{
    QCOMPARE(cli({QStringLiteral("rm"), QStringLiteral("Bank")}).code, 0);
    QCOMPARE(titles({QStringLiteral("ls"), QStringLiteral("--trash")}),
             (QStringList{QStringLiteral("Bank"), QStringLiteral("Old router")}));
    // A trashed record comes back with its content.
    QCOMPARE(cli({QStringLiteral("edit"), QStringLiteral("Bank"), QStringLiteral("--restore")}).code, 0);
    QCOMPARE(
        cli({QStringLiteral("show"), QStringLiteral("Bank"), QStringLiteral("--field"), QStringLiteral("Password")})
            .out,
        QStringLiteral("bankpw\n"));

    QCOMPARE(cli({QStringLiteral("rm"), QStringLiteral("--purge"), QStringLiteral("4")}).code, 0);
    QCOMPARE(titles({QStringLiteral("search"), QStringLiteral("twin")}), QStringList{QStringLiteral("Twin")});
    QCOMPARE(cli({QStringLiteral("rm"), QStringLiteral("--purge")}).code, 0);
    QCOMPARE(titles({QStringLiteral("ls"), QStringLiteral("--trash")}), QStringList());
    QCOMPARE(titles({QStringLiteral("ls")}).size(), 4);
}

void TestCli::labels()
{
    const QJsonArray list = cliJson({QStringLiteral("labels")}).toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Work"));
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("records")).toInt(), 2);
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("records")).toInt(), 1);
}

void TestCli::generate_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("varies");
    // The generator's own randomness is its unit's business; only the classes are checked here.
    QTest::newRow("default") << QStringList{} << "^.{16}$" << true;
    QTest::newRow("length") << QStringList{"--length", "20"} << "^.{20}$" << true;
    QTest::newRow("digits only") << QStringList{"--length", "10", "--no-upper", "--no-lower", "--no-special"}
                                 << "^[0-9]+$" << false;
    QTest::newRow("no special") << QStringList{"--length", "24", "--no-special"} << "^[A-Za-z0-9]+$" << false;
    QTest::newRow("passphrase") << QStringList{"--passphrase", "5"} << "^([a-z]{3,9}-){4}[a-z]{3,9}$" << true;
    QTest::newRow("separator") << QStringList{"--passphrase", "3", "--separator", " "}
                               << "^[a-z]{3,9} [a-z]{3,9} [a-z]{3,9}$" << true;
}

void TestCli::generate()
{
    QFETCH(QStringList, args);
    QFETCH(QString, pattern);
    QFETCH(bool, varies);
    if (args.contains(QLatin1String("--passphrase")) && !QFile::exists(QStringLiteral("/usr/share/dict/words")))
        QSKIP("no word list installed");
    // No vault and no password are needed.
    m_vault = QStringLiteral("/nonexistent/Data.mrvd");
    const Result first = cli(QStringList{QStringLiteral("generate")} + args, QString());
    QCOMPARE(first.code, 0);
    QVERIFY2(QRegularExpression(pattern).match(first.out.trimmed()).hasMatch(), qPrintable(first.out));
    if (varies)
        QVERIFY(first.out != cli(QStringList{QStringLiteral("generate")} + args, QString()).out);
}

void TestCli::exportAndImport()
{
    const QString csv = m_root.filePath(QStringLiteral("case%1.csv").arg(m_case));
    const QString mrve = m_root.filePath(QStringLiteral("case%1.mrve").arg(m_case));
    QCOMPARE(cli({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), csv}).code, 0);
    QCOMPARE(cli({QStringLiteral("export"), mrve}).code, 0);
    for (const QString& path : {csv, mrve})
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(QLatin1String("\"GitHub\",\"User name\",\"alice\",\"Password\",\"Hidden-Pa55\"")));
    QCOMPARE(text.count(QLatin1String("\r\n")), 6);

    const Result r = cli({QStringLiteral("--json"), QStringLiteral("import"), mrve});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("imported")).toInt(), 6);
    QCOMPARE(titles({QStringLiteral("search"), QStringLiteral("GitHub")}).size(), 2);

    QCOMPARE(cli({QStringLiteral("import"), m_root.filePath(QStringLiteral("missing.csv"))}).code, 1);
    QCOMPARE(cli({QStringLiteral("export"), QStringLiteral("/nonexistent/dir/x.csv")}).code, 1);
}

void TestCli::importCsv()
{
    const QString csv = m_root.filePath(QStringLiteral("in%1.csv").arg(m_case));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\"Forum\",\"user\",\"bob\",\"pw\",\"x\",\"Note\",\"hello\"\r\n\"Plain\"\r\n");
    file.close();
    const Result r = cli({QStringLiteral("import"), csv});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Imported 2 records.\n"));
    const QJsonObject forum = cliJson({QStringLiteral("show"), QStringLiteral("Forum")}).toObject();
    QCOMPARE(forum.value(QStringLiteral("fields")).toArray().at(0).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral("bob"));
}

void TestCli::backup()
{
    const QString target = m_root.filePath(QStringLiteral("backup%1.mrvd").arg(m_case));
    QCOMPARE(cli({QStringLiteral("backup"), target}).code, 0);
    QVERIFY(MRVData::testDataFile(target));
    QCOMPARE(QFile::permissions(target) & 0x0077, QFileDevice::Permissions());
    // The copy is a working vault under the same password.
    const QString original = m_vault;
    m_vault = target;
    OptionsStore::SetRememberedVaultEmail(QFileInfo(target).absoluteFilePath(), kEmail);
    QCOMPARE(titles({QStringLiteral("ls")}).size(), 5);
    m_vault = original;
    // An existing file is not replaced.
    const QByteArray before = [&] {
        QFile f(target);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const Result again = cli({QStringLiteral("backup"), target});
    QCOMPARE(again.code, 1);
    QVERIFY(again.err.contains(QLatin1String("not replaced")));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestCli::passwd()
{
    const QString newPassword = QStringLiteral("Another-Pass#2");
    const Result r = cli({QStringLiteral("passwd")}, kPassword + QLatin1Char('\n') + newPassword + QLatin1Char('\n'));
    QCOMPARE(r.code, 0);
    QCOMPARE(cli({QStringLiteral("ls")}).code, 2);
    const Result after =
        cli({QStringLiteral("show"), QStringLiteral("GitHub"), QStringLiteral("--field"), QStringLiteral("Password")},
            newPassword + QLatin1Char('\n'));
    QCOMPARE(after.code, 0);
    QCOMPARE(after.out, QStringLiteral("Hidden-Pa55\n"));
    // An empty new password is refused and changes nothing.
    QCOMPARE(cli({QStringLiteral("passwd")}, newPassword + QStringLiteral("\n\n")).code, 64);
    QCOMPARE(cli({QStringLiteral("ls")}, newPassword + QLatin1Char('\n')).code, 0);
}

void TestCli::info()
{
    const QJsonObject info = cliJson({QStringLiteral("info")}).toObject();
    QCOMPARE(info.value(QStringLiteral("vault")).toString(), m_vault);
    QCOMPARE(info.value(QStringLiteral("records")).toInt(), 5);
    QCOMPARE(info.value(QStringLiteral("trashed")).toInt(), 1);
    QCOMPARE(info.value(QStringLiteral("labels")).toInt(), 2);
    QCOMPARE(info.value(QStringLiteral("cloudDrive")).toString(), QStringLiteral("AliYuncs"));
    QCOMPARE(info.value(QStringLiteral("uploadCounter")).toInt(), 0);
    QVERIFY(!info.value(QStringLiteral("lastChange")).toString().isEmpty());
}

void TestCli::sync()
{
    testsupport::StorageTestServer server;
    QVERIFY(server.start(m_root.filePath(QStringLiteral("server"))));
    const QString deploy = m_root.filePath(QStringLiteral("deploy.ini"));
    QVERIFY(testsupport::WriteDeployFile(deploy, server.host(0), server.host(1)));
    const QProcessEnvironment saved = m_environment;
    m_environment.insert(QStringLiteral("MORVANE_DEPLOY"), deploy);

    auto check = [this] {
        return cliJson({QStringLiteral("sync"), QStringLiteral("check")})
            .toObject()
            .value(QStringLiteral("result"))
            .toInt(99);
    };
    QCOMPARE(check(), -1); // no cloud copy yet
    QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("download")}).code, 1);
    const Result up = cli({QStringLiteral("sync"), QStringLiteral("upload")});
    QCOMPARE(up.code, 0);
    QCOMPARE(up.out, QStringLiteral("Uploaded the vault.\n"));
    QCOMPARE(check(), 0);
    QCOMPARE(cliJson({QStringLiteral("info")}).toObject().value(QStringLiteral("uploadCounter")).toInt(), 1);

    // A second machine: its own copy of the vault, then a change here and an upload; the
    // other copy is then behind and takes the cloud copy.
    const QString here = m_vault;
    const QString other = m_root.filePath(QStringLiteral("other%1.mrvd").arg(m_case));
    QVERIFY(QFile::copy(here, other));
    QCOMPARE(cli({QStringLiteral("add"), QStringLiteral("Synced")}).code, 0);
    QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("upload")}).code, 0);
    m_vault = other;
    OptionsStore::SetRememberedVaultEmail(QFileInfo(other).absoluteFilePath(), kEmail);
    QCOMPARE(check(), 1);
    QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("upload")}).code, 1); // refused: the cloud is newer
    const Result down = cli({QStringLiteral("sync"), QStringLiteral("download")});
    QCOMPARE(down.code, 0);
    QCOMPARE(titles({QStringLiteral("search"), QStringLiteral("Synced")}), QStringList{QStringLiteral("Synced")});
    m_vault = here;
    m_environment = saved;
}

void TestCli::oneTimeCode()
{
    const QString github = QStringLiteral("GitHub");
    QCOMPARE(cli({QStringLiteral("totp"), github}).code, 4);
    // The secret comes from standard input only; a bad one saves nothing.
    QCOMPARE(cli({QStringLiteral("totp"), github, QStringLiteral("--setup"), QStringLiteral("JBSWY3DPEHPK3PXP")}).code,
             64);
    Result r = cli({QStringLiteral("totp"), github, QStringLiteral("--setup")}, kPassword + "\nJBSWY3DP01\n");
    QCOMPARE(r.code, 64);
    QVERIFY2(r.err.contains(QLatin1String("Base32")), qPrintable(r.err));
    QCOMPARE(cli({QStringLiteral("totp"), github}).code, 4);

    const QString uri = QStringLiteral("otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&digits=8&period=60");
    r = cli({QStringLiteral("totp"), github, QStringLiteral("--setup")}, kPassword + "\n" + uri + "\n");
    QCOMPARE(r.code, 0);
    const OneTimeCode::Parameters parameters = OtpAuthUri::Parse(uri).parameters;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    r = cli({QStringLiteral("totp"), github});
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out == OneTimeCode::Totp(parameters, before) + "\n" ||
                 r.out == OneTimeCode::Totp(parameters, after) + "\n",
             qPrintable(r.out));
    const QJsonObject json = cliJson({QStringLiteral("totp"), QStringLiteral("1")}).toObject();
    QCOMPARE(json.value(QStringLiteral("code")).toString().size(), 8);
    QCOMPARE(json.value(QStringLiteral("period")).toInt(), 60);
    QVERIFY(json.value(QStringLiteral("secondsLeft")).toInt() >= 1 &&
            json.value(QStringLiteral("secondsLeft")).toInt() <= 60);

    // The code's field is a secret: masked by show, never matched by search.
    r = cli({QStringLiteral("show"), github});
    QVERIFY2(r.out.contains(QLatin1String("TOTP: ********")) && !r.out.contains(QLatin1String("JBSWY3DP")),
             qPrintable(r.out));
    QCOMPARE(titles({QStringLiteral("search"), QStringLiteral("JBSWY3DP")}), QStringList());

    // A bare secret set up again replaces the code, named after the record.
    r = cli({QStringLiteral("totp"), github, QStringLiteral("--setup")}, kPassword + "\njbsw y3dp ehpk 3pxp\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(cli({QStringLiteral("show"), github, QStringLiteral("--field"), QStringLiteral("totp")}).out,
             QStringLiteral("otpauth://totp/GitHub?secret=JBSWY3DPEHPK3PXP&period=30&digits=6&algorithm=SHA1&"
                            "issuer=GitHub\n"));

    // The export for KeePassXC carries it in its TOTP column.
    const QString csv = m_root.filePath(QStringLiteral("keepassxc%1.csv").arg(m_case));
    QCOMPARE(cli({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("keepassxc"), csv}).code, 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)));
    QCOMPARE(rows.first().at(6), QStringLiteral("TOTP"));
    bool found = false;
    for (const QStringList& row : rows)
        found = found || (row.value(1) == github && row.value(6).contains(QLatin1String("secret=JBSWY3DPEHPK3PXP")));
    QVERIFY(found);
}

void TestCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("synopsis");
    QTest::newRow("overview") << QStringList{"--help"} << "morvane-cli [GLOBAL OPTIONS] COMMAND";
    for (const char* command : {"ls", "search", "show", "add", "edit", "rm", "labels", "generate", "export", "import",
                                "backup", "passwd", "sync", "info", "totp"}) {
        QTest::newRow(command) << QStringList{QLatin1String(command), QStringLiteral("--help")}
                               << QStringLiteral("morvane-cli %1").arg(QLatin1String(command));
    }
    QTest::newRow("help command") << QStringList{"help", "show"} << "show TITLE|ID [--field NAME] [--reveal]";
}

void TestCli::help()
{
    QFETCH(QStringList, args);
    QFETCH(QString, synopsis);
    // Help needs no vault and no password.
    m_vault = QStringLiteral("/nonexistent/Data.mrvd");
    const Result r = cli(args, QString());
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("SYNOPSIS")));
    QVERIFY(r.out.contains(QLatin1String("EXIT STATUS")));
    QVERIFY2(r.out.contains(synopsis), qPrintable(r.out));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
