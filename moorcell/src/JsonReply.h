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

// What a stored list of texts makes of its null items.
enum class Nulls { skip, emptyText };

// The items of a stored JSON list of texts, other values as Poco converts
// them to text (3 -> "3", true -> "true"); none for a text that is no list.
std::vector<std::string> textItems(std::string_view json, Nulls nulls);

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
    // The list textItems(json, nulls) gives, as a list of texts. A stored
    // list of plain texts is copied as it is read, without a parse.
    void textItems(std::string_view json, Nulls nulls);

    // The length of the text so far, and room for more of it.
    std::size_t size() const { return m_out.size(); }
    void reserve(std::size_t more) { m_out.reserve(m_out.size() + more); }

    // Continues an object or list whose opening and first members or items
    // are already in the text: the next key or value is preceded by a comma.
    void resume();

private:
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void escaped(std::string_view value);
    bool copiedTextList(std::string_view json);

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

// Writes each row the query gives as an object of the list being written
// (the caller has written its key): writeRow(rows) writes the row's members.
// The rows are read in place and go straight into the text. With the number
// of rows to come known (expectedRows), the text is grown once, after the
// first row, rather than copied over and over as a long list grows. Gives the
// number of rows.
template <class Rows, class WriteRow>
std::int64_t writeRows(Writer &out, Rows &rows, WriteRow &&writeRow, std::int64_t expectedRows = 0)
{
    std::int64_t count = 0;
    out.startArray();
    while (rows.next()) {
        const std::size_t start = out.size();
        out.startObject();
        writeRow(rows);
        out.endObject();
        // The rows of a list are much alike: room for the rest, a quarter to spare.
        if (++count == 1 && expectedRows > 1)
            out.reserve((out.size() - start + 1) * std::size_t(expectedRows - 1) * 5 / 4);
    }
    out.endArray();
    return count;
}

} // namespace JsonReply

} // namespace moorcell
