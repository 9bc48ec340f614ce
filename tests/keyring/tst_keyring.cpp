// The desktop's keyring against real clients on a private session bus: secret-tool
// (libsecret) and python3-secretstorage talk to the service of this process, whose items are
// records of a test vault.

#include "keyring/KeyringSettings.h"
#include "keyring/SecretServiceProvider.h"
#include "keyring/VaultKeyringRecords.h"
#include "tests/keyring/FakeKeyringHost.h"
#include "tests/keyring/PrivateBus.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/TestVault.h"

#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kClientScript = QStringLiteral(MORVANE_SOURCE_DIR "/tests/keyring/secretstorage_client.py");

/// Every live record of the vault as (title, field name -> value), trashed ones left out.
QMap<QString, QMap<QString, QString>> LiveRecords(MRVData* store)
{
    QMap<QString, QMap<QString, QString>> records;
    store->readRecords([&](const MRVData::RecordRow& row) {
        if (row.deleted == QLatin1String("1"))
            return;
        QMap<QString, QString> fields;
        const QJsonArray list =
            QJsonDocument::fromJson(row.fields.toUtf8()).object().value(QStringLiteral("Fields")).toArray();
        for (const QJsonValue& value : list)
            fields.insert(value.toObject().value(QStringLiteral("Title")).toString(),
                          value.toObject().value(QStringLiteral("value")).toString() + QLatin1Char('|') +
                              value.toObject().value(QStringLiteral("Type")).toString());
        records.insert(row.title, fields);
    });
    return records;
}

} // namespace

/// Collects the signals a client connection receives.
class SignalCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QDBusMessage> caught;
public slots:
    void take(const QDBusMessage& message) { caught << message; }
};

class TestKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secretToolStoresAndLooksUp();
    void secretStorageDefaultCollection();
    void programEditReachesClients();
    void lockedCollection_data();
    void lockedCollection();
    void accessPrompt_data();
    void accessPrompt();
    void badInput_data();
    void badInput();
    void clientVanishesMidPrompt();
    void otherProviderIsLeftAlone();

private:
    QJsonObject python(const QString& mode);
    testsupport::ClientRun secretTool(const QStringList& arguments, const QByteArray& input = QByteArray());
    QString addItemRecord(const QString& title, const QString& attribute, const QString& secret);

    testsupport::PrivateBus m_bus;
    std::unique_ptr<testsupport::TestVault> m_vault;
    std::unique_ptr<VaultKeyringRecords> m_records;
    FakeKeyringHost m_host;
    std::unique_ptr<SecretServiceProvider> m_provider;
    QString m_connectionName;
    int m_run = 0;
    QJsonObject m_badAnswers;
    int m_badRecordsAdded = -1;
};

void TestKeyring::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QString why;
    QVERIFY2(m_bus.start(&why), qPrintable(why));
}

void TestKeyring::init()
{
    m_vault = std::make_unique<testsupport::TestVault>(QStringLiteral("keyring@example.org"), QStringLiteral("pw"));
    QVERIFY(m_vault->ok);
    KeyringSettings::setLabel(QString());
    for (const QString& client : KeyringSettings::rememberedClients().keys())
        KeyringSettings::forgetClient(client);
    m_records = std::make_unique<VaultKeyringRecords>(m_vault->store.get(), KeyringSettings::label());
    m_host = FakeKeyringHost();
    m_connectionName = QStringLiteral("service-%1").arg(++m_run);
    m_provider = std::make_unique<SecretServiceProvider>(m_bus.connect(m_connectionName), m_records.get(), &m_host);
    QString other;
    QVERIFY(m_provider->start(false, &other));
    QVERIFY(other.isEmpty());
}

void TestKeyring::cleanup()
{
    m_provider.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_records.reset();
    m_vault.reset();
}

QJsonObject TestKeyring::python(const QString& mode)
{
    const testsupport::ClientRun run = m_bus.run(kPython, {kClientScript, mode});
    const QJsonObject answer = QJsonDocument::fromJson(run.out.trimmed().split('\n').last()).object();
    if (!run.finished || run.exitCode != 0 || answer.isEmpty())
        qWarning().noquote() << "secretstorage client" << mode << "ended with" << run.exitCode << run.out << run.err;
    return answer;
}

testsupport::ClientRun TestKeyring::secretTool(const QStringList& arguments, const QByteArray& input)
{
    return m_bus.run(QStringLiteral("secret-tool"), arguments, input);
}

QString TestKeyring::addItemRecord(const QString& title, const QString& attribute, const QString& secret)
{
    KeyringItem item;
    item.label = title;
    item.attributes.insert(QStringLiteral("app"), attribute);
    return m_records->createItem(item, secret.toUtf8(), QStringLiteral("text/plain"));
}

void TestKeyring::secretToolStoresAndLooksUp()
{
    m_host.answers = {{true, true}};
    testsupport::ClientRun run =
        secretTool({QStringLiteral("store"), QStringLiteral("--label=Git"), QStringLiteral("service"),
                    QStringLiteral("git"), QStringLiteral("user"), QStringLiteral("alice")},
                   "s3cret\xc3\xa4");
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());

    // The item is a record under the keyring's label: attributes as text fields, the secret hidden.
    const auto records = LiveRecords(m_vault->store.get());
    QVERIFY(records.contains(QStringLiteral("Git")));
    const QMap<QString, QString> fields = records.value(QStringLiteral("Git"));
    QCOMPARE(fields.value(QStringLiteral("service")), QStringLiteral("git|1"));
    QCOMPARE(fields.value(QStringLiteral("user")), QStringLiteral("alice|1"));
    QCOMPARE(fields.value(QStringLiteral("Secret")), QString::fromUtf8("s3cret\xc3\xa4|2"));
    QVERIFY(m_vault->store->getAllLabelsData().contains(QStringLiteral("\"Secret Service\"")));

    run = secretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("git"),
                      QStringLiteral("user"), QStringLiteral("alice")});
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QByteArray("s3cret\xc3\xa4"));

    run = secretTool({QStringLiteral("search"), QStringLiteral("service"), QStringLiteral("git")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.contains("label = Git") && (run.out + run.err).contains("attribute.user = alice"),
             (run.out + run.err).constData());

    // One question for the first use; the answer was remembered for the program.
    QCOMPARE(m_host.asked.size(), 1);
    QVERIFY2(m_host.asked.first().client.endsWith(QLatin1String("/secret-tool")),
             qPrintable(m_host.asked.first().client));
    QVERIFY(KeyringSettings::rememberedClients().value(m_host.asked.first().client));

    run = secretTool({QStringLiteral("clear"), QStringLiteral("service"), QStringLiteral("git"), QStringLiteral("user"),
                      QStringLiteral("alice")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(!LiveRecords(m_vault->store.get()).contains(QStringLiteral("Git")));
    run = secretTool({QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("git")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.isEmpty());
}

void TestKeyring::secretStorageDefaultCollection()
{
    m_host.answers = {{true, false}};
    const QJsonObject seen = python(QStringLiteral("roundtrip"));
    QCOMPARE(seen.value(QStringLiteral("label")).toString(), QStringLiteral("Morvane"));
    QCOMPARE(seen.value(QStringLiteral("alias_path")).toString(), SecretServiceProvider::kDefaultAliasPath);
    QCOMPARE(seen.value(QStringLiteral("found")).toInt(), 1);
    QCOMPARE(seen.value(QStringLiteral("item_label")).toString(), QStringLiteral("Mail"));
    QCOMPARE(seen.value(QStringLiteral("attributes")).toObject(),
             QJsonObject({{QStringLiteral("service"), QStringLiteral("mail")},
                          {QStringLiteral("user"), QStringLiteral("bob")}}));
    QCOMPARE(seen.value(QStringLiteral("secret")).toString(), QString::fromUtf8("p\xc3\xa4ssword"));
    QVERIFY(seen.value(QStringLiteral("encrypted")).toBool()); // the dh session
    QCOMPARE(seen.value(QStringLiteral("after_replace")).toArray(), QJsonArray({QStringLiteral("second")}));
    QCOMPARE(seen.value(QStringLiteral("relabelled")).toString(), QStringLiteral("Mail (work)"));
    QCOMPARE(seen.value(QStringLiteral("after_delete")).toInt(), 0);
    // The deleted item went to the vault's trash, not out of the vault.
    QCOMPARE(m_vault->value(QStringLiteral("SELECT Deleted FROM tb_password ORDER BY id DESC LIMIT 1")).toInt(), 1);
    // Allowed without "Remember": asked once for the run, nothing remembered.
    QCOMPARE(m_host.asked.size(), 1);
    QVERIFY(KeyringSettings::rememberedClients().isEmpty());
}

void TestKeyring::programEditReachesClients()
{
    const QString id = addItemRecord(QStringLiteral("Chat"), QStringLiteral("chat"), QStringLiteral("one"));
    QVERIFY(!id.isEmpty());
    m_provider->vaultLockChanged(); // the unlock after which the item list is read
    QDBusConnection client = m_bus.connect(QStringLiteral("watcher"));
    SignalCatcher catcher;
    QVERIFY(client.connect(SecretServiceProvider::kServiceName, SecretServiceProvider::kCollectionPath,
                           QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("ItemChanged"), &catcher,
                           SLOT(take(QDBusMessage))));
    // The user renames the record in the program, as the main page saves it.
    const QString list = m_vault->store->getPasswordData(id);
    QJsonObject record = QJsonDocument::fromJson(list.toUtf8()).array().first().toObject();
    record.insert(QStringLiteral("Title"), QStringLiteral("Chat (renamed)"));
    QVERIFY(m_vault->store->updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson())));
    QTRY_COMPARE(catcher.caught.size(), 1);
    QCOMPARE(catcher.caught.first().arguments().first().value<QDBusObjectPath>().path(),
             SecretServiceProvider::kCollectionPath + QLatin1Char('/') + id);
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    // The new label is what clients read.
    m_host.answers = {{true, false}};
    const testsupport::ClientRun run =
        secretTool({QStringLiteral("search"), QStringLiteral("app"), QStringLiteral("chat")});
    QVERIFY2(run.out.contains("label = Chat (renamed)"), run.out.constData());
}

void TestKeyring::lockedCollection_data()
{
    QTest::addColumn<bool>("unlockAnswer");
    QTest::newRow("unlocked in the program's window") << true;
    QTest::newRow("window dismissed") << false;
}

void TestKeyring::lockedCollection()
{
    QFETCH(bool, unlockAnswer);
    QVERIFY(!addItemRecord(QStringLiteral("Locked"), QStringLiteral("locked"), QStringLiteral("hidden")).isEmpty());
    m_provider->vaultLockChanged();
    m_host.locked = true;
    m_provider->vaultLockChanged();
    m_host.unlockAnswer = unlockAnswer;
    m_host.answers = {{true, false}};
    const QJsonObject seen = python(QStringLiteral("locked"));
    QCOMPARE(seen.value(QStringLiteral("locked")).toBool(), true);
    QCOMPARE(seen.value(QStringLiteral("items")).toInt(), 1); // listed while locked
    QCOMPARE(seen.value(QStringLiteral("read_while_locked")).toString(), QStringLiteral("locked"));
    QCOMPARE(seen.value(QStringLiteral("get_secret_error")).toString(),
             QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
    QCOMPARE(m_host.unlockWindows, 1);
    QCOMPARE(seen.value(QStringLiteral("dismissed")).toBool(), !unlockAnswer);
    QCOMPARE(seen.value(QStringLiteral("locked_after")).toBool(), !unlockAnswer);
    if (unlockAnswer)
        QCOMPARE(seen.value(QStringLiteral("secret")).toString(), QStringLiteral("hidden"));
}

void TestKeyring::accessPrompt_data()
{
    QTest::addColumn<QString>("before"); // "", "remembered", "removed"
    QTest::addColumn<bool>("allow");     // the user's answer, when asked
    QTest::addColumn<bool>("remember");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("secret"); // what the client gets; empty: an error
    QTest::addColumn<QString>("error");

    QTest::newRow("first read, allowed and remembered") << "" << true << true << 1 << "pin"
                                                        << "";
    QTest::newRow("remembered client") << "remembered" << true << true << 0 << "pin"
                                       << "";
    QTest::newRow("denied") << "" << false << false << 1 << ""
                            << "org.freedesktop.DBus.Error.AccessDenied";
    QTest::newRow("removed from the list") << "removed" << true << false << 1 << "pin"
                                           << "";
}

void TestKeyring::accessPrompt()
{
    QFETCH(QString, before);
    QFETCH(bool, allow);
    QFETCH(bool, remember);
    QFETCH(int, questions);
    QFETCH(QString, secret);
    QFETCH(QString, error);
    QVERIFY(!addItemRecord(QStringLiteral("Access"), QStringLiteral("access"), QStringLiteral("pin")).isEmpty());
    m_provider->vaultLockChanged();
    const QString python = QFileInfo(kPython).canonicalFilePath();
    if (!before.isEmpty())
        KeyringSettings::rememberClient(python, true);
    if (before == QLatin1String("removed"))
        QVERIFY(KeyringSettings::forgetClient(python));
    m_host.answers = {{allow, remember}};

    const QJsonObject seen = this->python(QStringLiteral("read"));
    QCOMPARE(seen.value(QStringLiteral("found")).toInt(), 1);
    QCOMPARE(seen.value(QStringLiteral("secret")).toString(), secret);
    QCOMPARE(seen.value(QStringLiteral("error")).toString(), error);
    QCOMPARE(m_host.asked.size(), questions);
    if (questions) {
        QCOMPARE(m_host.asked.first().client, python);
        QCOMPARE(m_host.asked.first().item, QStringLiteral("Access"));
        QVERIFY(!m_host.asked.first().write);
    }
    QCOMPARE(KeyringSettings::rememberedClients().contains(python), before == QLatin1String("remembered") || remember);
}

void TestKeyring::badInput_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("answer");
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("secret with a bad padding") << "bad_padding" << invalid;
    QTest::newRow("IV of the wrong length") << "short_iv" << invalid;
    QTest::newRow("unknown session") << "unknown_session"
                                     << "org.freedesktop.Secret.Error.NoSession";
    QTest::newRow("1,001 attributes") << "too_many_attributes" << invalid;
    QTest::newRow("secret over 1 MiB") << "too_large_secret" << invalid;
    QTest::newRow("wrong item path") << "wrong_item_path"
                                     << "org.freedesktop.Secret.Error.NoSuchObject";
    QTest::newRow("wrong collection path") << "wrong_collection_path"
                                           << "org.freedesktop.Secret.Error.NoSuchObject";
    QTest::newRow("unknown algorithm") << "unknown_algorithm"
                                       << "org.freedesktop.DBus.Error.NotSupported";
    QTest::newRow("public key out of range") << "bad_public_key" << invalid;
    QTest::newRow("unknown alias") << "read_alias_other"
                                   << "/";
    QTest::newRow("1,000 attributes still fit") << "fits"
                                                << "ok";
}

void TestKeyring::badInput()
{
    QFETCH(QString, scenario);
    QFETCH(QString, answer);
    // One client run answers every row; the vault must hold only the one item that fits.
    if (m_badAnswers.isEmpty()) {
        m_host.answers = {{true, false}};
        const int before = LiveRecords(m_vault->store.get()).size();
        m_badAnswers = python(QStringLiteral("bad"));
        m_badRecordsAdded = LiveRecords(m_vault->store.get()).size() - before;
    }
    QCOMPARE(m_badAnswers.value(scenario).toString(), answer);
    QCOMPARE(m_badRecordsAdded, 1);
}

void TestKeyring::clientVanishesMidPrompt()
{
    const int before = LiveRecords(m_vault->store.get()).size();
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    client.setProcessEnvironment(environment);
    client.start(kPython, {kClientScript, QStringLiteral("vanish")});
    QVERIFY(client.waitForStarted());
    // The question shows (nobody answers it); then the client goes away.
    QTRY_COMPARE_WITH_TIMEOUT(m_host.asked.size(), 1, 15000);
    QVERIFY(m_host.asked.first().write);
    client.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(m_host.withdrawn, QList<int>{1}, 15000);
    QTRY_VERIFY(client.state() == QProcess::NotRunning);
    QCOMPARE(LiveRecords(m_vault->store.get()).size(), before);
    QVERIFY(!m_host.openDone);
}

void TestKeyring::otherProviderIsLeftAlone()
{
    // This process's first service owns the name: a second one neither takes it nor queues.
    QDBusConnection second = m_bus.connect(QStringLiteral("second"));
    FakeKeyringHost host;
    SecretServiceProvider other(second, m_records.get(), &host);
    QString owner;
    QVERIFY(!other.start(false, &owner));
    QCOMPARE(owner, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QCOMPARE(SecretServiceProvider::ownerOfName(second), owner);
    QVERIFY(!other.isRunning());
    // The first one still answers.
    m_host.answers = {{true, false}};
    QVERIFY(!addItemRecord(QStringLiteral("Still"), QStringLiteral("still"), QStringLiteral("here")).isEmpty());
    m_provider->vaultLockChanged();
    const testsupport::ClientRun run =
        secretTool({QStringLiteral("lookup"), QStringLiteral("app"), QStringLiteral("still")});
    QCOMPARE(run.out, QByteArray("here"));
    other.stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
