/*
 * Keeps servers, sites and site groups in the SQLite tables hosts, web and web_groups, and turns
 * their rows into JSON replies. Rows are read in two ways: hostRows and siteRows fill structs that
 * hostObject and siteObject convert one at a time, while writeHosts and writeSites stream whole
 * lists straight into a JsonReply::Writer. Both ways address columns by position, so they depend
 * on the order in hostColumns and siteColumns. Passwords are sealed with SecretBox on insert,
 * opened on reading and encrypted with the caller's session key for a reply. Site searches share
 * one WHERE clause, siteWhere, whose values bindFilter supplies in a fixed order.
 */
#include "SiteRecords.h"

#include "ApiError.h"
#include "JsonReply.h"
#include "SecretBox.h"
#include "SessionCrypto.h"
#include "SqlRows.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <limits>
#include <unordered_map>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace SiteRecords {

namespace {

// The on/off keys of "fail2Ban". hostConfig adds the missing ones to a stored config and
// defaultFail2ban starts with them, so a key added here reaches old servers when they are next
// read.
const char *const fail2banFlags[] = {"status", "cc", "scan", "web_old", "web_new"};

Poco::Dynamic::Var parseJson(const std::string &text)
{
    return JsonReply::parse(text);
}

// Packs a list into one JSON text. A query can then bind it to a single ? and unpack it with
// json_each, so the SQL stays the same for one value or a thousand. The domain column of web holds
// this same form.
std::string jsonTextList(const std::vector<std::string> &values)
{
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &value : values)
        list->add(value);
    return JsonReply::stringify(list);
}

// The integer counterpart of jsonTextList: 3 and 8 become [3,8]. The cast gives Poco its own
// 64-bit type, which need not be the same C++ type as std::int64_t.
std::string jsonIntegerList(const std::vector<std::int64_t> &values)
{
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::int64_t value : values)
        list->add(Poco::Int64(value));
    return JsonReply::stringify(list);
}


// The stored config with a complete "fail2Ban".
Poco::JSON::Object::Ptr hostConfig(const std::string &json)
{
    // Stays null unless the text parses to a JSON object, so an array or a bare number ends up as
    // an empty config that then gets the defaults.
    Poco::JSON::Object::Ptr config;
    const Poco::Dynamic::Var parsed = parseJson(json);
    if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
        config = parsed.extract<Poco::JSON::Object::Ptr>();
    if (!config)
        config = JsonReply::object();
    // getObject gives null both for a missing key and for a value that is not an object; either
    // way the full default set replaces it.
    Poco::JSON::Object::Ptr fail2ban = config->getObject("fail2Ban");
    if (!fail2ban) {
        config->set("fail2Ban", defaultFail2ban());
    } else {
        // Only the flags are completed here. {"status":true} keeps its true and gains cc, scan,
        // web_old and web_new as false, but settings such as "cc_max_try" are not added to an
        // existing object.
        for (const char *flag : fail2banFlags) {
            if (!fail2ban->has(flag))
                fail2ban->set(flag, false);
        }
    }
    return config;
}

// The order is a contract: hostRows and writeHosts read these columns by index, id at 0 to up_time
// at 15. A column inserted in the middle shifts the indexes after it in both places.
const std::string hostColumns = "id, name, port, ssh_user, password, ssh_id, alias, panel_name, bt_username, "
                                "bt_status, cpu, mem, os, config, create_time, up_time";

// Expects rows selected with hostColumns. Each row is copied into a HostRow with its password
// opened and its config completed, so callers hold clear text and need not look for missing flags.
std::vector<HostRow> hostRows(const Poco::Data::RecordSet &rows, const SecretBox &secrets)
{
    std::vector<HostRow> result;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        HostRow host;
        host.id = integerAt(rows, 0, row);
        host.name = textAt(rows, 1, row);
        host.port = integerAt(rows, 2, row);
        host.user = textAt(rows, 3, row);
        host.password = secrets.open(textAt(rows, 4, row));
        host.sshId = integerAt(rows, 5, row);
        host.alias = textAt(rows, 6, row);
        host.panelName = textAt(rows, 7, row);
        host.btUsername = textAt(rows, 8, row);
        host.btStatus = integerAt(rows, 9, row);
        host.cpu = integerAt(rows, 10, row);
        host.mem = realAt(rows, 11, row);
        host.os = textAt(rows, 12, row);
        host.config = hostConfig(textAt(rows, 13, row));
        host.createTime = integerAt(rows, 14, row);
        host.upTime = integerAt(rows, 15, row);
        result.push_back(std::move(host));
    }
    return result;
}

// Read by index in siteRows and writeSites, id at 0 to up_time at 18. The columns carry their
// table name because siteSource joins hosts, which has id, create_time and up_time as well.
const std::string siteColumns =
    "web.id, web.title, web.domain, web.gid, web.host_id, COALESCE(hosts.name, ''), web.app_base, web.image, "
    "web.status, web.tip, web.msg, web.ssl, web.ssl_auto, web.a_user, web.a_pwd, web.path, web.article_remain, "
    "web.create_time, web.up_time";
// A LEFT JOIN keeps a site whose server row does not exist; the COALESCE in siteColumns then gives
// it an empty host name instead of NULL.
const std::string siteSource = " FROM web LEFT JOIN hosts ON hosts.id = web.host_id";

std::vector<SiteRow> siteRows(const Poco::Data::RecordSet &rows, const SecretBox &secrets)
{
    std::vector<SiteRow> result;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        SiteRow site;
        site.id = integerAt(rows, 0, row);
        site.title = textAt(rows, 1, row);
        // The column holds a JSON array of domains; null entries are dropped here, as writeSites
        // does when it streams the same column.
        site.domains = JsonReply::textItems(textAt(rows, 2, row), JsonReply::Nulls::skip);
        site.gid = integerAt(rows, 3, row);
        site.hostId = integerAt(rows, 4, row);
        site.hostName = textAt(rows, 5, row);
        site.appBase = textAt(rows, 6, row);
        site.image = textAt(rows, 7, row);
        site.status = integerAt(rows, 8, row);
        site.tip = textAt(rows, 9, row);
        site.msg = textAt(rows, 10, row);
        site.ssl = integerAt(rows, 11, row) != 0;
        site.sslAuto = integerAt(rows, 12, row);
        site.aUser = textAt(rows, 13, row);
        site.aPwd = secrets.open(textAt(rows, 14, row));
        site.path = textAt(rows, 15, row);
        site.articleRemain = integerAt(rows, 16, row);
        site.createTime = integerAt(rows, 17, row);
        site.upTime = integerAt(rows, 18, row);
        result.push_back(std::move(site));
    }
    return result;
}

// The filter of "web.search" as one fixed clause; its values are bound in the
// order of bindFilter.
const std::string siteWhere =
    " WHERE (? <= 0 OR web.gid = ?)"
    " AND (? <= 0 OR web.host_id = ?)"
    " AND (? = 0 OR web.tip != '')"
    " AND (? = 0 OR web.msg != '')"
    " AND (? = 0 OR web.id IN (SELECT value FROM json_each(?)))"
    " AND (? = 0 OR web.status IN (SELECT value FROM json_each(?)))"
    " AND NOT EXISTS (SELECT 1 FROM json_each(?) AS k WHERE NOT ("
    "web.title LIKE k.value ESCAPE '\\'"
    " OR EXISTS (SELECT 1 FROM json_each(web.domain) AS d WHERE d.value LIKE k.value ESCAPE '\\')))";

// Gives bindOne the values of siteWhere's ? in order (integers and texts).
template <class Bind>
void bindFilter(const SiteFilter &filter, Bind &&bindOne)
{
    // In siteWhere a site passes when no pattern fails on both its title and its domains. The
    // keywords "blog" and "shop" therefore must both be found, though one may match the title and
    // the other a domain. Empty keywords are left out, since their pattern would match any text.
    std::vector<std::string> patterns;
    for (const std::string &keyword : filter.keywords) {
        if (!keyword.empty())
            patterns.push_back(containsPattern(keyword));
    }
    // Bound twice because the clause first tests the value and then compares it: 0 or less
    // switches the group condition off. The server id below works the same way.
    bindOne(std::int64_t(filter.gid));
    bindOne(std::int64_t(filter.gid));
    bindOne(std::int64_t(filter.hostId));
    bindOne(std::int64_t(filter.hostId));
    bindOne(std::int64_t(filter.tap == "tip" ? 1 : 0));
    bindOne(std::int64_t(filter.tap == "task" ? 1 : 0));
    // An empty list switches the condition off, so it means "any site" and not "no site". A caller
    // whose selection may be empty has to handle that before searching. The list itself is bound
    // even then, because its ? is still in the clause.
    bindOne(std::int64_t(filter.ids.empty() ? 0 : 1));
    bindOne(jsonIntegerList(filter.ids));
    bindOne(std::int64_t(filter.statuses.empty() ? 0 : 1));
    bindOne(jsonIntegerList(filter.statuses));
    // Without patterns json_each yields no rows, NOT EXISTS holds and the keyword condition lets
    // every site through.
    bindOne(jsonTextList(patterns));
}

// Uses bind, which copies the value, and not use, which keeps a reference: the JSON lists are
// temporaries that are gone before the statement executes.
void bindFilter(Poco::Data::Statement &statement, const SiteFilter &filter)
{
    bindFilter(filter, [&statement](const auto &value) { statement.addBind(bind(value)); });
}

// Feeds the streaming reader from the same sequence as the Poco statement, so a condition added to
// siteWhere needs its value in one place only.
void bindFilter(SqlRows &rows, const SiteFilter &filter)
{
    bindFilter(filter, [&rows](const auto &value) { rows.bind(value); });
}

// The secrets of a list as the reply gives them: opened and encrypted with
// the caller's session key, each key set up once for the whole list (the
// session key at the first row: an empty list needs none).
class ReplySecrets
{
public:
    ReplySecrets(const SecretBox &secrets, const std::string &sessionKey)
        : m_opener(secrets)
        , m_sessionKey(sessionKey)
    {
    }

    std::string operator()(std::string_view sealed)
    {
        if (!m_encryptor)
            m_encryptor.emplace(m_sessionKey);
        return m_encryptor->encrypt(m_opener.open(sealed));
    }

private:
    SecretBox::Opener m_opener;
    // A reference, so the caller's key must outlive this object; it is first read when the first
    // secret is written, not at construction.
    const std::string &m_sessionKey;
    std::optional<SessionCrypto::Encryptor> m_encryptor;
};

std::string lowered(const std::string &text)
{
    return Poco::toLower(text);
}

} // namespace

// Builds a LIKE pattern that finds the text anywhere and takes its wildcards literally. The text
// 50%_a becomes %50\%\_a%. The query has to say ESCAPE '\', as siteWhere and hostSearchSql do, or
// the added backslashes would be matched as characters.
std::string containsPattern(const std::string &text)
{
    // SQLite refuses long patterns; a search word of this length is a mistake.
    std::size_t characters = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): two Chinese characters of
    // three bytes each count as 2, not 6.
    for (const char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (characters > maxSearchCharacters)
        throw ApiError(-1, "搜索关键词过长，最多" + std::to_string(maxSearchCharacters) + "个字");
    std::string pattern = "%";
    for (const char c : text) {
        // The backslash is escaped along with the wildcards; otherwise one typed by the user would
        // act on the character after it.
        if (c == '\\' || c == '%' || c == '_')
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern.push_back('%');
    return pattern;
}

// Servers.

std::int64_t insertHost(Store &store, const SecretBox &secrets, const HostRow &host)
{
    // use() keeps references to its arguments, so each value gets a named local that lives until
    // "now" runs the statement. The order of the use() calls must follow the column list.
    std::string name = host.name;
    Poco::Int64 port = host.port;
    std::string user = host.user;
    std::string password = secrets.seal(host.password);
    Poco::Int64 sshId = host.sshId;
    std::string alias = host.alias;
    std::string panelName = host.panelName;
    std::string btUsername = host.btUsername;
    Poco::Int64 btStatus = host.btStatus;
    Poco::Int64 cpu = host.cpu;
    double mem = host.mem;
    std::string os = host.os;
    // A host without a config is stored with a complete default one, so the column holds a JSON
    // object from the start.
    std::string config = JsonReply::stringify(host.config ? host.config : hostConfig("{}"));
    Poco::Int64 createTime = host.createTime;
    Poco::Int64 upTime = host.upTime;
    return store.transaction([&](Poco::Data::Session &session) {
        session << "INSERT INTO hosts (name, port, ssh_user, password, ssh_id, alias, panel_name, bt_username, "
                   "bt_status, cpu, mem, os, config, create_time, up_time) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            use(name), use(port), use(user), use(password), use(sshId), use(alias), use(panelName),
            use(btUsername), use(btStatus), use(cpu), use(mem), use(os), use(config), use(createTime), use(upTime),
            now;
        // Must run on the same session, before any other insert: SQLite keeps the last row id per
        // connection.
        return Store::lastInsertId(session);
    });
}

// Gives nothing when no server has this id. The password in the result is clear text.
std::optional<HostRow> findHost(Store &store, const SecretBox &secrets, std::int64_t id)
{
    return store.read([&](Poco::Data::Session &session) -> std::optional<HostRow> {
        Poco::Data::Statement select(session);
        select << "SELECT " + hostColumns + " FROM hosts WHERE id = ?";
        select.addBind(bind(Poco::Int64(id)));
        select.execute();
        const auto rows = hostRows(Poco::Data::RecordSet(select), secrets);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    });
}

namespace {

// The query of searchHosts (or, for "COUNT(*)", the number of its rows);
// the keyword's pattern is bound twice.
std::string hostSearchSql(const std::string &keyword, const std::string &selected = hostColumns)
{
    // The default selection marks a listing, which comes newest first; a COUNT(*) yields a single
    // row and needs no order.
    const std::string order = selected == hostColumns ? " ORDER BY id DESC" : "";
    if (keyword.empty())
        return "SELECT " + selected + " FROM hosts" + order;
    // The keyword is matched on the index of the two columns (a fraction of
    // the rows' size); only the matches are read whole.
    return "SELECT " + selected
        + " FROM hosts WHERE id IN (SELECT id FROM hosts"
          " WHERE name LIKE ? ESCAPE '\\' OR alias LIKE ? ESCAPE '\\')" + order;
}

} // namespace

// Loads the matches into memory with their passwords opened; an empty keyword lists all servers.
// The two binds match the two ? that hostSearchSql writes only when there is a keyword. An
// overlong keyword ends in the ApiError of containsPattern.
std::vector<HostRow> searchHosts(Store &store, const SecretBox &secrets, const std::string &keyword)
{
    return store.read([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        select << hostSearchSql(keyword);
        if (!keyword.empty()) {
            const std::string pattern = containsPattern(keyword);
            select.addBind(bind(pattern));
            select.addBind(bind(pattern));
        }
        select.execute();
        return hostRows(Poco::Data::RecordSet(select), secrets);
    });
}

namespace {

// Finds a text key without making a string of it.
struct TextHash
{
    using is_transparent = void;
    // A std::string key converts to string_view on the way in, so a stored key and a view of the
    // same text get the same hash, which the lookup relies on.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

} // namespace

// Streams the list without building HostRow or JSON objects. The field names and their order
// repeat hostObject, so a field changed in one has to be changed in the other to keep single and
// listed servers alike.
void writeHosts(Store &store, const SecretBox &secrets, const std::string &keyword, const std::string &sessionKey,
                JsonReply::Writer &out)
{
    ReplySecrets passwords(secrets, sessionKey);
    // Most servers share a few config texts: each is completed and written once.
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> configs;
    // Built before the query starts, so an overlong keyword throws before anything is written to
    // out.
    const std::string pattern = keyword.empty() ? std::string() : containsPattern(keyword);
    store.read([&](Poco::Data::Session &session) {
        // Both queries take their condition from hostSearchSql with the same keyword, so the count
        // covers the same rows as the list.
        SqlRows count(session, hostSearchSql(keyword, "COUNT(*)"));
        SqlRows rows(session, hostSearchSql(keyword));
        if (!keyword.empty()) {
            for (SqlRows *query : {&count, &rows}) {
                query->bind(pattern);
                query->bind(pattern);
            }
        }
        // COUNT(*) yields exactly one row even when nothing matches; the reader has to step onto
        // it before integer(0) is read below.
        count.next();
        return JsonReply::writeRows(out, rows, [&](const SqlRows &row) {
            out.key("id");
            out.integer(row.integer(0));
            out.key("name");
            out.string(row.text(1));
            out.key("port");
            out.integer(row.integer(2));
            out.key("user");
            out.string(row.text(3));
            out.key("password");
            out.string(passwords(row.text(4)));
            out.key("ssh_id");
            out.integer(row.integer(5));
            out.key("alias");
            out.string(row.text(6));
            out.key("panel_name");
            out.string(row.text(7));
            out.key("bt_username");
            out.string(row.text(8));
            out.key("bt_status");
            out.integer(row.integer(9));
            out.key("cpu");
            out.integer(row.integer(10));
            out.key("mem");
            out.real(row.real(11));
            out.key("os");
            out.string(row.text(12));
            out.key("config");
            // The view serves for the lookup alone; on a miss emplace copies the text into the
            // key, so the map does not depend on the current row's storage.
            const std::string_view stored = row.text(13);
            auto config = configs.find(stored);
            if (config == configs.end())
                config = configs.emplace(stored, JsonReply::stringify(hostConfig(std::string(stored)))).first;
            // The cached value is already JSON text, so it goes out as it is; written as a string
            // it would arrive quoted.
            out.raw(config->second);
            out.key("create_time");
            out.integer(row.integer(14));
            out.key("up_time");
            out.integer(row.integer(15));
        }, count.integer(0));
    });
}

// Removes the server together with its sites in one transaction, so a failure cannot leave half of
// it done. The result tells whether a server row was deleted: for an id without a server it is
// false, even if sites carrying that host_id were removed.
bool deleteHost(Store &store, std::int64_t id)
{
    return store.transaction([&](Poco::Data::Session &session) {
        Poco::Int64 hostId = id;
        session << "DELETE FROM web WHERE host_id = ?", use(hostId), now;
        Poco::Data::Statement remove(session);
        remove << "DELETE FROM hosts WHERE id = ?", use(hostId);
        return remove.execute() > 0;
    });
}

// Reads, changes and writes the config within one transaction, so that a change made elsewhere
// between the read and the write is not overwritten. Other keys of the config are kept.
bool setHostFail2ban(Store &store, std::int64_t id, const Poco::JSON::Object::Ptr &fail2ban)
{
    return store.transaction([&](Poco::Data::Session &session) {
        Poco::Int64 hostId = id;
        std::string stored;
        Poco::Data::Statement select(session);
        select << "SELECT config FROM hosts WHERE id = ?", use(hostId), into(stored), limit(1);
        // For a SELECT, execute returns the number of rows fetched; 0 means there is no such
        // server, and nothing is written.
        if (select.execute() == 0)
            return false;
        Poco::JSON::Object::Ptr config = hostConfig(stored);
        // Replaces the whole object and does not merge it. Flags missing from the new one are
        // stored as missing and read as false later, through hostConfig.
        config->set("fail2Ban", fail2ban);
        std::string text = JsonReply::stringify(config);
        session << "UPDATE hosts SET config = ? WHERE id = ?", use(text), use(hostId), now;
        return true;
    });
}

// Builds the settings of a server that has none: the five flags off, plus four values each for
// "cc" and "scan", 13 keys in all.
Poco::JSON::Object::Ptr defaultFail2ban()
{
    Poco::JSON::Object::Ptr fail2ban = JsonReply::object();
    for (const char *flag : fail2banFlags)
        fail2ban->set(flag, false);
    // Only these two flags have settings of their own, named by prefix, such as "cc_max_try" and
    // "scan_port". The port is a text, the other three are numbers.
    for (const char *prefix : {"cc", "scan"}) {
        const std::string p = prefix;
        fail2ban->set(p + "_max_try", 0);
        fail2ban->set(p + "_find_time", 0);
        fail2ban->set(p + "_band_time", 0);
        fail2ban->set(p + "_port", std::string());
    }
    return fail2ban;
}

// Expects the password in clear text, as hostRows leaves it, and encrypts it for this session; a
// row that still holds the sealed form would give the client an unusable value.
Poco::JSON::Object::Ptr hostObject(const HostRow &host, const std::string &sessionKey)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(host.id));
    object->set("name", host.name);
    object->set("port", Poco::Int64(host.port));
    object->set("user", host.user);
    object->set("password", SessionCrypto::encrypt(sessionKey, host.password));
    object->set("ssh_id", Poco::Int64(host.sshId));
    object->set("alias", host.alias);
    object->set("panel_name", host.panelName);
    object->set("bt_username", host.btUsername);
    object->set("bt_status", Poco::Int64(host.btStatus));
    object->set("cpu", Poco::Int64(host.cpu));
    object->set("mem", host.mem);
    object->set("os", host.os);
    // A HostRow built by hand may have no config; the reply then carries the defaults that
    // insertHost would store.
    object->set("config", host.config ? host.config : hostConfig("{}"));
    object->set("create_time", Poco::Int64(host.createTime));
    object->set("up_time", Poco::Int64(host.upTime));
    return object;
}

// Sites.

std::int64_t insertSite(Store &store, const SecretBox &secrets, const SiteRow &site)
{
    // Wraps a single insert in its own transaction. For many sites, use the overload that takes a
    // session inside one transaction, as seedSites does.
    return store.transaction([&](Poco::Data::Session &session) { return insertSite(session, secrets, site); });
}

// Runs in the caller's session and leaves the transaction to the caller. The id and hostName of
// the row are ignored: SQLite assigns the id, and the name is joined from hosts when the site is
// read.
std::int64_t insertSite(Poco::Data::Session &session, const SecretBox &secrets, const SiteRow &site)
{
    std::string title = site.title;
    // Stored as a JSON array because the searches take the column apart with json_each; a plain
    // joined text would break them.
    std::string domain = jsonTextList(site.domains);
    Poco::Int64 gid = site.gid;
    Poco::Int64 hostId = site.hostId;
    std::string appBase = site.appBase;
    std::string image = site.image;
    Poco::Int64 status = site.status;
    std::string tip = site.tip;
    std::string msg = site.msg;
    Poco::Int64 ssl = site.ssl ? 1 : 0;
    Poco::Int64 sslAuto = site.sslAuto;
    std::string aUser = site.aUser;
    std::string aPwd = secrets.seal(site.aPwd);
    std::string path = site.path;
    Poco::Int64 articleRemain = site.articleRemain;
    Poco::Int64 createTime = site.createTime;
    Poco::Int64 upTime = site.upTime;
    session << "INSERT INTO web (title, domain, gid, host_id, app_base, image, status, tip, msg, ssl, ssl_auto, "
               "a_user, a_pwd, path, article_remain, create_time, up_time) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        use(title), use(domain), use(gid), use(hostId), use(appBase), use(image), use(status), use(tip),
        use(msg), use(ssl), use(sslAuto), use(aUser), use(aPwd), use(path), use(articleRemain),
        use(createTime), use(upTime), now;
    Poco::Int64 id = 0;
    // Reads the new id on the same connection, directly after the insert, because another insert
    // there would replace it.
    session << "SELECT last_insert_rowid()", into(id), now;
    return std::int64_t(id);
}

// Writes msg in any case but status, ssl and tip only where progress holds a value. Each optional
// becomes a flag and a value: ssl = false binds 1 and 0 and clears the column, while an absent ssl
// binds 0 and 0 and keeps it. Without the flag the two cases would look the same.
bool updateSiteProgress(Poco::Data::Session &session, std::int64_t id, const SiteProgress &progress)
{
    Poco::Int64 siteId = id;
    std::string msg = progress.msg;
    Poco::Int64 setStatus = progress.status ? 1 : 0;
    Poco::Int64 status = progress.status.value_or(0);
    Poco::Int64 setSsl = progress.ssl ? 1 : 0;
    Poco::Int64 ssl = progress.ssl.value_or(false) ? 1 : 0;
    Poco::Int64 setTip = progress.tip ? 1 : 0;
    std::string tip = progress.tip.value_or(std::string());
    Poco::Data::Statement update(session);
    update << "UPDATE web SET msg = ?, status = CASE WHEN ? THEN ? ELSE status END, "
              "ssl = CASE WHEN ? THEN ? ELSE ssl END, tip = CASE WHEN ? THEN ? ELSE tip END WHERE id = ?",
        use(msg), use(setStatus), use(status), use(setSsl), use(ssl), use(setTip), use(tip), use(siteId);
    // SQLite counts matched rows, including those whose values stay the same, so false means that
    // the site no longer exists.
    return update.execute() > 0;
}

// Gives nothing for an unknown id. The administrator password in the result is opened, and the
// host name is empty when the site's server is gone.
std::optional<SiteRow> findSite(Store &store, const SecretBox &secrets, std::int64_t id)
{
    return store.withSession([&](Poco::Data::Session &session) -> std::optional<SiteRow> {
        Poco::Data::Statement select(session);
        select << "SELECT " + siteColumns + siteSource + " WHERE web.id = ?";
        select.addBind(bind(Poco::Int64(id)));
        select.execute();
        const auto rows = siteRows(Poco::Data::RecordSet(select), secrets);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    });
}

std::optional<SiteRow> findSiteByDomain(Store &store, const SecretBox &secrets, std::int64_t hostId,
                                        const std::vector<std::string> &domains)
{
    // SQLite numbers rows from 1, so excluding id 0 excludes no site.
    return findOtherSiteByDomain(store, secrets, hostId, domains, 0);
}

// Finds the site with the lowest id that is bound to at least one of the domains, leaving out
// exceptId so that a site being edited does not clash with itself. A hostId of 0 or less searches
// all servers.
std::optional<SiteRow> findOtherSiteByDomain(Store &store, const SecretBox &secrets, std::int64_t hostId,
                                             const std::vector<std::string> &domains, std::int64_t exceptId)
{
    std::vector<std::string> wanted;
    for (const std::string &domain : domains) {
        // The query lowers the stored domains too, so "Shop.Example.com " finds a site bound to
        // "shop.example.com".
        const std::string trimmed = lowered(Poco::trim(domain));
        if (!trimmed.empty())
            wanted.push_back(trimmed);
    }
    // A list with nothing but blanks can match no site, so the database is not asked.
    if (wanted.empty())
        return std::nullopt;
    return store.withSession([&](Poco::Data::Session &session) -> std::optional<SiteRow> {
        Poco::Data::Statement select(session);
        select << "SELECT " + siteColumns + siteSource
                      + " WHERE (? <= 0 OR web.host_id = ?) AND web.id != ?"
                        " AND EXISTS (SELECT 1 FROM json_each(web.domain) AS d"
                        " WHERE lower(d.value) IN (SELECT value FROM json_each(?)))"
                        " ORDER BY web.id LIMIT 1";
        select.addBind(bind(Poco::Int64(hostId)));
        select.addBind(bind(Poco::Int64(hostId)));
        select.addBind(bind(Poco::Int64(exceptId)));
        select.addBind(bind(jsonTextList(wanted)));
        select.execute();
        const auto rows = siteRows(Poco::Data::RecordSet(select), secrets);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    });
}

// Returns one page of sites and, in total, the number of sites that match the filter on all pages.
SitePage searchSites(Store &store, const SecretBox &secrets, const SiteFilter &filter)
{
    // A missing or negative limit or page falls back to 20 sites and page 1. writeSites repeats
    // these two lines and has to agree with them.
    const std::int64_t limitValue = filter.limit > 0 ? filter.limit : 20;
    const std::int64_t page = filter.page > 0 ? filter.page : 1;
    return store.withSession([&](Poco::Data::Session &session) {
        SitePage result;
        Poco::Int64 total = 0;
        Poco::Data::Statement count(session);
        // Counts without the join to hosts: siteWhere uses columns of web alone, and the LEFT JOIN
        // on the server id does not change which sites match.
        count << "SELECT COUNT(*) FROM web" + siteWhere;
        bindFilter(count, filter);
        count.addExtract(into(total));
        count.execute();
        // Set before the range check below, so a page far past the end still reports the true
        // total.
        result.total = total;

        // A page past the range of offsets holds nothing.
        if (page - 1 > std::numeric_limits<std::int64_t>::max() / limitValue)
            return result;
        // The ORDER BY text can be joined into the SQL because sitesOrderBy returns its own fixed
        // texts and not the caller's.
        Poco::Data::Statement select(session);
        select << "SELECT " + siteColumns + siteSource + siteWhere + " ORDER BY " + sitesOrderBy(filter.orderBy)
                      + " LIMIT ? OFFSET ?";
        bindFilter(select, filter);
        select.addBind(bind(Poco::Int64(limitValue)));
        // Page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows. The check above keeps this
        // product within 64 bits.
        select.addBind(bind(Poco::Int64((page - 1) * limitValue)));
        select.execute();
        result.sites = siteRows(Poco::Data::RecordSet(select), secrets);
        return result;
    });
}

// Streams the page that searchSites would return as a JSON array and returns the total, which the
// array does not contain. Field names and order repeat siteObject; change them together.
std::int64_t writeSites(Store &store, const SecretBox &secrets, const SiteFilter &filter,
                        const std::string &sessionKey, JsonReply::Writer &out)
{
    const std::int64_t limitValue = filter.limit > 0 ? filter.limit : 20;
    const std::int64_t page = filter.page > 0 ? filter.page : 1;
    ReplySecrets passwords(secrets, sessionKey);
    return store.withSession([&](Poco::Data::Session &session) {
        SqlRows count(session, "SELECT COUNT(*) FROM web" + siteWhere);
        bindFilter(count, filter);
        count.next();
        const std::int64_t total = count.integer(0);

        // A page past the range of offsets holds nothing.
        if (page - 1 > std::numeric_limits<std::int64_t>::max() / limitValue) {
            // The empty array is written even here, so that the reply gets a value in this place
            // whichever way the function ends.
            out.startArray();
            out.endArray();
            return total;
        }
        SqlRows rows(session, "SELECT " + siteColumns + siteSource + siteWhere + " ORDER BY "
                                  + sitesOrderBy(filter.orderBy) + " LIMIT ? OFFSET ?");
        bindFilter(rows, filter);
        // The limit and the offset come after the filter's values, as their ? stand at the end of
        // the statement.
        rows.bind(limitValue);
        rows.bind((page - 1) * limitValue);
        JsonReply::writeRows(out, rows, [&](const SqlRows &row) {
            out.key("id");
            out.integer(row.integer(0));
            out.key("title");
            out.string(row.text(1));
            out.key("domain");
            out.textItems(row.text(2), JsonReply::Nulls::skip);
            out.key("gid");
            out.integer(row.integer(3));
            out.key("host_id");
            out.integer(row.integer(4));
            out.key("host_name");
            out.string(row.text(5));
            out.key("app_base");
            out.string(row.text(6));
            out.key("image");
            out.string(row.text(7));
            out.key("status");
            out.integer(row.integer(8));
            out.key("tip");
            out.string(row.text(9));
            out.key("msg");
            out.string(row.text(10));
            out.key("ssl");
            out.boolean(row.integer(11) != 0);
            out.key("ssl_auto");
            out.integer(row.integer(12));
            out.key("a_user");
            out.string(row.text(13));
            out.key("a_pwd");
            out.string(passwords(row.text(14)));
            out.key("path");
            out.string(row.text(15));
            out.key("article_remain");
            out.integer(row.integer(16));
            out.key("create_time");
            out.integer(row.integer(17));
            out.key("up_time");
            out.integer(row.integer(18));
        });
        return total;
    });
}

// Maps the requested order to a fixed ORDER BY text. A column order cannot be bound as a ? value,
// so this table is what keeps request text out of the SQL.
std::string sitesOrderBy(const std::string &orderBy)
{
    // The id as second key decides between equal times. Without it, sites updated in the same
    // second could change places between two queries and show up on two pages or on none.
    static const std::pair<const char *, const char *> known[] = {
        {"web.up_time desc", "web.up_time DESC, web.id DESC"},
        {"web.up_time asc", "web.up_time ASC, web.id ASC"},
        {"web.id desc", "web.id DESC"},
        {"web.id asc", "web.id ASC"},
        {"web.create_time desc", "web.create_time DESC, web.id DESC"},
        {"web.create_time asc", "web.create_time ASC, web.id ASC"},
    };
    // Case and outer blanks do not matter: " Web.ID ASC " matches "web.id asc". Inner spacing must
    // agree exactly.
    const std::string wanted = lowered(Poco::trim(orderBy));
    for (const auto &[name, sql] : known) {
        if (wanted == name)
            return sql;
    }
    // An empty or unknown order lists the newest site first.
    return "web.id DESC";
}

// Expects aPwd opened, as siteRows delivers it, and encrypts it with the session key. Used for a
// single site; lists go through writeSites.
Poco::JSON::Object::Ptr siteObject(const SiteRow &site, const std::string &sessionKey)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(site.id));
    object->set("title", site.title);
    Poco::JSON::Array::Ptr domains = JsonReply::array();
    for (const std::string &domain : site.domains)
        domains->add(domain);
    object->set("domain", domains);
    object->set("gid", Poco::Int64(site.gid));
    object->set("host_id", Poco::Int64(site.hostId));
    object->set("host_name", site.hostName);
    object->set("app_base", site.appBase);
    object->set("image", site.image);
    object->set("status", Poco::Int64(site.status));
    object->set("tip", site.tip);
    object->set("msg", site.msg);
    object->set("ssl", site.ssl);
    object->set("ssl_auto", Poco::Int64(site.sslAuto));
    object->set("a_user", site.aUser);
    object->set("a_pwd", SessionCrypto::encrypt(sessionKey, site.aPwd));
    object->set("path", site.path);
    object->set("article_remain", Poco::Int64(site.articleRemain));
    object->set("create_time", Poco::Int64(site.createTime));
    object->set("up_time", Poco::Int64(site.upTime));
    return object;
}

// Site groups.

std::vector<SiteGroupRow> searchGroups(Store &store)
{
    return store.withSession([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // Counting in a subquery keeps groups without sites in the list with a total of 0; an
        // inner join with web would drop them.
        select << "SELECT g.id, g.name, (SELECT COUNT(*) FROM web WHERE web.gid = g.id) FROM web_groups AS g"
                  " ORDER BY g.id";
        select.execute();
        Poco::Data::RecordSet rows(select);
        std::vector<SiteGroupRow> result;
        for (std::size_t row = 0; row < rows.rowCount(); ++row)
            result.push_back({integerAt(rows, 0, row), textAt(rows, 1, row), integerAt(rows, 2, row)});
        return result;
    });
}

std::int64_t insertGroup(Store &store, const std::string &name)
{
    return store.transaction([&](Poco::Data::Session &session) {
        std::string text = name;
        session << "INSERT INTO web_groups (name) VALUES (?)", use(text), now;
        Poco::Int64 id = 0;
        // Needs the session of the insert, since the last row id belongs to the connection.
        session << "SELECT last_insert_rowid()", into(id), now;
        return std::int64_t(id);
    });
}

Poco::JSON::Object::Ptr groupObject(const SiteGroupRow &group)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(group.id));
    object->set("name", group.name);
    object->set("total_web", Poco::Int64(group.totalWeb));
    return object;
}

// Returns the ids of all matching sites in ascending order; page, limit and orderBy of the filter
// play no part. This lets a batch method act on everything a filter yields and not just on the
// page shown.
std::vector<std::int64_t> searchSiteIds(Store &store, const SiteFilter &filter)
{
    return store.read([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        select << "SELECT web.id FROM web" + siteWhere + " ORDER BY web.id";
        bindFilter(select, filter);
        select.execute();
        const Poco::Data::RecordSet rows(select);
        std::vector<std::int64_t> ids;
        ids.reserve(rows.rowCount());
        for (std::size_t row = 0; row < rows.rowCount(); ++row)
            ids.push_back(integerAt(rows, 0, row));
        return ids;
    });
}

// Gives other modules the list form for "IN (SELECT value FROM json_each(?))". Here an empty list
// becomes [] and matches no row, unlike an empty ids list in SiteFilter, which lifts the
// restriction.
std::string idListJson(const std::vector<std::int64_t> &ids)
{
    return jsonIntegerList(ids);
}

} // namespace SiteRecords

} // namespace moorcell
