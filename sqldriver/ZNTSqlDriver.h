#ifndef ZNTSQLDRIVER_H
#define ZNTSQLDRIVER_H

#include <QSqlDriver>
#include <QVector>

struct sqlite3;
class ZNTSqlResult;

/// Name under which the encrypted SQLite driver is registered with QSqlDatabase.
#define ZNT_SQLITE_DRIVER_NAME "ZNTSQLITE"

/**
 * @brief Registers the encrypted SQLite driver under the name "ZNTSQLITE".
 *
 * Safe to call any number of times; only the first call registers. Call it before
 * QSqlDatabase::addDatabase("ZNTSQLITE", ...).
 * @return true when the driver is available under its name.
 */
bool RegisterZntSqliteDriver();

/**
 * @brief Qt SQL driver over SQLCipher: every database file is encrypted with the
 * connection's password as the key.
 *
 * open() creates the file, readable and writable by its owner only, when it does not exist,
 * and fails, with the handle closed, when the key does not read the file (wrong key, not a
 * database, unreadable path). An empty password is refused: no file is ever opened or
 * created without encryption. The user name, host and port are ignored. Supported option:
 * "ZNTSQLITE_BUSY_TIMEOUT=<ms>" (default 5000).
 */
class ZNTSqlDriver : public QSqlDriver
{
    Q_OBJECT

public:
    explicit ZNTSqlDriver(QObject* parent = nullptr);
    ~ZNTSqlDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& options) override;
    void close() override;
    QSqlResult* createResult() const override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;

    /// Names of tables, views or system tables of the main and temporary schemas.
    QStringList tables(QSql::TableType type) const override;
    /// Columns of a table ("schema.table" allowed); empty when it does not exist or cannot be read.
    QSqlRecord record(const QString& tableName) const override;
    /// Primary key columns of a table in key order; empty when there is none.
    QSqlIndex primaryIndex(const QString& tableName) const override;

    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    bool isIdentifierEscaped(const QString& identifier, IdentifierType type) const override;
    QString formatValue(const QSqlField& field, bool trimStrings = false) const override;

    /// The SQLite connection handle, or nullptr while closed.
    sqlite3* connection() const { return m_db; }

private:
    friend class ZNTSqlResult;

    bool execControl(const char* sql, const QString& failureText);
    QVector<QVector<QVariant>> pragmaTableInfo(const QString& tableName) const;
    void attachResult(ZNTSqlResult* result) const;
    void detachResult(ZNTSqlResult* result) const;

    sqlite3* m_db = nullptr;
    mutable QVector<ZNTSqlResult*> m_results;
};

#endif // ZNTSQLDRIVER_H
