#pragma once

#include <Poco/JSON/Object.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace moorcell {

class ApiRequest;

// Answers one method: returns the payload keys of the reply (null for none).
// A payload may carry "code" and "msg" to override the success values; failures
// are usually thrown as ApiError.
using MethodHandler = std::function<Poco::JSON::Object::Ptr(ApiRequest &)>;

struct MethodOptions
{
    // Answered before "api.init" (everything else answers code 17 until then).
    // Such a method is also answered without a signed-in caller.
    bool beforeInit = false;
    // Answered without a valid "access_token" (sign-in, password reset). Every
    // other method answers code -2 "请先登录" to a request without one; the
    // test methods ("test.*") are exempt as well.
    bool withoutSignIn = false;
    // Hashes a password (sign-in, password changes): such calls run on a small
    // pool of their own, at most a few at once, and wait there for their turn
    // without holding a request thread.
    bool hashesPassword = false;
};


struct Method
{
    std::string name;
    MethodHandler handler;
    MethodOptions options;
};

// True when the method runs without a signed-in caller (see MethodOptions).
bool isOpenMethod(const Method &method);

// The methods the service answers, filled by the modules before the server
// starts and only read afterwards.
class MethodRegistry
{
public:
    // Throws std::logic_error when the name is taken.
    void registerMethod(const std::string &name, MethodHandler handler, MethodOptions options = {});
    const Method *find(const std::string &name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, Method> m_methods;
};

} // namespace moorcell
