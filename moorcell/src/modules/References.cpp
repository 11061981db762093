#include "References.h"

#include "ApiError.h"

#include <string>

namespace moorcell {

namespace References {

using namespace Poco::Data::Keywords;

bool exists(Poco::Data::Session &session, const Referent &referent, std::int64_t id)
{
    Poco::Int64 key = id;
    int found = 0;
    // The table is one of the constants above, never request data.
    session << "SELECT EXISTS (SELECT 1 FROM " + std::string(referent.table) + " WHERE id = ?)", use(key),
        into(found), now;
    return found != 0;
}

void require(Poco::Data::Session &session, const Referent &referent, std::int64_t id)
{
    if (!exists(session, referent, id))
        throw ApiError(-1, referent.missing);
}

} // namespace References

} // namespace moorcell
