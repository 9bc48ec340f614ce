#include "sqldriver/ZNTSqlResult.h"

#include "sqldriver/ZNTSqlDriver.h"

#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlField>

#include <limits>
#include <sqlcipher/sqlite3.h>

ZNTSqlResult::ZNTSqlResult(const ZNTSqlDriver* driver) : QSqlResult(driver)
{
    if (driver)
        driver->attachResult(this);
}

ZNTSqlResult::~ZNTSqlResult()
{
    // driver() is guarded: it is null once the driver has been destroyed.
    if (const auto* owner = static_cast<const ZNTSqlDriver*>(driver()))
        owner->detachResult(this);
    releaseStatement();
}

QVariant::Type ZNTSqlResult::typeOfDeclaration(const QString& declaredType)
{
    const QString type = declaredType.toUpper();
    if (type.contains(QLatin1String("INT")))
        return QVariant::LongLong;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT")))
        return QVariant::String;
    if (type.contains(QLatin1String("BLOB")))
        return QVariant::ByteArray;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")))
        return QVariant::Double;
    if (type.contains(QLatin1String("BOOL")))
        return QVariant::Bool;
    return QVariant::String;
}

sqlite3* ZNTSqlResult::connection() const
{
    const auto* owner = static_cast<const ZNTSqlDriver*>(driver());
    return owner ? owner->connection() : nullptr;
}

void ZNTSqlResult::releaseStatement()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    clearRows();
    m_stepDone = true;
    setActive(false);
    setAt(QSql::BeforeFirstRow);
}

void ZNTSqlResult::clearRows()
{
    m_rows.clear();
    m_firstCachedRow = 0;
    m_stepFailed = false;
}

void ZNTSqlResult::setSqliteError(const QString& text, QSqlError::ErrorType type)
{
    sqlite3* db = connection();
    if (!db) {
        setLastError(QSqlError(text, QStringLiteral("Database is not open"), type));
        return;
    }
    setLastError(
        QSqlError(text, QString::fromUtf8(sqlite3_errmsg(db)), type, QString::number(sqlite3_extended_errcode(db))));
}

bool ZNTSqlResult::prepare(const QString& query)
{
    releaseStatement();
    m_record.clear();
    setSelect(false);
    m_rowsAffected = -1;
    m_lastInsertId = QVariant();

    sqlite3* db = connection();
    if (!db) {
        setSqliteError(QStringLiteral("Unable to prepare statement"), QSqlError::ConnectionError);
        return false;
    }

    const QByteArray sql = query.toUtf8();
    const char* end = sql.constData() + sql.size();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), sql.size(), &m_stmt, &tail) != SQLITE_OK) {
        setSqliteError(QStringLiteral("Unable to prepare statement"), QSqlError::StatementError);
        releaseStatement();
        return false;
    }
    if (!m_stmt) {
        setLastError(QSqlError(QStringLiteral("Unable to prepare statement"),
                               QStringLiteral("No statement in the text"), QSqlError::StatementError));
        return false;
    }
    // Only one statement runs per query; a second one would otherwise be dropped silently.
    if (tail && tail < end) {
        sqlite3_stmt* extra = nullptr;
        const int rc = sqlite3_prepare_v2(db, tail, int(end - tail), &extra, nullptr);
        const bool hasExtra = extra != nullptr || rc != SQLITE_OK;
        sqlite3_finalize(extra);
        if (hasExtra) {
            releaseStatement();
            setLastError(QSqlError(QStringLiteral("Unable to prepare statement"),
                                   QStringLiteral("Unable to execute multiple statements at a time"),
                                   QSqlError::StatementError));
            return false;
        }
    }

    const int columns = sqlite3_column_count(m_stmt);
    for (int i = 0; i < columns; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        const QString declared = QString::fromUtf8(sqlite3_column_decltype(m_stmt, i));
        m_record.append(QSqlField(name, typeOfDeclaration(declared)));
    }
    return true;
}

bool ZNTSqlResult::bindValue(int parameter, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, parameter);
    } else {
        switch (value.userType()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, parameter, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(m_stmt, parameter, value.toLongLong());
            break;
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            if (number <= qulonglong(std::numeric_limits<qint64>::max()))
                rc = sqlite3_bind_int64(m_stmt, parameter, qint64(number));
            else
                rc = sqlite3_bind_double(m_stmt, parameter, double(number));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, parameter, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, parameter, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            QString text;
            if (value.userType() == QMetaType::QDateTime)
                text = value.toDateTime().toString(Qt::ISODateWithMs);
            else if (value.userType() == QMetaType::QTime)
                text = value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
            else
                text = value.toString();
            const QByteArray utf8 = text.toUtf8();
            rc = sqlite3_bind_text(m_stmt, parameter, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) {
        setSqliteError(QStringLiteral("Unable to bind parameters"), QSqlError::StatementError);
        return false;
    }
    return true;
}

bool ZNTSqlResult::bindValues()
{
    // Qt keeps one value per placeholder occurrence and names each one (":name" as written,
    // or a generated name for "?" that it also writes into the prepared text). SQLite has one
    // parameter per distinct name, so each parameter takes the value of its first occurrence.
    const QVector<QVariant>& values = boundValues();
    const int count = sqlite3_bind_parameter_count(m_stmt);
    QSet<QString> names;
    for (int parameter = 1; parameter <= count; ++parameter) {
        const char* rawName = sqlite3_bind_parameter_name(m_stmt, parameter);
        int index = -1;
        QString name;
        if (!rawName) {
            index = parameter - 1;
        } else {
            name = QString::fromUtf8(rawName);
            names.insert(name);
            for (int i = 0; i < values.size() && index < 0; ++i) {
                if (boundValueName(i) == name)
                    index = i;
            }
        }
        if (index < 0 || index >= values.size()) {
            setLastError(QSqlError(QStringLiteral("Unable to bind parameters"),
                                   name.isEmpty() ? QStringLiteral("Parameter count mismatch")
                                                  : QStringLiteral("No value bound for %1").arg(name),
                                   QSqlError::StatementError));
            return false;
        }
        if (!bindValue(parameter, values.at(index)))
            return false;
    }
    // A value that no parameter takes means the statement and the caller disagree.
    for (int i = 0; i < values.size(); ++i) {
        const bool positional = i < count && !sqlite3_bind_parameter_name(m_stmt, i + 1);
        if (!positional && !names.contains(boundValueName(i))) {
            setLastError(QSqlError(QStringLiteral("Unable to bind parameters"),
                                   QStringLiteral("Parameter count mismatch"), QSqlError::StatementError));
            return false;
        }
    }
    return true;
}

QVector<QVariant> ZNTSqlResult::readRow() const
{
    const int columns = sqlite3_data_count(m_stmt);
    QVector<QVariant> row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            row << QVariant(qlonglong(sqlite3_column_int64(m_stmt, i)));
            break;
        case SQLITE_FLOAT: {
            const double number = sqlite3_column_double(m_stmt, i);
            switch (numericalPrecisionPolicy()) {
            case QSql::LowPrecisionInt32:
                row << QVariant(int(number));
                break;
            case QSql::LowPrecisionInt64:
                row << QVariant(qlonglong(number));
                break;
            default:
                row << QVariant(number);
                break;
            }
            break;
        }
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            const int bytes = sqlite3_column_bytes(m_stmt, i);
            // An empty text is a value, not NULL.
            QString value = QString::fromUtf8(text ? text : "", bytes);
            if (value.isNull())
                value = QLatin1String("");
            row << QVariant(value);
            break;
        }
        case SQLITE_BLOB: {
            const char* blob = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
            const int bytes = sqlite3_column_bytes(m_stmt, i);
            row << QVariant(QByteArray(blob ? blob : "", blob ? bytes : 0));
            break;
        }
        default:
            row << QVariant();
            break;
        }
    }
    return row;
}

bool ZNTSqlResult::stepRow()
{
    if (m_stepDone || !m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        if (isForwardOnly()) {
            m_firstCachedRow = rowsRead();
            m_rows.clear();
        }
        m_rows.append(readRow());
        return true;
    }
    m_stepDone = true;
    if (rc != SQLITE_DONE) {
        m_stepFailed = true;
        setSqliteError(QStringLiteral("Unable to fetch row"), QSqlError::StatementError);
    }
    // Resetting ends the read so that the statement holds no lock.
    sqlite3_reset(m_stmt);
    return false;
}

bool ZNTSqlResult::exec()
{
    clearRows();
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    m_rowsAffected = -1;
    m_lastInsertId = QVariant();

    sqlite3* db = connection();
    if (!m_stmt || !db) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("No prepared statement"),
                               QSqlError::StatementError));
        return false;
    }
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (!bindValues())
        return false;

    const int changesBefore = sqlite3_total_changes(db);
    const qint64 rowIdBefore = sqlite3_last_insert_rowid(db);
    m_stepDone = false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_rows.append(readRow());
        setSelect(true);
        setActive(true);
        return true;
    }
    m_stepDone = true;
    if (rc != SQLITE_DONE) {
        setSqliteError(QStringLiteral("Unable to execute statement"), QSqlError::StatementError);
        sqlite3_reset(m_stmt);
        return false;
    }
    sqlite3_reset(m_stmt);
    setSelect(sqlite3_column_count(m_stmt) > 0);
    if (!isSelect()) {
        // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, so it only
        // belongs to this statement when the total moved.
        m_rowsAffected = sqlite3_total_changes(db) != changesBefore ? sqlite3_changes(db) : 0;
        const qint64 rowId = sqlite3_last_insert_rowid(db);
        const QString text = QString::fromUtf8(sqlite3_sql(m_stmt)).trimmed();
        const bool inserts = text.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive) ||
                             text.startsWith(QLatin1String("REPLACE"), Qt::CaseInsensitive);
        if (rowId != 0 && m_rowsAffected > 0 && (rowId != rowIdBefore || inserts))
            m_lastInsertId = qlonglong(rowId);
    }
    setActive(true);
    return true;
}

bool ZNTSqlResult::reset(const QString& query)
{
    return prepare(query) && exec();
}

QVariant ZNTSqlResult::data(int index)
{
    const int row = at() - m_firstCachedRow;
    if (at() < 0 || row < 0 || row >= m_rows.size() || index < 0 || index >= m_rows.at(row).size())
        return QVariant();
    return m_rows.at(row).at(index);
}

bool ZNTSqlResult::isNull(int index)
{
    return data(index).isNull();
}

bool ZNTSqlResult::fetch(int index)
{
    if (!isActive() || index < 0 || index < m_firstCachedRow)
        return false;
    while (index >= rowsRead()) {
        if (!stepRow()) {
            setAt(QSql::AfterLastRow);
            return false;
        }
    }
    setAt(index);
    return true;
}

bool ZNTSqlResult::fetchFirst()
{
    return fetch(0);
}

bool ZNTSqlResult::fetchLast()
{
    if (!isActive())
        return false;
    while (stepRow()) {
    }
    if (m_stepFailed || rowsRead() == 0)
        return false;
    return fetch(rowsRead() - 1);
}

int ZNTSqlResult::size()
{
    return -1;
}

int ZNTSqlResult::numRowsAffected()
{
    return m_rowsAffected;
}

QVariant ZNTSqlResult::lastInsertId() const
{
    return m_lastInsertId;
}

QSqlRecord ZNTSqlResult::record() const
{
    return m_record;
}

void ZNTSqlResult::detachFromResultSet()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_stepDone = true;
    clearRows();
}
