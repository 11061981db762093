#include "JsonReply.h"

#include <Poco/JSON/Parser.h>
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

Poco::Dynamic::Var parse(const std::string &text)
{
    try {
        Poco::JSON::Parser parser;
        return parser.parse(text);
    } catch (const Poco::Exception &) {
        return {};
    }
}

Poco::JSON::Object::Ptr parseObject(const std::string &text)
{
    const Poco::Dynamic::Var value = parse(text);
    return value.type() == typeid(Poco::JSON::Object::Ptr) ? value.extract<Poco::JSON::Object::Ptr>() : nullptr;
}

Poco::JSON::Array::Ptr parseArray(const std::string &text)
{
    const Poco::Dynamic::Var value = parse(text);
    return value.type() == typeid(Poco::JSON::Array::Ptr) ? value.extract<Poco::JSON::Array::Ptr>() : nullptr;
}

} // namespace moorcell::JsonReply
