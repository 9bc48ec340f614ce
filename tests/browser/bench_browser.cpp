// Prints how long the browser server takes to answer get-logins on a vault of 10,000 records,
// measured from the request leaving a local client to its sealed reply arriving (socket, box,
// matching and reading the offered record's secrets).
#include "browser/BrowserCrypto.h"
#include "browser/BrowserPrompts.h"
#include "browser/BrowserServer.h"
#include "browser/MRVBrowserVault.h"
#include "common/BrowserChannel.h"
#include "tests/support/BenchSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class AllowAll : public BrowserPrompts
{
public:
    void askAssociate(const QString&, std::function<void(const QString&)> done) override { done("Bench"); }
    void askAccess(const QString&, const QStringList&, std::function<void(bool, bool)> done) override
    {
        done(true, false);
    }
    void askUpdate(const QString&, const QString&, const QString&, std::function<void(bool)> done) override
    {
        done(true);
    }
    void showUnlock() override {}
    void lockVault() override {}
};

class Client
{
public:
    QLocalSocket socket;
    QByteArray buffer, ourPublic, ourSecret, theirPublic, idPublic, idSecret;
    QString clientId = QStringLiteral("YmVuY2g=");

    QJsonObject exchange(const QJsonObject& request)
    {
        socket.write(BrowserChannel::Frame(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        socket.flush();
        QByteArray reply;
        while (BrowserChannel::TakeMessage(&buffer, &reply) != BrowserChannel::Take::Message) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            buffer.append(socket.readAll());
        }
        return QJsonDocument::fromJson(reply).object();
    }

    QJsonObject sealed(const QString& action, QJsonObject message)
    {
        message.insert("action", action);
        const QByteArray nonce = BrowserCrypto::RandomBytes(BrowserCrypto::kNonceBytes);
        const QByteArray box =
            BrowserCrypto::Seal(QJsonDocument(message).toJson(QJsonDocument::Compact), nonce, theirPublic, ourSecret);
        const QJsonObject reply = exchange({{"action", action},
                                            {"message", QString::fromLatin1(box.toBase64())},
                                            {"nonce", QString::fromLatin1(nonce.toBase64())},
                                            {"clientID", clientId}});
        QByteArray plain;
        BrowserCrypto::Open(QByteArray::fromBase64(reply.value("message").toString().toLatin1()),
                            QByteArray::fromBase64(reply.value("nonce").toString().toLatin1()), theirPublic, ourSecret,
                            &plain);
        return QJsonDocument::fromJson(plain).object();
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 10000;
    QTemporaryDir dir;
    bench::Stopwatch timer;
    const std::unique_ptr<MRVData> vault = bench::MakeVault(dir.filePath("Data.mrvd"), dir.path(), kRecords);
    if (!vault)
        return 1;
    MRVBrowserVault adapter(vault.get());
    AllowAll prompts;
    BrowserServer server(&adapter, &prompts);
    const QString socketPath = dir.filePath("browser.socket");
    if (!server.listen(socketPath)) {
        std::fprintf(stderr, "cannot listen at %s\n", qPrintable(socketPath));
        return 1;
    }
    Client client;
    client.socket.connectToServer(socketPath);
    client.socket.waitForConnected(1000);
    BrowserCrypto::MakeKeyPair(&client.ourPublic, &client.ourSecret);
    BrowserCrypto::MakeKeyPair(&client.idPublic, &client.idSecret);
    const QJsonObject keys = client.exchange(
        {{"action", "change-public-keys"},
         {"publicKey", QString::fromLatin1(client.ourPublic.toBase64())},
         {"nonce", QString::fromLatin1(BrowserCrypto::RandomBytes(BrowserCrypto::kNonceBytes).toBase64())},
         {"clientID", client.clientId}});
    client.theirPublic = QByteArray::fromBase64(keys.value("publicKey").toString().toLatin1());
    const QJsonObject associated =
        client.sealed("associate", {{"key", QString::fromLatin1(client.ourPublic.toBase64())},
                                    {"idKey", QString::fromLatin1(client.idPublic.toBase64())}});
    const QJsonArray keyList{
        QJsonObject{{"id", associated.value("id")}, {"key", QString::fromLatin1(client.idPublic.toBase64())}}};

    const QJsonObject request{{"url", "https://login.shop5000.example.com/account"}, {"keys", keyList}};
    timer.start();
    QJsonObject reply = client.sealed("get-logins", request);
    timer.print("get-logins, first (reads 10,000 records)", "");
    if (reply.value("entries").toArray().size() != 1)
        std::printf("  expected one login, got %d\n", reply.value("entries").toArray().size());

    // The first offer stored the record's uuid, a change the next call reads again.
    client.sealed("get-logins", request);
    std::vector<qint64> times;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer one;
        one.start();
        reply = client.sealed("get-logins", request);
        times.push_back(one.nsecsElapsed() / 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-46s %7.2f ms median %7.2f ms slowest   (goal < 20 ms)\n",
                "get-logins at 10,000 records, later calls", double(times[times.size() / 2]) / 1000.0,
                double(times.back()) / 1000.0);

    // A change to one record makes the next call read the vault again.
    vault->updatePasswordData(QString::fromUtf8(QJsonDocument(bench::Record(7)).toJson(QJsonDocument::Compact)));
    timer.start();
    client.sealed("get-logins", request);
    timer.print("get-logins after a change to the vault", "");
    return 0;
}
