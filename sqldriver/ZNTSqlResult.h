#ifndef ZNTSQLRESULT_H
#define ZNTSQLRESULT_H

#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;
class ZNTSqlDriver;

/**
 * @brief One prepared statement of a ZNTSqlDriver connection and its rows.
 *
 * Values are always bound, never written into the statement text. Rows are read with
 * sqlite3_step as they are fetched; unless the query is forward-only, rows already read
 * are kept so that the result can move backwards.
 */
class ZNTSqlResult : public QSqlResult
{
public:
    explicit ZNTSqlResult(const ZNTSqlDriver* driver);
    ~ZNTSqlResult() override;

    /// The field type that a declared column type (CREATE TABLE text) gives, after SQLite's affinity rules.
    static QVariant::Type typeOfDeclaration(const QString& declaredType);

    /// Finalizes the statement; the driver calls this before it closes the connection.
    void releaseStatement();

protected:
    bool prepare(const QString& query) override;
    bool exec() override;
    bool reset(const QString& query) override;

    QVariant data(int index) override;
    bool isNull(int index) override;
    bool fetch(int index) override;
    bool fetchFirst() override;
    bool fetchLast() override;

    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;

private:
    sqlite3* connection() const;
    bool bindValues();
    bool bindValue(int parameter, const QVariant& value);
    bool stepRow();
    QVector<QVariant> readRow() const;
    void clearRows();
    void setSqliteError(const QString& text, QSqlError::ErrorType type);
    int rowsRead() const { return m_firstCachedRow + m_rows.size(); }

    sqlite3_stmt* m_stmt = nullptr;
    QSqlRecord m_record;
    // Rows read so far; m_rows[0] is row number m_firstCachedRow (only the last row is
    // kept for forward-only queries).
    QVector<QVector<QVariant>> m_rows;
    int m_firstCachedRow = 0;
    bool m_stepDone = true;
    bool m_stepFailed = false;
    int m_rowsAffected = -1;
    QVariant m_lastInsertId;
};

#endif // ZNTSQLRESULT_H
