/*
 * Gives method handlers their request parameters as text, numbers, flags or nested JSON, and
 * collects the reply they write. ParamList keeps names in order of arrival with their values;
 * nested() splits bracketed names, builds a tree of Node objects and converts it to JSON. The
 * typed readers of ApiRequest all go through text(), and group() runs nested() on the members of
 * one name. A reply stream exists only from the first replyWriter() call until takeWrittenReply().
 */
#include "ApiRequest.h"

#include "ApiError.h"
#include "JsonReply.h"
#include "ServiceContext.h"

#include <Poco/JSON/Array.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace moorcell {

namespace {

// Splits "rows[0][a]" into "rows" and {"0", "a"}. Names without brackets, or
// with brackets that do not close cleanly, give an empty path.
std::pair<std::string, std::vector<std::string>> splitName(const std::string &name)
{
    const auto open = name.find('[');
    // A name that starts with a bracket has no base to group under and stays whole. An empty name
    // leaves at the first test, before back() is called on it.
    if (open == std::string::npos || open == 0 || name.back() != ']')
        return {name, {}};
    std::vector<std::string> path;
    std::size_t pos = open;
    while (pos < name.size()) {
        // Each round must begin at a bracket, so text between two groups, as in "a[b]c[d]", makes
        // the name count as plain.
        if (name[pos] != '[')
            return {name, {}};
        const auto close = name.find(']', pos + 1);
        if (close == std::string::npos)
            return {name, {}};
        const std::string key = name.substr(pos + 1, close - pos - 1);
        // Refuses nested brackets: in "a[b[c]]" the first closing bracket yields the key "b[c".
        if (key.find('[') != std::string::npos)
            return {name, {}};
        path.push_back(key);
        pos = close + 1;
    }
    return {name.substr(0, open), path};
}

// At most nine digits, so the largest index is 999999999. That fits even a 32-bit long, and
// std::stol in toVar() cannot overflow.
bool isIndex(const std::string &key)
{
    return !key.empty() && key.size() <= 9 && std::all_of(key.begin(), key.end(), [](char c) {
               return c >= '0' && c <= '9';
           });
}

struct Node
{
    std::vector<std::string> values;
    // In the order the keys first appeared.
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> children;
    // Finds a child without searching the list. The pointers stay valid as children grows, because
    // the nodes are held by unique_ptr and do not move; add to both together, as child() does.
    std::unordered_map<std::string, Node *> index;

    Node &child(const std::string &key)
    {
        const auto [slot, added] = index.try_emplace(key, nullptr);
        if (added) {
            children.emplace_back(key, std::make_unique<Node>());
            slot->second = children.back().second.get();
        }
        return *slot->second;
    }

    // Children win over values: with "a=1" and "a[b]=2", a becomes an object with b alone.
    Poco::Dynamic::Var toVar() const
    {
        if (children.empty()) {
            // One value becomes a plain string, several become a list: "t=x" gives "x", and a
            // repeated t gives ["x","y"].
            if (values.size() == 1)
                return values.front();
            Poco::JSON::Array::Ptr list = JsonReply::array();
            for (const std::string &value : values)
                list->add(value);
            return list;
        }
        // A single key that is no index turns the whole level into an object, where "0" is then an
        // ordinary key.
        const bool indexed = std::all_of(children.begin(), children.end(),
                                         [](const auto &entry) { return isIndex(entry.first); });
        if (indexed) {
            // Sorted by number, as text order would put "10" before "2". Gaps close: indexes 2 and
            // 10 end up at positions 0 and 1. Keys of equal number, such as "1" and "01", keep
            // their order of arrival.
            std::vector<std::pair<long, const Node *>> ordered;
            for (const auto &entry : children)
                ordered.emplace_back(std::stol(entry.first), entry.second.get());
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            Poco::JSON::Array::Ptr list = JsonReply::array();
            for (const auto &entry : ordered)
                list->add(entry.second->toVar());
            return list;
        }
        Poco::JSON::Object::Ptr object = JsonReply::object();
        for (const auto &entry : children)
            object->set(entry.first, entry.second->toVar());
        return object;
    }
};

} // namespace

// Without a file the result is empty, just as for an empty file.
std::string FileUpload::readAll() const
{
    return file ? file->readAll() : std::string();
}

std::string FileUpload::path() const
{
    return file ? file->path() : std::string();
}

void ParamList::add(const std::string &name, std::string value)
{
    // The index holds positions, not pointers, because m_entries may move its elements as it
    // grows. The size before the append is the position a new name gets.
    const auto [slot, added] = m_index.try_emplace(name, m_entries.size());
    if (added)
        m_entries.emplace_back(name, std::vector<std::string>());
    m_entries[slot->second].second.push_back(std::move(value));
}

// The index must go too, or it would point into the list handed out. The object is then empty and
// can be filled again.
std::vector<ParamList::Entry> ParamList::takeEntries()
{
    m_index.clear();
    return std::exchange(m_entries, {});
}

// The pointer is good until the next add() or takeEntries(). add() stores a value with each name,
// so a list found here is not empty, and text() relies on that for front().
const std::vector<std::string> *ParamList::find(const std::string &name) const
{
    const auto slot = m_index.find(name);
    return slot == m_index.end() ? nullptr : &m_entries[slot->second].second;
}

Poco::JSON::Object::Ptr ParamList::nested() const
{
    Node root;
    for (const Entry &entry : m_entries) {
        auto [base, path] = splitName(entry.first);
        Node *node = &root.child(base);
        for (const std::string &key : path)
            node = &node->child(key);
        node->values.insert(node->values.end(), entry.second.begin(), entry.second.end());
    }
    Poco::JSON::Object::Ptr result = JsonReply::object();
    // Converted child by child instead of through root.toVar(), which would give an array if all
    // names were numbers or none were present. The result is an object in either case.
    for (const auto &entry : root.children)
        result->set(entry.first, entry.second->toVar());
    return result;
}

ApiRequest::ApiRequest(ServiceContext &context, std::string method, ParamList params,
                       std::vector<FileUpload> files, std::optional<std::string> token)
    : m_context(context)
    , m_method(std::move(method))
    , m_params(std::move(params))
    , m_files(std::move(files))
    , m_token(std::move(token))
{
}

// The first upload wins when a field name repeats. The pointer refers into m_files and is valid
// only as long as the request.
const FileUpload *ApiRequest::file(const std::string &fieldName) const
{
    for (const FileUpload &upload : m_files) {
        if (upload.fieldName == fieldName)
            return &upload;
    }
    return nullptr;
}

Poco::JSON::Object::Ptr ApiRequest::user() const
{
    if (!m_token || m_token->empty())
        return nullptr;
    return m_context.resolveUser(*m_token);
}

// Looks only at m_caller and does not resolve the token itself, so the caller must have been set
// before.
const Caller &ApiRequest::signedInCaller() const
{
    if (!m_caller)
        throw ApiError(notSignedInCode, notSignedInMessage);
    return *m_caller;
}

// The first value counts when the name repeats. The fallback is for an absent name only: "x="
// gives an empty text, whereas integer() and flag() treat blank as absent.
std::string ApiRequest::text(const std::string &name, const std::string &fallback) const
{
    const auto *list = m_params.find(name);
    return list ? list->front() : fallback;
}

std::vector<std::string> ApiRequest::values(const std::string &name) const
{
    const auto *list = m_params.find(name);
    return list ? *list : std::vector<std::string>{};
}

std::int64_t ApiRequest::integer(const std::string &name, std::int64_t fallback) const
{
    const std::string value = Poco::trim(text(name));
    if (value.empty())
        return fallback;
    Poco::Int64 parsed = 0;
    // " 42 " gives 42, a blank value the fallback, and "4x" an error that names the parameter.
    if (!Poco::NumberParser::tryParse64(value, parsed))
        throw ApiError(400, "参数格式错误：" + name);
    return parsed;
}

// Case and outer spaces do not matter, so " TRUE " is true. Other words, such as "yes", are
// refused rather than read as false.
bool ApiRequest::flag(const std::string &name, bool fallback) const
{
    const std::string value = Poco::toLower(Poco::trim(text(name)));
    if (value.empty())
        return fallback;
    if (value == "true" || value == "1")
        return true;
    if (value == "false" || value == "0")
        return false;
    throw ApiError(400, "参数格式错误：" + name);
}

Poco::Dynamic::Var ApiRequest::group(const std::string &name) const
{
    ParamList members;
    for (const auto &entry : m_params.entries()) {
        // The length test comes first, so the character after the name exists. group("row") takes
        // "row[0]" but neither "row" itself nor "rows[0]".
        if (entry.first.size() > name.size() && entry.first.compare(0, name.size(), name) == 0
            && entry.first[name.size()] == '[') {
            for (const std::string &value : entry.second)
                members.add(entry.first, value);
        }
    }
    if (members.isEmpty())
        return {};
    const Poco::JSON::Object::Ptr nested = members.nested();
    // A member with unclean brackets, such as "row[0", sits in the result under its full name, so
    // the group itself may be missing.
    return nested->has(name) ? nested->get(name) : Poco::Dynamic::Var();
}

JsonReply::Writer &ApiRequest::replyWriter()
{
    if (!m_reply)
        m_reply = std::make_unique<JsonReply::Stream>();
    return m_reply->writer();
}

// Nothing is returned if no writer was ever asked for, which differs from an empty reply.
// Afterwards the stream is gone: references from replyWriter() are dead, and a second call returns
// nothing.
std::optional<std::string> ApiRequest::takeWrittenReply()
{
    if (!m_reply)
        return std::nullopt;
    std::string text = m_reply->finish();
    m_reply.reset();
    return text;
}

} // namespace moorcell
