// The breach check: the range query against a loopback server that checks each request, its
// failures, and the offline lookup in a sorted hash list file (small fixture, a generated list
// large enough for the binary search, and files that are broken or out of order).

#include "common/PwnedHashFile.h"
#include "common/PwnedRangeClient.h"
#include "common/ZNTLog.h"
#include "tests/support/ClosedPorts.h"
#include "tests/support/HostileServer.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::HostileServer;

namespace {

// SHA-1 of "password1".
const QByteArray kHash("E38AD214943DAAD1D64C102FAEC29DE4AFE9DA3D");
// SHA-1 of "not-in-any-list-7Qz", which no reply below holds.
QByteArray Sha1(const char* text)
{
    return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha1).toHex().toUpper();
}

QByteArray RequestPath(const QByteArray& request)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.value(1);
}

/// A padded range reply: the wanted suffix among others, and padding lines of count 0.
QByteArray RangeReply()
{
    return "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n"
           "214943DAAD1D64C102FAEC29DE4AFE9DA3D:2413945\r\n"
           "3E8F5D3B7A2B1C0E9F8D7C6B5A4F3E2D1C0:0\r\n"
           "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF:0";
}

QString LogText()
{
    QFile log(ZNTLog::Instance()->filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

class TestBreach : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;

private slots:
    void initTestCase()
    {
        // Debug logging on before the logger is first used, so the log can be searched for hashes.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"))
            .setValue(QStringLiteral("tst_breach_loglevel"), 3);
        QVERIFY(ZNTLog::Instance()->level() >= 3);
        QVERIFY(m_logDir.isValid());
        ZNTLog::Instance()->SetLogDir(m_logDir.path() + QLatin1Char('/'));
    }

    void rangeQuerySendsOnlyThePrefix()
    {
        HostileServer server;
        QVERIFY(server.listening());
        server.answerWith([](const QByteArray& request) {
            const QByteArray path = RequestPath(request);
            return path.startsWith("/range/") ? HostileServer::Response("200 OK", RangeReply())
                                              : HostileServer::Response("404 Not Found", "");
        });
        const QByteArray other = Sha1("not-in-any-list-7Qz");
        QHash<QByteArray, qint64> counts;
        const BreachCheckError error = PwnedRangeClient::LookUp(QStringLiteral("http://%1/range").arg(server.host()),
                                                                {kHash.toLower(), other, kHash}, &counts);
        QCOMPARE(error, BreachCheckError::None);
        QCOMPARE(counts.value(kHash), qint64(2413945));
        QVERIFY(!counts.contains(other));
        QCOMPARE(counts.size(), 1);

        // One request per distinct prefix; each names five hexadecimal digits and asks for padding.
        QCOMPARE(server.requests.size(), 2);
        QSet<QByteArray> paths;
        for (const QByteArray& request : server.requests) {
            const QByteArray path = RequestPath(request);
            QVERIFY2(
                QRegularExpression(QStringLiteral("^/range/[0-9A-F]{5}$")).match(QString::fromLatin1(path)).hasMatch(),
                path.constData());
            QCOMPARE(HostileServer::HeaderValue(request, "Add-Padding"), QByteArray("true"));
            QVERIFY(!request.contains(kHash.mid(5, 10)));
            paths.insert(path);
        }
        QCOMPARE(paths, (QSet<QByteArray>{"/range/" + kHash.left(5), "/range/" + other.left(5)}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("refused") << "refused" << int(BreachCheckError::NoAnswer);
        QTest::newRow("silent") << "silent" << int(BreachCheckError::NoAnswer);
        QTest::newRow("closed early") << "closed" << int(BreachCheckError::NoAnswer);
        QTest::newRow("HTTP 500") << "500" << int(BreachCheckError::ErrorStatus);
        QTest::newRow("HTTP 429") << "429" << int(BreachCheckError::ErrorStatus);
        QTest::newRow("HTML") << "html" << int(BreachCheckError::Garbage);
        QTest::newRow("suffix too short") << "short" << int(BreachCheckError::Garbage);
        QTest::newRow("count not a number") << "count" << int(BreachCheckError::Garbage);
        QTest::newRow("announced too large") << "announced" << int(BreachCheckError::TooLarge);
        QTest::newRow("endless body") << "endless" << int(BreachCheckError::TooLarge);
        QTest::newRow("not an address") << "endpoint" << int(BreachCheckError::BadEndpoint);
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        HostileServer server;
        testsupport::RefusingPort refusing;
        testsupport::SilentPort silent;
        QString endpoint = QStringLiteral("http://%1/range/").arg(server.host());
        if (kind == QLatin1String("refused"))
            endpoint = QStringLiteral("http://%1/range/").arg(refusing.host());
        else if (kind == QLatin1String("silent"))
            endpoint = QStringLiteral("http://%1/range/").arg(silent.host());
        else if (kind == QLatin1String("endpoint"))
            endpoint = QStringLiteral("ftp://%1/range/").arg(server.host());
        server.handle = [kind](QTcpSocket* socket, const QByteArray&) {
            if (kind == QLatin1String("closed")) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0018A");
                socket->disconnectFromHost();
            } else if (kind == QLatin1String("500") || kind == QLatin1String("429")) {
                socket->write(HostileServer::Response(kind.toLatin1() + " Oops", RangeReply()));
            } else if (kind == QLatin1String("html")) {
                socket->write(HostileServer::Response("200 OK", "<html><body>Maintenance</body></html>"));
            } else if (kind == QLatin1String("short")) {
                socket->write(HostileServer::Response("200 OK", "214943DAAD1D64C102FAEC29DE4AFE9DA3:5\r\n"));
            } else if (kind == QLatin1String("count")) {
                socket->write(HostileServer::Response("200 OK", "214943DAAD1D64C102FAEC29DE4AFE9DA3D:many\r\n"));
            } else if (kind == QLatin1String("announced")) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n");
            } else if (kind == QLatin1String("endless")) {
                HostileServer::Endless(socket, "HTTP/1.1 200 OK\r\n\r\n");
            }
        };
        PwnedRangeClient client;
        client.setTimeout(500);
        QSignalSpy finished(&client, &PwnedRangeClient::finished);
        client.start(endpoint, {kHash, Sha1("another")});
        QVERIFY(finished.wait(10000));
        QCOMPARE(int(client.error()), expected);
        QVERIFY(client.counts().isEmpty());
        QVERIFY(!client.isRunning());
        QCOMPARE(finished.size(), 1);
        QVERIFY(!BreachCheckErrorText(client.error()).isEmpty());
        // The log says what failed, never the hash or its prefix.
        const QString log = LogText();
        QVERIFY(log.contains(BreachCheckErrorKey(client.error())));
        QVERIFY(!log.contains(QString::fromLatin1(kHash.left(5)), Qt::CaseInsensitive));
    }

    void rangeBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("found");
        QTest::newRow("empty") << QByteArray() << true << 0;
        QTest::newRow("LF, lower case") << QByteArray("214943daad1d64c102faec29de4afe9da3d:3\n") << true << 1;
        QTest::newRow("only padding") << QByteArray("214943DAAD1D64C102FAEC29DE4AFE9DA3D:0\r\n") << true << 0;
        QTest::newRow("blank line inside")
            << QByteArray("214943DAAD1D64C102FAEC29DE4AFE9DA3D:3\r\n\r\nAB") << false << 0;
        QTest::newRow("no count") << QByteArray("214943DAAD1D64C102FAEC29DE4AFE9DA3D:") << false << 0;
        QTest::newRow("count too long") << QByteArray("214943DAAD1D64C102FAEC29DE4AFE9DA3D:99999999999999999999")
                                        << false << 0;
        QTest::newRow("not hex") << QByteArray("Z14943DAAD1D64C102FAEC29DE4AFE9DA3D:1") << false << 0;
        QTest::newRow("over the bound") << QByteArray(int(PwnedRangeClient::kMaxReplyBytes) + 1, 'A') << false << 0;
    }
    void rangeBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, found);
        QHash<QByteArray, qint64> counts;
        QCOMPARE(PwnedRangeClient::ParseRangeBody(body, &counts), ok);
        QCOMPARE(counts.size(), found);
    }

    void hashFileFixture_data()
    {
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<qint64>("count");
        QTest::newRow("password1") << kHash << qint64(2413945);
        QTest::newRow("lower case query") << kHash.toLower() << qint64(2413945);
        QTest::newRow("123456") << Sha1("123456") << qint64(37359195);
        QTest::newRow("first line") << QByteArray("04266B1B8B81BC09B6C469A1F0748B006F0B9A04") << qint64(3063);
        QTest::newRow("last line") << QByteArray("FEF785453D580C62B9A888BA104DFCB12D700EDD") << qint64(1373);
        QTest::newRow("before the first") << QByteArray(40, '0') << qint64(0);
        QTest::newRow("after the last") << QByteArray(40, 'F') << qint64(0);
        QTest::newRow("between") << Sha1("not-in-any-list-7Qz") << qint64(0);
    }
    void hashFileFixture()
    {
        QFETCH(QByteArray, hash);
        QFETCH(qint64, count);
        PwnedHashFile file;
        QCOMPARE(file.open(QStringLiteral(MORVANE_TEST_DATA "/breach/hashes.txt")), BreachCheckError::None);
        qint64 found = -1;
        QCOMPARE(file.lookUp(hash, &found), BreachCheckError::None);
        QCOMPARE(found, count);
    }

    void hashFileLarge()
    {
        // About 2.5 MB: enough lines for the search to halve many times before it reads lines.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVector<QByteArray> hashes;
        for (int i = 0; i < 40000; ++i)
            hashes << Sha1(QByteArray::number(i * 2).constData());
        std::sort(hashes.begin(), hashes.end());
        QByteArray text;
        for (int i = 0; i < hashes.size(); ++i)
            text += hashes.at(i) + ':' + QByteArray::number(i + 1) + '\n';
        const QString path = dir.filePath(QStringLiteral("sorted.txt"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();

        PwnedHashFile file;
        QCOMPARE(file.open(path), BreachCheckError::None);
        for (int i = 0; i < hashes.size(); i += 997) {
            qint64 count = 0;
            QCOMPARE(file.lookUp(hashes.at(i), &count), BreachCheckError::None);
            QCOMPARE(count, qint64(i + 1));
            // The odd numbers are not in the list.
            QCOMPARE(file.lookUp(Sha1(QByteArray::number(i * 2 + 1).constData()), &count), BreachCheckError::None);
            QCOMPARE(count, qint64(0));
        }

        // The two halves swapped: first and last line still ordered the wrong way round.
        const int half = text.indexOf('\n', text.size() / 2) + 1;
        QFile swapped(path);
        QVERIFY(swapped.open(QIODevice::WriteOnly | QIODevice::Truncate));
        swapped.write(text.mid(half) + text.left(half));
        swapped.close();
        QCOMPARE(file.open(path), BreachCheckError::FileNotSorted);

        // Two blocks in the middle swapped: open cannot tell, the lookups that cross them can.
        const int q1 = text.indexOf('\n', text.size() / 4) + 1;
        const int q3 = text.indexOf('\n', text.size() * 3 / 4) + 1;
        QVERIFY(swapped.open(QIODevice::WriteOnly | QIODevice::Truncate));
        swapped.write(text.left(q1) + text.mid(half, q3 - half) + text.mid(q1, half - q1) + text.mid(q3));
        swapped.close();
        QCOMPARE(file.open(path), BreachCheckError::None);
        int refused = 0;
        for (int i = 0; i < hashes.size(); i += 997) {
            qint64 count = 0;
            const BreachCheckError error = file.lookUp(hashes.at(i), &count);
            QVERIFY(error == BreachCheckError::None || error == BreachCheckError::FileNotSorted);
            // Never a wrong count: either the right one, nothing found, or a refusal.
            QVERIFY(count == 0 || count == i + 1);
            refused += error == BreachCheckError::FileNotSorted ? 1 : 0;
        }
        QVERIFY(refused > 0);
    }

    void brokenHashFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("onOpen");
        QTest::addColumn<int>("onLookUp");
        const QByteArray a = "04266B1B8B81BC09B6C469A1F0748B006F0B9A04:3\n";
        const QByteArray b = kHash + ":2413945\n";
        const QByteArray c = "FEF785453D580C62B9A888BA104DFCB12D700EDD:1\n";
        const int none = int(BreachCheckError::None);
        const int notList = int(BreachCheckError::FileNotHashList);
        const int unreadable = int(BreachCheckError::FileUnreadable);
        QTest::newRow("empty") << QByteArray() << notList << unreadable;
        QTest::newRow("ordered by count") << b + c + a << int(BreachCheckError::FileNotSorted) << unreadable;
        QTest::newRow("out of order inside")
            << a + QByteArray(40, '0') + ":1\n" + b + c << none << int(BreachCheckError::FileNotSorted);
        QTest::newRow("prose") << QByteArray("Pwned Passwords, version 8\n") + a + b << notList << unreadable;
        QTest::newRow("hash without count") << a + kHash + "\n" + c << none << notList;
        QTest::newRow("blank last line") << a + b + c + "\n" << notList << unreadable;
        QTest::newRow("NTLM hashes") << QByteArray("8846F7EAEE8FB117AD06BDD830B7586C:5\n") << notList << unreadable;
        QTest::newRow("no last line end") << a + b + c.trimmed() << none << none;
        QTest::newRow("CRLF") << QByteArray(a + b + c).replace("\n", "\r\n") << none << none;
        QTest::newRow("missing") << QByteArray("-") << unreadable << unreadable;
    }
    void brokenHashFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, onOpen);
        QFETCH(int, onLookUp);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        if (content != "-") {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        PwnedHashFile file;
        QCOMPARE(int(file.open(path)), onOpen);
        qint64 count = -1;
        QCOMPARE(int(file.lookUp(kHash, &count)), onLookUp);
        QCOMPARE(count, onLookUp == int(BreachCheckError::None) ? qint64(2413945) : qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestBreach)
#include "tst_breach.moc"
