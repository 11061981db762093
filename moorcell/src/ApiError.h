#pragma once

#include <stdexcept>
#include <string>

namespace moorcell {

// The reply of a method that needs a signed-in caller when the request has no
// valid "access_token"; the application logs out on this code.
constexpr int notSignedInCode = -2;
inline constexpr const char *notSignedInMessage = "请先登录";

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

} // namespace moorcell
