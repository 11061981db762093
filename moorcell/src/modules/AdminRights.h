#pragma once

namespace moorcell {

class ApiRequest;

// Operations reserved to the first administrator (administrator id 1, or the
// setup session while there is none): adding and deleting local packages,
// adding servers. Any other signed-in user gets code -1 "权限不足"; a request
// without a session gets -2 "请先登录".
void requireFirstAdministrator(const ApiRequest &request);

} // namespace moorcell
