#include "JsonReply.h"

#include <Poco/JSON/Stringifier.h>

#include <sstream>

namespace moorcell::JsonReply {

Poco::JSON::Object::Ptr object()
{
    return new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
}

Poco::JSON::Array::Ptr array()
{
    return new Poco::JSON::Array(Poco::JSON_PRESERVE_KEY_ORDER);
}

std::string text(int code, const std::string &msg, const Poco::JSON::Object::Ptr &payload)
{
    Poco::JSON::Object::Ptr reply = object();
    reply->set("code", code);
    reply->set("msg", msg);
    if (payload) {
        for (const std::string &name : payload->getNames()) {
            if (name != "code" && name != "msg")
                reply->set(name, payload->get(name));
        }
    }
    return stringify(reply);
}

std::string stringify(const Poco::Dynamic::Var &value)
{
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(value, out);
    return out.str();
}

} // namespace moorcell::JsonReply
