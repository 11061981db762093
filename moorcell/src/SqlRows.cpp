/*
 * Runs one query through the SQLite C interface on the connection behind a Poco session. The order
 * is fixed: construct, bind each placeholder, then call next and read columns only while it
 * returns true. While a row is current the object holds the connection's mutex, so one thread must
 * do the stepping and the destruction, and the session has to outlive the object.
 */
#include "SqlRows.h"

#include <Poco/Data/SQLite/Utility.h>

#include <sqlite3.h>

namespace moorcell {

SqlRows::SqlRows(Poco::Data::Session &session, const std::string &sql)
    : m_db(Poco::Data::SQLite::Utility::dbHandle(session))
    , m_sql(sql)
{
    const int result = sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &m_statement, nullptr);
    if (result != SQLITE_OK)
        Poco::Data::SQLite::Utility::throwException(m_db, result, sql);
}

SqlRows::~SqlRows()
{
    // The object may be dropped in the middle of the rows, so the lock is given back here too.
    leaveRow();
    sqlite3_finalize(m_statement);
}

void SqlRows::leaveRow()
{
    if (m_inRow)
        sqlite3_mutex_leave(sqlite3_db_mutex(m_db));
    m_inRow = false;
}

void SqlRows::bind(const std::string &value)
{
    // Parameters count from 1, so m_bound is raised first. SQLITE_TRANSIENT makes SQLite copy the
    // text, so value may go away before the query runs.
    const int result = sqlite3_bind_text(m_statement, ++m_bound, value.data(), int(value.size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        Poco::Data::SQLite::Utility::throwException(m_db, result, m_sql);
}

void SqlRows::bind(std::int64_t value)
{
    const int result = sqlite3_bind_int64(m_statement, ++m_bound, sqlite3_int64(value));
    if (result != SQLITE_OK)
        Poco::Data::SQLite::Utility::throwException(m_db, result, m_sql);
}

bool SqlRows::next()
{
    // The step may end the rows or fail, and then the lock must not stay held.
    leaveRow();
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        // Every column read locks the connection (it is shared between
        // threads); held across the row, each of those locks is the owner's
        // count going up and down. This thread has the connection to itself.
        sqlite3_mutex_enter(sqlite3_db_mutex(m_db));
        m_inRow = true;
        return true;
    }
    if (result != SQLITE_DONE)
        Poco::Data::SQLite::Utility::throwException(m_db, result, m_sql);
    return false;
}

std::string_view SqlRows::text(int column) const
{
    // This call may convert the value to text, so the byte count is asked for after it. SQL NULL
    // gives an empty view.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!data)
        return {};
    return std::string_view(data, std::size_t(sqlite3_column_bytes(m_statement, column)));
}

std::int64_t SqlRows::integer(int column) const
{
    return std::int64_t(sqlite3_column_int64(m_statement, column));
}

double SqlRows::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

} // namespace moorcell
