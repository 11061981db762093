#pragma once

#include <Poco/Data/Session.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

namespace JsonReply {
class Writer;
}
class SecretBox;
class Store;

// One server (table hosts). password is the plain text: it is sealed on the
// way into the store and opened on the way out (SecretBox).
struct HostRow
{
    std::int64_t id = 0;
    std::string name;
    std::int64_t port = 22;
    std::string user = "root";
    std::string password;
    std::int64_t sshId = 0;
    std::string alias;
    std::string panelName = "installed";
    std::string btUsername;
    std::int64_t btStatus = 1;
    std::int64_t cpu = 0;
    double mem = 0;
    std::string os;
    // The server's settings; "fail2Ban" is always there when read.
    Poco::JSON::Object::Ptr config;
    std::int64_t createTime = 0;
    std::int64_t upTime = 0;
};

// One site (table web). aPwd is the plain text (sealed in the store).
struct SiteRow
{
    std::int64_t id = 0;
    std::string title;
    std::vector<std::string> domains;
    std::int64_t gid = 1;
    std::int64_t hostId = 0;
    // Read only: the "name" of the site's server, "" when there is none.
    std::string hostName;
    std::string appBase;
    std::string image;
    std::int64_t status = 0;
    std::string tip;
    std::string msg;
    bool ssl = false;
    std::int64_t sslAuto = 0;
    std::string aUser;
    std::string aPwd;
    std::string path;
    std::int64_t articleRemain = 0;
    std::int64_t createTime = 0;
    std::int64_t upTime = 0;
};

struct SiteGroupRow
{
    std::int64_t id = 0;
    std::string name;
    std::int64_t totalWeb = 0;
};

// The filter of "web.search". Zero (or less) for gid and hostId, and empty
// lists, mean no filter.
struct SiteFilter
{
    // "" and "installed": every site; "tip": sites with a tip; "task": sites
    // with a running task ("msg" not "").
    std::string tap;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> statuses;
    std::int64_t gid = 0;
    std::int64_t hostId = 0;
    // Every non-empty entry must be found (as it stands: % and _ are plain
    // characters) in the title or in one of the domains.
    std::vector<std::string> keywords;
    // One of the orders sitesOrderBy knows; anything else gives the default.
    std::string orderBy;
    std::int64_t page = 1;
    std::int64_t limit = 20;
};

struct SitePage
{
    std::vector<SiteRow> sites;
    // The number of sites the filter yields on all pages.
    std::int64_t total = 0;
};

// The records of sites, site groups and servers in the store, and their reply
// forms. Every value is bound: search texts never become SQL.
namespace SiteRecords {

// Servers.
std::int64_t insertHost(Store &store, const SecretBox &secrets, const HostRow &host);
std::optional<HostRow> findHost(Store &store, const SecretBox &secrets, std::int64_t id);
// Servers whose name or alias contains keyword ("" = all), newest first.
std::vector<HostRow> searchHosts(Store &store, const SecretBox &secrets, const std::string &keyword);
// Deletes the server and every site on it. False when there was no such server.
bool deleteHost(Store &store, std::int64_t id);
// Replaces the server's "config"."fail2Ban". False when there is no such server.
bool setHostFail2ban(Store &store, std::int64_t id, const Poco::JSON::Object::Ptr &fail2ban);
// The anti-brute-force settings of a server that has none stored: everything
// off, every number 0 and every port list "".
Poco::JSON::Object::Ptr defaultFail2ban();
// The reply form ("host_list" items, "host"): "password" encrypted with the
// caller's session key.
Poco::JSON::Object::Ptr hostObject(const HostRow &host, const std::string &sessionKey);
// searchHosts written straight as the array of hostObject forms.
void writeHosts(Store &store, const SecretBox &secrets, const std::string &keyword, const std::string &sessionKey,
                JsonReply::Writer &out);

// Sites.
std::int64_t insertSite(Store &store, const SecretBox &secrets, const SiteRow &site);
// The same inside a transaction the caller holds on the store's session.
std::int64_t insertSite(Poco::Data::Session &session, const SecretBox &secrets, const SiteRow &site);
std::optional<SiteRow> findSite(Store &store, const SecretBox &secrets, std::int64_t id);
// The first site (lowest id) on the server (any server for hostId <= 0) that
// has one of the domains, compared without regard to ASCII case.
std::optional<SiteRow> findSiteByDomain(Store &store, const SecretBox &secrets, std::int64_t hostId,
                                        const std::vector<std::string> &domains);
// The same, never the site exceptId (the site's own domains do not count).
std::optional<SiteRow> findOtherSiteByDomain(Store &store, const SecretBox &secrets, std::int64_t hostId,
                                             const std::vector<std::string> &domains, std::int64_t exceptId);
SitePage searchSites(Store &store, const SecretBox &secrets, const SiteFilter &filter);
// The page of searchSites written straight as the list of siteObject forms;
// gives the number of sites the filter yields on all pages.
std::int64_t writeSites(Store &store, const SecretBox &secrets, const SiteFilter &filter,
                        const std::string &sessionKey, JsonReply::Writer &out);
// The reply form ("web_list" items, "web"): "a_pwd" encrypted with the caller's
// session key.
Poco::JSON::Object::Ptr siteObject(const SiteRow &site, const std::string &sessionKey);
// The ORDER BY of an "order_by" text: "web.up_time desc", "web.up_time asc",
// "web.id desc", "web.id asc", "web.create_time desc", "web.create_time asc"
// (any case); anything else orders by id, newest first.
std::string sitesOrderBy(const std::string &orderBy);

// What a running task changes on its site: always "msg" (the task's text,
// "" when it ends); the others only when set.
struct SiteProgress
{
    std::string msg;
    std::optional<std::int64_t> status;
    std::optional<bool> ssl;
    std::optional<std::string> tip;
};
// False when there is no such site.
bool updateSiteProgress(Poco::Data::Session &session, std::int64_t id, const SiteProgress &progress);

// Site groups, in id order, with the number of their sites.
std::vector<SiteGroupRow> searchGroups(Store &store);
std::int64_t insertGroup(Store &store, const std::string &name);
Poco::JSON::Object::Ptr groupObject(const SiteGroupRow &group);

// The longest search word (in characters) a list takes.
inline constexpr std::size_t maxSearchCharacters = 500;

// "%text%" for LIKE ... ESCAPE '\' with \, % and _ taken literally.
// ApiError (code -1, Chinese) for a text of more than maxSearchCharacters.
std::string containsPattern(const std::string &text);

// The ids of every site the filter yields ("page" and "limit" aside), in id
// order.
std::vector<std::int64_t> searchSiteIds(Store &store, const SiteFilter &filter);
// The ids as a JSON list, for binding to json_each(?).
std::string idListJson(const std::vector<std::int64_t> &ids);

} // namespace SiteRecords

} // namespace moorcell
