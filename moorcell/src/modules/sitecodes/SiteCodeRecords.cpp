/*
 * Brings the settings of site codes into one fixed shape, derives their names from it and keeps
 * them in site_codes, with site_code_links tying a code to its sites. Settings given as JSON pass
 * through normalisedSetup, on the way in and when a row is read, so the other functions can count
 * on the same keys and list lengths. save() writes the row, then its derived name, and returns
 * what find() reads back. The functions hold no state and open no transaction: they run their
 * statements on the session they are given.
 */
#include "SiteCodeRecords.h"

#include "ApiError.h"
#include "JsonReply.h"
#include "Store.h"
#include "modules/SiteRecords.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <array>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace SiteCodeRecords {

namespace {

constexpr const char *listKeys[] = {"text", "image", "link"};
// Entry 0 is the first or left side; codeName uses entry 1 as the right side of a pair.
constexpr std::size_t listLength = 2;
// Characters (not bytes) of the distinguishing part of a name.
constexpr std::size_t namePartLength = 40;

// Reduces any JSON value to text: null or a missing key gives an empty one, an object or array its
// JSON, and a number such as 12 gives "12".
std::string entryText(const Poco::Dynamic::Var &value)
{
    if (value.isEmpty())
        return {};
    if (value.type() == typeid(Poco::JSON::Object::Ptr) || value.type() == typeid(Poco::JSON::Array::Ptr))
        return JsonReply::stringify(value);
    return value.convert<std::string>();
}

// The first count characters of UTF-8 text, with "…" when it was longer.
std::string shortened(const std::string &text, std::size_t count)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // splits one.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        // Cuts where the character after the last allowed one begins, so text of exactly count
        // characters stays whole. "广告a" with count 2 is cut at byte 6.
        if (characters++ == count)
            return text.substr(0, at) + "…";
    }
    return text;
}

// The host of an ad link, also when it was written without a scheme.
std::string linkHost(const std::string &link)
{
    const std::string trimmed = Poco::trim(link);
    if (trimmed.empty())
        return {};
    for (const std::string &candidate : {trimmed, "http://" + trimmed}) {
        try {
            const std::string host = Poco::toLower(Poco::URI(candidate).getHost());
            if (!host.empty())
                return host;
        } catch (const Poco::Exception &) {
        }
    }
    return {};
}

std::string listEntry(const Poco::JSON::Object::Ptr &setup, const char *key, std::size_t index)
{
    const Poco::JSON::Array::Ptr list = setup ? setup->getArray(key) : nullptr;
    return list && index < list->size() ? list->getElement<std::string>(unsigned(index)) : std::string();
}

// Reads the columns in the order in which find() selects them.
SiteCode codeAt(const Poco::Data::RecordSet &rows, std::size_t row)
{
    SiteCode code;
    code.id = integerAt(rows, 0, row);
    code.name = textAt(rows, 1, row);
    code.base = textAt(rows, 2, row);
    // A stored setup that cannot be read becomes an empty one, so the code can still be loaded and
    // saved again.
    try {
        code.setup = normalisedSetup(textAt(rows, 3, row));
    } catch (const ApiError &) {
        code.setup = normalisedSetup({});
    }
    code.script = textAt(rows, 4, row);
    code.createTime = integerAt(rows, 5, row);
    code.upTime = integerAt(rows, 6, row);
    return code;
}

} // namespace

bool isKnownBase(const std::string &base)
{
    static const std::array<std::string, 6> known = {"左侧栏广告", "右侧栏广告", "对联广告", "自定义", fileBase, ""};
    return std::find(known.begin(), known.end(), base) != known.end();
}

Poco::JSON::Object::Ptr normalisedSetup(const std::string &json)
{
    Poco::JSON::Object::Ptr given;
    // Blank text means an empty setup, but other text that is not a JSON object is an error.
    if (!Poco::trim(json).empty()) {
        try {
            Poco::JSON::Parser parser;
            const Poco::Dynamic::Var parsed = parser.parse(json);
            if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
                given = parsed.extract<Poco::JSON::Object::Ptr>();
        } catch (const Poco::Exception &) {
        }
        if (!given)
            throw ApiError(failureCode, "代码设置格式错误");
    }
    // Built anew rather than edited, so keys other than the three lists and "file" are dropped.
    Poco::JSON::Object::Ptr setup = JsonReply::object();
    for (const char *key : listKeys) {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        const Poco::Dynamic::Var value = given ? given->get(key) : Poco::Dynamic::Var();
        const Poco::JSON::Array::Ptr entries =
            value.type() == typeid(Poco::JSON::Array::Ptr) ? value.extract<Poco::JSON::Array::Ptr>() : nullptr;
        // Each list ends up with exactly two texts: "a", "b", "c" is cut to "a", "b", and "a"
        // alone gets an empty second one. A value that is no array gives two empty texts.
        for (std::size_t i = 0; i < listLength; ++i)
            list->add(entries && i < entries->size() ? entryText(entries->get(unsigned(i))) : std::string());
        setup->set(key, list);
    }
    setup->set("file", given ? entryText(given->get("file")) : std::string());
    return setup;
}

void checkFilePath(const std::string &path)
{
    // Tested first because front() here and back() below need text that is not empty.
    if (path.empty() || path.front() != '/')
        throw ApiError(failureCode, "文件路径必须以/开头");
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
        throw ApiError(failureCode, "文件路径不能包含反斜杠或空字符");
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        // Compares whole segments: "/a/.." is read as "a" and then "..", and refused, while
        // "/a..b" is one segment and passes.
        if (path.compare(start, end - start, "..") == 0)
            throw ApiError(failureCode, "文件路径不能包含..");
        start = end + 1;
    }
    if (path.back() == '/')
        throw ApiError(failureCode, "文件路径必须指向网站根目录下的文件");
}

std::string codeName(const std::string &base, const Poco::JSON::Object::Ptr &setup, std::int64_t id)
{
    std::string part;
    if (base == fileBase) {
        part = Poco::trim(setup ? setup->optValue<std::string>("file", "") : std::string());
    } else if (base.find("广告") != std::string::npos) {
        part = linkHost(listEntry(setup, "link", 0));
        // Just this base shows a second host. Hosts a and b give "a / b", the same host twice is
        // shown once, and a lone right host stands by itself.
        const std::string right = base == "对联广告" ? linkHost(listEntry(setup, "link", 1)) : std::string();
        if (part.empty())
            part = right;
        else if (!right.empty() && right != part)
            part += " / " + right;
    }
    // Without a host or file the id tells the codes apart, as in "#12".
    if (part.empty())
        part = "#" + std::to_string(id);
    return (base.empty() ? std::string("代码") : base) + " " + shortened(part, namePartLength);
}

std::optional<SiteCode> find(Poco::Data::Session &session, std::int64_t id)
{
    Poco::Data::Statement select(session);
    select << "SELECT id, name, base, setup, content, create_time, up_time FROM site_codes WHERE id = ?";
    select.addBind(bind(Poco::Int64(id)));
    select.execute();
    const Poco::Data::RecordSet rows(select);
    if (rows.rowCount() == 0)
        return std::nullopt;
    return codeAt(rows, 0);
}

SiteCode save(Poco::Data::Session &session, SiteCode code, std::int64_t time)
{
    // A missing setup is stored in the empty shape, not as null.
    std::string setup = JsonReply::stringify(code.setup ? code.setup : normalisedSetup({}));
    Poco::Int64 stamp = time;
    if (code.id <= 0) {
        // The name needs the id: the row comes first, its name right after.
        session << "INSERT INTO site_codes (name, base, setup, content, create_time, up_time) "
                   "VALUES ('', ?, ?, ?, ?, ?)",
            use(code.base), use(setup), use(code.script), use(stamp), use(stamp), now;
        // Read right after the insert, before another insert on this session could change it.
        code.id = Store::lastInsertId(session);
    } else {
        Poco::Int64 key = code.id;
        Poco::Data::Statement update(session);
        update << "UPDATE site_codes SET base = ?, setup = ?, content = ?, up_time = ? WHERE id = ?", use(code.base),
            use(setup), use(code.script), use(stamp), use(key);
        // No row changed means the id does not exist, which has to be an error, not a new row.
        if (update.execute() == 0)
            throw ApiError(failureCode, missingCode);
    }
    // Always derived from the saved values; the name in the code passed in is ignored.
    std::string name = codeName(code.base, code.setup, code.id);
    Poco::Int64 key = code.id;
    session << "UPDATE site_codes SET name = ? WHERE id = ?", use(name), use(key), now;
    return *find(session, code.id);
}

Poco::JSON::Object::Ptr codeObject(const SiteCode &code)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(code.id));
    object->set("name", code.name);
    object->set("base", code.base);
    object->set("setup", code.setup ? code.setup : normalisedSetup({}));
    object->set("script", code.script);
    object->set("create_time", Poco::Int64(code.createTime));
    object->set("up_time", Poco::Int64(code.upTime));
    return object;
}

std::vector<std::int64_t> carryingSites(Poco::Data::Session &session, std::int64_t codeId)
{
    std::vector<Poco::Int64> ids;
    Poco::Int64 key = codeId;
    session << "SELECT web_id FROM site_code_links WHERE code_id = ? ORDER BY web_id", use(key), into(ids), now;
    return {ids.begin(), ids.end()};
}

void link(Poco::Data::Session &session, std::int64_t codeId, const std::vector<std::int64_t> &siteIds,
          std::int64_t time)
{
    Poco::Int64 key = codeId;
    Poco::Int64 stamp = time;
    std::string ids = SiteRecords::idListJson(siteIds);
    // Only adds links: sites left out of the list keep theirs, and an empty list inserts nothing.
    // OR IGNORE skips a row that breaks a uniqueness rule of the table instead of failing the
    // whole statement.
    session << "INSERT OR IGNORE INTO site_code_links (code_id, web_id, create_time) "
               "SELECT ?, value, ? FROM json_each(?)",
        use(key), use(stamp), use(ids), now;
}

} // namespace SiteCodeRecords

} // namespace moorcell
