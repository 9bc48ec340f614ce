#include "sqldriver/ZNTSqlDriver.h"

#include "sqldriver/ZNTSqlResult.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

namespace {

const int DefaultBusyTimeoutMs = 5000;

// Column positions of PRAGMA table_info rows.
enum TableInfoColumn
{
    InfoName = 1,
    InfoType = 2,
    InfoNotNull = 3,
    InfoDefault = 4,
    InfoPrimaryKey = 5,
    InfoColumnCount = 6
};

QString sqliteMessage(sqlite3* db, int code)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
}

// Creates an empty file readable and writable by its owner only, unless a file exists at the
// path already. SQLite would create it with the umask's permissions, and gives its journal the
// permissions of the database file, so the file must exist owner-only before SQLite opens it.
// False when the file could not be made (SQLite then reports the reason).
bool CreateOwnerOnly(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    return true;
}

} // namespace

namespace {

/// Takes the driver's creator back from Qt, which deletes a creator only when it is replaced.
void UnregisterZntSqliteDriver()
{
    QSqlDatabase::registerSqlDriver(QStringLiteral(ZNT_SQLITE_DRIVER_NAME), nullptr);
}

} // namespace

bool RegisterZntSqliteDriver()
{
    // A function-local static makes registration happen once, even with concurrent callers.
    static const bool registered = [] {
        QSqlDatabase::registerSqlDriver(QStringLiteral(ZNT_SQLITE_DRIVER_NAME), new QSqlDriverCreator<ZNTSqlDriver>());
        qAddPostRoutine(UnregisterZntSqliteDriver);
        return true;
    }();
    return registered;
}

ZNTSqlDriver::ZNTSqlDriver(QObject* parent) : QSqlDriver(parent) {}

ZNTSqlDriver::~ZNTSqlDriver()
{
    close();
}

bool ZNTSqlDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case Transactions:
    case PreparedQueries:
    case NamedPlaceholders:
    case PositionalPlaceholders:
    case LastInsertId:
    case BLOB:
    case Unicode:
    case LowPrecisionNumbers:
    case FinishQuery:
    case SimpleLocking:
        return true;
    case QuerySize:
    case BatchOperations:
    case MultipleResultSets:
    case EventNotifications:
    case CancelQuery:
        return false;
    }
    return false;
}

bool ZNTSqlDriver::open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
                        const QString& options)
{
    Q_UNUSED(user)
    Q_UNUSED(host)
    Q_UNUSED(port)
    if (isOpen())
        close();

    int busyTimeout = DefaultBusyTimeoutMs;
    const QStringList optionList = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& option : optionList) {
        const QString trimmed = option.trimmed();
        const QString prefix = QStringLiteral("ZNTSQLITE_BUSY_TIMEOUT=");
        if (trimmed.startsWith(prefix)) {
            bool ok = false;
            const int value = trimmed.mid(prefix.size()).toInt(&ok);
            if (ok && value >= 0)
                busyTimeout = value;
        }
    }

    if (db.isEmpty()) {
        setLastError(
            QSqlError(tr("Error opening database"), tr("No database file name given"), QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }
    // Without a key SQLCipher would read and write plain SQLite: never open a file that way.
    if (password.isEmpty()) {
        setLastError(
            QSqlError(tr("Error opening database"), tr("No encryption key given"), QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }

    sqlite3* handle = nullptr;
    const QByteArray path = QFile::encodeName(db);
    const bool created = !QFile::exists(db) && CreateOwnerOnly(path);
    int rc = sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(handle, busyTimeout);
    if (rc == SQLITE_OK && !password.isEmpty()) {
        QByteArray key = password.toUtf8();
        rc = sqlite3_key(handle, key.constData(), key.size());
        key.fill('\0');
    }
    // SQLCipher only tries the key when the first page is read: a wrong key or a file that
    // is not a database shows up here, not in sqlite3_key.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // Temporary tables and sort files stay in memory, so no plain text reaches the disk.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = sqliteMessage(handle, rc);
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close(handle);
        // A file made here for nothing goes again.
        if (created && QFileInfo(db).size() == 0)
            QFile::remove(db);
        setLastError(
            QSqlError(tr("Error opening database"), message, QSqlError::ConnectionError, QString::number(code)));
        setOpenError(true);
        return false;
    }

    m_db = handle;
    setOpen(true);
    setOpenError(false);
    setLastError(QSqlError());
    return true;
}

void ZNTSqlDriver::close()
{
    // Every statement must be finalized before the handle can be closed.
    const QVector<ZNTSqlResult*> results = m_results;
    for (ZNTSqlResult* result : results)
        result->releaseStatement();
    if (m_db) {
        if (sqlite3_close(m_db) != SQLITE_OK) {
            setLastError(
                QSqlError(tr("Error closing database"), sqliteMessage(m_db, SQLITE_BUSY), QSqlError::ConnectionError));
            sqlite3_close_v2(m_db);
        }
        m_db = nullptr;
    }
    if (isOpen())
        setOpen(false);
    setOpenError(false);
}

QSqlResult* ZNTSqlDriver::createResult() const
{
    return new ZNTSqlResult(this);
}

bool ZNTSqlDriver::execControl(const char* sql, const QString& failureText)
{
    if (!m_db) {
        setLastError(QSqlError(failureText, tr("Database is not open"), QSqlError::TransactionError));
        return false;
    }
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setLastError(QSqlError(failureText, sqliteMessage(m_db, rc), QSqlError::TransactionError,
                               QString::number(sqlite3_extended_errcode(m_db))));
        return false;
    }
    return true;
}

bool ZNTSqlDriver::beginTransaction()
{
    return execControl("BEGIN", tr("Unable to begin transaction"));
}

bool ZNTSqlDriver::commitTransaction()
{
    return execControl("COMMIT", tr("Unable to commit transaction"));
}

bool ZNTSqlDriver::rollbackTransaction()
{
    return execControl("ROLLBACK", tr("Unable to roll back transaction"));
}

QStringList ZNTSqlDriver::tables(QSql::TableType type) const
{
    QStringList names;
    if (!isOpen())
        return names;

    QStringList conditions;
    if (type & QSql::Tables)
        conditions << QStringLiteral("(type = 'table' AND substr(name, 1, 7) <> 'sqlite_')");
    if (type & QSql::Views)
        conditions << QStringLiteral("type = 'view'");
    if (type & QSql::SystemTables) {
        conditions << QStringLiteral("(type = 'table' AND substr(name, 1, 7) = 'sqlite_')");
        names << QStringLiteral("sqlite_master");
    }
    if (conditions.isEmpty())
        return names;

    const QString where = conditions.join(QStringLiteral(" OR "));
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE %1 "
                                  "UNION ALL SELECT name FROM sqlite_temp_master WHERE %1")
                       .arg(where))) {
        while (query.next())
            names << query.value(0).toString();
    }
    return names;
}

QVector<QVector<QVariant>> ZNTSqlDriver::pragmaTableInfo(const QString& tableName) const
{
    QVector<QVector<QVariant>> rows;
    if (!isOpen() || tableName.isEmpty())
        return rows;

    // "schema.table" names a table of an attached database.
    QString schema;
    QString table = tableName;
    const int dot = tableName.indexOf(QLatin1Char('.'));
    if (!isIdentifierEscaped(tableName, TableName) && dot > 0) {
        schema = tableName.left(dot);
        table = tableName.mid(dot + 1);
    }
    // PRAGMA arguments cannot be bound; the name goes in as a quoted identifier.
    QString sql = QStringLiteral("PRAGMA ");
    if (!schema.isEmpty())
        sql += escapeIdentifier(schema, TableName) + QLatin1Char('.');
    sql += QStringLiteral("table_info(") + escapeIdentifier(table, TableName) + QLatin1Char(')');

    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    if (!query.exec(sql))
        return rows;
    while (query.next()) {
        QVector<QVariant> row;
        for (int i = 0; i < InfoColumnCount; ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

QSqlRecord ZNTSqlDriver::record(const QString& tableName) const
{
    QSqlRecord result;
    const QString table = stripDelimiters(tableName, TableName);
    const QVector<QVector<QVariant>> rows = pragmaTableInfo(tableName);
    for (const QVector<QVariant>& row : rows) {
        QSqlField field(row[InfoName].toString(), ZNTSqlResult::typeOfDeclaration(row[InfoType].toString()), table);
        field.setRequired(row[InfoNotNull].toLongLong() != 0);
        field.setDefaultValue(row[InfoDefault]);
        result.append(field);
    }
    return result;
}

QSqlIndex ZNTSqlDriver::primaryIndex(const QString& tableName) const
{
    const QString table = stripDelimiters(tableName, TableName);
    QVector<QVector<QVariant>> keyRows;
    const QVector<QVector<QVariant>> rows = pragmaTableInfo(tableName);
    for (const QVector<QVariant>& row : rows) {
        if (row[InfoPrimaryKey].toLongLong() > 0)
            keyRows << row;
    }
    std::sort(keyRows.begin(), keyRows.end(), [](const QVector<QVariant>& a, const QVector<QVariant>& b) {
        return a[InfoPrimaryKey].toLongLong() < b[InfoPrimaryKey].toLongLong();
    });
    QSqlIndex index(table);
    for (const QVector<QVariant>& row : keyRows)
        index.append(
            QSqlField(row[InfoName].toString(), ZNTSqlResult::typeOfDeclaration(row[InfoType].toString()), table));
    return index;
}

QString ZNTSqlDriver::escapeIdentifier(const QString& identifier, IdentifierType type) const
{
    if (isIdentifierEscaped(identifier, type))
        return identifier;
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool ZNTSqlDriver::isIdentifierEscaped(const QString& identifier, IdentifierType type) const
{
    Q_UNUSED(type)
    // Quoted, and every quote inside is doubled: only then is the text one identifier.
    if (identifier.size() < 2 || !identifier.startsWith(QLatin1Char('"')) || !identifier.endsWith(QLatin1Char('"')))
        return false;
    const QString inner = identifier.mid(1, identifier.size() - 2);
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.at(i) != QLatin1Char('"'))
            continue;
        if (i + 1 >= inner.size() || inner.at(i + 1) != QLatin1Char('"'))
            return false;
        ++i;
    }
    return true;
}

QString ZNTSqlDriver::formatValue(const QSqlField& field, bool trimStrings) const
{
    if (field.isNull())
        return QStringLiteral("NULL");
    switch (field.type()) {
    case QVariant::ByteArray:
        return QStringLiteral("X'") + QString::fromLatin1(field.value().toByteArray().toHex()) + QLatin1Char('\'');
    case QVariant::Bool:
        return field.value().toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QVariant::String:
    case QVariant::Char: {
        QString text = field.value().toString();
        if (trimStrings) {
            int end = text.size();
            while (end > 0 && text.at(end - 1).isSpace())
                --end;
            text.truncate(end);
        }
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    default:
        return QSqlDriver::formatValue(field, trimStrings);
    }
}

void ZNTSqlDriver::attachResult(ZNTSqlResult* result) const
{
    m_results.append(result);
}

void ZNTSqlDriver::detachResult(ZNTSqlResult* result) const
{
    m_results.removeAll(result);
}
