#pragma once

#include <Poco/Data/Session.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

// One site code (table site_codes): an ad, a script or a file replacement
// that the service places on the sites linked to it (site_code_links).
struct SiteCode
{
    std::int64_t id = 0;
    std::string name;
    // "左侧栏广告", "右侧栏广告", "对联广告", "自定义", "替换文件" or "".
    std::string base;
    // {"text": [2 texts], "image": [2 texts], "link": [2 texts], "file": text}.
    Poco::JSON::Object::Ptr setup;
    // The script, or for "替换文件" the file's whole content: text only.
    std::string script;
    std::int64_t createTime = 0;
    std::int64_t upTime = 0;
};

// Site codes in the store. Every value is bound: nothing a request sends
// becomes SQL.
namespace SiteCodeRecords {

inline constexpr int failureCode = -1;
inline constexpr const char *missingCode = "代码不存在";
inline constexpr const char *fileBase = "替换文件";

// True for the five types and "" (no type).
bool isKnownBase(const std::string &base);

// The setup as JSON text ("" = empty setup) in its one form: each list with
// exactly two texts (missing entries "", numbers as their text, extra entries
// dropped), "file" a text, other keys dropped. ApiError when the text is no
// JSON object.
Poco::JSON::Object::Ptr normalisedSetup(const std::string &json);

// ApiError unless path names a file under the site root: it begins with "/",
// holds no ".." segment, backslash or NUL and does not end with "/".
void checkFilePath(const std::string &path);

// The name the service gives a code: its type and a short part that tells it
// from others of its type (the ad link's host, the file path, else the id).
std::string codeName(const std::string &base, const Poco::JSON::Object::Ptr &setup, std::int64_t id);

std::optional<SiteCode> find(Poco::Data::Session &session, std::int64_t id);
// Inserts (id 0) or updates the code; the name is made here. Returns the
// stored record.
SiteCode save(Poco::Data::Session &session, SiteCode code, std::int64_t time);

// The reply form ("item"): id, name, base, setup (object), script,
// create_time, up_time.
Poco::JSON::Object::Ptr codeObject(const SiteCode &code);

// The sites that carry the code, in id order.
std::vector<std::int64_t> carryingSites(Poco::Data::Session &session, std::int64_t codeId);
// Records that the sites carry the code; a site already carrying it stays
// as it is.
void link(Poco::Data::Session &session, std::int64_t codeId, const std::vector<std::int64_t> &siteIds,
          std::int64_t time);

} // namespace SiteCodeRecords

} // namespace moorcell
