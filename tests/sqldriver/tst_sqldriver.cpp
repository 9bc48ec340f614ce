#include "sqldriver/ZNTSqlDriver.h"
#include "tests/support/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/stat.h>

namespace {

using testsupport::ReadAll;
using testsupport::WriteAll;

const char* const DriverName = ZNT_SQLITE_DRIVER_NAME;
const QString KeyA = QStringLiteral("first key: 27 characters!!");
const QString KeyB = QStringLiteral("second key, also a test one");

QStringList ColumnNames(const QSqlRecord& record)
{
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

} // namespace

class SqlDriverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void newFileIsEncrypted();
    void otherKeyCannotRead();
    void openFailsCleanly_data();
    void openFailsCleanly();
    void parameters_data();
    void parameters();
    void parameterMismatchFails_data();
    void parameterMismatchFails();
    void attachCopyDetach_data();
    void attachCopyDetach();
    void attachUnderWrongKeyFails();
    void rollbackLeavesNothing();
    void commitPersists();
    void tableColumns_data();
    void tableColumns();
    void valuesByIndexAndName();
    void affinity_data();
    void affinity();
    void valuesStoredLiterally_data();
    void valuesStoredLiterally();
    void navigation_data();
    void navigation();
    void sameNameReplacesConnection();
    void closeWithActiveQuery();
    void errorsShowInLastError_data();
    void errorsShowInLastError();
    void lastInsertIdAndRowsAffected();
    void formatValueQuotesText();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString uniquePath(const QString& name) { return path(QString::number(++m_files) + QLatin1Char('-') + name); }
    QSqlDatabase open(const QString& file, const QString& key, const QString& connection);
    QSqlDatabase openFilled(const QString& file, const QString& key, const QString& connection);
    static bool fill(QSqlDatabase& db);
    static QSqlDatabase shared();

    QTemporaryDir m_dir;
    int m_files = 0;
};

QSqlDatabase SqlDriverTest::open(const QString& file, const QString& key, const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(DriverName), connection);
    db.setDatabaseName(file);
    db.setUserName(QStringLiteral("MRVUSER"));
    db.setPassword(key);
    db.open();
    return db;
}

// (Re)creates one account-like table of two rows: ids 1 and 2, counts 10 and 20.
bool SqlDriverTest::fill(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS tb_user")) ||
        !query.exec(QStringLiteral("CREATE TABLE tb_user ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "[name] VARCHAR(64), [count] INTEGER DEFAULT (0), [data] BLOB)")) ||
        !query.prepare(QStringLiteral("INSERT INTO tb_user (name, count) VALUES (?, ?)")))
        return false;
    for (int i = 1; i <= 2; ++i) {
        query.addBindValue(QStringLiteral("user %1").arg(i));
        query.addBindValue(i * 10);
        if (!query.exec())
            return false;
    }
    return true;
}

QSqlDatabase SqlDriverTest::openFilled(const QString& file, const QString& key, const QString& connection)
{
    QSqlDatabase db = open(file, key, connection);
    if (db.isOpen() && !fill(db))
        qWarning("could not fill the test table");
    return db;
}

// Opening derives the key from the password, which is slow on purpose; tests that need no
// file of their own share one connection and rebuild their tables on it.
QSqlDatabase SqlDriverTest::shared()
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("shared"));
    if (!fill(db))
        qWarning("could not fill the shared test table");
    return db;
}

void SqlDriverTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(RegisterZntSqliteDriver());
    QVERIFY(RegisterZntSqliteDriver());
    QVERIFY(QSqlDatabase::isDriverAvailable(QString::fromLatin1(DriverName)));
    QVERIFY(open(path(QStringLiteral("shared.mrvd")), KeyA, QStringLiteral("shared")).isOpen());
}

void SqlDriverTest::cleanup()
{
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString& name : names) {
        if (name == QLatin1String("shared"))
            continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

void SqlDriverTest::newFileIsEncrypted()
{
    const QString file = uniquePath(QStringLiteral("new.mrvd"));
    QVERIFY(!QFile::exists(file));
    // With the usual umask a file created by open(2) would be readable by everyone.
    const mode_t previousMask = umask(022);
    {
        QSqlDatabase db = openFilled(file, KeyA, QStringLiteral("new"));
        umask(previousMask);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QVERIFY(QFile::exists(file));
        struct stat info = {};
        QCOMPARE(stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // Temporary tables and sorts are kept in memory, never in plain temporary files.
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA temp_store")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 2);
    }
    cleanup();
    const QByteArray bytes = ReadAll(file);
    QVERIFY(bytes.size() >= 1024);
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains("tb_user"));
    QVERIFY(!bytes.contains("user 1"));
}

void SqlDriverTest::otherKeyCannotRead()
{
    const QString file = uniquePath(QStringLiteral("keyed.mrvd"));
    {
        QSqlDatabase db = openFilled(file, KeyA, QStringLiteral("writer"));
        QVERIFY(db.isOpen());
    }
    cleanup();
    const QByteArray before = ReadAll(file);

    {
        // The store's test opening accepts either a failed open or an empty column list.
        QSqlDatabase db = open(file, KeyB, QStringLiteral("MRVConnect_Test"));
        if (db.isOpen()) {
            QVERIFY(db.record(QStringLiteral("tb_user")).isEmpty());
        } else {
            QVERIFY(db.isOpenError());
            QCOMPARE(db.lastError().type(), QSqlError::ConnectionError);
            QVERIFY(!db.lastError().databaseText().isEmpty());
            QVERIFY(!db.lastError().text().contains(KeyB));
        }
    }
    cleanup();
    QCOMPARE(ReadAll(file), before);

    QSqlDatabase db = open(file, KeyA, QStringLiteral("reader"));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) AS total FROM tb_user")));
    QVERIFY(query.next());
    QCOMPARE(query.value(QStringLiteral("total")).toInt(), 2);
}

void SqlDriverTest::openFailsCleanly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");

    QByteArray longText;
    for (int i = 0; i < 500; ++i)
        longText += "line " + QByteArray::number(i) + " of a plain text file that is not a database\n";
    QTest::newRow("short text file") << QStringLiteral("short.txt") << QByteArray("hello, world\n") << KeyA;
    QTest::newRow("long text file") << QStringLiteral("long.txt") << longText << KeyA;
    QTest::newRow("plain SQLite header") << QStringLiteral("fake.db")
                                         << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0') << KeyA;
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/Data.mrvd") << QByteArray() << KeyA;
    QTest::newRow("folder as file") << QStringLiteral("a-folder") << QByteArray() << KeyA;
    // Without a key the file would be written as plain SQLite.
    QTest::newRow("new file without a key") << QStringLiteral("nokey.mrvd") << QByteArray() << QString();
}

void SqlDriverTest::openFailsCleanly()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, key);

    const QString file = path(name);
    if (name == QLatin1String("a-folder"))
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    else if (!content.isEmpty())
        QVERIFY(WriteAll(file, content));

    {
        QSqlDatabase db = open(file, key, QStringLiteral("broken"));
        QVERIFY(!db.isOpen());
        QVERIFY(db.isOpenError());
        QCOMPARE(db.lastError().type(), QSqlError::ConnectionError);
        QVERIFY(!db.lastError().databaseText().isEmpty());
        if (!key.isEmpty())
            QVERIFY(!db.lastError().text().contains(key));
        QSqlQuery query(db);
        QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
        QVERIFY(db.record(QStringLiteral("tb_user")).isEmpty());
        QVERIFY(db.tables().isEmpty());
    }
    if (!content.isEmpty())
        QCOMPARE(ReadAll(file), content);
    else if (name != QLatin1String("a-folder"))
        QVERIFY(!QFileInfo::exists(file));
    if (name.startsWith(QLatin1String("no/")))
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("no"))));
}

void SqlDriverTest::parameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names"); // empty: bind by position
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<qlonglong>("expectedCount");

    QTest::newRow("positional") << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (?, ?)") << QStringList()
                                << QVariantList{QStringLiteral("ann"), 7} << QStringLiteral("ann") << 7LL;
    QTest::newRow("named") << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (:name, :count)")
                           << QStringList{QStringLiteral(":name"), QStringLiteral(":count")}
                           << QVariantList{QStringLiteral("bob"), 8} << QStringLiteral("bob") << 8LL;
    QTest::newRow("named, bound in other order")
        << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (:name, :count)")
        << QStringList{QStringLiteral(":count"), QStringLiteral(":name")} << QVariantList{9, QStringLiteral("cid")}
        << QStringLiteral("cid") << 9LL;
    QTest::newRow("named, used twice")
        << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (:name, length(:name) + :count)")
        << QStringList{QStringLiteral(":name"), QStringLiteral(":count")} << QVariantList{QStringLiteral("dora"), 100}
        << QStringLiteral("dora") << 104LL;
    QTest::newRow("named, bound by position")
        << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (:name, :count)") << QStringList()
        << QVariantList{QStringLiteral("eve"), 11} << QStringLiteral("eve") << 11LL;
    QTest::newRow("placeholder text inside a literal")
        << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (:name || ' :x ?', :count)") << QStringList()
        << QVariantList{QStringLiteral("fay"), 12} << QStringLiteral("fay :x ?") << 12LL;
    QTest::newRow("sub-select with Max(id)")
        << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (:name, (SELECT Max(id) FROM tb_user) + :add)")
        << QStringList{QStringLiteral(":name"), QStringLiteral(":add")} << QVariantList{QStringLiteral("gus"), 1000}
        << QStringLiteral("gus") << 1002LL;
}

void SqlDriverTest::parameters()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QVariantList, values);
    QFETCH(QString, expectedName);
    QFETCH(qlonglong, expectedCount);

    QSqlDatabase db = shared();
    QVERIFY(db.isOpen());
    QSqlQuery query(db);
    QVERIFY2(query.prepare(sql), qPrintable(query.lastError().text()));
    for (int i = 0; i < values.size(); ++i) {
        if (names.isEmpty())
            query.addBindValue(values.at(i));
        else
            query.bindValue(names.at(i), values.at(i));
    }
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QCOMPARE(query.numRowsAffected(), 1);
    const QVariant id = query.lastInsertId();
    QVERIFY(id.isValid());

    QSqlQuery check(db);
    QVERIFY(check.prepare(QStringLiteral("SELECT name, count FROM tb_user WHERE id = :id")));
    check.bindValue(QStringLiteral(":id"), id);
    QVERIFY2(check.exec(), qPrintable(check.lastError().text()));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toString(), expectedName);
    QCOMPARE(check.value(1).toLongLong(), expectedCount);
    QVERIFY(!check.next());

    // A prepared statement runs again with new values.
    if (names.isEmpty()) {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
    }
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QVERIFY(query.lastInsertId().toLongLong() > id.toLongLong());
}

void SqlDriverTest::parameterMismatchFails_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("valueCount");

    QTest::newRow("too few positional") << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (?, ?)") << 1;
    QTest::newRow("too many positional") << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (?, ?)") << 3;
    QTest::newRow("none for a plain exec") << QStringLiteral("INSERT INTO tb_user (name, count) VALUES (?, ?)") << -1;
}

void SqlDriverTest::parameterMismatchFails()
{
    QFETCH(QString, sql);
    QFETCH(int, valueCount);

    QSqlDatabase db = shared();
    QSqlQuery query(db);
    if (valueCount < 0) {
        QVERIFY(!query.exec(sql));
    } else {
        QVERIFY(query.prepare(sql));
        for (int i = 0; i < valueCount; ++i)
            query.addBindValue(QStringLiteral("v%1").arg(i));
        QVERIFY(!query.exec());
    }
    QCOMPARE(query.lastError().type(), QSqlError::StatementError);

    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM tb_user")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 2);
}

void SqlDriverTest::attachCopyDetach_data()
{
    QTest::addColumn<bool>("literal");
    QTest::newRow("path and key as literals") << true;
    QTest::newRow("path and key bound") << false;
}

void SqlDriverTest::attachCopyDetach()
{
    QFETCH(bool, literal);

    const QString source = uniquePath(QStringLiteral("source's copy.mrvd"));
    const QString sourceKey = QStringLiteral("source key with a ' quote");
    {
        QSqlDatabase db = openFilled(source, sourceKey, QStringLiteral("source"));
        QVERIFY(db.isOpen());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("UPDATE tb_user SET data = X'00FF10'")));
    }
    cleanup();

    QSqlDatabase db = open(uniquePath(QStringLiteral("target.mrvd")), KeyA, QStringLiteral("target"));
    QVERIFY(db.isOpen());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE tb_user ([id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "[name] VARCHAR(64), [count] INTEGER DEFAULT (0), [data] BLOB)")));
    if (literal) {
        // The way the store writes it: texts as SQL string literals.
        const auto quoted = [](QString text) {
            return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        };
        QVERIFY2(
            query.exec(QStringLiteral("ATTACH DATABASE %1 AS srcdb KEY %2").arg(quoted(source), quoted(sourceKey))),
            qPrintable(query.lastError().text()));
    } else {
        QVERIFY(query.prepare(QStringLiteral("ATTACH DATABASE :path AS srcdb KEY :key")));
        query.bindValue(QStringLiteral(":path"), source);
        query.bindValue(QStringLiteral(":key"), sourceKey);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    QCOMPARE(
        ColumnNames(db.record(QStringLiteral("srcdb.tb_user"))),
        (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("count"), QStringLiteral("data")}));
    QVERIFY2(query.exec(QStringLiteral("INSERT INTO tb_user SELECT * FROM srcdb.tb_user")),
             qPrintable(query.lastError().text()));
    QCOMPARE(query.numRowsAffected(), 2);
    QVERIFY(query.exec(QStringLiteral("DETACH DATABASE srcdb")));
    QVERIFY(!query.exec(QStringLiteral("SELECT * FROM srcdb.tb_user")));

    QVERIFY(query.exec(QStringLiteral("SELECT id, name, count, data FROM tb_user ORDER BY id")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toLongLong(), 1LL);
    QCOMPARE(query.value(1).toString(), QStringLiteral("user 1"));
    QCOMPARE(query.value(2).toLongLong(), 10LL);
    QCOMPARE(query.value(3).toByteArray(), QByteArray::fromHex("00FF10"));
    QVERIFY(query.next());
    QCOMPARE(query.value(QStringLiteral("name")).toString(), QStringLiteral("user 2"));
    QVERIFY(!query.next());
}

void SqlDriverTest::attachUnderWrongKeyFails()
{
    const QString source = uniquePath(QStringLiteral("attach-src.mrvd"));
    {
        QSqlDatabase db = openFilled(source, KeyB, QStringLiteral("source"));
        QVERIFY(db.isOpen());
    }
    cleanup();
    const QByteArray before = ReadAll(source);

    QSqlDatabase db = open(uniquePath(QStringLiteral("attach-target.mrvd")), KeyA, QStringLiteral("target"));
    QSqlQuery query(db);
    QVERIFY(query.prepare(QStringLiteral("ATTACH DATABASE ? AS srcdb KEY ?")));
    query.addBindValue(source);
    query.addBindValue(KeyA);
    QVERIFY(!query.exec());
    QVERIFY(query.lastError().isValid());
    QVERIFY(!query.lastError().text().contains(KeyA));
    QVERIFY(db.record(QStringLiteral("srcdb.tb_user")).isEmpty());
    QCOMPARE(ReadAll(source), before);
}

void SqlDriverTest::rollbackLeavesNothing()
{
    const QString file = uniquePath(QStringLiteral("rollback.mrvd"));
    QSqlDatabase db = openFilled(file, KeyA, QStringLiteral("rollback"));
    QVERIFY(db.isOpen());
    QVERIFY(db.transaction());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("INSERT INTO tb_user (name) VALUES ('temp')")));
    QVERIFY(query.exec(QStringLiteral("UPDATE tb_user SET count = 99")));
    QVERIFY(query.exec(QStringLiteral("DELETE FROM tb_user WHERE id = 1")));
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE tb_labels (id INTEGER)")));
    QVERIFY(db.rollback());

    const auto checkUnchanged = [](QSqlDatabase& database) {
        QSqlQuery check(database);
        QVERIFY(check.exec(QStringLiteral("SELECT id, count FROM tb_user ORDER BY id")));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toLongLong(), 1LL);
        QCOMPARE(check.value(1).toLongLong(), 10LL);
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toLongLong(), 2LL);
        QCOMPARE(check.value(1).toLongLong(), 20LL);
        QVERIFY(!check.next());
        QVERIFY(database.record(QStringLiteral("tb_labels")).isEmpty());
        QVERIFY(!database.tables().contains(QStringLiteral("tb_labels")));
    };
    checkUnchanged(db);
    db = QSqlDatabase();
    cleanup();
    QSqlDatabase reopened = open(file, KeyA, QStringLiteral("reopened"));
    QVERIFY(reopened.isOpen());
    checkUnchanged(reopened);
}

void SqlDriverTest::commitPersists()
{
    const QString file = uniquePath(QStringLiteral("commit.mrvd"));
    {
        QSqlDatabase db = openFilled(file, KeyA, QStringLiteral("commit"));
        QVERIFY(db.transaction());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE tb_labels (id INTEGER PRIMARY KEY, name TEXT)")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO tb_labels (name) VALUES ('kept')")));
        QVERIFY(db.commit());
        QVERIFY(!db.commit());
        QVERIFY(db.lastError().isValid());
    }
    cleanup();
    QSqlDatabase db = open(file, KeyA, QStringLiteral("reopened"));
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("SELECT name FROM tb_labels")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("kept"));
}

void SqlDriverTest::tableColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");

    const QStringList user{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("count"),
                           QStringLiteral("data")};
    QTest::newRow("existing table") << QStringLiteral("tb_user") << user;
    QTest::newRow("with schema") << QStringLiteral("main.tb_user") << user;
    QTest::newRow("missing table") << QStringLiteral("tb_missing") << QStringList();
    QTest::newRow("quote in name") << QStringLiteral("odd\"name") << QStringList{QStringLiteral("x y")};
    QTest::newRow("name that is SQL") << QStringLiteral("tb_user); DROP TABLE tb_user; --") << QStringList();
    QTest::newRow("empty name") << QString() << QStringList();
}

void SqlDriverTest::tableColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);

    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"odd\"\"name\" ([x y] TEXT NOT NULL)")));
    const QSqlRecord record = db.record(table);
    QCOMPARE(ColumnNames(record), columns);
    if (table == QLatin1String("tb_user")) {
        QCOMPARE(record.field(0).type(), QVariant::LongLong);
        QCOMPARE(record.field(1).type(), QVariant::String);
        QCOMPARE(record.field(3).type(), QVariant::ByteArray);
        QCOMPARE(db.primaryIndex(table).count(), 1);
        QCOMPARE(db.primaryIndex(table).fieldName(0), QStringLiteral("id"));
    }
    QVERIFY(db.tables().contains(QStringLiteral("tb_user")));
}

void SqlDriverTest::valuesByIndexAndName()
{
    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("SELECT [id], [name], [count], [data] FROM tb_user WHERE id = 2")));
    QVERIFY(query.isSelect());
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toLongLong(), 2LL);
    QCOMPARE(query.value(0).toString(), QStringLiteral("2"));
    QCOMPARE(query.value(QStringLiteral("name")).toString(), QStringLiteral("user 2"));
    QCOMPARE(query.value(QStringLiteral("count")).toInt(), 20);
    QCOMPARE(query.value(2).toString(), QStringLiteral("20"));
    QVERIFY(query.isNull(3));
    QVERIFY(query.isNull(QStringLiteral("data")));
    QVERIFY(!query.isNull(1));
    QCOMPARE(query.record().count(), 4);
    QCOMPARE(query.record().value(QStringLiteral("name")).toString(), QStringLiteral("user 2"));

    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) AS total, Max(id) AS top FROM tb_user")));
    QVERIFY(query.next());
    QCOMPARE(query.value(QStringLiteral("total")).toInt(), 2);
    QCOMPARE(query.value(QStringLiteral("top")).toInt(), 2);
    QCOMPARE(query.value(0).userType(), int(QMetaType::LongLong));

    QVERIFY(query.exec(QStringLiteral("SELECT name FROM tb_user WHERE id = 42")));
    QVERIFY(query.isActive());
    QVERIFY(!query.next());
    QCOMPARE(query.record().fieldName(0), QStringLiteral("name"));
}

void SqlDriverTest::affinity_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<QVariant>("readBack");

    QTest::newRow("integer into TEXT") << QStringLiteral("TEXT") << QVariant(42) << QStringLiteral("text")
                                       << QVariant(QStringLiteral("42"));
    QTest::newRow("negative int64 into VARCHAR") << QStringLiteral("VARCHAR(32)") << QVariant(qlonglong(-9000000000LL))
                                                 << QStringLiteral("text") << QVariant(QStringLiteral("-9000000000"));
    QTest::newRow("double into TEXT") << QStringLiteral("TEXT") << QVariant(1.5) << QStringLiteral("text")
                                      << QVariant(QStringLiteral("1.5"));
    QTest::newRow("numeric text into INTEGER")
        << QStringLiteral("INTEGER") << QVariant(QStringLiteral("123")) << QStringLiteral("integer") << QVariant(123LL);
    QTest::newRow("negative text into INTEGER")
        << QStringLiteral("INTEGER DEFAULT (0)") << QVariant(QStringLiteral("-7")) << QStringLiteral("integer")
        << QVariant(-7LL);
    QTest::newRow("other text into INTEGER") << QStringLiteral("INTEGER") << QVariant(QStringLiteral("12abc"))
                                             << QStringLiteral("text") << QVariant(QStringLiteral("12abc"));
    QTest::newRow("bool into INTEGER") << QStringLiteral("INTEGER") << QVariant(true) << QStringLiteral("integer")
                                       << QVariant(1LL);
    QTest::newRow("decimal text into REAL")
        << QStringLiteral("REAL") << QVariant(QStringLiteral("2.25")) << QStringLiteral("real") << QVariant(2.25);
    QTest::newRow("bytes into BLOB") << QStringLiteral("BLOB") << QVariant(QByteArray("a\0b", 3))
                                     << QStringLiteral("blob") << QVariant(QByteArray("a\0b", 3));
    QTest::newRow("null into INTEGER") << QStringLiteral("INTEGER") << QVariant(QVariant::LongLong)
                                       << QStringLiteral("null") << QVariant();
}

void SqlDriverTest::affinity()
{
    QFETCH(QString, declared);
    QFETCH(QVariant, bound);
    QFETCH(QString, storedType);
    QFETCH(QVariant, readBack);

    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("DROP TABLE IF EXISTS t_affinity")));
    QVERIFY2(query.exec(QStringLiteral("CREATE TABLE t_affinity (v %1)").arg(declared)),
             qPrintable(query.lastError().text()));
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO t_affinity (v) VALUES (?)")));
    query.addBindValue(bound);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));

    QVERIFY(query.exec(QStringLiteral("SELECT typeof(v), v FROM t_affinity")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), storedType);
    QCOMPARE(query.isNull(1), readBack.isNull());
    if (!readBack.isNull()) {
        QCOMPARE(query.value(1).userType(), readBack.userType());
        QCOMPARE(query.value(1), readBack);
    }
}

void SqlDriverTest::valuesStoredLiterally_data()
{
    QTest::addColumn<QVariant>("value");

    QTest::newRow("single quotes") << QVariant(QStringLiteral("O'Brien's"));
    QTest::newRow("SQL text") << QVariant(QStringLiteral("x'); DROP TABLE tb_user; --"));
    QTest::newRow("double quotes and brackets") << QVariant(QStringLiteral("\"a\" [b] `c`"));
    QTest::newRow("placeholders") << QVariant(QStringLiteral(":name ? ?1 @x $y"));
    QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Пароль 密码 \U0001F511"));
    QTest::newRow("empty text is not NULL") << QVariant(QStringLiteral(""));
    QTest::newRow("embedded NUL in text") << QVariant(QString::fromUtf16(u"a\u0000b", 3));
    QTest::newRow("bytes with NUL") << QVariant(QByteArray("\0\x01\xff\0", 4));
    QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    QTest::newRow("largest int64") << QVariant(std::numeric_limits<qlonglong>::max());
    QTest::newRow("smallest int64") << QVariant(std::numeric_limits<qlonglong>::min());
    QTest::newRow("double") << QVariant(-0.125);
    QTest::newRow("NULL") << QVariant();
}

void SqlDriverTest::valuesStoredLiterally()
{
    QFETCH(QVariant, value);

    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t_literal (id INTEGER PRIMARY KEY, v)")));
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO t_literal (v) VALUES (:v)")));
    query.bindValue(QStringLiteral(":v"), value);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    const QVariant id = query.lastInsertId();

    QVERIFY(query.prepare(QStringLiteral("SELECT v FROM t_literal WHERE id = ?")));
    query.addBindValue(id);
    QVERIFY(query.exec());
    QVERIFY(query.next());
    QCOMPARE(query.isNull(0), value.isNull());
    if (!value.isNull()) {
        const int expectedType = value.userType() == QMetaType::QString      ? int(QMetaType::QString)
                                 : value.userType() == QMetaType::QByteArray ? int(QMetaType::QByteArray)
                                 : value.userType() == QMetaType::Double     ? int(QMetaType::Double)
                                                                             : int(QMetaType::LongLong);
        QCOMPARE(query.value(0).userType(), expectedType);
        QCOMPARE(query.value(0), value);
    }
    QCOMPARE(ColumnNames(db.record(QStringLiteral("tb_user"))).size(), 4);
}

void SqlDriverTest::navigation_data()
{
    QTest::addColumn<bool>("forwardOnly");
    QTest::newRow("scrollable") << false;
    QTest::newRow("forward only") << true;
}

void SqlDriverTest::navigation()
{
    QFETCH(bool, forwardOnly);

    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t_rows (n INTEGER)")));
    QVERIFY(query.exec(QStringLiteral("DELETE FROM t_rows")));
    QVERIFY(db.transaction());
    QVERIFY(query.prepare(QStringLiteral("INSERT INTO t_rows (n) VALUES (?)")));
    for (int i = 0; i < 500; ++i) {
        query.bindValue(0, i);
        QVERIFY(query.exec());
    }
    QVERIFY(db.commit());

    QSqlQuery rows(db);
    rows.setForwardOnly(forwardOnly);
    QVERIFY(rows.exec(QStringLiteral("SELECT n FROM t_rows ORDER BY n")));
    QCOMPARE(rows.size(), -1);
    qlonglong sum = 0;
    int count = 0;
    while (rows.next()) {
        QCOMPARE(rows.at(), count);
        sum += rows.value(0).toLongLong();
        ++count;
    }
    QCOMPARE(count, 500);
    QCOMPARE(sum, 499LL * 500 / 2);
    QVERIFY(!rows.isValid());

    if (forwardOnly) {
        QVERIFY(!rows.first());
        QVERIFY(rows.exec(QStringLiteral("SELECT n FROM t_rows ORDER BY n")));
        QVERIFY(rows.last());
        QCOMPARE(rows.value(0).toInt(), 499);
        return;
    }
    QVERIFY(rows.first());
    QCOMPARE(rows.value(0).toInt(), 0);
    QVERIFY(rows.last());
    QCOMPARE(rows.value(0).toInt(), 499);
    QVERIFY(rows.previous());
    QCOMPARE(rows.value(0).toInt(), 498);
    QVERIFY(rows.seek(250));
    QCOMPARE(rows.value(0).toInt(), 250);
    QVERIFY(!rows.seek(500));

    // A fresh query reaches the last row directly.
    QVERIFY(rows.exec(QStringLiteral("SELECT n FROM t_rows ORDER BY n DESC")));
    QVERIFY(rows.last());
    QCOMPARE(rows.value(0).toInt(), 0);
    QCOMPARE(rows.at(), 499);
}

void SqlDriverTest::sameNameReplacesConnection()
{
    const QString first = uniquePath(QStringLiteral("first.mrvd"));
    const QString second = uniquePath(QStringLiteral("second.mrvd"));
    {
        QSqlDatabase db = openFilled(second, KeyB, QStringLiteral("second-writer"));
        QVERIFY(db.isOpen());
    }
    cleanup();

    {
        QSqlDatabase old = openFilled(first, KeyA, QStringLiteral("MRVConnect"));
        QVERIFY(old.isOpen());
        // An open transaction with a change holds the write lock on the first file.
        QVERIFY(old.transaction());
        QSqlQuery pending(old);
        QVERIFY(pending.exec(QStringLiteral("INSERT INTO tb_user (name) VALUES ('uncommitted')")));
        QSqlQuery reading(old);
        QVERIFY(reading.exec(QStringLiteral("SELECT name FROM tb_user")));
        QVERIFY(reading.next());

        QSqlDatabase replacement = open(second, KeyB, QStringLiteral("MRVConnect"));
        QVERIFY2(replacement.isOpen(), qPrintable(replacement.lastError().text()));
        QCOMPARE(QSqlDatabase::connectionNames().count(QStringLiteral("MRVConnect")), 1);
        QCOMPARE(QSqlDatabase::database(QStringLiteral("MRVConnect")).databaseName(), second);
        QVERIFY(!old.isOpen());
        QVERIFY(!reading.next());
    }

    // The old connection is gone: its lock is released and its transaction rolled back.
    QSqlDatabase other = open(first, KeyA, QStringLiteral("other"));
    QVERIFY(other.isOpen());
    QSqlQuery query(other);
    QVERIFY2(query.exec(QStringLiteral("INSERT INTO tb_user (name) VALUES ('after')")),
             qPrintable(query.lastError().text()));
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE name = 'uncommitted'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);

    QSqlQuery current(QSqlDatabase::database(QStringLiteral("MRVConnect")));
    QVERIFY(current.exec(QStringLiteral("SELECT COUNT(*) FROM tb_user")));
    QVERIFY(current.next());
    QCOMPARE(current.value(0).toInt(), 2);
}

void SqlDriverTest::closeWithActiveQuery()
{
    const QString file = uniquePath(QStringLiteral("close.mrvd"));
    QSqlDatabase db = openFilled(file, KeyA, QStringLiteral("close"));
    QSqlQuery reading(db);
    QVERIFY(reading.exec(QStringLiteral("SELECT name FROM tb_user")));
    QVERIFY(reading.next());
    db.close();
    QVERIFY(!db.isOpen());
    QVERIFY(!reading.isActive());
    QVERIFY(!reading.next());

    // The file is whole and the same query object works on the reopened connection.
    QVERIFY(db.open());
    QVERIFY(reading.exec(QStringLiteral("SELECT COUNT(*) FROM tb_user")));
    QVERIFY(reading.next());
    QCOMPARE(reading.value(0).toInt(), 2);
}

void SqlDriverTest::errorsShowInLastError_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("syntax") << QStringLiteral("SELEC name FROM tb_user");
    QTest::newRow("missing table") << QStringLiteral("SELECT * FROM tb_nothing");
    QTest::newRow("missing column") << QStringLiteral("UPDATE tb_user SET nothing = 1");
    QTest::newRow("constraint") << QStringLiteral("INSERT INTO tb_user (id, name) VALUES (1, 'dup')");
    QTest::newRow("two statements") << QStringLiteral("DELETE FROM tb_user; DROP TABLE tb_user");
}

void SqlDriverTest::errorsShowInLastError()
{
    QFETCH(QString, sql);

    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(!query.exec(sql));
    QVERIFY(query.lastError().isValid());
    QCOMPARE(query.lastError().type(), QSqlError::StatementError);
    QVERIFY(!query.lastError().databaseText().isEmpty());

    QVERIFY(!query.prepare(sql) || !query.exec());
    QVERIFY(query.lastError().isValid());

    // Nothing of the failed statement took effect, and the next statement clears the error.
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM tb_user")));
    QCOMPARE(query.lastError().type(), QSqlError::NoError);
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 2);
}

void SqlDriverTest::lastInsertIdAndRowsAffected()
{
    QSqlDatabase db = shared();
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("INSERT INTO tb_user (name) VALUES ('third')")));
    QCOMPARE(query.lastInsertId().toLongLong(), 3LL);
    QCOMPARE(query.numRowsAffected(), 1);
    QVERIFY(query.exec(QStringLiteral("DELETE FROM tb_user WHERE id = 3")));
    QVERIFY(query.exec(QStringLiteral("INSERT INTO tb_user (name) VALUES ('fourth')")));
    QCOMPARE(query.lastInsertId().toLongLong(), 4LL); // AUTOINCREMENT does not reuse 3

    QVERIFY(query.exec(QStringLiteral("UPDATE tb_user SET count = count + 1")));
    QCOMPARE(query.numRowsAffected(), 3);
    QVERIFY(!query.lastInsertId().isValid());
    QVERIFY(query.exec(QStringLiteral("CREATE INDEX idx_name ON tb_user (name)")));
    QCOMPARE(query.numRowsAffected(), 0);
    QVERIFY(query.exec(QStringLiteral("UPDATE tb_user SET count = 0 WHERE id = 99")));
    QCOMPARE(query.numRowsAffected(), 0);
}

void SqlDriverTest::formatValueQuotesText()
{
    QSqlDatabase db = shared();
    QSqlField field(QStringLiteral("v"), QVariant::String);
    const QString text = QStringLiteral("it's a 'test'); --");
    field.setValue(text);
    const QString literal = db.driver()->formatValue(field);
    QCOMPARE(literal, QStringLiteral("'it''s a ''test''); --'"));
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("SELECT ") + literal));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), text);
}

QTEST_GUILESS_MAIN(SqlDriverTest)
#include "tst_sqldriver.moc"
