// The browser server through the real relay: a Python client with python3-nacl starts
// morvane-proxy as a browser would and speaks the KeePassXC-Browser protocol to a server on a
// test vault in this process. The user's answers come through scripted prompts.

#include "browser/BrowserPrompts.h"
#include "browser/BrowserServer.h"
#include "browser/MRVBrowserVault.h"
#include "common/BrowserChannel.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/TestVault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("browser@example.com");
const QString kPassword = QStringLiteral("correct horse battery");

/// Answers as a script says: by name for associate, per host for access, one answer for updates.
/// With hold set, a question waits until release().
class ScriptedPrompts : public BrowserPrompts
{
public:
    QString associateName = QStringLiteral("Test Firefox");
    QHash<QString, bool> deniedHosts;
    bool remember = false;
    bool update = true;
    bool hold = false;
    int associateCount = 0, accessCount = 0, updateCount = 0, unlockCount = 0, lockCount = 0;
    std::function<void()> onLock;
    std::function<void()> held;

    void askAssociate(const QString&, std::function<void(const QString&)> done) override
    {
        ++associateCount;
        answer([this, done]() { done(associateName); });
    }
    void askAccess(const QString& host, const QStringList&, std::function<void(bool, bool)> done) override
    {
        ++accessCount;
        const bool allow = !deniedHosts.contains(host);
        const bool keep = remember;
        answer([done, allow, keep]() { done(allow, keep); });
    }
    void askUpdate(const QString&, const QString&, const QString&, std::function<void(bool)> done) override
    {
        ++updateCount;
        const bool yes = update;
        answer([done, yes]() { done(yes); });
    }
    void showUnlock() override { ++unlockCount; }
    void lockVault() override
    {
        ++lockCount;
        if (onLock)
            onLock();
    }
    void release()
    {
        if (held) {
            auto run = std::move(held);
            held = nullptr;
            run();
        }
    }

private:
    void answer(std::function<void()> run)
    {
        if (hold)
            held = std::move(run);
        else
            run();
    }
};

QJsonObject LoginRecord(const QString& title, const QString& user, const QString& password, const QString& url)
{
    QJsonArray fields{QJsonObject{{"Title", "User name"}, {"Type", "1"}, {"value", user}, {"expiredatas", "0"}},
                      QJsonObject{{"Title", "Password"}, {"Type", "2"}, {"value", password}, {"expiredatas", "0"}},
                      QJsonObject{{"Title", "Website"}, {"Type", "3"}, {"value", url}, {"expiredatas", "0"}}};
    return QJsonObject{{"Title", title},
                       {"Labels", ""},
                       {"IconBGColor", "#2D8CF0"},
                       {"Icon", ""},
                       {"TimeStamp", ""},
                       {"ExternSeting", ""},
                       {"Fields", QJsonObject{{"Fields", fields}, {"Note", QJsonArray()}}}};
}

QStringList Logins(const QJsonObject& message)
{
    QStringList logins;
    for (const QJsonValue& entry : message.value("entries").toArray())
        logins << entry.toObject().value("login").toString();
    return logins;
}

} // namespace

class TestBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyExchange();
    void associateAndTest();
    void associateRefused();
    void getLogins_data();
    void getLogins();
    void rememberedAnswerAsksOnce();
    void onePromptPerSite();
    void badRequests_data();
    void badRequests();
    void oversizedMessage();
    void setLoginNew();
    void setLoginUpdate_data();
    void setLoginUpdate();
    void generatePassword();
    void groups();
    void getTotp();
    void getTotpIsTheCurrentCode();
    void lockedVault();
    void lockDatabase();
    void keptThroughCompaction();
    void proxyWithoutProgram();

private:
    /// Runs one command of the client while the event loop serves the socket.
    QJsonObject run(const QJsonObject& command);
    /// Key exchange and association, as the extension does on its first start.
    void connectAndAssociate();
    /// A sealed request with the client's saved association.
    QJsonObject send(const QString& action, QJsonObject message = {}, QJsonObject extra = {});
    QJsonArray keys() const { return QJsonArray{QJsonObject{{"id", m_id}, {"key", "$IDKEY"}}}; }
    QString addRecord(const QJsonObject& record);
    QJsonObject recordById(const QString& id);

    std::unique_ptr<testsupport::TestVault> m_vault;
    std::unique_ptr<MRVBrowserVault> m_adapter;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<BrowserServer> m_server;
    std::unique_ptr<QProcess> m_client;
    QString m_id;
};

void TestBrowser::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/morvane-proxy"));
}

void TestBrowser::init()
{
    m_vault = std::make_unique<testsupport::TestVault>(kEmail, kPassword);
    QVERIFY(m_vault->ok);
    QVERIFY(m_vault->exec("DELETE FROM tb_password"));
    m_adapter = std::make_unique<MRVBrowserVault>(m_vault->store.get());
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_prompts->onLock = [this]() { m_vault->store->lock(); };
    m_server = std::make_unique<BrowserServer>(m_adapter.get(), m_prompts.get());
    QVERIFY(m_server->listen(BrowserChannel::SocketPath()));

    m_client = std::make_unique<QProcess>();
    m_client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client->start("/usr/bin/python3", {QStringLiteral(MORVANE_SOURCE_DIR "/tests/browser/browser_client.py"),
                                         QCoreApplication::applicationDirPath() + "/morvane-proxy"});
    QVERIFY(m_client->waitForStarted());
    m_id.clear();
}

void TestBrowser::cleanup()
{
    if (m_client && m_client->state() != QProcess::NotRunning) {
        m_client->write("{\"op\": \"close\"}\n");
        m_client->closeWriteChannel();
        QElapsedTimer timer;
        timer.start();
        while (m_client->state() != QProcess::NotRunning && timer.elapsed() < 10000)
            QTest::qWait(10);
        if (m_client->state() != QProcess::NotRunning)
            m_client->kill();
        m_client->waitForFinished(2000);
    }
    m_client.reset();
    m_server.reset();
    m_adapter.reset();
    m_prompts.reset();
    m_vault.reset();
}

QJsonObject TestBrowser::run(const QJsonObject& command)
{
    m_client->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    QElapsedTimer timer;
    timer.start();
    while (!m_client->canReadLine() && timer.elapsed() < 30000 && m_client->state() == QProcess::Running) {
        m_client->waitForReadyRead(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!m_client->canReadLine())
        return QJsonObject{{"timeout", true}};
    return QJsonDocument::fromJson(m_client->readLine()).object();
}

QJsonObject TestBrowser::send(const QString& action, QJsonObject message, QJsonObject extra)
{
    QJsonObject command{{"op", "send"}, {"action", action}, {"message", message}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        command.insert(it.key(), it.value());
    return run(command);
}

void TestBrowser::connectAndAssociate()
{
    const QJsonObject exchanged = run({{"op", "keys"}});
    QCOMPARE(exchanged.value("reply").toObject().value("success").toString(), QString("true"));
    const QJsonObject associated = send("associate", {{"key", "$KEY"}, {"idKey", "$IDKEY"}});
    QVERIFY(associated.value("nonceOk").toBool());
    m_id = associated.value("message").toObject().value("id").toString();
    QCOMPARE(m_id, m_prompts->associateName);
}

QString TestBrowser::addRecord(const QJsonObject& record)
{
    const int id = m_vault->add(record);
    return id < 0 ? QString() : QString::number(id);
}

QJsonObject TestBrowser::recordById(const QString& id)
{
    for (const QJsonValue& value : m_vault->records()) {
        if (value.toObject().value("ID").toString() == id)
            return value.toObject();
    }
    return {};
}

void TestBrowser::keyExchange()
{
    const QJsonObject result = run({{"op", "keys"}});
    const QJsonObject reply = result.value("reply").toObject();
    QCOMPARE(reply.value("action").toString(), QString("change-public-keys"));
    QCOMPARE(reply.value("success").toString(), QString("true"));
    QCOMPARE(QByteArray::fromBase64(reply.value("publicKey").toString().toLatin1()).size(), 32);
    QVERIFY(result.value("nonceOk").toBool());

    const QJsonObject hash = send("get-databasehash");
    QVERIFY(hash.value("nonceOk").toBool());
    QCOMPARE(hash.value("message").toObject().value("hash").toString(), m_adapter->databaseHash());
    QCOMPARE(m_adapter->databaseHash().size(), 64);
}

void TestBrowser::associateAndTest()
{
    connectAndAssociate();
    QCOMPARE(m_prompts->associateCount, 1);
    const QVector<BrowserClient> clients = m_adapter->clients();
    QCOMPARE(clients.size(), 1);
    QCOMPARE(clients.first().name, m_id);

    const QJsonObject known = send("test-associate", {{"id", m_id}, {"key", "$IDKEY"}});
    QVERIFY(known.value("nonceOk").toBool());
    QCOMPARE(known.value("message").toObject().value("success").toString(), QString("true"));
    QCOMPARE(known.value("message").toObject().value("id").toString(), m_id);

    // The client's session key is not its identification key.
    const QJsonObject wrongKey = send("test-associate", {{"id", m_id}, {"key", "$KEY"}});
    QCOMPARE(wrongKey.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::AssociationFailed));
    const QJsonObject unknownId = send("test-associate", {{"id", "Someone else"}, {"key", "$IDKEY"}});
    QCOMPARE(unknownId.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::AssociationFailed));

    // Associating with a key that is not the session's is refused without a question.
    const QJsonObject forged = send("associate", {{"key", "$IDKEY"}, {"idKey", "$IDKEY"}});
    QCOMPARE(forged.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::AssociationFailed));
    QCOMPARE(m_prompts->associateCount, 1);
}

void TestBrowser::associateRefused()
{
    m_prompts->associateName.clear();
    QVERIFY(run({{"op", "keys"}}).value("nonceOk").toBool());
    const QJsonObject refused = send("associate", {{"key", "$KEY"}, {"idKey", "$IDKEY"}});
    QCOMPARE(refused.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::ActionCancelledOrDenied));
    QVERIFY(m_adapter->clients().isEmpty());
}

void TestBrowser::getLogins_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("logins"); // in order; empty when an error is expected
    QTest::addColumn<int>("error");

    QTest::newRow("no match") << "https://nothing.test/" << QStringList() << int(BrowserServer::NoLoginsFound);
    QTest::newRow("one, with its port") << "https://shop.example.org:8443/login" << QStringList{"bob"} << 0;
    QTest::newRow("other port") << "https://shop.example.org/login" << QStringList()
                                << int(BrowserServer::NoLoginsFound);
    QTest::newRow("several, longer path first")
        << "https://example.com/admin/users" << QStringList{"admin", "alice"} << 0;
    QTest::newRow("several, by title") << "https://example.com/" << QStringList{"alice", "admin"} << 0;
    QTest::newRow("subdomain") << "https://www.example.com/" << QStringList{"alice", "admin"} << 0;
    QTest::newRow("parent of the record's host")
        << "https://example.org/" << QStringList() << int(BrowserServer::NoLoginsFound);
    QTest::newRow("look-alike host") << "https://notexample.com/" << QStringList() << int(BrowserServer::NoLoginsFound);
    QTest::newRow("record host as a prefix")
        << "https://example.com.evil.test/" << QStringList() << int(BrowserServer::NoLoginsFound);
    QTest::newRow("https record, http page")
        << "http://secure.test/" << QStringList() << int(BrowserServer::NoLoginsFound);
    QTest::newRow("https record allowing http") << "http://mixed.test/" << QStringList{"erin"} << 0;
    QTest::newRow("http record, https page") << "https://legacy.test/" << QStringList{"carol"} << 0;
    QTest::newRow("denied by the user") << "https://denied.test/" << QStringList()
                                        << int(BrowserServer::AccessToAllEntriesDenied);
    QTest::newRow("no address") << "" << QStringList() << int(BrowserServer::NoUrlProvided);
}

void TestBrowser::getLogins()
{
    QFETCH(QString, url);
    QFETCH(QStringList, logins);
    QFETCH(int, error);

    QVERIFY(!addRecord(LoginRecord("Example", "alice", "pw-alice", "https://example.com")).isEmpty());
    QVERIFY(!addRecord(LoginRecord("Example admin", "admin", "pw-admin", "https://example.com/admin")).isEmpty());
    QVERIFY(!addRecord(LoginRecord("Shop", "bob", "pw-bob", "https://shop.example.org:8443")).isEmpty());
    QVERIFY(!addRecord(LoginRecord("Legacy", "carol", "pw-carol", "http://legacy.test")).isEmpty());
    QVERIFY(!addRecord(LoginRecord("Secure", "dave", "pw-dave", "https://secure.test")).isEmpty());
    QJsonObject mixed = LoginRecord("Mixed", "erin", "pw-erin", "https://mixed.test");
    mixed.insert("ExternSeting", "{\"BrowserHttp\":\"1\"}");
    QVERIFY(!addRecord(mixed).isEmpty());
    QVERIFY(!addRecord(LoginRecord("Denied", "frank", "pw-frank", "https://denied.test")).isEmpty());
    const QString trashed = addRecord(LoginRecord("Old example", "trash", "pw-trash", "https://example.com"));
    QVERIFY(m_vault->exec("UPDATE tb_password SET Deleted = 1 WHERE id = ?", {trashed.toInt()}));
    m_prompts->deniedHosts.insert("denied.test", true);

    connectAndAssociate();
    const QVariantList before = m_vault->content(false);
    const QJsonObject result = send("get-logins", {{"url", url}, {"keys", keys()}});
    const QJsonObject reply = result.value("reply").toObject();
    if (error) {
        QCOMPARE(reply.value("errorCode").toInt(), error);
        QVERIFY(!reply.contains("message"));
        QCOMPARE(m_vault->content(false), before);
        return;
    }
    QVERIFY(result.value("nonceOk").toBool());
    const QJsonObject message = result.value("message").toObject();
    QCOMPARE(Logins(message), logins);
    QCOMPARE(message.value("count").toString(), QString::number(logins.size()));
    for (const QJsonValue& entry : message.value("entries").toArray()) {
        const QJsonObject item = entry.toObject();
        QCOMPARE(item.value("password").toString(), "pw-" + item.value("login").toString());
        QCOMPARE(item.value("uuid").toString().size(), 32);
    }
}

void TestBrowser::rememberedAnswerAsksOnce()
{
    const QString id = addRecord(LoginRecord("Example", "alice", "pw-alice", "https://example.com"));
    connectAndAssociate();
    m_prompts->remember = true;
    const QJsonObject first = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    QCOMPARE(Logins(first.value("message").toObject()), QStringList{"alice"});
    const QString uuid =
        first.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString();
    const QJsonObject second = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    QCOMPARE(Logins(second.value("message").toObject()), QStringList{"alice"});
    QCOMPARE(m_prompts->accessCount, 1);

    // The answer and the uuid live in the record, which sync carries as a whole.
    const QJsonObject extra =
        QJsonDocument::fromJson(recordById(id).value("ExternSeting").toString().toUtf8()).object();
    QCOMPARE(extra.value("BrowserUuid").toString(), uuid);
    QCOMPARE(extra.value("BrowserSites").toObject().value("example.com").toString(), QString("allow"));
    QCOMPARE(second.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString(),
             uuid);
}

void TestBrowser::onePromptPerSite()
{
    addRecord(LoginRecord("Example", "alice", "pw-alice", "https://example.com"));
    connectAndAssociate();
    m_prompts->hold = true;
    QVERIFY(send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}}, {{"noread", true}})
                .value("sent")
                .toBool());
    QTRY_COMPARE(m_prompts->accessCount, 1);
    // A flood while the question waits: each is refused at once, none queues another question.
    for (int i = 0; i < 5; ++i) {
        const QJsonObject flood = send("get-logins", {{"url", "https://example.com/x"}, {"keys", keys()}});
        QCOMPARE(flood.value("reply").toObject().value("errorCode").toInt(),
                 int(BrowserServer::ActionCancelledOrDenied));
    }
    QCOMPARE(m_prompts->accessCount, 1);
    m_prompts->release();
    const QJsonObject answered = run({{"op", "read"}});
    QVERIFY(answered.value("nonceOk").toBool());
    QCOMPARE(Logins(answered.value("message").toObject()), QStringList{"alice"});
}

void TestBrowser::badRequests_data()
{
    QTest::addColumn<QJsonObject>("command");
    QTest::addColumn<int>("error");
    const QJsonObject logins{{"url", "https://example.com/"},
                             {"keys", QJsonArray{QJsonObject{{"id", "Test Firefox"}, {"key", "$IDKEY"}}}}};

    QTest::newRow("unknown action") << QJsonObject{{"op", "send"},
                                                   {"action", "get-everything"},
                                                   {"message", QJsonObject()}}
                                    << int(BrowserServer::IncorrectAction);
    QTest::newRow("unknown client id") << QJsonObject{{"op", "send"},
                                                      {"action", "get-logins"},
                                                      {"message", logins},
                                                      {"clientID", "bm9ib2R5"}}
                                       << int(BrowserServer::ClientPublicKeyNotReceived);
    QTest::newRow("wrong nonce") << QJsonObject{{"op", "send"},
                                                {"action", "get-logins"},
                                                {"message", logins},
                                                {"nonce", "wrong"}}
                                 << int(BrowserServer::CannotDecryptMessage);
    QTest::newRow("replayed nonce") << QJsonObject{{"op", "send"},
                                                   {"action", "get-logins"},
                                                   {"message", logins},
                                                   {"nonce", "repeat"}}
                                    << int(BrowserServer::CannotDecryptMessage);
    QTest::newRow("undecryptable") << QJsonObject{{"op", "plain"},
                                                  {"request",
                                                   QJsonObject{{"action", "get-logins"},
                                                               {"message", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                                                               {"nonce", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
                                                               {"clientID", "$CLIENT"}}}}
                                   << int(BrowserServer::CannotDecryptMessage);
    QTest::newRow("malformed JSON")
        << QJsonObject{{"op", "raw"},
                       {"data", QString::fromLatin1(BrowserChannel::Frame("{\"action\": \"get-lo").toBase64())}}
        << int(BrowserServer::EmptyMessageReceived);
    QTest::newRow("no action") << QJsonObject{{"op", "plain"}, {"request", QJsonObject{{"nonce", "x"}}}}
                               << int(BrowserServer::IncorrectAction);
    QTest::newRow("not associated")
        << QJsonObject{{"op", "send"},
                       {"action", "get-logins"},
                       {"message",
                        QJsonObject{{"url", "https://example.com/"},
                                    {"keys", QJsonArray{QJsonObject{{"id", "Test Firefox"}, {"key", "$KEY"}}}}}}}
        << int(BrowserServer::AssociationFailed);
}

void TestBrowser::badRequests()
{
    QFETCH(QJsonObject, command);
    QFETCH(int, error);
    addRecord(LoginRecord("Example", "alice", "pw-alice", "https://example.com"));
    connectAndAssociate();
    if (command.value("nonce").toString() == "repeat") {
        // The nonce of a request that was answered.
        QVERIFY(send("test-associate", {{"id", m_id}, {"key", "$IDKEY"}}).value("nonceOk").toBool());
    }
    const QVariantList before = m_vault->content();
    const int asked = m_prompts->accessCount;
    const QJsonObject result = run(command);
    const QJsonObject reply = result.value("reply").toObject();
    QCOMPARE(reply.value("errorCode").toInt(), error);
    QVERIFY(!reply.contains("message"));
    QCOMPARE(m_vault->content(), before);
    QCOMPARE(m_prompts->accessCount, asked);
    // The session goes on.
    QVERIFY(send("test-associate", {{"id", m_id}, {"key", "$IDKEY"}}).value("nonceOk").toBool());
}

void TestBrowser::oversizedMessage()
{
    connectAndAssociate();
    QByteArray header(4, '\0');
    qToUnaligned<quint32>(BrowserChannel::kMaxMessageBytes + 1, header.data());
    const QByteArray oversized = header + QByteArray(int(BrowserChannel::kMaxMessageBytes + 1), 'x');
    const QJsonObject result = run({{"op", "raw"}, {"data", QString::fromLatin1(oversized.toBase64())}});
    QCOMPARE(result.value("reply").toObject().value("errorCode").toInt(), 13);
    // The relay read past it and keeps serving.
    QVERIFY(send("test-associate", {{"id", m_id}, {"key", "$IDKEY"}}).value("nonceOk").toBool());
}

void TestBrowser::setLoginNew()
{
    connectAndAssociate();
    const QJsonObject saved = send("set-login", {{"url", "https://new.test/signup"},
                                                 {"submitUrl", "https://new.test/"},
                                                 {"id", m_id},
                                                 {"login", "nina"},
                                                 {"password", "pw-nina"},
                                                 {"group", ""},
                                                 {"groupUuid", ""},
                                                 {"uuid", ""}});
    QVERIFY(saved.value("nonceOk").toBool());
    QCOMPARE(saved.value("message").toObject().value("success").toString(), QString("true"));
    const QJsonArray records = m_vault->records();
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first().toObject();
    QCOMPARE(record.value("Title").toString(), QString("new.test"));
    const QJsonArray fields = record.value("Fields").toObject().value("Fields").toArray();
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0).toObject().value("value").toString(), QString("nina"));
    QCOMPARE(fields.at(1).toObject().value("Type").toString(), QString("2"));
    QCOMPARE(fields.at(1).toObject().value("value").toString(), QString("pw-nina"));
    QCOMPARE(fields.at(2).toObject().value("value").toString(), QString("https://new.test/signup"));

    const QJsonObject found = send("get-logins", {{"url", "https://new.test/login"}, {"keys", keys()}});
    QCOMPARE(Logins(found.value("message").toObject()), QStringList{"nina"});

    // Not associated under that id: nothing is saved.
    const QJsonObject stranger =
        send("set-login", {{"url", "https://other.test/"}, {"id", "Stranger"}, {"login", "x"}, {"password", "y"}});
    QCOMPARE(stranger.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::AssociationFailed));
    QCOMPARE(m_vault->records().size(), 1);
}

void TestBrowser::setLoginUpdate_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("byUuid");
    QTest::newRow("confirmed, matched by address and user") << true << false;
    QTest::newRow("confirmed, by uuid") << true << true;
    QTest::newRow("declined") << false << false;
}

void TestBrowser::setLoginUpdate()
{
    QFETCH(bool, confirm);
    QFETCH(bool, byUuid);
    const QString id = addRecord(LoginRecord("Example", "alice", "old-password", "https://example.com"));
    addRecord(LoginRecord("Example other", "bert", "pw-bert", "https://example.com"));
    connectAndAssociate();
    QString uuid;
    if (byUuid) {
        const QJsonObject found = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
        uuid = found.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString();
        QCOMPARE(uuid.size(), 32);
    }
    m_prompts->update = confirm;
    const QJsonObject result = send("set-login", {{"url", "https://example.com/login"},
                                                  {"id", m_id},
                                                  {"login", "alice"},
                                                  {"password", "new-password"},
                                                  {"uuid", uuid}});
    QCOMPARE(m_prompts->updateCount, 1);
    const QJsonArray fields = recordById(id).value("Fields").toObject().value("Fields").toArray();
    if (confirm) {
        QCOMPARE(result.value("message").toObject().value("success").toString(), QString("true"));
        QCOMPARE(fields.at(1).toObject().value("value").toString(), QString("new-password"));
    } else {
        QCOMPARE(result.value("reply").toObject().value("errorCode").toInt(),
                 int(BrowserServer::ActionCancelledOrDenied));
        QCOMPARE(fields.at(1).toObject().value("value").toString(), QString("old-password"));
    }
    QCOMPARE(m_vault->records().size(), 2);
}

void TestBrowser::generatePassword()
{
    QVERIFY(run({{"op", "keys"}}).value("nonceOk").toBool());
    const QJsonObject result = send("generate-password", {}, {{"bare", true}});
    QVERIFY(result.value("nonceOk").toBool());
    const QJsonObject message = result.value("message").toObject();
    const QString password = message.value("password").toString();
    QCOMPARE(password.size(), 24);
    QCOMPARE(message.value("entries").toArray().at(0).toObject().value("password").toString(), password);
    const QJsonObject again = send("generate-password", {}, {{"bare", true}});
    QVERIFY(again.value("message").toObject().value("password").toString() != password);
}

void TestBrowser::groups()
{
    connectAndAssociate();
    const QJsonObject listed = send("get-database-groups");
    QVERIFY(listed.value("nonceOk").toBool());
    QStringList names;
    for (const QJsonValue& child :
         listed.value("message").toObject().value("groups").toArray().at(0).toObject().value("children").toArray())
        names << child.toObject().value("name").toString();
    QCOMPARE(names, (QStringList{"Web", "Bank"}));

    const QJsonObject made = send("create-new-group", {{"groupName", "Shopping"}});
    QCOMPARE(made.value("message").toObject().value("name").toString(), QString("Shopping"));
    const QString uuid = made.value("message").toObject().value("uuid").toString();
    QCOMPARE(uuid.size(), 32);
    QVERIFY(m_vault->store->getAllLabelsData().contains("Shopping"));

    // A new login filed under that group carries the label.
    send("set-login",
         {{"url", "https://shop.test/"}, {"id", m_id}, {"login", "s"}, {"password", "p"}, {"groupUuid", uuid}});
    const QString labels = m_vault->records().at(0).toObject().value("Labels").toString();
    QCOMPARE(labels, "," + QString::number(uuid.toInt()) + ",");
}

void TestBrowser::getTotp()
{
    QJsonObject record = LoginRecord("Example", "alice", "pw", "https://example.com");
    QJsonObject fields = record.value("Fields").toObject();
    QJsonArray list = fields.value("Fields").toArray();
    list.append(
        QJsonObject{{"Title", "One-time code"}, {"Type", "6"}, {"value", "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"}});
    fields.insert("Fields", list);
    record.insert("Fields", fields);
    addRecord(record);
    QString seen;
    m_server->setTotpSource([&seen](const QString& uri) {
        seen = uri;
        return QStringLiteral("492039");
    });
    connectAndAssociate();
    const QJsonObject found = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    const QString uuid =
        found.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString();
    const QJsonObject code = send("get-totp", {{"uuid", uuid}});
    QVERIFY(code.value("nonceOk").toBool());
    QCOMPARE(code.value("message").toObject().value("totp").toString(), QString("492039"));
    QCOMPARE(seen, QString("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"));
    const QJsonObject unknown = send("get-totp", {{"uuid", "00000000000000000000000000000000"}});
    QCOMPARE(unknown.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::NoValidUuidProvided));
}

void TestBrowser::getTotpIsTheCurrentCode()
{
    // A one-time-code field holding a bare Base32 secret, answered with the code of the system
    // time; oathtool computes the expected code.
    QJsonObject record = LoginRecord("Example", "alice", "pw", "https://example.com");
    QJsonObject fields = record.value("Fields").toObject();
    QJsonArray list = fields.value("Fields").toArray();
    list.append(QJsonObject{{"Title", "One-time code"}, {"Type", "8"}, {"value", "JBSWY3DPEHPK3PXP"}});
    fields.insert("Fields", list);
    record.insert("Fields", fields);
    addRecord(record);
    connectAndAssociate();
    const QJsonObject found = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    const QString uuid =
        found.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString();
    // Both codes must come from one 30-second step: start early in a step.
    while (QDateTime::currentSecsSinceEpoch() % 30 > 20)
        QTest::qWait(200);
    const QJsonObject code = send("get-totp", {{"uuid", uuid}});
    QProcess oathtool;
    oathtool.start("oathtool", {"--totp", "-b", "JBSWY3DPEHPK3PXP"});
    QVERIFY(oathtool.waitForFinished(10000));
    const QString expected = QString::fromLatin1(oathtool.readAllStandardOutput()).trimmed();
    QCOMPARE(expected.size(), 6);
    QCOMPARE(code.value("message").toObject().value("totp").toString(), expected);
}

void TestBrowser::lockedVault()
{
    addRecord(LoginRecord("Example", "alice", "pw-alice", "https://example.com"));
    connectAndAssociate();
    m_server->setShowUnlockWhenLocked(true);
    m_vault->store->lock();
    for (const QString& action : {QString("get-logins"), QString("test-associate"), QString("set-login")}) {
        const QJsonObject result = send(action, {{"url", "https://example.com/"},
                                                 {"keys", keys()},
                                                 {"id", m_id},
                                                 {"key", "$IDKEY"},
                                                 {"login", "a"},
                                                 {"password", "b"}});
        QCOMPARE(result.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::DatabaseNotOpened));
    }
    // The unlock window shows once, not for every request of a burst.
    QCOMPARE(m_prompts->unlockCount, 1);
    QVERIFY(m_vault->store->checkPassword(kEmail, kPassword));
    m_server->notifyUnlocked();
    QCOMPARE(run({{"op", "read"}}).value("reply").toObject().value("action").toString(), QString("database-unlocked"));
    QCOMPARE(
        Logins(send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}}).value("message").toObject()),
        QStringList{"alice"});
}

void TestBrowser::lockDatabase()
{
    connectAndAssociate();
    const QJsonObject result = send("lock-database");
    QVERIFY(result.value("nonceOk").toBool());
    QCOMPARE(result.value("message").toObject().value("errorCode").toInt(), int(BrowserServer::DatabaseNotOpened));
    QCOMPARE(m_prompts->lockCount, 1);
    QVERIFY(!m_vault->store->hasSessionKey());
    m_server->notifyLocked();
    QCOMPARE(run({{"op", "read"}}).value("reply").toObject().value("action").toString(), QString("database-locked"));
    const QJsonObject after = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    QCOMPARE(after.value("reply").toObject().value("errorCode").toInt(), int(BrowserServer::DatabaseNotOpened));
}

void TestBrowser::keptThroughCompaction()
{
    addRecord(LoginRecord("Example", "alice", "pw-alice", "https://example.com"));
    connectAndAssociate();
    m_prompts->remember = true;
    const QJsonObject found = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    const QString uuid =
        found.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString();
    m_vault->store->compressDatabase();
    QCOMPARE(m_adapter->clients().size(), 1);
    const QJsonObject again = send("get-logins", {{"url", "https://example.com/"}, {"keys", keys()}});
    QCOMPARE(again.value("message").toObject().value("entries").toArray().at(0).toObject().value("uuid").toString(),
             uuid);
    QCOMPARE(m_prompts->accessCount, 1);
}

void TestBrowser::proxyWithoutProgram()
{
    m_server->close();
    const QJsonObject result = run({{"op", "keys"}});
    QCOMPARE(result.value("reply").toObject().value("errorCode").toInt(), 5);
    QCOMPARE(result.value("reply").toObject().value("action").toString(), QString("change-public-keys"));
    // The program starts later: the relay finds it on the next message.
    QVERIFY(m_server->listen(BrowserChannel::SocketPath()));
    QCOMPARE(run({{"op", "keys"}}).value("reply").toObject().value("success").toString(), QString("true"));
    QCOMPARE(run({{"op", "close"}}).value("exit").toInt(), 0);
}

QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
