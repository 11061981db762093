#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

namespace moorcell {

// The reply of a method that needs a signed-in caller when the request has no
// valid "access_token"; the application logs out on this code.
constexpr int notSignedInCode = -2;
inline constexpr const char *notSignedInMessage = "请先登录";

// The reply when a write found no room: a full disk, a used-up quota or the
// file size limit (the store and every file the service writes say so alike).
constexpr int diskFullCode = 500;
inline constexpr const char *diskFullMessage = "磁盘空间不足";

// True for the errno of a write that found no room.
inline bool isNoSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Thrown by a method handler to answer with a non-zero code and a message for
// the operator (Chinese text).
class ApiError : public std::runtime_error
{
public:
    ApiError(int code, const std::string &message)
        : std::runtime_error(message)
        , m_code(code)
    {
    }

    int code() const { return m_code; }

private:
    int m_code;
};

// The refusal of a write that failed with errno `error`: "磁盘空间不足" when
// it found no room, else the code and message given.
inline ApiError writeFailure(int error, int code, const std::string &message)
{
    return isNoSpaceError(error) ? ApiError(diskFullCode, diskFullMessage) : ApiError(code, message);
}

// What a reply says of an unexpected failure. Its detail (SQL, a system
// error, a C++ exception's text) goes to the log only.
inline constexpr const char *internalErrorMessage = "服务内部错误";

// The code and message a reply gives for an exception: an ApiError's own
// (Chinese, for the operator: a full disk included), else code 500 with
// internalErrorMessage.
inline ApiError replyErrorOf(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const ApiError *>(&error))
        return *known;
    return ApiError(500, internalErrorMessage);
}

} // namespace moorcell
