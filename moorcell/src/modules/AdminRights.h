#pragma once

#include <cstdint>

namespace moorcell {

class ApiRequest;

// Operations reserved to the first administrator (administrator id 1, or the
// setup session while there is none): adding and deleting local packages,
// adding servers. Any other signed-in user gets code -1 "权限不足"; a request
// without a session gets -2 "请先登录".
void requireFirstAdministrator(const ApiRequest &request);
// A user record (adminId) may be changed by its own user and by the first
// administrator (or the setup session); anyone else gets -1 "权限不足".
void requireOwnRecordOrFirstAdministrator(const ApiRequest &request, std::int64_t adminId);

} // namespace moorcell
