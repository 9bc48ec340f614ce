#include "tests/support/FileHelpers.h"
#include "tests/support/TestVault.h"
#include "vault/MRVData.h"
#include "vault/MRVImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using testsupport::ReadAll;
using testsupport::WriteAll;

const QString kEmail = QStringLiteral("dana@example.com");
const QString kPassword = QStringLiteral("Import-Master-7");
const QString kFixtures = QStringLiteral(MORVANE_TEST_DATA "/import/");

QString Base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString FromBase64(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

/// A logged-in vault in a temporary folder with the labels Web (1) and Bank (2) and no records.
/// Its language folder is the shipped English one, so the shipped languages sit beside it.
struct Vault : testsupport::TestVault
{
    Vault() : TestVault(kEmail, kPassword)
    {
        ok = ok && exec("DELETE FROM tb_password");
        env->samplesFolder = QStringLiteral(MORVANE_SOURCE_DIR "/lng/en/");
    }
    /// Label id -> name.
    QHash<QString, QString> labels()
    {
        QHash<QString, QString> names;
        for (const QJsonValue& value : QJsonDocument::fromJson(store->getAllLabelsData().toUtf8()).array()) {
            const QJsonObject entry = value.toObject();
            names.insert(entry.begin().key(), entry.begin().value().toString());
        }
        return names;
    }
    QStringList labelNames(const QJsonObject& record)
    {
        const QHash<QString, QString> names = labels();
        QStringList out;
        for (const QString& id : record["Labels"].toString().split(',', Qt::SkipEmptyParts))
            out << names.value(id, QStringLiteral("?") + id);
        return out;
    }
    MRVImportResult import(const QString& path, const QString& type = QStringLiteral("CSV"))
    {
        return MRVImport::Run(store.get(), path, type);
    }
};

QJsonObject Field(const QString& name, const QString& type, const QString& value)
{
    return QJsonObject{{"Title", name}, {"Type", type}, {"value", value}, {"expiredatas", "0"}};
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void headerRecognition_data();
    void headerRecognition();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void ownCsvExportKeepsMasking();
    void mrveMapsLabelsAndSkipsNonObjects();
    void mrveOwnExportAddsCopies();
    void labelsReusedAndCounted();
    void killedImportLeavesVaultWhole();
};

void TestImport::formats_data()
{
    QTest::addColumn<QString>("file");
    const QJsonObject expected = QJsonDocument::fromJson(ReadAll(kFixtures + "expected.json")).object();
    QVERIFY(!expected.isEmpty());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestImport::formats()
{
    QFETCH(QString, file);
    const QJsonObject want = QJsonDocument::fromJson(ReadAll(kFixtures + "expected.json")).object()[file].toObject();
    Vault v;
    QVERIFY(v.ok);
    const MRVImportResult result = v.import(kFixtures + file);
    QVERIFY2(result.ok(), qPrintable(result.toJson()));
    const QJsonArray wantRecords = want["records"].toArray();
    QCOMPARE(result.added, wantRecords.size());
    QCOMPARE(result.labelsCreated, want["labelsCreated"].toInt());
    QCOMPARE(result.layout, want["layout"].toString());
    QJsonObject skipped;
    for (auto it = result.skipped.begin(); it != result.skipped.end(); ++it)
        skipped[it.key()] = it.value();
    QCOMPARE(skipped, want["skipped"].toObject());

    // The header row is never a record: the vault holds exactly the expected records.
    const QJsonArray got = v.records();
    QCOMPARE(got.size(), wantRecords.size());
    for (int i = 0; i < got.size(); ++i) {
        const QJsonObject record = got.at(i).toObject();
        const QJsonObject expected = wantRecords.at(i).toObject();
        QCOMPARE(record["Title"].toString(), expected["Title"].toString());
        QCOMPARE(v.labelNames(record), expected["Labels"].toVariant().toStringList());
        QCOMPARE(record["Star"].toString(), expected["Star"].toString());
        QCOMPARE(record["Deleted"].toString(), QStringLiteral("0"));
        QCOMPARE(record["IconBGColor"].toString(), QStringLiteral("#008000"));
        QVERIFY(record["Icon"].toString().startsWith("data:image/png;base64,"));
        const QJsonArray fields = record["Fields"].toObject()["Fields"].toArray();
        const QJsonArray wantFields = expected["Fields"].toArray();
        QCOMPARE(fields.size(), wantFields.size());
        for (int f = 0; f < fields.size(); ++f) {
            const QJsonArray w = wantFields.at(f).toArray();
            QCOMPARE(fields.at(f).toObject(), Field(w.at(0).toString(), w.at(1).toString(), w.at(2).toString()));
        }
        const QJsonArray notes = record["Fields"].toObject()["Note"].toArray();
        if (expected["Note"].isNull()) {
            QVERIFY(!record["Fields"].toObject().contains("Note"));
        } else if (expected["Note"].toString().isEmpty()) {
            QCOMPARE(notes.size(), 0);
        } else {
            QCOMPARE(notes.size(), 1);
            QCOMPARE(FromBase64(notes.first().toObject()["Text"].toString()), expected["Note"].toString());
        }
    }
}

void TestImport::headerRecognition_data()
{
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<bool>("header");
    QTest::newRow("case, spaces and underscores") << "TiTle,USER_NAME,Pass Word,U R L" << true;
    QTest::newRow("extra columns of a generic header") << "name,login,password,Security Question" << true;
    QTest::newRow("no password, three roles") << "title,url,notes,folder" << true;
    QTest::newRow("headerless record with user and password fields")
        << "\"Gmail\",\"User name\",\"bob\",\"Password\",\"pw1\",\"Note\",\"x\"" << false;
    QTest::newRow("headerless record titled Title") << "\"Title\",\"Username\",\"bob\",\"Password\",\"pw\"" << false;
    QTest::newRow("plain record") << "Shop,user,me,secret,xyz" << false;
}

void TestImport::headerRecognition()
{
    QFETCH(QString, firstLine);
    QFETCH(bool, header);
    Vault v;
    QVERIFY(v.ok);
    const QString path = v.file("in.csv");
    QVERIFY(WriteAll(path, firstLine.toUtf8() + "\nA,B,C,D\n"));
    const MRVImportResult result = v.import(path);
    QVERIFY(result.ok());
    QCOMPARE(result.added, header ? 1 : 2);
    QCOMPARE(result.layout.isEmpty(), !header);
}

void TestImport::badFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("error");
    const QByteArray goodRows = "Group,Title,Username,Password\nWork,A,u,p\nWork,B,u,p\n";
    QByteArray control(1000, 'a');
    for (int i = 0; i < control.size(); i += 8)
        control[i] = '\x01';
    QTest::newRow("missing") << QByteArray() << "CSV"
                             << "unreadable";
    QTest::newRow("empty") << QByteArray("") << "CSV"
                           << "empty";
    QTest::newRow("blank lines") << QByteArray("\r\n  \n\n") << "CSV"
                                 << "empty";
    QTest::newRow("zero byte") << QByteArray("Title,Password\nA,\0b\n", 20) << "CSV"
                               << "notText";
    QTest::newRow("control characters") << control << "CSV"
                                        << "notText";
    QTest::newRow("JSON chosen as CSV") << QByteArray("{\"Labels\":[],\"Passwords\":[]}") << "CSV"
                                        << "notCsv";
    QTest::newRow("XML chosen as CSV") << QByteArray("<?xml version=\"1.0\"?>\n<KeePassFile/>") << "CSV"
                                       << "notCsv";
    QTest::newRow("value over 1 MiB after good rows")
        << goodRows + "Work,C,u,\"" + QByteArray(1024 * 1024 + 1, 'x') + "\"\n"
        << "CSV"
        << "valueTooLarge";
    QTest::newRow("unclosed quote running past 1 MiB")
        << goodRows + "Work,\"C" + QByteArray(600 * 1024, 'y') + "\n" + QByteArray(600 * 1024, 'z') << "CSV"
        << "valueTooLarge";
    QTest::newRow("MRVE not an object") << QByteArray("[{\"Title\":\"x\"}]") << "MRVE"
                                        << "notMrve";
    QTest::newRow("MRVE without members") << QByteArray("{\"a\":1}") << "MRVE"
                                          << "notMrve";
    QTest::newRow("MRVE broken after good records")
        << QByteArray("{\"Labels\":[{\"5\":\"New\"}],\"Passwords\":[{\"Title\":\"a\",\"Labels\":\"5\"},"
                      "{\"Title\":\"b\"},{\"Title\":")
        << "MRVE"
        << "notMrve";
    QTest::newRow("MRVE value over 1 MiB")
        << "{\"Labels\":[],\"Passwords\":[{\"Title\":\"a\"},{\"Title\":\"" + QByteArray(1024 * 1024 + 1, 'x') + "\"}]}"
        << "MRVE"
        << "valueTooLarge";
    static const char binary[] = "{\"Labels\":\0\0\0";
    QTest::newRow("MRVE binary") << QByteArray(binary, sizeof binary - 1) << "MRVE"
                                 << "notText";
    QTest::newRow("unknown kind") << goodRows << "mrve"
                                  << "unknownType";
}

void TestImport::badFilesChangeNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(QString, error);
    Vault v;
    QVERIFY(v.ok);
    QVERIFY(v.store->addPasswordData("[{\"Title\":\"Kept\",\"Labels\":\",1,\"}]") > 0);
    const QString path = v.file("bad.file");
    if (QByteArray(QTest::currentDataTag()) != "missing")
        QVERIFY(WriteAll(path, bytes));
    const QVariantList before = v.content();
    const MRVImportResult result = v.import(path, type);
    QVERIFY(!result.ok());
    QCOMPARE(MRVImportResult::errorName(result.error), error);
    QCOMPARE(result.added, 0);
    QCOMPARE(result.labelsCreated, 0);
    QCOMPARE(v.content(), before);
    QVERIFY(!v.store->inTransaction());
    QCOMPARE(v.env->busyDepth, 0);
    QVERIFY(!v.store->ImportFromFile(path, type));
}

void TestImport::ownCsvExportKeepsMasking()
{
    Vault v;
    QVERIFY(v.ok);
    const QJsonArray fields{Field("User name", "1", "u"), Field("Password", "2", "p,\"1\""),
                            Field("Geheimzahl", "2", "1234"), Field("Passwort", "2", "de"),
                            Field("TOTP", "8", "otpauth://totp/A:b?secret=JBSWY3DPEHPK3PXP&digits=8")};
    const QJsonObject withNote{
        {"Title", "With note"},
        {"Fields", QJsonObject{{"Fields", fields}, {"Note", QJsonArray{QJsonObject{{"Text", Base64("n")}}}}}}};
    const QJsonObject withoutNote{{"Title", "Without note"}, {"Fields", QJsonObject{{"Fields", fields}}}};
    QVERIFY(v.store->addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{withNote, withoutNote}).toJson())) > 0);
    v.env->texts.insert("#NoteTitle", "Note");
    const QString csv = v.file("own.csv");
    QVERIFY(v.store->exportCSV(csv));

    const MRVImportResult result = v.import(csv);
    QVERIFY(result.ok());
    QCOMPARE(result.added, 2);
    const QJsonArray records = v.records();
    QCOMPARE(records.size(), 4);
    for (int i = 2; i < 4; ++i) {
        const QJsonObject content = records.at(i).toObject()["Fields"].toObject();
        const QJsonArray got = content["Fields"].toArray();
        QCOMPARE(got.size(), fields.size());
        for (int f = 0; f < got.size(); ++f) {
            QCOMPARE(got.at(f).toObject()["Title"], fields.at(f).toObject()["Title"]);
            QCOMPARE(got.at(f).toObject()["value"], fields.at(f).toObject()["value"]);
        }
        // Password fields stay masked: a shipped password name, and a name this vault uses.
        QCOMPARE(got.at(0).toObject()["Type"].toString(), QStringLiteral("6"));
        QCOMPARE(got.at(1).toObject()["Type"].toString(), QStringLiteral("2"));
        QCOMPARE(got.at(2).toObject()["Type"].toString(), QStringLiteral("2"));
        QCOMPARE(got.at(3).toObject()["Type"].toString(), QStringLiteral("2"));
        // The one-time code stays one, its URI unchanged.
        QCOMPARE(got.at(4).toObject()["Type"].toString(), QStringLiteral("8"));
        QCOMPARE(content.contains("Note"), i == 2);
    }
    QCOMPARE(FromBase64(records.at(2).toObject()["Fields"].toObject()["Note"].toArray().first()["Text"].toString()),
             QStringLiteral("n"));
}

void TestImport::mrveMapsLabelsAndSkipsNonObjects()
{
    Vault v;
    QVERIFY(v.ok);
    const MRVImportResult result = v.import(kFixtures + "other-vault.mrve", "MRVE");
    QVERIFY2(result.ok(), qPrintable(result.toJson()));
    QCOMPARE(result.added, 3);
    QCOMPARE(result.labelsCreated, 2); // Bank exists already
    QCOMPARE(result.skipped.value("notObject"), 2);
    const QJsonArray records = v.records();
    QCOMPARE(records.size(), 3);
    const QJsonObject first = records.at(0).toObject();
    // The NUL is dropped, the rest kept.
    QCOMPARE(first["Title"].toString(), QStringLiteral("Flugbuchung"));
    QCOMPARE(v.labelNames(first), (QStringList{"Reisen", QString::fromUtf8("仕事")}));
    QCOMPARE(first["Deleted"].toString(), QStringLiteral("0"));
    QCOMPARE(first["Star"].toString(), QStringLiteral("0"));
    QCOMPARE(first["TimeStamp"].toString(), QStringLiteral("1500000000000"));
    QCOMPARE(first["IconBGColor"].toString(), QStringLiteral("#123456"));
    QCOMPARE(first["Fields"].toObject()["Fields"].toArray().first().toObject(), Field("Password", "2", "f,l\"y"));
    const QJsonObject second = records.at(1).toObject();
    QCOMPARE(second["Labels"].toString(), QStringLiteral("2")); // the file's 7 is Bank, here 2
    QCOMPARE(second["ExternSeting"].toString(), QStringLiteral("x"));
    // A label id the file does not name is dropped; marks that are no ids stay.
    QCOMPARE(records.at(2).toObject()["Labels"].toString(), QStringLiteral(",-4,"));
}

void TestImport::mrveOwnExportAddsCopies()
{
    Vault v;
    QVERIFY(v.ok);
    QVERIFY(v.store->addPasswordData("[{\"Title\":\"A\",\"Labels\":\",2,\",\"Fields\":{\"Fields\":[]}},"
                                     "{\"Title\":\"B\",\"Labels\":\",1,2,\",\"Fields\":{}}]") > 0);
    const QString path = v.file("own.mrve");
    QVERIFY(v.store->exportMRVE(path));
    const QString labels = v.store->getAllLabelsData();
    const MRVImportResult result = v.import(path, "MRVE");
    QVERIFY(result.ok());
    QCOMPARE(result.added, 2);
    QCOMPARE(result.labelsCreated, 0);
    QCOMPARE(v.store->getAllLabelsData(), labels);
    const QJsonArray records = v.records();
    QCOMPARE(records.size(), 4);
    for (int i = 0; i < 2; ++i) {
        QJsonObject original = records.at(i).toObject();
        QJsonObject copy = records.at(i + 2).toObject();
        original.remove("ID");
        copy.remove("ID");
        QCOMPARE(copy, original);
    }
}

void TestImport::labelsReusedAndCounted()
{
    Vault v;
    QVERIFY(v.ok);
    const QString path = v.file("groups.csv");
    QVERIFY(WriteAll(path, "folder,name,login_password\nBank,a,1\nA/B,b,2\nA/B,c,3\nbank,d,4\n"));
    const MRVImportResult result = v.import(path);
    QVERIFY(result.ok());
    QCOMPARE(result.added, 4);
    QCOMPARE(result.labelsCreated, 2); // "A/B" once, "bank" (names compare exactly)
    const QJsonArray records = v.records();
    QCOMPARE(v.labelNames(records.at(0).toObject()), QStringList{"Bank"});
    QCOMPARE(records.at(1).toObject()["Labels"], records.at(2).toObject()["Labels"]);
    QCOMPARE(v.labelNames(records.at(1).toObject()), QStringList{"A/B"});
    QCOMPARE(v.labelNames(records.at(3).toObject()), QStringList{"bank"});
}

void TestImport::killedImportLeavesVaultWhole()
{
    // Two tries, killed at different moments of a long import: the vault always opens and
    // holds either exactly what it held before or that and every imported record.
    const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/import_child");
    QVERIFY(QFile::exists(child));
    for (const int delayMs : {150, 600}) {
        Vault v;
        QVERIFY(v.ok);
        QVERIFY(v.store->addPasswordData("[{\"Title\":\"Kept 1\"},{\"Title\":\"Kept 2\",\"Labels\":\",1,\"}]") > 0);
        const QVariantList before = v.content();
        const QString csv = v.file("long.csv");
        QByteArray rows = "Group,Title,Username,Password,URL,Notes\n";
        constexpr int kRows = 40000;
        for (int i = 0; i < kRows; ++i)
            rows += QStringLiteral("G%1,Title %2,user%2,pw%2,https://h%2.example,\"note, %2\"\n")
                        .arg(i % 7)
                        .arg(i)
                        .toUtf8();
        QVERIFY(WriteAll(csv, rows));
        v.store->closeDatabase();

        QProcess process;
        process.start(child, {v.path(), csv, kEmail, kPassword});
        QVERIFY(process.waitForStarted(5000));
        QVERIFY(process.waitForReadyRead(10000));
        QTest::qWait(delayMs);
        process.kill();
        QVERIFY(process.waitForFinished(10000));

        QVERIFY(MRVData::testDataFile(v.path()));
        QVERIFY(v.store->openDatabase());
        QSqlQuery count(v.store->getDatabase());
        QVERIFY(count.exec("SELECT COUNT(*) FROM tb_password") && count.next());
        const int records = count.value(0).toInt();
        QVERIFY2(records == 2 || records == 2 + kRows, qPrintable(QString::number(records)));
        qInfo("killed after %d ms: the vault holds %s", delayMs, records == 2 ? "what it held" : "the whole import");
        if (records == 2)
            QCOMPARE(v.content(), before);
        QSqlQuery kept(v.store->getDatabase());
        QVERIFY(kept.exec("SELECT Title, Labels FROM tb_password ORDER BY id LIMIT 2"));
        QVERIFY(kept.next());
        QCOMPARE(FromBase64(kept.value(0).toString()), QStringLiteral("Kept 1"));
        QVERIFY(kept.next());
        QCOMPARE(FromBase64(kept.value(0).toString()), QStringLiteral("Kept 2"));
        QCOMPARE(kept.value(1).toString(), QStringLiteral(",1,"));
    }
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
