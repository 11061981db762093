#include "JsonReply.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/UTF8String.h>

#include <array>
#include <charconv>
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

Writer::Writer(std::string &out)
    : m_out(out)
{
}

void Writer::beforeValue()
{
    if (m_afterKey)
        m_afterKey = false;
    else if (m_afterSibling)
        m_out.push_back(',');
    m_afterSibling = true;
}

void Writer::open(char bracket)
{
    beforeValue();
    m_out.push_back(bracket);
    m_afterSibling = false;
}

void Writer::close(char bracket)
{
    m_out.push_back(bracket);
    m_afterSibling = true;
}

void Writer::startObject()
{
    open('{');
}

void Writer::endObject()
{
    close('}');
}

void Writer::startArray()
{
    open('[');
}

void Writer::endArray()
{
    close(']');
}

void Writer::resumeObject()
{
    m_afterSibling = true;
}

void Writer::key(std::string_view name)
{
    beforeValue();
    escaped(name);
    m_out.push_back(':');
    m_afterKey = true;
}

void Writer::string(std::string_view value)
{
    beforeValue();
    escaped(value);
}

void Writer::integer(std::int64_t value)
{
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end);
}

void Writer::real(double value)
{
    beforeValue();
    // Poco's own formatting of a double, so that the text matches stringify.
    m_out += Poco::Dynamic::Var(value).convert<std::string>();
}

void Writer::boolean(bool value)
{
    beforeValue();
    m_out += value ? "true" : "false";
}

void Writer::null()
{
    beforeValue();
    m_out += "null";
}

void Writer::raw(std::string_view json)
{
    beforeValue();
    m_out += json;
}

void Writer::escaped(std::string_view value)
{
    // The characters stringify escapes: control characters, quote, backslash.
    static const auto special = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c)
            table[c] = true;
        table['"'] = table['\\'] = true;
        return table;
    }();
    m_out.push_back('"');
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!special[static_cast<unsigned char>(value[i])])
            continue;
        m_out.append(value.data() + plainFrom, i - plainFrom);
        // The rare character is escaped by the same function stringify uses.
        const std::string one(1, value[i]);
        m_out += Poco::UTF8::escape(one.begin(), one.end(), true);
        plainFrom = i + 1;
    }
    m_out.append(value.data() + plainFrom, value.size() - plainFrom);
    m_out.push_back('"');
}

Stream::Stream()
    : m_text("{\"code\":0,\"msg\":\"操作成功\"")
    , m_writer(m_text)
{
    // Lists grow past this quickly; fewer reallocations on the way.
    m_text.reserve(64 * 1024);
    m_writer.resumeObject();
}

std::string Stream::finish()
{
    m_writer.endObject();
    return std::move(m_text);
}

} // namespace moorcell::JsonReply
