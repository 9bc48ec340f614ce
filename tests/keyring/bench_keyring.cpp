// Prints how long a lookup through secret-tool takes (process start, session, search and the
// secret, round trip) when the vault holds 10,000 records: 5,000 keyring items under the
// keyring's label and 5,000 other records. The service runs in this process on a private bus.
#include "keyring/KeyringSettings.h"
#include "keyring/SecretServiceProvider.h"
#include "keyring/SecretTypes.h"
#include "keyring/VaultKeyringRecords.h"
#include "tests/keyring/FakeKeyringHost.h"
#include "tests/keyring/PrivateBus.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/CheapKeyDerivation.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QString ItemRecords(int first, int last, const QString& labelId)
{
    QJsonArray records;
    for (int i = first; i <= last; ++i) {
        QJsonArray fields{QJsonObject{{"Title", "service"}, {"Type", "1"}, {"value", QStringLiteral("svc%1").arg(i)}},
                          QJsonObject{{"Title", "user"}, {"Type", "1"}, {"value", QStringLiteral("user%1").arg(i)}},
                          QJsonObject{{"Title", "Secret"}, {"Type", "2"}, {"value", QStringLiteral("pw-%1").arg(i)}}};
        records.append(QJsonObject{{"Title", QStringLiteral("Item %1").arg(i)},
                                   {"Labels", QLatin1Char(',') + labelId + QLatin1Char(',')},
                                   {"Fields", QJsonObject{{"Fields", fields}, {"Note", QJsonArray()}}}});
    }
    return QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    testsupport::UseCheapKeyDerivation();
    constexpr int kItems = 5000;
    constexpr int kOthers = 5000;
    constexpr int kLookups = 15;
    QTemporaryDir dir;
    bench::Stopwatch timer;

    const std::unique_ptr<MRVData> vault = bench::MakeVault(dir.filePath("Data.mrvd"), dir.path(), kOthers);
    if (!vault)
        return 1;
    const int label = vault->addNewLabel(KeyringSettings::kDefaultLabel);
    if (vault->addPasswordData(ItemRecords(1, kItems, QString::number(label))) < 0) {
        std::fprintf(stderr, "could not add the keyring records\n");
        return 1;
    }

    testsupport::PrivateBus bus;
    QString why;
    if (!bus.start(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    VaultKeyringRecords records(vault.get(), KeyringSettings::kDefaultLabel);
    FakeKeyringHost host;
    host.answers = {{true, true}};
    SecretServiceProvider provider(bus.connect(QStringLiteral("bench")), &records, &host);
    QString other;
    timer.start();
    if (!provider.start(false, &other)) {
        std::fprintf(stderr, "the service does not start (%s)\n", qPrintable(other));
        return 1;
    }
    timer.print("start: read the item list (5,000 of 10,000)", "(once per unlock)");

    std::vector<qint64> times;
    std::vector<double> serviceCpu;
    int right = 0;
    for (int i = 0; i < kLookups; ++i) {
        const int n = 1 + (i * 331) % kItems;
        QElapsedTimer lookup;
        lookup.start();
        const std::clock_t cpu = std::clock();
        const testsupport::ClientRun run =
            bus.run(QStringLiteral("secret-tool"),
                    {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("svc%1").arg(n),
                     QStringLiteral("user"), QStringLiteral("user%1").arg(n)});
        times.push_back(lookup.elapsed());
        serviceCpu.push_back(double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
        right += run.out == QStringLiteral("pw-%1").arg(n).toUtf8();
    }
    std::sort(times.begin(), times.end());
    std::printf("secret-tool lookup at 10,000 records, %d runs: median %lld ms, min %lld ms, max %lld ms "
                "(goal < 50 ms round trip)\n",
                kLookups, static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.front()),
                static_cast<long long>(times.back()));
    std::printf("  right secret in %d of %d runs\n", right, kLookups);
    std::fflush(stdout);
    std::sort(serviceCpu.begin(), serviceCpu.end());
    std::printf("  the service's own CPU time per lookup: median %.1f ms, max %.1f ms\n",
                serviceCpu[serviceCpu.size() / 2], serviceCpu.back());

    // The same conversation without secret-tool's own start: a client connection of this process
    // opens a session, searches and reads the secret (the calls run asynchronously, so the
    // service in this thread can answer them).
    QDBusConnection client = bus.connect(QStringLiteral("bench-client"));
    host.answers = {{true, true}}; // this program's own question, answered once
    auto call = [&client](const QString& path, const QString& interface, const QString& member,
                          const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(SecretServiceProvider::kServiceName, path, interface, member);
        message.setArguments(arguments);
        QDBusPendingCall pending = client.asyncCall(message);
        QElapsedTimer waited;
        waited.start();
        while (!pending.isFinished() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return pending.reply();
    };
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    std::vector<double> conversations;
    int direct = 0;
    for (int i = 0; i < 200; ++i) {
        const int n = 1 + (i * 137) % kItems;
        QElapsedTimer conversation;
        conversation.start();
        const QDBusMessage session =
            call(QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("OpenSession"),
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        const SecretStringMap attributes{{QStringLiteral("service"), QStringLiteral("svc%1").arg(n)},
                                         {QStringLiteral("user"), QStringLiteral("user%1").arg(n)}};
        const QDBusMessage found = call(QStringLiteral("/org/freedesktop/secrets"), service,
                                        QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
        const QDBusMessage secrets =
            call(QStringLiteral("/org/freedesktop/secrets"), service, QStringLiteral("GetSecrets"),
                 {found.arguments().value(0), session.arguments().value(1)});
        const QDBusObjectPath sessionPath = session.arguments().value(1).value<QDBusObjectPath>();
        call(sessionPath.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {});
        conversations.push_back(double(conversation.nsecsElapsed()) / 1e6);
        const SecretsByPath got = qdbus_cast<SecretsByPath>(secrets.arguments().value(0));
        direct += got.size() == 1 && got.first().value == QStringLiteral("pw-%1").arg(n).toUtf8();
    }
    std::sort(conversations.begin(), conversations.end());
    std::printf("the same lookup from a client connection (OpenSession, SearchItems, GetSecrets, Close), 200 runs: "
                "median %.2f ms, max %.2f ms (goal < 50 ms), right in %d\n",
                conversations[conversations.size() / 2], conversations.back(), direct);

    QElapsedTimer bare;
    bare.start();
    bus.run(QStringLiteral("secret-tool"), {});
    std::printf("  for comparison, secret-tool without arguments (process start only): %lld ms\n",
                static_cast<long long>(bare.elapsed()));
    return right == kLookups && direct == 200 ? 0 : 1;
}
