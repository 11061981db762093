/*
 * Both checks let caller ids up to 1 through, the setup session's 0 included; the second also
 * passes a caller whose own id is the record's.
 */
#include "AdminRights.h"

#include "ApiError.h"
#include "ApiRequest.h"

namespace moorcell {

namespace {

[[noreturn]] void refuse()
{
    throw ApiError(-1, "权限不足");
}

} // namespace

void requireFirstAdministrator(const ApiRequest &request)
{
    if (request.signedInCaller().adminId > 1)
        refuse();
}

void requireOwnRecordOrFirstAdministrator(const ApiRequest &request, std::int64_t adminId)
{
    const std::int64_t caller = request.signedInCaller().adminId;
    if (caller > 1 && caller != adminId)
        refuse();
}

} // namespace moorcell
