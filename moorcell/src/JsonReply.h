#pragma once

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moorcell {

// Reply texts of the service: one JSON object with "code" first, then "msg",
// then the payload keys in the order the handler set them.
namespace JsonReply {

// An object that keeps its keys in insertion order.
Poco::JSON::Object::Ptr object();
Poco::JSON::Array::Ptr array();

// Compact JSON text of {"code": code, "msg": msg, ...payload}. Payload keys
// "code" and "msg" are left out (the arguments win).
std::string text(int code, const std::string &msg, const Poco::JSON::Object::Ptr &payload = nullptr);

// Compact JSON text of any value.
std::string stringify(const Poco::Dynamic::Var &value);

// The value of a JSON text; an empty value for a text that is no JSON.
Poco::Dynamic::Var parse(const std::string &text);
// The object a JSON text (as stringify wrote it) holds; null for a text
// that is no JSON object.
Poco::JSON::Object::Ptr parseObject(const std::string &text);
// The same for a list.
Poco::JSON::Array::Ptr parseArray(const std::string &text);

// Writes compact JSON straight into one text, character for character as
// stringify writes the same values: strings escaped alike (quote, backslash
// and control characters; other UTF-8 as it is), numbers as Poco formats
// them. Commas come by themselves; the caller keeps the nesting right.
class Writer
{
public:
    explicit Writer(std::string &out);

    void startObject();
    void endObject();
    void startArray();
    void endArray();
    // The name of the next member of the open object.
    void key(std::string_view name);

    void string(std::string_view value);
    void integer(std::int64_t value);
    void real(double value);
    void boolean(bool value);
    void null();
    // A value that is already compact JSON text (stringify's output).
    void raw(std::string_view json);

    // Continues an object whose opening and first members are already in the
    // text: the next key is preceded by a comma.
    void resumeObject();

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void escaped(std::string_view value);

    std::string &m_out;
    // The next value or key follows a sibling (a comma first), or a key.
    bool m_afterSibling = false;
    bool m_afterKey = false;
};

// A success reply written as it is built: {"code":0,"msg":"操作成功", then the
// members the handler writes, then the closing brace by finish().
class Stream
{
public:
    Stream();
    Writer &writer() { return m_writer; }
    // The complete reply text (the stream is spent).
    std::string finish();

private:
    std::string m_text;
    Writer m_writer;
};

} // namespace JsonReply

} // namespace moorcell
