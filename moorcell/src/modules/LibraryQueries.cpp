#include "LibraryQueries.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "ServiceContext.h"
#include "Store.h"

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

std::int64_t readPage(Poco::Data::Session &session, const std::string &columns, const std::string &source,
                      const std::string &where, const std::string &orderBy, std::int64_t page,
                      const std::function<void(Poco::Data::Statement &)> &bindFilter,
                      const std::function<void(const Poco::Data::RecordSet &)> &rows)
{
    Poco::Int64 total = 0;
    Poco::Data::Statement count(session);
    count << "SELECT COUNT(*) FROM " + source + where;
    bindFilter(count);
    count.addExtract(into(total));
    count.execute();

    // A page past the range of offsets holds nothing.
    if (page < 1 || page - 1 > std::numeric_limits<std::int64_t>::max() / pageSize)
        return total;
    Poco::Data::Statement select(session);
    select << "SELECT " + columns + " FROM " + source + where + " ORDER BY " + orderBy + " LIMIT ? OFFSET ?";
    bindFilter(select);
    select.addBind(bind(Poco::Int64(pageSize)));
    select.addBind(bind(Poco::Int64((page - 1) * pageSize)));
    select.execute();
    rows(Poco::Data::RecordSet(select));
    return total;
}

} // namespace LibraryQueries

} // namespace moorcell
