// The KDBX format against files of the real peers. The fixtures in tests/data/kdbx/ were made
// once by keepassxc-cli 2.7 and python3-pykeepass with the commands of make_fixtures.sh there.

#include "tests/support/FileHelpers.h"
#include "vault/kdbx/KdbxCrypto.h"
#include "vault/kdbx/KdbxGzip.h"
#include "vault/kdbx/KdbxLimits.h"
#include "vault/kdbx/KdbxReader.h"
#include "vault/kdbx/KdbxWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <zlib.h>

Q_DECLARE_METATYPE(KdbxError)

namespace {

const QString kFixtures = QStringLiteral(MORVANE_TEST_DATA "/kdbx/");
const QString kPassword = QStringLiteral("fixture-pw");

KdbxCompositeKey Key(const QString& password, const QString& keyFile = QString())
{
    KdbxCompositeKey key;
    if (!password.isNull())
        key.setPassword(password);
    if (!keyFile.isEmpty())
        key.setKeyFile(kFixtures + keyFile);
    return key;
}

/// Cheap Argon2id for the files the tests write (the real cost is written once, by roundTripPeers).
KdbxWriter CheapWriter()
{
    KdbxWriter writer;
    writer.setCost(KdbxWriter::Cost{64 * 1024, 1, 1});
    return writer;
}

const KdbxEntry* FindEntry(const KdbxGroup& group, const QString& title, QString* path = nullptr,
                           const QString& prefix = QString())
{
    for (const KdbxEntry& entry : group.entries)
        if (entry.value(QStringLiteral("Title")) == title) {
            if (path)
                *path = prefix;
            return &entry;
        }
    for (const KdbxGroup& child : group.groups)
        if (const KdbxEntry* found = FindEntry(child, title, path, prefix + child.name + QLatin1Char('/')))
            return found;
    return nullptr;
}

bool IsProtected(const KdbxEntry& entry, const QString& key)
{
    for (const KdbxString& s : entry.strings)
        if (s.key == key)
            return s.isProtected;
    return false;
}

/// A database with what an export carries: nested groups, protected values, tags, expiry, a
/// recycle bin, text that needs escaping.
KdbxDatabase SampleDatabase()
{
    KdbxDatabase db;
    db.name = QStringLiteral("Exported");
    db.generator = QStringLiteral("Morvane");
    db.root.uuid = QByteArray(16, '\x01');
    db.root.name = QStringLiteral("Root");
    KdbxEntry a;
    a.uuid = QByteArray(16, '\x11');
    a.strings = {{QStringLiteral("Title"), QStringLiteral("Bank <&> \"one\""), false},
                 {QStringLiteral("UserName"), QStringLiteral("Zoë"), false},
                 {QStringLiteral("Password"), QStringLiteral("pä$$ & <w>"), true},
                 {QStringLiteral("URL"), QStringLiteral("https://bank.example/?a=1&b=2"), false},
                 {QStringLiteral("Notes"), QStringLiteral("first\nsecond 密码"), false},
                 {QStringLiteral("PIN"), QStringLiteral("1234"), true},
                 {QStringLiteral("Branch"), QStringLiteral("North"), false},
                 {QStringLiteral("Bell"),
                  QStringLiteral("a\x07"
                                 "b"),
                  false}};
    a.tags = QStringList{QStringLiteral("money"), QStringLiteral("Favorite")};
    a.expires = true;
    a.expiryTime = QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::UTC);
    db.root.entries.append(a);
    KdbxGroup work;
    work.uuid = QByteArray(16, '\x02');
    work.name = QStringLiteral("Work");
    KdbxGroup deep;
    deep.uuid = QByteArray(16, '\x03');
    deep.name = QStringLiteral("Deep");
    KdbxEntry b;
    b.uuid = QByteArray(16, '\x22');
    b.strings = {{QStringLiteral("Title"), QStringLiteral("VPN"), false},
                 {QStringLiteral("UserName"), QStringLiteral("v"), false},
                 {QStringLiteral("Password"), QString(), true}};
    deep.entries.append(b);
    work.groups.append(deep);
    db.root.groups.append(work);
    KdbxGroup bin;
    bin.uuid = QByteArray(16, '\x04');
    bin.name = QStringLiteral("Recycle Bin");
    KdbxEntry c;
    c.uuid = QByteArray(16, '\x33');
    c.strings = {{QStringLiteral("Title"), QStringLiteral("Gone"), false},
                 {QStringLiteral("Password"), QStringLiteral("old"), true}};
    bin.entries.append(c);
    db.root.groups.append(bin);
    db.recycleBinEnabled = true;
    db.recycleBinUuid = bin.uuid;
    return db;
}

QString RunPeer(const QString& program, const QStringList& args, const QByteArray& input, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// A gzip stream of size zero bytes, made piece by piece so the test never holds the whole.
QByteArray GzipOfZeros(qint64 size)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    QByteArray chunk(64 * 1024, '\0');
    for (qint64 left = size; left >= 0;) {
        const int piece = int(qMin<qint64>(zeros.size(), left));
        left -= piece;
        stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
        stream.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return out;
}

} // namespace

class TestKdbx : public QObject
{
    Q_OBJECT

private slots:
    void readPeerFiles_data();
    void readPeerFiles();
    void keepassxcFieldByField();
    void pykeepassFiles();
    void wrongKey_data();
    void wrongKey();
    void badFiles_data();
    void badFiles();
    void compressionBomb();
    void keyFileForms_data();
    void keyFileForms();
    void roundTripPeers();
};

void TestKdbx::readPeerFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("entries");
    QTest::newRow("3.1 password") << "kxc31-password.kdbx" << kPassword << "" << 3 << 1 << 4;
    QTest::newRow("3.1 key file 2.0") << "kxc31-keyfile.kdbx" << QString() << "kxc.keyx" << 3 << 1 << 4;
    QTest::newRow("3.1 both") << "kxc31-both.kdbx" << kPassword << "kxc.keyx" << 3 << 1 << 4;
    QTest::newRow("3.1 key file 1.0") << "kxc31-keyv1.kdbx" << kPassword << "keyfile-v1.key" << 3 << 1 << 4;
    QTest::newRow("3.1 hashed key file") << "kxc31-hashed.kdbx" << QString() << "keyfile-hashed.bin" << 3 << 1 << 4;
    QTest::newRow("4.0 AES-KDF") << "kxc4-password.kdbx" << kPassword << "" << 4 << 0 << 4;
    QTest::newRow("4.1 recycled") << "kxc41-edited.kdbx" << kPassword << "" << 4 << 1 << 5;
    QTest::newRow("3.1 pykeepass") << "pykeepass31.kdbx" << kPassword << "" << 3 << 1 << 5;
}

static int CountEntries(const KdbxGroup& group)
{
    int count = group.entries.size();
    for (const KdbxGroup& child : group.groups)
        count += CountEntries(child);
    return count;
}

void TestKdbx::readPeerFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, keyFile);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, entries);
    KdbxReader reader;
    KdbxDatabase db;
    QCOMPARE(reader.readFile(kFixtures + file, Key(password, keyFile), db), KdbxError::None);
    QCOMPARE(int(reader.header().major()), major);
    QCOMPARE(int(reader.header().minor()), minor);
    QCOMPARE(CountEntries(db.root), entries);
    QCOMPARE(db.name, QStringLiteral("Fixture"));
    // Values protected by the inner stream (Salsa20 in 3.1, ChaCha20 in 4.x) come back in clear,
    // including those after a history entry.
    const KdbxEntry* github = FindEntry(db.root, QStringLiteral("GitHub"));
    QVERIFY(github);
    QCOMPARE(github->value(QStringLiteral("Password")), QStringLiteral("s3cr&t \"pw\" ü"));
    const KdbxEntry* db01 = FindEntry(db.root, QStringLiteral("db01"));
    QVERIFY(db01);
    QCOMPARE(db01->value(QStringLiteral("PIN")), QStringLiteral("0042"));
    QCOMPARE(db01->value(QStringLiteral("Password")), QStringLiteral("Zx9!qq"));
}

void TestKdbx::keepassxcFieldByField()
{
    KdbxReader reader;
    KdbxDatabase db;
    QCOMPARE(reader.readFile(kFixtures + "kxc41-edited.kdbx", Key(kPassword), db), KdbxError::None);
    QString path;
    const KdbxEntry* e = FindEntry(db.root, QStringLiteral("GitHub"), &path);
    QVERIFY(e);
    QCOMPARE(path, QString());
    QCOMPARE(e->uuid, QByteArray(16, '\x10'));
    QCOMPARE(e->value(QStringLiteral("UserName")), QStringLiteral("alice"));
    QCOMPARE(e->value(QStringLiteral("URL")), QStringLiteral("https://github.com/login"));
    QCOMPARE(e->value(QStringLiteral("Notes")), QStringLiteral("line one\nline two"));
    QCOMPARE(e->value(QStringLiteral("Recovery code")), QStringLiteral("RC-1234-5678"));
    QVERIFY(IsProtected(*e, QStringLiteral("Recovery code")));
    QVERIFY(IsProtected(*e, QStringLiteral("Password")));
    QCOMPARE(e->value(QStringLiteral("Account id")), QStringLiteral("42"));
    QVERIFY(!IsProtected(*e, QStringLiteral("Account id")));
    QCOMPARE(e->value(QStringLiteral("otp")),
             QStringLiteral("otpauth://totp/GitHub:alice?secret=JBSWY3DPEHPK3PXP&period=30&digits=6&issuer=GitHub"));
    QStringList tags = e->tags;
    tags.sort();
    QCOMPARE(tags, (QStringList{QStringLiteral("Favorite"), QStringLiteral("shared")}));
    QVERIFY(e->expires);
    QCOMPARE(e->expiryTime, QDateTime(QDate(2030, 6, 15), QTime(12, 0), Qt::UTC));
    QCOMPARE(e->creationTime, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(e->historyCount, 1);

    const KdbxEntry* cli = FindEntry(db.root, QStringLiteral("CLI entry"), &path);
    QVERIFY(cli);
    QCOMPARE(path, QStringLiteral("Work/Projects/"));
    QCOMPARE(cli->value(QStringLiteral("Password")), QStringLiteral("cli-pw"));
    QCOMPARE(cli->value(QStringLiteral("Notes")), QStringLiteral("added by keepassxc-cli"));

    // keepassxc-cli rm moved this one into the recycle bin.
    const KdbxEntry* forum = FindEntry(db.root, QStringLiteral("Old forum"), &path);
    QVERIFY(forum);
    QVERIFY(db.recycleBinEnabled);
    bool inBin = false;
    for (const KdbxGroup& g : db.root.groups)
        if (g.uuid == db.recycleBinUuid)
            inBin = path == g.name + QLatin1Char('/');
    QVERIFY(inBin);
}

void TestKdbx::pykeepassFiles()
{
    KdbxReader reader;
    KdbxDatabase db;
    QCOMPARE(reader.readFile(kFixtures + "pykeepass31.kdbx", Key(kPassword), db), KdbxError::None);
    QCOMPARE(reader.header().kdf, KdbxHeader::Kdf::AesKdf);
    QCOMPARE(reader.header().innerStreamId, quint32(2)); // Salsa20
    const KdbxEntry* e = FindEntry(db.root, QStringLiteral("From pykeepass"));
    QVERIFY(e);
    QCOMPARE(e->value(QStringLiteral("UserName")), QStringLiteral("erin"));
    QCOMPARE(e->value(QStringLiteral("Password")), QStringLiteral("py-pw"));
    QCOMPARE(e->value(QStringLiteral("Secret answer")), QStringLiteral("blue"));
    QCOMPARE(e->value(QStringLiteral("Hint")), QStringLiteral("colour"));
    QCOMPARE(FindEntry(db.root, QStringLiteral("GitHub"))->value(QStringLiteral("Password")),
             QStringLiteral("s3cr&t \"pw\" ü"));

    // Version 4 with Argon2d at pykeepass's own cost (64 MiB, 14 passes, 2 lanes).
    QCOMPARE(reader.readFile(kFixtures + "pykeepass4.kdbx", Key(kPassword), db), KdbxError::None);
    QCOMPARE(reader.header().kdf, KdbxHeader::Kdf::Argon2d);
    QCOMPARE(reader.header().argon2.iterations, quint64(14));
    QString path;
    e = FindEntry(db.root, QStringLiteral("Argon entry"), &path);
    QVERIFY(e);
    QCOMPARE(path, QStringLiteral("Top/Inner/"));
    QCOMPARE(e->value(QStringLiteral("Password")), QStringLiteral("argon-pw"));
    QCOMPARE(e->value(QStringLiteral("Extra secret")), QStringLiteral("hidden-value"));
    QCOMPARE(e->tags, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
}

void TestKdbx::wrongKey_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("keyFile");
    QTest::newRow("3.1 wrong password") << "kxc31-password.kdbx"
                                        << "fixture-pW"
                                        << "";
    QTest::newRow("4.1 wrong password") << "kxc41-edited.kdbx"
                                        << ""
                                        << "";
    QTest::newRow("key file missing") << "kxc31-both.kdbx" << kPassword << "";
    QTest::newRow("other key file") << "kxc31-both.kdbx" << kPassword << "keyfile-v1.key";
    QTest::newRow("password instead of key file") << "kxc31-keyfile.kdbx" << kPassword << "";
    QTest::newRow("extra password") << "kxc31-keyfile.kdbx" << kPassword << "kxc.keyx";
}

void TestKdbx::wrongKey()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, keyFile);
    KdbxReader reader;
    KdbxDatabase db;
    db.name = QStringLiteral("untouched");
    QCOMPARE(reader.readFile(kFixtures + file, Key(password, keyFile), db), KdbxError::WrongKey);
    QCOMPARE(db.name, QStringLiteral("untouched"));
    QCOMPARE(Kdbx::errorText(KdbxError::WrongKey), QStringLiteral("wrong password or key file"));
}

void TestKdbx::badFiles_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("offset"); // from the start; negative: from the end
    QTest::addColumn<int>("mode");   // 0 flip a byte, 1 cut the file there, 2 set the byte
    QTest::addColumn<int>("value");
    QTest::addColumn<KdbxError>("expected");
    // Version 4 (our writer): header 12 + fields, then SHA-256, HMAC, blocks.
    QTest::newRow("4: signature") << "4" << 0 << 0 << 0 << KdbxError::NotKdbx;
    QTest::newRow("4: major version 5") << "4" << 10 << 2 << 5 << KdbxError::UnsupportedVersion;
    QTest::newRow("4: cipher id") << "4" << 20 << 0 << 0 << KdbxError::UnsupportedCipher;
    QTest::newRow("4: master seed") << "4" << 50 << 0 << 0 << KdbxError::Damaged;
    QTest::newRow("4: header hash") << "4" << -1 << 0 << 0 << KdbxError::Damaged;       // fixed below
    QTest::newRow("4: header hmac") << "4" << -2 << 0 << 0 << KdbxError::WrongKey;      // fixed below
    QTest::newRow("4: block hmac") << "4" << -3 << 0 << 0 << KdbxError::Damaged;        // fixed below
    QTest::newRow("4: block size") << "4" << -4 << 0 << 0 << KdbxError::Damaged;        // fixed below
    QTest::newRow("4: block data") << "4" << -5 << 0 << 0 << KdbxError::Damaged;        // fixed below
    QTest::newRow("4: end block hmac") << "4" << -6 << 0 << 0 << KdbxError::Damaged;    // fixed below
    QTest::newRow("4: huge block size") << "4" << -7 << 0 << 0 << KdbxError::TooLarge;  // fixed below
    QTest::newRow("4: truncated in data") << "4" << -8 << 1 << 0 << KdbxError::Damaged; // fixed below
    QTest::newRow("4: end block cut") << "4" << -9 << 1 << 0 << KdbxError::Damaged;     // fixed below
    QTest::newRow("4: cut in header") << "4" << 40 << 1 << 0 << KdbxError::Damaged;
    QTest::newRow("empty") << "4" << 0 << 1 << 0 << KdbxError::NotKdbx;
    // Version 3.1 (keepassxc-cli): encrypted stream right behind the header.
    QTest::newRow("3.1: master seed") << "3" << 50 << 0 << 0 << KdbxError::WrongKey;
    QTest::newRow("3.1: last cipher block") << "3" << -10 << 0 << 0 << KdbxError::WrongKey;
    QTest::newRow("3.1: middle cipher block") << "3" << -11 << 0 << 0 << KdbxError::Damaged;
    QTest::newRow("3.1: truncated") << "3" << -12 << 1 << 0 << KdbxError::WrongKey;
}

void TestKdbx::badFiles()
{
    QFETCH(QString, version);
    QFETCH(int, offset);
    QFETCH(int, mode);
    QFETCH(int, value);
    QFETCH(KdbxError, expected);
    QByteArray file;
    KdbxCompositeKey key = Key(kPassword);
    int headerSize = 0;
    if (version == QLatin1String("4")) {
        QCOMPARE(CheapWriter().write(SampleDatabase(), key, file), KdbxError::None);
        KdbxHeader header;
        QCOMPARE(header.parse(file), KdbxError::None);
        headerSize = header.size();
    } else {
        file = testsupport::ReadAll(kFixtures + "kxc31-password.kdbx");
        KdbxHeader header;
        QCOMPARE(header.parse(file), KdbxError::None);
        headerSize = header.size();
    }
    const int blocks = headerSize + 64; // first block: hmac 32, size 4, data
    const int firstSize = qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(file.constData() + blocks + 32));
    const int endBlock = blocks + 36 + firstSize;
    switch (offset) {
    case -1:
        offset = headerSize + 5;
        break;
    case -2:
        offset = headerSize + 40;
        break;
    case -3:
        offset = blocks + 3;
        break;
    case -4:
        offset = blocks + 32;
        break;
    case -5:
        offset = blocks + 36 + firstSize / 2;
        break;
    case -6:
        offset = endBlock + 1;
        break;
    case -7:
        offset = blocks + 35;
        mode = 2;
        value = 0x7f;
        break;
    case -8:
        offset = blocks + 36 + firstSize / 2;
        break;
    case -9:
        offset = endBlock + 10;
        break;
    case -10:
        offset = file.size() - 3;
        break;
    case -11:
        offset = headerSize + (file.size() - headerSize) / 2;
        break;
    case -12:
        offset = file.size() - 7;
        break;
    default:
        break;
    }
    if (mode == 0)
        file[offset] = char(file.at(offset) ^ 0x01);
    else if (mode == 1)
        file.truncate(offset);
    else
        file[offset] = char(value);
    KdbxReader reader;
    KdbxDatabase db;
    QCOMPARE(reader.read(file, key, db), expected);
    QCOMPARE(CountEntries(db.root), 0);
}

void TestKdbx::compressionBomb()
{
    // 300 MiB of zeros in about 300 KiB of gzip, framed and encrypted like any payload.
    const QByteArray bomb = GzipOfZeros(KdbxLimits::kMaxPayloadSize + 44 * 1024 * 1024);
    QVERIFY(bomb.size() < 1024 * 1024);
    QByteArray file;
    const KdbxCompositeKey key = Key(kPassword);
    QCOMPARE(CheapWriter().writeCompressed(bomb, key, file), KdbxError::None);
    KdbxReader reader;
    KdbxDatabase db;
    QCOMPARE(reader.read(file, key, db), KdbxError::TooLarge);

    // Just under the limit inflates (and then is no XML document).
    QByteArray out;
    QCOMPARE(KdbxGzip::inflate(GzipOfZeros(4 * 1024 * 1024), 4 * 1024 * 1024, out), KdbxError::None);
    QCOMPARE(out.size(), 4 * 1024 * 1024);
    QCOMPARE(KdbxGzip::inflate(GzipOfZeros(4 * 1024 * 1024 + 1), 4 * 1024 * 1024, out), KdbxError::TooLarge);
    QVERIFY(out.isEmpty());
    QCOMPARE(KdbxGzip::inflate(GzipOfZeros(1000).left(10), 1 << 20, out), KdbxError::Damaged);
}

void TestKdbx::keyFileForms_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<KdbxError>("expected");
    QTest::addColumn<QByteArray>("key"); // hex of the key taken from the file; empty: SHA-256 of it
    const QByteArray k = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    QTest::newRow("raw 32 bytes") << k << KdbxError::None << k.toHex();
    QTest::newRow("64 hex digits") << k.toHex() << KdbxError::None << k.toHex();
    QTest::newRow("other file") << QByteArray("some text that is a key file\n") << KdbxError::None << QByteArray();
    QTest::newRow("2.0 wrong hash") << QByteArray(
                                           "<KeyFile><Meta><Version>2.0</Version></Meta><Key><Data Hash=\"00000000\">" +
                                           k.toHex() + "</Data></Key></KeyFile>")
                                    << KdbxError::BadKeyFile << QByteArray();
    QTest::newRow("1.0 short key")
        << QByteArray("<KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>AAEC</Data></Key></KeyFile>")
        << KdbxError::BadKeyFile << QByteArray();
    QTest::newRow("empty") << QByteArray() << KdbxError::BadKeyFile << QByteArray();
}

void TestKdbx::keyFileForms()
{
    QFETCH(QByteArray, data);
    QFETCH(KdbxError, expected);
    QFETCH(QByteArray, key);
    KdbxCompositeKey composite;
    QCOMPARE(composite.setKeyFileData(data), expected);
    if (expected != KdbxError::None)
        return;
    const QByteArray fileKey = key.isEmpty() ? KdbxCrypto::sha256(data) : QByteArray::fromHex(key);
    QCOMPARE(composite.rawKey(), KdbxCrypto::sha256(fileKey));
}

void TestKdbx::roundTripPeers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.kdbx"));
    const KdbxDatabase db = SampleDatabase();
    // The default cost: Argon2id, 64 MiB, 2 passes, as a user's export gets it.
    KdbxWriter writer;
    QCOMPARE(writer.cost().memoryBytes, quint64(64 * 1024 * 1024));
    QCOMPARE(writer.writeFile(path, db, Key(kPassword)), KdbxError::None);
    QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    KdbxReader reader;
    KdbxDatabase back;
    QCOMPARE(reader.readFile(path, Key(kPassword), back), KdbxError::None);
    QCOMPARE(back.root.entries.first().strings.size(), db.root.entries.first().strings.size());
    QCOMPARE(back.root.entries.first().value("Password"), QStringLiteral("pä$$ & <w>"));
    // A control character XML cannot carry is left out rather than spoiling the document.
    QCOMPARE(back.root.entries.first().value("Bell"), QStringLiteral("ab"));

    const QByteArray pw = kPassword.toUtf8() + '\n';
    int code = -1;
    const QString listing = RunPeer(QStringLiteral("keepassxc-cli"), {"ls", "-R", "-f", path}, pw, &code);
    QCOMPARE(code, 0);
    QCOMPARE(
        listing.split('\n', Qt::SkipEmptyParts),
        (QStringList{"Bank <&> \"one\"", "Work/", "Work/Deep/", "Work/Deep/VPN", "Recycle Bin/", "Recycle Bin/Gone"}));
    const QString shown = RunPeer(QStringLiteral("keepassxc-cli"),
                                  {"show", "-s", path, "Bank <&> \"one\"", "-a", "Password", "-a", "UserName", "-a",
                                   "URL", "-a", "PIN", "-a", "Branch", "-a", "Notes"},
                                  pw, &code);
    QCOMPARE(code, 0);
    QCOMPARE(shown,
             QStringLiteral("pä$$ & <w>\nZoë\nhttps://bank.example/?a=1&b=2\n1234\nNorth\nfirst\nsecond 密码\n"));
    const QString vpn =
        RunPeer(QStringLiteral("keepassxc-cli"), {"show", "-s", path, "Work/Deep/VPN", "-a", "UserName"}, pw, &code);
    QCOMPARE(code, 0);
    QCOMPARE(vpn, QStringLiteral("v\n"));

    // pykeepass reads every string with its protection, the tags, the expiry and the recycle bin.
    const QString script = QStringLiteral(R"PY(
import json, sys
from pykeepass import PyKeePass
kp = PyKeePass(sys.argv[1], password=sys.stdin.readline().rstrip('\n'))
out = []
for e in kp.entries:
    strings = {}
    for s in e._element.findall('String'):
        v = s.find('Value')
        strings[s.find('Key').text] = [v.text or '', v.get('Protected') == 'True']
    out.append({'path': '/'.join(e.path[:-1]), 'strings': strings, 'tags': e.tags or [],
                'expires': e.expires, 'expiry': e.expiry_time.strftime('%Y-%m-%dT%H:%M:%S')})
out.append({'bin': kp.recyclebin_group.name if kp.recyclebin_group else ''})
print(json.dumps(out))
)PY");
    const QString json = RunPeer(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, pw, &code);
    QCOMPARE(code, 0);
    const QJsonArray entries = QJsonDocument::fromJson(json.toUtf8()).array();
    QCOMPARE(entries.size(), 4);
    const QJsonObject bank = entries.at(0).toObject();
    QCOMPARE(bank["path"].toString(), QString());
    const QJsonObject strings = bank["strings"].toObject();
    QCOMPARE(strings.size(), 8);
    for (const KdbxString& s : db.root.entries.first().strings) {
        const QJsonArray v = strings[s.key].toArray();
        QCOMPARE(v.at(0).toString(), QString(s.value).remove(QChar(7)));
        QCOMPARE(v.at(1).toBool(), s.isProtected);
    }
    QCOMPARE(bank["tags"].toArray(), (QJsonArray{"money", "Favorite"}));
    QVERIFY(bank["expires"].toBool());
    QCOMPARE(bank["expiry"].toString(), QStringLiteral("2031-03-04T05:06:07"));
    QCOMPARE(entries.at(1).toObject()["path"].toString(), QStringLiteral("Work/Deep"));
    QCOMPARE(entries.at(2).toObject()["path"].toString(), QStringLiteral("Recycle Bin"));
    QCOMPARE(entries.at(3).toObject()["bin"].toString(), QStringLiteral("Recycle Bin"));
}

QTEST_GUILESS_MAIN(TestKdbx)
#include "tst_kdbx.moc"
