#pragma once

#include <Poco/Data/Session.h>

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace moorcell {

// One query stepped row by row on a session's own SQLite connection, its
// columns read in place (no copy of the result set): for replies written
// straight from the rows. Errors throw as Poco's statements do. The views a
// row gives are valid until the next step.
class SqlRows
{
public:
    SqlRows(Poco::Data::Session &session, const std::string &sql);
    ~SqlRows();
    SqlRows(const SqlRows &) = delete;
    SqlRows &operator=(const SqlRows &) = delete;

    // Binds the next ? (from the first).
    void bind(const std::string &value);
    void bind(std::int64_t value);

    // Steps to the next row; false after the last.
    bool next();
    std::string_view text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

private:
    void leaveRow();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    std::string m_sql;
    int m_bound = 0;
    // The connection's own lock, held while a row is read (see next).
    bool m_inRow = false;
};

} // namespace moorcell
