/*
 * Builds the delete handler and the paged list that library methods share, both working through
 * the caller's SQL text. The handler made by deleteById runs its statement in a store transaction,
 * and requireChange turns a count of zero rows into an ApiError. writePage counts first and then
 * reads one page under the same filter, so the total and the rows come from two separate
 * statements.
 */
#include "LibraryQueries.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "ServiceContext.h"
#include "Store.h"

#include <algorithm>
#include <limits>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace LibraryQueries {

void requireChange(Poco::Data::Statement &statement, const std::string &missing)
{
    if (statement.execute() == 0)
        throw ApiError(failureCode, missing);
}

MethodHandler deleteById(std::string idField, std::string sql, std::string missing)
{
    return [idField = std::move(idField), sql = std::move(sql), missing = std::move(missing)](ApiRequest &request) {
        request.signedInCaller();
        Poco::Int64 id = request.integer(idField, 0);
        request.context().store().transaction([&](Poco::Data::Session &session) {
            Poco::Data::Statement remove(session);
            remove << sql, use(id);
            requireChange(remove, missing);
        });
        return Poco::JSON::Object::Ptr();
    };
}

std::int64_t writePage(Poco::Data::Session &session, const std::string &columns, const std::string &source,
                       const std::string &where, const std::string &orderBy, std::int64_t page,
                       const std::function<void(SqlRows &)> &bindFilter, JsonReply::Writer &out,
                       const std::function<void(const SqlRows &)> &writeRow)
{
    // source and where are joined with nothing between them, so a non-empty where has to bring its
    // own leading space and WHERE.
    SqlRows count(session, "SELECT COUNT(*) FROM " + source + where);
    bindFilter(count);
    count.next();
    const std::int64_t total = count.integer(0);

    // A page past the range of offsets holds nothing.
    if (page < 1 || page - 1 > std::numeric_limits<std::int64_t>::max() / pageSize) {
        out.startArray();
        out.endArray();
        return total;
    }
    SqlRows rows(session, "SELECT " + columns + " FROM " + source + where + " ORDER BY " + orderBy + " LIMIT ? OFFSET ?");
    bindFilter(rows);
    // LIMIT and OFFSET are the last placeholders, so they are bound after the filter's values.
    rows.bind(pageSize);
    rows.bind((page - 1) * pageSize);
    // With total 45, page 3 gives 45 - 40 = 5 rows, and page 4 gives -15, which is clamped to 0.
    const std::int64_t onPage = std::clamp<std::int64_t>(total - (page - 1) * pageSize, 0, pageSize);
    JsonReply::writeRows(out, rows, writeRow, onPage);
    return total;
}

} // namespace LibraryQueries

} // namespace moorcell
