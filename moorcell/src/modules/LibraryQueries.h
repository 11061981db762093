#pragma once

#include "JsonReply.h"
#include "MethodRegistry.h"
#include "SqlRows.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <cstdint>
#include <functional>
#include <string>

namespace moorcell {

// Queries the content library's methods share (images, code snippets).
namespace LibraryQueries {

inline constexpr int failureCode = -1;
inline constexpr std::int64_t pageSize = 20;

// Runs statement, which binds its values already; ApiError(failureCode,
// missing) when it touched no row.
void requireChange(Poco::Data::Statement &statement, const std::string &missing);

// A method that deletes the row whose id arrives in idField with sql (one
// statement binding that id); ApiError(failureCode, missing) when there is
// none. Needs a signed-in caller.
MethodHandler deleteById(std::string idField, std::string sql, std::string missing);

// One page (from 1, pageSize rows) of "SELECT <columns> FROM <source><where>
// ORDER BY <orderBy>", written as the list being written (the caller has
// written its key), each row's members by writeRow, straight from the rows:
// bindFilter binds the values of where (called once for the count, once for
// the page); gives the number of rows under the filter.
std::int64_t writePage(Poco::Data::Session &session, const std::string &columns, const std::string &source,
                       const std::string &where, const std::string &orderBy, std::int64_t page,
                       const std::function<void(SqlRows &)> &bindFilter, JsonReply::Writer &out,
                       const std::function<void(const SqlRows &)> &writeRow);

} // namespace LibraryQueries

} // namespace moorcell
