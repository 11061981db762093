/*
 * Produces and reads JSON text in two ways. The free functions go through Poco's object trees,
 * while Writer appends straight to a string and needs no tree. Writer places commas from two
 * flags, m_afterKey and m_afterSibling, which each call updates; it does not check nesting, so
 * callers must pair starts with ends and give each key one value. Stream holds a Writer over a
 * reply whose outer object is already open, and finish() closes it. Strings that need escaping go
 * through the function Poco itself uses, so both ways agree.
 */
#include "JsonReply.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/NumberFormatter.h>
#include <Poco/UTF8String.h>

#include <array>
#include <charconv>
#include <cstring>
#include <sstream>

namespace moorcell::JsonReply {

// Keys keep the order they were set in, so code and msg stand first in the replies of text().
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
    // A null payload gives a reply of code and msg alone. The payload's own code and msg are
    // passed over, so they cannot replace the arguments.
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

// Text that does not parse gives an empty Var instead of a throw. Its type matches neither pointer
// type, so parseObject and parseArray return null for it, just as for a value of another kind.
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
    // The type is compared first because extract throws when it does not match.
    return value.type() == typeid(Poco::JSON::Object::Ptr) ? value.extract<Poco::JSON::Object::Ptr>() : nullptr;
}

Poco::JSON::Array::Ptr parseArray(const std::string &text)
{
    const Poco::Dynamic::Var value = parse(text);
    return value.type() == typeid(Poco::JSON::Array::Ptr) ? value.extract<Poco::JSON::Array::Ptr>() : nullptr;
}

// Anything but an array gives an empty list. Other values are converted to text: [1,null,"a"]
// gives 1 and a, with an empty text between them under Nulls::emptyText.
std::vector<std::string> textItems(std::string_view json, Nulls nulls)
{
    std::vector<std::string> texts;
    const Poco::Dynamic::Var parsed = parse(std::string(json));
    if (parsed.type() != typeid(Poco::JSON::Array::Ptr))
        return texts;
    for (const Poco::Dynamic::Var &item : *parsed.extract<Poco::JSON::Array::Ptr>()) {
        if (!item.isEmpty())
            texts.push_back(item.convert<std::string>());
        else if (nulls == Nulls::emptyText)
            texts.emplace_back();
    }
    return texts;
}

// Keeps a reference to out, which must outlive the writer.
Writer::Writer(std::string &out)
    : m_out(out)
{
}

// Comes before each key and value. Writing {"a":1,"b":2}: no comma before "a", since open()
// cleared m_afterSibling; none before 1, since m_afterKey is set; one before "b", since 1 left
// m_afterSibling set.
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
    // Cleared after beforeValue() has set it, so the first item inside the bracket gets no comma.
    m_afterSibling = false;
}

// The closed object or array is itself a sibling of what comes next.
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

// For an object whose first members are already in the text: the next key then starts with a
// comma.
void Writer::resume()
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
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars has room for any
    // value.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end);
}

void Writer::real(double value)
{
    beforeValue();
    // Poco's own formatting of a double, so that the text matches stringify.
    Poco::NumberFormatter::append(m_out, value);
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

// The text goes in unchecked and must be one complete JSON value, or the output stops being valid.
void Writer::raw(std::string_view json)
{
    beforeValue();
    m_out += json;
}

void Writer::textItems(std::string_view json, Nulls nulls)
{
    // A failed copy has put the output and flags back, so the list can be written from the start.
    // nulls matters only below, since the copy gives up on a null.
    if (copiedTextList(json))
        return;
    startArray();
    for (const std::string &text : JsonReply::textItems(json, nulls))
        string(text);
    endArray();
}

namespace {

// The length of the valid UTF-8 sequence at text[at] (of a byte of 0x80 or
// more), 0 when there is none.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so that no byte past the end of text is read. The bounds on the
    // second byte keep out overlong forms (E0 80), surrogates (ED A0) and code points above
    // U+10FFFF (F4 90).
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// True when the writer escapes the character that "\\" + escape stands for
// (one of " \\ b f n r t) as those same two characters.
bool sameEscape(char escape)
{
    // Built once, by asking Poco how it escapes each character, so the answer follows the library
    // in use and not a list kept here.
    static const std::array<bool, 128> same = [] {
        std::array<bool, 128> table{};
        const std::pair<char, char> escapes[] = {{'"', '"'},  {'\\', '\\'}, {'b', '\b'}, {'f', '\f'},
                                                 {'n', '\n'}, {'r', '\r'},   {'t', '\t'}};
        for (const auto &[letter, character] : escapes) {
            const std::string one(1, character);
            table[std::size_t(letter)] = Poco::UTF8::escape(one.begin(), one.end(), true) == std::string{'\\', letter};
        }
        return table;
    }();
    return static_cast<unsigned char>(escape) < 128 && same[std::size_t(static_cast<unsigned char>(escape))];
}

} // namespace

// A list of texts as this writer writes one ([], or ["a","b"] with no blanks,
// each text valid UTF-8 with no control characters and only the escapes the
// writer makes itself, or \/) reads back as the same texts and is written
// again as the same characters, but for "\/" (a plain "/" here). Anything
// else (blanks, other values, \u escapes) is left to the parse.
bool Writer::copiedTextList(std::string_view json)
{
    if (json.size() < 2 || json.front() != '[' || json.back() != ']')
        return false;
    const std::size_t before = m_out.size();
    const bool afterSibling = m_afterSibling, afterKey = m_afterKey;
    // Undoes a partial copy: cuts the output back to its old length and restores both flags, so
    // that the caller can start over.
    const auto giveUp = [&] {
        m_out.resize(before);
        m_afterSibling = afterSibling;
        m_afterKey = afterKey;
        return false;
    };
    startArray();
    std::size_t i = 1;
    const std::size_t end = json.size() - 1;
    while (i < end) {
        // Past the first item a comma must come. It is not copied, as beforeValue() writes one;
        // ["a",] fails at the next test.
        if (i > 1) {
            if (json[i] != ',')
                return giveUp();
            ++i;
        }
        if (i >= end || json[i] != '"')
            return giveUp();
        beforeValue();
        m_out.push_back('"');
        // from marks the start of text not yet copied. Plain characters and matching escapes just
        // move i on, and the run is appended in one go; for a\/b that is a, then a plain slash,
        // then b.
        std::size_t from = ++i;
        for (;;) {
            if (i >= end)
                return giveUp();
            const unsigned char c = static_cast<unsigned char>(json[i]);
            if (c == '"')
                break;
            if (c < 0x20)
                return giveUp();
            if (c == '\\') {
                if (i + 1 >= end)
                    return giveUp();
                const char escape = json[i + 1];
                if (escape == '/') {
                    m_out.append(json.data() + from, i - from);
                    m_out.push_back('/');
                    i += 2;
                    from = i;
                    continue;
                }
                if (!sameEscape(escape))
                    return giveUp();
                i += 2;
                continue;
            }
            if (c >= 0x80) {
                // The closing bracket is not a continuation byte, so a valid sequence cannot carry
                // i past end.
                const std::size_t length = utf8Length(json, i);
                if (length == 0)
                    return giveUp();
                i += length;
                continue;
            }
            ++i;
        }
        m_out.append(json.data() + from, i - from);
        m_out.push_back('"');
        ++i;
    }
    endArray();
    return true;
}

void Writer::escaped(std::string_view value)
{
    // The characters stringify escapes: control characters, quote, backslash.
    static const auto special = [] {
        // Indexed by byte value; bytes of 0x80 and more are not special, so UTF-8 text passes
        // through unchanged.
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c)
            table[c] = true;
        table['"'] = table['\\'] = true;
        return table;
    }();
    std::size_t first = 0;
    while (first < value.size() && !special[static_cast<unsigned char>(value[first])])
        ++first;
    if (first == value.size()) {
        // Most texts: nothing to escape, quoted and copied in one go.
        const std::size_t at = m_out.size();
        m_out.resize(at + value.size() + 2);
        char *text = m_out.data() + at;
        text[0] = '"';
        std::memcpy(text + 1, value.data(), value.size());
        text[value.size() + 1] = '"';
        return;
    }
    m_out.push_back('"');
    std::size_t plainFrom = 0;
    for (std::size_t i = first; i < value.size(); ++i) {
        if (!special[static_cast<unsigned char>(value[i])])
            continue;
        // Copies the plain run before the special character. For a"b that is a, then the escaped
        // quote; the b follows after the loop.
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
    // The text so far ends after a member of the open object, so the first key must start with a
    // comma.
    m_writer.resume();
}

// Closes the outer object, so whatever the caller opened inside it must be closed by now. The text
// is moved out, which makes this the last call on the stream.
std::string Stream::finish()
{
    m_writer.endObject();
    return std::move(m_text);
}

} // namespace moorcell::JsonReply
