#pragma once

#include "Caller.h"
#include "TempFile.h"
#include "JsonReply.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace moorcell {

class ServiceContext;

// One uploaded file part of a request. Its content is in a temporary file that
// is removed when the last copy of the upload goes.
struct FileUpload
{
    std::string fieldName;
    std::string fileName;
    std::string contentType;
    std::uint64_t size = 0;
    std::shared_ptr<const TempFile> file;

    // The whole content (empty when there is no file).
    std::string readAll() const;
    // The temporary file holding the content; empty when there is none.
    std::string path() const;
};

// The form fields of a request: each name (exactly as sent, brackets included)
// with all its values, names in the order they first appeared.
class ParamList
{
public:
    using Entry = std::pair<std::string, std::vector<std::string>>;

    void add(const std::string &name, std::string value);
    bool has(const std::string &name) const { return find(name) != nullptr; }
    // Null when the name was not sent.
    const std::vector<std::string> *find(const std::string &name) const;
    const std::vector<Entry> &entries() const { return m_entries; }
    // The entries, moved out: the list is empty after.
    std::vector<Entry> takeEntries();
    bool isEmpty() const { return m_entries.empty(); }

    // The fields as nested objects: "a[b]" becomes {"a": {"b": ...}}, "rows[0][a]"
    // becomes {"rows": [{"a": ...}]}; a container whose keys are all indices is
    // an array (in index order). A leaf is its text, or an array of texts when
    // the name was repeated. A name with unbalanced brackets stays as it is.
    Poco::JSON::Object::Ptr nested() const;

private:
    std::vector<Entry> m_entries;
    // Position of each name in m_entries.
    std::unordered_map<std::string, std::size_t> m_index;
};

// A method call as a handler sees it.
class ApiRequest
{
public:
    ApiRequest(ServiceContext &context, std::string method, ParamList params, std::vector<FileUpload> files,
               std::optional<std::string> token);

    ServiceContext &context() const { return m_context; }
    const std::string &method() const { return m_method; }
    // Every field except "method" and "access_token".
    const ParamList &params() const { return m_params; }
    const std::vector<FileUpload> &files() const { return m_files; }
    // The first file part sent under fieldName, or null.
    const FileUpload *file(const std::string &fieldName) const;
    // The "access_token" field, when it was sent.
    const std::optional<std::string> &token() const { return m_token; }
    // The Host the request was sent to: "127.0.0.1:<port>" or "localhost:<port>"
    // (the router refuses any other); "" when not known.
    const std::string &host() const { return m_host; }
    void setHost(std::string host) { m_host = std::move(host); }
    // The user the token belongs to (see ServiceContext::setUserResolver), or null.
    Poco::JSON::Object::Ptr user() const;
    // The session of the token when it is a valid one (set before the handler
    // runs), or null. Methods that need a signed-in caller never run without one.
    const Caller *caller() const { return m_caller ? &*m_caller : nullptr; }
    void setCaller(std::optional<Caller> caller) { m_caller = std::move(caller); }
    // The caller, or ApiError -2 "请先登录" when there is none.
    const Caller &signedInCaller() const;

    bool has(const std::string &name) const { return m_params.has(name); }
    // The first value of name, or fallback when it was not sent.
    std::string text(const std::string &name, const std::string &fallback = {}) const;
    std::vector<std::string> values(const std::string &name) const;
    // The first value as an integer; fallback when missing or empty. Throws
    // ApiError (400) when the value is not an integer.
    std::int64_t integer(const std::string &name, std::int64_t fallback = 0) const;
    // "true"/"1" and "false"/"0"; fallback when missing or empty. Throws
    // ApiError (400) for other text.
    bool flag(const std::string &name, bool fallback = false) const;
    // The group of fields named name[...] as nested values (see ParamList::nested);
    // an empty Var when none was sent.
    Poco::Dynamic::Var group(const std::string &name) const;

    // Runs after the reply has been written to the connection.
    void afterReply(std::function<void()> action) { m_afterReply.push_back(std::move(action)); }
    const std::vector<std::function<void()>> &afterReplyActions() const { return m_afterReply; }
    // Closes the connection once the reply is out.
    void closeConnection() { m_closeConnection = true; }
    bool closesConnection() const { return m_closeConnection; }

    // A success reply written straight into its text (large lists): the
    // handler writes its payload members here and returns null. The members
    // follow "code" and "msg" in the order written.
    JsonReply::Writer &replyWriter();
    // The written reply, when the handler used replyWriter.
    std::optional<std::string> takeWrittenReply();

private:
    ServiceContext &m_context;
    std::string m_method;
    ParamList m_params;
    std::vector<FileUpload> m_files;
    std::optional<std::string> m_token;
    std::string m_host;
    std::optional<Caller> m_caller;
    std::vector<std::function<void()>> m_afterReply;
    bool m_closeConnection = false;
    std::unique_ptr<JsonReply::Stream> m_reply;
};

} // namespace moorcell
