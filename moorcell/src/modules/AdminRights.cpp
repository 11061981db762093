#include "AdminRights.h"

#include "ApiError.h"
#include "ApiRequest.h"

namespace moorcell {

void requireFirstAdministrator(const ApiRequest &request)
{
    if (request.signedInCaller().adminId > 1)
        throw ApiError(-1, "权限不足");
}

} // namespace moorcell
