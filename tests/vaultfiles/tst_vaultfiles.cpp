#include "common/DeploySettings.h"
#include "crypto/MRVPassword.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/FileHelpers.h"
#include "tests/support/TestVault.h"
#include "vault/MRVData.h"
#include "vault/MRVImport_CSV.h"
#include "vault/MRVImport_MRVE.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <memory>

namespace {

using testsupport::ReadAll;
using testsupport::WriteAll;

const QString kEmail = QStringLiteral("carol@example.com");
const QString kPassword = QStringLiteral("Files-Master-5");

bool OwnerOnly(const QString& path)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    return QFile::exists(path) && (QFile::permissions(path) & others) == 0;
}

QString Text(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

/// One vault in a temporary folder, logged in; without the sample records when asked.
struct Vault : testsupport::TestVault
{
    explicit Vault(bool withSamples = true) : TestVault(kEmail, kPassword)
    {
        if (!withSamples)
            exec("DELETE FROM tb_password");
    }
};

QJsonObject RecordObject(const QString& title, const QList<QPair<QString, QString>>& fields, const QStringList& notes,
                         const QString& labels = QStringLiteral("1"))
{
    QJsonArray entries;
    for (const auto& field : fields)
        entries.append(
            QJsonObject{{"Title", field.first}, {"Type", "1"}, {"value", field.second}, {"expiredatas", ""}});
    QJsonArray noteEntries;
    for (const QString& note : notes)
        noteEntries.append(QJsonObject{{"Text", Text(note)}});
    QJsonObject content;
    if (!entries.isEmpty())
        content["Fields"] = entries;
    if (!noteEntries.isEmpty())
        content["Note"] = noteEntries;
    QJsonObject record{{"Title", title}, {"Labels", labels}, {"IconBGColor", "#123456"}, {"TimeStamp", "5"}};
    if (!content.isEmpty())
        record["Fields"] = content;
    return record;
}

} // namespace

class TestVaultFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::UseCheapKeyDerivation(); }
    void openExisting();
    void restore_data();
    void restore();
    void restoreInjectedFailure_data();
    void restoreInjectedFailure();
    void backup();
    void compaction();
    void compactionInjectedFailure_data();
    void compactionInjectedFailure();
    void exportMrve();
    void exportCsvLayout();
    void exportToFileDialog_data();
    void exportToFileDialog();
    void exportWriteFailure();
    void csvRoundTrip();
    void importMrveDoublesRecords();
    void importCsvLines_data();
    void importCsvLines();
    void importCsvThreeLines();
    void importBadFiles_data();
    void importBadFiles();
    void readFileEncodings();
};

void TestVaultFiles::openExisting()
{
    Vault v;
    QVERIFY(v.ok);
    QCOMPARE(v.store->openExistMRVData(), QString());
    v.env->answers << v.file("old.mrvd");
    v.env->texts.insert("#OpenExistsMRVData", "Vault öffnen");
    QCOMPARE(v.store->openExistMRVData(), v.file("old.mrvd"));
    QCOMPARE(v.env->dialogCalls,
             (QStringList{"open|MRVD|" + v.dir.path() + "/|*.mrvd", "open|Vault öffnen|" + v.dir.path() + "/|*.mrvd"}));
}

void TestVaultFiles::restore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("result");
    QTest::newRow("no file") << "" << 2;
    QTest::newRow("text file") << "text" << 1;
    QTest::newRow("missing file") << "missing" << 1;
    // A file under another key restores and then needs its own password: tst_vaultkey.
    QTest::newRow("backup") << "backup" << 0;
}

void TestVaultFiles::restore()
{
    QFETCH(QString, kind);
    QFETCH(int, result);
    Vault v;
    QVERIFY(v.ok);
    QString source;
    QByteArray backupBytes;
    if (kind == "text") {
        source = v.file("notes.txt");
        QVERIFY(WriteAll(source, "just text\n"));
    } else if (kind == "missing") {
        source = v.file("nothing.mrvd");
    } else if (kind == "backup") {
        source = v.file("backup.mrvd");
        v.env->answers << source;
        QCOMPARE(v.store->BackupMRVDFile(), source);
        backupBytes = ReadAll(source);
        QVERIFY(v.store->deletePasswordData("1"));
        QVERIFY(v.store->addNewLabel("after backup") > 0);
    }
    const QVariantList before = v.content();
    QCOMPARE(v.store->recoverMRVData(source), result);
    QVERIFY(!QFile::exists(v.path() + ".tmp"));
    QVERIFY(v.store->openDatabase());
    if (result == 0) {
        QCOMPARE(ReadAll(v.path()), backupBytes);
        QCOMPARE(v.values("SELECT id FROM tb_password"), (QVariantList{1, 2, 3}));
        QVERIFY(v.store->checkPassword(kEmail, kPassword));
    } else {
        QCOMPARE(v.content(), before);
    }
}

void TestVaultFiles::restoreInjectedFailure_data()
{
    QTest::addColumn<bool>("failCopy");
    QTest::addColumn<bool>("failReplace");
    QTest::newRow("copy fails") << true << false;
    QTest::newRow("final rename fails") << false << true;
}

void TestVaultFiles::restoreInjectedFailure()
{
    QFETCH(bool, failCopy);
    QFETCH(bool, failReplace);
    Vault v;
    QVERIFY(v.ok);
    const QString source = v.file("backup.mrvd");
    v.env->answers << source;
    QCOMPARE(v.store->BackupMRVDFile(), source);
    QVERIFY(v.store->deletePasswordData("2"));
    const QVariantList before = v.content();
    v.store->closeDatabase();
    const QByteArray bytes = ReadAll(v.path());

    v.env->failCopy = failCopy;
    v.env->failReplace = failReplace;
    QCOMPARE(v.store->recoverMRVData(source), 1);
    QCOMPARE(ReadAll(v.path()), bytes);
    QVERIFY(!QFile::exists(v.path() + ".tmp"));
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
    QCOMPARE(v.content(), before);
}

void TestVaultFiles::backup()
{
    Vault v;
    QVERIFY(v.ok);
    // Cancelled.
    QCOMPARE(v.store->BackupMRVDFile(), QString());
    const QString proposed = v.dir.path() + "/Morvane_" + QDate::currentDate().toString("yyyyMMdd") + ".mrvd";
    QCOMPARE(v.env->dialogCalls, QStringList{"save|Save DB File|" + proposed + "|*.mrvd"});

    // A confirmed path is written, also over an existing file; the copy is a vault of its own.
    const QString target = v.file("copy.mrvd");
    QVERIFY(WriteAll(target, "older file"));
    v.env->answers << target;
    QCOMPARE(v.store->BackupMRVDFile(), target);
    QCOMPARE(ReadAll(target), ReadAll(v.path()));
    QVERIFY(OwnerOnly(target));
    QVERIFY(MRVData::testDataFile(target));
    QVERIFY(!QFile::exists(target + ".tmp"));
    QVERIFY(v.store->getAllPasswordData().size() > 10); // the store goes on working

    // A failed copy reports no path and leaves the existing file alone.
    QVERIFY(WriteAll(target, "older file"));
    v.env->failCopy = true;
    v.env->answers << target;
    QCOMPARE(v.store->BackupMRVDFile(), QString());
    QCOMPARE(ReadAll(target), QByteArray("older file"));
    QVERIFY(!QFile::exists(target + ".tmp"));
    v.env->failCopy = false;
    v.env->answers << v.file("no-such-folder/copy.mrvd");
    QCOMPARE(v.store->BackupMRVDFile(), QString());
    QCOMPARE(v.env->busyDepth, 0);
}

void TestVaultFiles::compaction()
{
    Vault v;
    QVERIFY(v.ok);
    QJsonArray many;
    for (int i = 0; i < 300; ++i)
        many.append(RecordObject(QString("Record %1").arg(i), {{"Password", QString(200, QChar('a' + i % 26))}}, {}));
    QVERIFY(v.store->addPasswordData(QString::fromUtf8(QJsonDocument(many).toJson())) > 0);
    QVERIFY(v.exec("DELETE FROM tb_password WHERE id > 10 AND id < 290"));
    QVERIFY(v.store->deleteLabel("1"));
    QVERIFY(v.store->addFieldData("PIN"));
    QVERIFY(v.store->setLastModifyTime(1000));
    QVariantList before = v.content();
    const QString listBefore = v.store->getAllPasswordData();
    const qint64 sizeBefore = QFileInfo(v.path()).size();

    const qint64 start = QDateTime::currentSecsSinceEpoch();
    v.store->compressDatabase();
    QVERIFY(QFileInfo(v.path()).size() < sizeBefore);
    QVERIFY(!QFile::exists(v.path() + ".tmp"));
    QVERIFY(qint64(v.store->getLastModifyTime()) >= start);
    QVariantList after = v.content();
    // Same rows with the same ids; only LastModifyTime (eighth column of the user row) moved.
    QCOMPARE(after.size(), before.size());
    after[7] = before[7];
    QCOMPARE(after, before);
    QCOMPARE(v.store->getAllPasswordData(), listBefore);
    QCOMPARE(v.store->getAllLabelsData(), QStringLiteral("[{\"2\":\"Bank\"}]"));
    QCOMPARE(v.store->addNewLabel("next"), 3);
    QCOMPARE(v.env->busyDepth, 0);

    // Without a vault file there is nothing to compact, and no file appears.
    MRVData none(v.file("none/Data.mrvd"));
    QVERIFY(QDir().mkpath(v.file("none")));
    none.compressDatabase();
    QCOMPARE(QDir(v.file("none")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QVERIFY(v.store->openDatabase());
}

void TestVaultFiles::compactionInjectedFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("tables cannot be made") << "tables";
    QTest::newRow("copy of rows fails") << "rows";
    QTest::newRow("final rename fails") << "rename";
}

void TestVaultFiles::compactionInjectedFailure()
{
    QFETCH(QString, failure);
    Vault v;
    QVERIFY(v.ok);
    QVERIFY(v.store->setLastModifyTime(1000));
    QTemporaryDir iniDir;
    const QByteArray previousDeploy = qgetenv("MORVANE_DEPLOY");
    if (failure == "tables") {
        QVERIFY(QDir().mkpath(v.path() + ".tmp/blocked"));
    } else if (failure == "rows") {
        // A field name without a name cannot go into the fresh file's tb_fields.
        QVERIFY(v.exec("DROP TABLE tb_fields"));
        QVERIFY(v.exec("CREATE TABLE tb_fields ([id] INTEGER PRIMARY KEY AUTOINCREMENT, [Name] VARCHAR(20), "
                       "[Memo] VARCHAR(100))"));
        QVERIFY(v.exec("INSERT INTO tb_fields (Name) VALUES (NULL)"));
    } else {
        v.env->failReplace = true;
    }
    const QVariantList before = v.content();
    v.store->closeDatabase();
    const QByteArray bytes = ReadAll(v.path());

    v.store->compressDatabase();
    qputenv("MORVANE_DEPLOY", previousDeploy);
    v.store->closeDatabase();
    QCOMPARE(ReadAll(v.path()), bytes);
    if (failure == "tables")
        QVERIFY(QDir(v.path() + ".tmp").removeRecursively());
    QVERIFY(!QFile::exists(v.path() + ".tmp"));
    QVERIFY(!QFile::exists(v.path() + ".tmp-journal"));
    QVERIFY(v.store->checkPassword(kEmail, kPassword));
    QCOMPARE(v.content(), before);
    QCOMPARE(v.store->getLastModifyTime(), 1000u);
}

void TestVaultFiles::exportMrve()
{
    Vault v;
    QVERIFY(v.ok);
    QVERIFY(v.add(RecordObject("Hidden", {{"a", "b"}}, {}, "-4")) > 0);
    const QString path = v.file("out.mrve");
    QVERIFY(WriteAll(path, "previous"));
    QVERIFY(v.store->exportMRVE(path));
    const QByteArray bytes = ReadAll(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF{ \r\n\"Labels\": \r\n [{\"1\":\"Web\"},\r\n{\"2\":\"Bank\"}],\r\n "
                             "\"Passwords\": \r\n [{\"ID\":\"1\","));
    QVERIFY(bytes.endsWith("} ] \r\n}"));
    QVERIFY(OwnerOnly(path));
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(bytes.mid(3), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root["Labels"].toArray().size(), 2);
    const QJsonArray passwords = root["Passwords"].toArray();
    QCOMPARE(passwords.size(), 4);
    QCOMPARE(passwords.last().toObject()["Labels"].toString(), QStringLiteral("-4"));
    QCOMPARE(passwords.first().toObject()["Fields"].toObject()["Fields"].toArray().at(1).toObject()["value"].toString(),
             QStringLiteral("Tr0ub4dor&3"));
}

void TestVaultFiles::exportCsvLayout()
{
    Vault v(false);
    QVERIFY(v.ok);
    v.env->texts.insert("#NoteTitle", "Notiz");
    QVERIFY(v.add(RecordObject("Mail", {{"user", "bob"}, {"pw", "x"}}, {"hello"})) > 0);
    QVERIFY(v.add(RecordObject("Hidden", {{"a", "b"}}, {}, "-4")) > 0);
    QVERIFY(v.add(RecordObject("Bare", {}, {})) > 0);
    QVERIFY(v.add(RecordObject("Only note", {}, {"n1", "n2"})) > 0);
    QVERIFY(v.exec("UPDATE tb_password SET Deleted = 1 WHERE id = 7"));
    const QString path = v.file("out.csv");
    QVERIFY(v.store->exportCSV(path));
    QCOMPARE(ReadAll(path), QByteArray("\xEF\xBB\xBF"
                                       "\"Mail\",\"user\",\"bob\",\"pw\",\"x\",\"Notiz\",\"hello\" \r\n"
                                       "\"Bare\",\r\n"
                                       "\"Only note\",\"Notiz\",\"n1\",\"Notiz\",\"n2\" \r\n"));
    QVERIFY(OwnerOnly(path));

    // An empty vault gives the byte-order mark only.
    QVERIFY(v.exec("DELETE FROM tb_password"));
    QVERIFY(v.store->exportCSV(path));
    QCOMPARE(ReadAll(path), QByteArray("\xEF\xBB\xBF"));
}

void TestVaultFiles::exportToFileDialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::newRow("cancel") << "" << false;
    QTest::newRow("mrve") << "a.MrVe" << true;
    QTest::newRow("csv") << "b.csv" << true;
    QTest::newRow("txt") << "c.txt" << false;
}

void TestVaultFiles::exportToFileDialog()
{
    QFETCH(QString, name);
    QFETCH(bool, result);
    Vault v;
    QVERIFY(v.ok);
    const QString path = name.isEmpty() ? QString() : v.file(name);
    if (!path.isEmpty())
        QVERIFY(WriteAll(path, "old content"));
    v.env->answers << path;
    QCOMPARE(v.store->ExportToFile(), result);
    const QString proposed = v.dir.path() + "/Morvane_" + QDate::currentDate().toString("yyyyMMdd") + ".mrve";
    QCOMPARE(v.env->dialogCalls, QStringList{"save|Export Datas|" + proposed + "|*.mrve;;*.csv"});
    // A refused export leaves the file at the chosen path as it was.
    if (!path.isEmpty())
        QVERIFY(result ? ReadAll(path).startsWith("\xEF\xBB\xBF") : ReadAll(path) == "old content");
}

void TestVaultFiles::exportWriteFailure()
{
    Vault v;
    QVERIFY(v.ok);
    QVERIFY(!v.store->exportMRVE(v.file("missing-folder/out.mrve")));
    QVERIFY(!v.store->exportCSV(v.file("missing-folder/out.csv")));
    QVERIFY(!v.store->writeTextFile(v.dir.path(), "text"));
}

void TestVaultFiles::csvRoundTrip()
{
    const QList<QJsonObject> originals{
        RecordObject("Comma, inside", {{"user, name", "a,b"}, {"pw", "x\"y\"z"}}, {"note, with comma"}),
        RecordObject("Quote \"q\" and \"\"double\"\"", {{"multi\nline", "line1\r\nline2"}}, {"line A\nline B"}),
        RecordObject(QString::fromUtf8("Пароль 密码 ünïcode"),
                     {{QString::fromUtf8("名前"), QString::fromUtf8("値, \"x\"")}},
                     {QString::fromUtf8("Notiz ü \"q\", end")}),
        RecordObject(" spaced ", {{" a ", " b "}}, {" c "})};
    QTemporaryDir keep(VaultTestFolderTemplate());
    const QString csv = keep.filePath("round.csv");
    {
        Vault source(false);
        QVERIFY(source.ok);
        for (const QJsonObject& record : originals)
            QVERIFY(source.add(record) > 0);
        QVERIFY(source.store->exportCSV(csv));
    }
    Vault target(false);
    QVERIFY(target.ok);
    QVERIFY(target.store->ImportFromFile(csv, "CSV"));
    const QJsonArray back = target.records();
    QCOMPARE(back.size(), originals.size());
    for (int i = 0; i < originals.size(); ++i) {
        const QJsonObject got = back.at(i).toObject();
        const QJsonObject want = originals.at(i);
        QCOMPARE(got["Title"].toString(), want["Title"].toString());
        const QJsonArray gotFields = got["Fields"].toObject()["Fields"].toArray();
        const QJsonArray wantFields = want["Fields"].toObject()["Fields"].toArray();
        QCOMPARE(gotFields.size(), wantFields.size());
        for (int f = 0; f < wantFields.size(); ++f) {
            QCOMPARE(gotFields.at(f).toObject()["Title"], wantFields.at(f).toObject()["Title"]);
            QCOMPARE(gotFields.at(f).toObject()["value"], wantFields.at(f).toObject()["value"]);
        }
        QCOMPARE(got["Fields"].toObject()["Note"], want["Fields"].toObject()["Note"]);
    }
}

void TestVaultFiles::importMrveDoublesRecords()
{
    Vault v;
    QVERIFY(v.ok);
    const QString path = v.file("all.mrve");
    QVERIFY(v.store->exportMRVE(path));
    QJsonArray before = v.records();
    const QString labels = v.store->getAllLabelsData();
    QVERIFY(v.store->ImportFromFile(path, "MRVE"));
    QCOMPARE(v.store->getAllLabelsData(), labels);
    const QJsonArray after = v.records();
    QCOMPARE(after.size(), 2 * before.size());
    for (int i = 0; i < before.size(); ++i) {
        QJsonObject copy = after.at(before.size() + i).toObject();
        QJsonObject original = before.at(i).toObject();
        QCOMPARE(copy["ID"].toString().toInt(), before.size() + i + 1);
        copy.remove("ID");
        original.remove("ID");
        QCOMPARE(copy, original);
    }
    QVERIFY(!v.store->ImportFromFile(path, "mrve"));
    QVERIFY(!v.store->ImportFromFile(path, "JSON"));
    QCOMPARE(v.records().size(), after.size());

    // New label names are added, existing ones reused.
    QVERIFY(WriteAll(path, "{\"Labels\":[{\"7\":\"Bank\"},{\"8\":\"Travel\"}],\"Passwords\":[]}"));
    QVERIFY(v.store->ImportFromFile(path, "MRVE"));
    QCOMPARE(v.store->getAllLabelsData(), labels.chopped(1) + ",\r\n{\"3\":\"Travel\"}]");
    QVERIFY(!v.store->inTransaction());
}

void TestVaultFiles::importCsvLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("note");
    QTest::newRow("seven columns") << "\"T\",\"user\",\"bob\",\"pw\",\"x\",\"Note\",\"hello\""
                                   << "T" << QStringList{"user", "bob", "pw", "x"} << "hello";
    // Without the note heading the last pair is a field (the export writes records without a
    // note so).
    QTest::newRow("three columns") << "\"T\",\"user\",\"bob\""
                                   << "T" << QStringList{"user", "bob"} << QString();
    QTest::newRow("one column") << "\"T\""
                                << "T" << QStringList{} << QString();
    QTest::newRow("unpaired column ignored") << "T,a,b,c,N,n"
                                             << "T" << QStringList{"a", "b"} << "n";
    QTest::newRow("quotes of the plain layout") << "\"say \"hi\"\",u,v,Note,z"
                                                << "say hi" << QStringList{"u", "v"} << "z";
    QTest::newRow("quoted comma and line break") << "\"a,b\",\"x\ny\",\"q\"\"q\",Note,\"end\" "
                                                 << "a,b" << QStringList{"x\ny", "q\"q"} << "end";
}

void TestVaultFiles::importCsvLines()
{
    QFETCH(QString, line);
    QFETCH(QString, title);
    QFETCH(QStringList, fields);
    QFETCH(QString, note);
    Vault v(false);
    QVERIFY(v.ok);
    v.env->texts.insert("#NoteTitle", "Note");
    const QString path = v.file("in.csv");
    QVERIFY(WriteAll(path, "\xEF\xBB\xBF" + line.toUtf8() + "\r\n"));
    QVERIFY(v.store->ImportFromFile(path, "CSV"));
    const QJsonArray records = v.records();
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first().toObject();
    QCOMPARE(record["Title"].toString(), title);
    QStringList got;
    for (const QJsonValue& field : record["Fields"].toObject()["Fields"].toArray()) {
        got << field.toObject()["Title"].toString() << field.toObject()["value"].toString();
        QCOMPARE(field.toObject()["Type"].toString(), QStringLiteral("6"));
        QCOMPARE(field.toObject()["expiredatas"].toString(), QStringLiteral("0"));
    }
    QCOMPARE(got, fields);
    const QJsonArray notes = record["Fields"].toObject()["Note"].toArray();
    QCOMPARE(notes.size(), note.isNull() ? 0 : 1);
    if (!note.isNull())
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(notes.first().toObject()["Text"].toString().toLatin1())),
                 note);
}

void TestVaultFiles::importCsvThreeLines()
{
    Vault v(false);
    QVERIFY(v.ok);
    const QString path = v.file("three.csv");
    QVERIFY(WriteAll(path, "\"A\",\"u\",\"1\",\"N\",\"n\"\r\n\r\n\"B\"\n\"C\",\"x\",\r\n\r\n"));
    QVERIFY(v.store->ImportFromFile(path, "CSV"));
    const QJsonArray records = v.records();
    QCOMPARE(records.size(), 3);
    QStringList titles;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        titles << record["Title"].toString();
        QCOMPARE(record["IconBGColor"].toString(), QStringLiteral("#008000"));
        QCOMPARE(record["Icon"].toString(), MRVImport_CSV::DefaultIcon());
        QCOMPARE(record["Deleted"].toString(), QStringLiteral("0"));
        QVERIFY(record["TimeStamp"].toString().toLongLong() > 0);
    }
    QCOMPARE(titles, (QStringList{"A", "B", "C"}));
    // The icon is a 48 x 48 PNG image.
    const QByteArray png = QByteArray::fromBase64(MRVImport_CSV::DefaultIcon().section(',', 1).toLatin1());
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(png.mid(16, 8), QByteArray("\0\0\0\x30\0\0\0\x30", 8));
}

void TestVaultFiles::importBadFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("appType");
    for (const char* type : {"MRVE", "CSV"}) {
        for (const char* kind : {"missing", "empty", "binary", "junk50MB"})
            QTest::newRow(qPrintable(QString("%1 %2").arg(type, kind))) << QString(kind) << QString(type);
    }
    QTest::newRow("MRVE not an object") << "array"
                                        << "MRVE";
    QTest::newRow("MRVE broken json") << "broken"
                                      << "MRVE";
}

void TestVaultFiles::importBadFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, appType);
    Vault v;
    QVERIFY(v.ok);
    const QString path = v.file("bad.file");
    QByteArray bytes;
    if (kind == "binary") {
        bytes = QByteArray(4096, '\0');
        for (int i = 0; i < bytes.size(); i += 3)
            bytes[i] = char(i * 7);
    } else if (kind == "junk50MB") {
        bytes.resize(50 * 1024 * 1024);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    } else if (kind == "array") {
        bytes = "[{\"Title\":\"x\"}]";
    } else if (kind == "broken") {
        bytes = "{\"Labels\":[{\"1\":\"x\"}],\"Passwords\":[{\"Title\":";
    }
    if (kind != "missing")
        QVERIFY(WriteAll(path, bytes));
    // Records and labels stay as they were (a failed insert still stamps LastModifyTime).
    const QVariantList before = v.content(false);
    QVERIFY(!v.store->ImportFromFile(path, appType));
    QCOMPARE(v.content(false), before);
    QCOMPARE(v.env->busyDepth, 0);
}

void TestVaultFiles::readFileEncodings()
{
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("Grüße, 密码");
    const QString path = dir.filePath("in.txt");
    for (const char* codec : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTextStream stream(&file);
        stream.setCodec(codec);
        stream.setGenerateByteOrderMark(true);
        stream << text;
        stream.flush();
        file.close();
        MRVImport_CSV importer(path);
        QString out;
        QVERIFY(importer.readFile(out));
        QCOMPARE(out, text);
    }
    MRVImport_MRVE missing(dir.filePath("missing"));
    QString out = "x";
    QVERIFY(!missing.readFile(out));
    QCOMPARE(out, QString());
}

QTEST_GUILESS_MAIN(TestVaultFiles)
#include "tst_vaultfiles.moc"
