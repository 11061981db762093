// The site tools: import from a server's panel ("host.web.search",
// "web.import"), package export ("image.base64.get", "web.export"), batch SQL
// ("web.sql.make", "web.sql.run", "web.sql.excel.demo",
// "web.sql.excel.make"), batch title/description/keywords ("web.tdk.make",
// "web.tdk.run") and the site's folders ("host.file.search"). Batch methods
// take the site list's selection (SiteSelection).
//
// Everything on the servers is simulated: the panel's sites (PanelSites),
// the folders (SiteFiles); SQL statements are recorded (site_sql_runs) and
// never run on moorcell's own store; SQL and TDK runs show a short task on
// each site (SiteTasks); an export builds its package after a few seconds
// (SiteExports).
//
// Test only (MOORCELL_TEST_ECHO=1): "test.site.sql" -> "sql_list" of
// {"web_id", "statements"}, oldest first.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "PanelSites.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "SiteExport.h"
#include "SiteFiles.h"
#include "SiteImages.h"
#include "SiteRecords.h"
#include "SiteSelection.h"
#include "SiteTasks.h"
#include "SiteToolsModule.h"
#include "SqlWorkbook.h"
#include "StaticFiles.h"
#include "Store.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Parser.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;
constexpr const char *missingHost = "服务器不存在";
constexpr const char *missingSite = "网站不存在";
// The highest count panelSiteCount() returns, however large the setting is.
constexpr std::int64_t maxPanelSites = 100000;
constexpr const char *templateName = "批量SQL范本.xlsx";

std::string base64(const std::string &bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // Poco's encoder breaks its output into lines by default; 0 turns that off, so the reply
    // carries one unbroken string.
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    // Writes the last incomplete group of three bytes with its padding. Of 4 bytes, the first 3
    // are encoded while streaming and the fourth only here, so str() must be read afterwards.
    encoder.close();
    return out.str();
}

// The lines of a text, without their "\r".
std::vector<std::string> linesOf(const std::string &text)
{
    // There is always one line more than there are "\n": "a\r\nb\n" gives "a", "b" and "", and an
    // empty text gives one empty line. Callers can rely on a result that is not empty.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// The text split at every "||".
std::vector<std::string> tdkFields(const std::string &line)
{
    // Empty fields are kept, because tdkRun() judges a line by its number of fields:
    // "a.com||T||||k||d" gives "a.com", "T", "", "k" and "d". A single "|" is ordinary text.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto end = line.find("||", start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 2;
    }
}

// The statements of lines: trimmed, without empty lines and comments.
std::string statementsOf(const std::vector<std::string> &lines)
{
    std::string statements;
    for (const std::string &line : lines) {
        const std::string statement = Poco::trim(line);
        // Only a line that begins with a marker is dropped; a comment behind a statement stays
        // part of it. The lines "-- note", " UPDATE a " and "DELETE b" give "UPDATE a\nDELETE b".
        if (statement.empty() || statement.rfind("--", 0) == 0 || statement.front() == '#')
            continue;
        statements += (statements.empty() ? "" : "\n") + statement;
    }
    return statements;
}

// A site of a batch: its id and domains (the first is the main one).
struct BatchSite
{
    std::int64_t id = 0;
    std::vector<std::string> domains;
    std::string title;
    // This and the next two are "" for a site without a row in site_tdk.
    std::string subtitle;
    std::string keywords;
    std::string description;

    // A site may have no domain at all, and front() must not be called on an empty list.
    std::string mainDomain() const { return domains.empty() ? std::string() : domains.front(); }
    // Compares with every domain of the site, not just the main one, and ignores case.
    bool has(const std::string &domain) const
    {
        return std::any_of(domains.begin(), domains.end(),
                           [&domain](const std::string &own) { return Poco::icompare(own, domain) == 0; });
    }
};

// The handlers that installSiteToolMethods() registers, all sharing one object. Apart from
// sqlRuns(), each calls signedInCaller() before it reads or changes anything. Refusals leave as
// ApiError with failureCode, and a null reply means that there is no data to return.
class SiteToolMethods
{
public:
    SiteToolMethods(ServiceContext &context, std::shared_ptr<SiteTasks> tasks, std::shared_ptr<SiteExports> exports)
        : m_context(context)
        , m_secrets(context.options().dataDir)
        , m_tasks(std::move(tasks))
        , m_exports(std::move(exports))
    {
    }

    // "host_id", "page" (from 1), "keyword" -> "web_list" of {"id", "name",
    // "path"} (100 a page; a shorter page is the last), "total".
    Poco::JSON::Object::Ptr hostWebSearch(ApiRequest &request)
    {
        request.signedInCaller();
        const HostRow host = panelHost(request);
        // webImport() passes the same panelSiteCount() to PanelSites::find(), so an id listed here
        // is looked up in a panel of the same size unless the setting changes in between.
        const PanelSites::Page page = PanelSites::search(m_context.store(), host.id, panelSiteCount(),
                                                         Poco::trim(request.text("keyword")),
                                                         request.integer("page", 1));
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const PanelSites::PanelSite &site : page.sites) {
            Poco::JSON::Object::Ptr item = JsonReply::object();
            item->set("id", Poco::Int64(site.id));
            item->set("name", site.name);
            item->set("path", site.path);
            list->add(item);
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("web_list", list);
        reply->set("total", Poco::Int64(page.total));
        return reply;
    }

    // "host_id", "bt_sid", "bt_web_name", "path": the panel's site becomes a
    // site of the list (its name as domain and title, group 1, status 1).
    Poco::JSON::Object::Ptr webImport(ApiRequest &request)
    {
        request.signedInCaller();
        const HostRow host = panelHost(request);
        const auto panelSite =
            PanelSites::find(m_context.store(), host.id, panelSiteCount(), request.integer("bt_sid", 0));
        if (!panelSite)
            throw ApiError(failureCode, "服务器面板中没有该网站");
        // The name and path must equal the panel's exactly, which refuses a choice made from an
        // outdated list. They only confirm the choice: what is stored below comes from panelSite.
        if (request.text("bt_web_name") != panelSite->name || request.text("path") != panelSite->path)
            throw ApiError(failureCode, "网站信息与服务器面板不一致，请刷新后重试");

        const std::int64_t stamp = m_context.clock().unixSeconds();
        SiteRow site;
        site.title = panelSite->name;
        site.domains = {panelSite->name};
        site.gid = 1;
        site.hostId = host.id;
        site.status = 1;
        site.path = panelSite->path;
        site.createTime = site.upTime = stamp;
        // The duplicate check and the insert share a transaction, so the check speaks for the data
        // the site is added to. The result comes out as a bool and the error is thrown afterwards.
        const bool added = m_context.store().transaction([&](Poco::Data::Session &session) {
            Poco::Int64 hostId = host.id;
            std::string name = panelSite->name;
            int bound = 0;
            // json_each turns each domain list into rows, so the name is also compared with
            // domains that are not a site's main one. Only this server's sites count: the same
            // name may be imported from another server.
            session << "SELECT COUNT(*) FROM web, json_each(web.domain) WHERE web.host_id = ?"
                       " AND lower(json_each.value) = lower(?)",
                use(hostId), use(name), into(bound), now;
            if (bound > 0)
                return false;
            SiteRecords::insertSite(session, m_secrets, site);
            return true;
        });
        if (!added)
            throw ApiError(failureCode, "网站 " + panelSite->name + " 已导入");
        return nullptr;
    }

    // "image_path": a picture of this machine -> "width", "height", "base64".
    Poco::JSON::Object::Ptr imageBase64Get(ApiRequest &request)
    {
        request.signedInCaller();
        const SiteImages::Picture picture = SiteImages::read(request.text("image_path"));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("width", Poco::Int64(picture.width));
        reply->set("height", Poco::Int64(picture.height));
        reply->set("base64", base64(picture.bytes));
        return reply;
    }

    // "web_id", "name", "version", "desc", "image_path", "dep_name",
    // "dep_site": the package is built from the site afterwards.
    Poco::JSON::Object::Ptr webExport(ApiRequest &request)
    {
        request.signedInCaller();
        const auto site = SiteRecords::findSite(m_context.store(), m_secrets, request.integer("web_id", 0));
        if (!site)
            throw ApiError(failureCode, missingSite);
        const std::string name = Poco::trim(request.text("name"));
        if (name.empty())
            throw ApiError(failureCode, "请输入站包名称");
        // Refuses before a cover is stored. m_exports->start() still has the last word, since
        // other work can begin on the site between this read and that call.
        if (!site->msg.empty())
            throw ApiError(failureCode, "网站正在执行任务，请稍后再试");

        SiteExports::Request job;
        job.siteId = site->id;
        job.name = name;
        job.version = Poco::trim(request.text("version"));
        job.description = request.text("desc");
        job.depName = Poco::trim(request.text("dep_name"));
        job.depSite = Poco::trim(request.text("dep_site"));
        job.base = site->appBase;
        job.domain = site->domains.empty() ? std::string() : site->domains.front();
        const std::string imagePath = request.text("image_path");
        if (!imagePath.empty()) {
            const SiteImages::Picture picture = SiteImages::read(imagePath);
            // The random part gives each export a cover path of its own. dropCover() deletes by
            // path and would remove another package's cover if the two shared one.
            job.cover = std::string(StaticFiles::routePrefix) + "pack/" + SessionCrypto::randomHex(16) + "."
                        + picture.extension;
            // Committed on its own before the job starts, which is why a refusal by start() has to
            // be followed by dropCover().
            m_context.store().transaction([&](Poco::Data::Session &session) {
                StaticFiles::put(session, job.cover, picture.contentType, picture.bytes);
            });
        }
        if (!m_exports->start(job)) {
            dropCover(job.cover);
            throw ApiError(failureCode, "网站正在执行任务，请稍后再试");
        }
        return nullptr;
    }

    // The selection -> "script" (a section per site: its domain and a
    // commented example), "domain_list" (the sites' main domains).
    Poco::JSON::Object::Ptr sqlMake(ApiRequest &request)
    {
        request.signedInCaller();
        const std::vector<BatchSite> sites = batchSites(SiteSelection::fromRequest(request).resolve(m_context.store()));
        std::string script;
        Poco::JSON::Array::Ptr domains = JsonReply::array();
        for (const BatchSite &site : sites) {
            // The separator goes in front of each section but the first, so none is left at the
            // end. The sections and domain_list keep the same order, that of the site ids.
            script += (script.empty() ? "" : "\n\n") + SqlWorkbook::section(site.mainDomain(), SqlWorkbook::exampleStatement);
            domains->add(site.mainDomain());
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("script", script);
        reply->set("domain_list", domains);
        return reply;
    }

    // The selection, "script" (one block) and "all_same": with "all_same" the
    // block's statements go to every chosen site; otherwise its first
    // non-empty line names one chosen site and the rest are its statements.
    Poco::JSON::Object::Ptr sqlRun(ApiRequest &request)
    {
        request.signedInCaller();
        const SiteSelection selection = SiteSelection::fromRequest(request);
        const bool allSame = request.flag("all_same", false);
        std::vector<std::string> lines = linesOf(request.text("script"));
        // Besides refusing an empty script, this guarantees that the find_if below finds a line,
        // so its result can be dereferenced without a check.
        if (std::all_of(lines.begin(), lines.end(), [](const std::string &line) { return Poco::trim(line).empty(); }))
            throw ApiError(failureCode, "请输入执行脚本");
        // Resolved before the script is looked at more closely, so a missing selection is reported
        // even for a block that holds only comments.
        const std::vector<std::int64_t> chosen = selection.resolve(m_context.store());

        std::vector<std::int64_t> targets;
        if (allSame) {
            targets = chosen;
        } else {
            const auto first = std::find_if(lines.begin(), lines.end(),
                                            [](const std::string &line) { return !Poco::trim(line).empty(); });
            const std::string domain = Poco::trim(*first);
            // Only the chosen sites are searched, in id order. When two of them share the domain,
            // the one with the lower id gets the statements.
            for (const BatchSite &site : batchSites(chosen)) {
                if (site.has(domain)) {
                    targets.push_back(site.id);
                    break;
                }
            }
            if (targets.empty())
                throw ApiError(failureCode, "网站 " + domain + " 不在所选网站中");
            // Removes the name and the blank lines above it: "", "a.com", "UPDATE x" leaves
            // "UPDATE x". The iterator is invalid after the erase and must not be used again.
            lines.erase(lines.begin(), first + 1);
        }
        std::string statements = statementsOf(lines);
        if (statements.empty())
            return nullptr; // comments only: nothing to run

        Poco::Int64 stamp = m_context.clock().unixSeconds();
        // One transaction for the batch: the run is recorded for all targets or for none.
        m_context.store().transaction([&](Poco::Data::Session &session) {
            for (const std::int64_t target : targets) {
                // Poco's use() binds a non-const variable by reference, so the const loop value
                // needs a copy that lives until the statement has run.
                Poco::Int64 id = target;
                session << "INSERT INTO site_sql_runs (web_id, statements, create_time) VALUES (?, ?, ?)", use(id),
                    use(statements), use(stamp), now;
            }
        });
        // Comes after the commit, so a failed insert leaves no site showing a run that was not
        // recorded.
        startTasks("正在执行SQL脚本", targets);
        return nullptr;
    }

    // "domain_list" -> "excel_path": a new template in the download folder.
    Poco::JSON::Object::Ptr sqlExcelDemo(ApiRequest &request)
    {
        request.signedInCaller();
        std::vector<std::string> domains;
        // Blank entries are dropped; the order and any duplicates stay as sent.
        for (const std::string &domain : request.values("domain_list")) {
            if (!Poco::trim(domain).empty())
                domains.push_back(Poco::trim(domain));
        }
        const std::string path = SqlWorkbook::writeNewFile(templateName, SqlWorkbook::templateFile(domains),
                                                           m_context.options().dataDir);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("excel_path", path);
        return reply;
    }

    // "excel_path" -> "script": the per-site script of a filled-in template.
    Poco::JSON::Object::Ptr sqlExcelMake(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("script", SqlWorkbook::scriptOf(request.text("excel_path")));
        return reply;
    }

    // The selection -> "tdk_list": "domain||title||subtitle||keywords||description"
    // per site.
    Poco::JSON::Object::Ptr tdkMake(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::JSON::Array::Ptr list = JsonReply::array();
        // The same five-field form that tdkRun() takes, so the lines can be edited and sent back.
        // Empty values keep their separators: a site with only a title gives "a.com||T||||||",
        // which still splits into five fields.
        for (const BatchSite &site : batchSites(SiteSelection::fromRequest(request).resolve(m_context.store())))
            list->add(site.mainDomain() + "||" + site.title + "||" + site.subtitle + "||" + site.keywords + "||"
                      + site.description);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("tdk_list", list);
        return reply;
    }

    // "tdk_list" (lines "domain||title||subtitle||keywords||description"),
    // and the selection when one is sent: every line is checked first; one
    // bad line and nothing is applied.
    Poco::JSON::Object::Ptr tdkRun(ApiRequest &request)
    {
        request.signedInCaller();
        const std::vector<std::string> lines = request.values("tdk_list");
        if (lines.empty())
            throw ApiError(failureCode, "请输入网站TDK");
        const SiteSelection selection = SiteSelection::fromRequest(request);
        // An empty selection is no error here, unlike in the SQL methods: the default filter sets
        // no limits, so the lines may name any stored site. Once something is selected, only the
        // chosen sites can be named.
        const std::vector<BatchSite> sites =
            batchSites(selection.isEmpty() ? SiteRecords::searchSiteIds(m_context.store(), SiteFilter{})
                                           : selection.resolve(m_context.store()));

        struct Change
        {
            Poco::Int64 id;
            std::string title, subtitle, keywords, description;
        };
        // Collected first and written later: an error in the last line is thrown before the first
        // change reaches the store.
        std::vector<Change> changes;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string prefix = "第" + std::to_string(i + 1) + "行:";
            const std::vector<std::string> fields = tdkFields(lines[i]);
            // Exactly five, empty ones included: "a.com||T" has two and is refused. A value that
            // itself contains "||" adds a field and is refused too.
            if (fields.size() != 5)
                throw ApiError(failureCode, prefix + lines[i] + " 格式不正确，应为 域名||标题||副标题||关键词||描述");
            const std::string domain = Poco::trim(fields[0]);
            const auto site = std::find_if(sites.begin(), sites.end(),
                                           [&domain](const BatchSite &each) { return each.has(domain); });
            // The empty name is tested on its own because a stored domain list could hold an empty
            // entry, which has() would match. The test against end() also protects the use of
            // site->id below.
            if (domain.empty() || site == sites.end())
                throw ApiError(failureCode, prefix + "网站 " + domain + " 不存在或未选中");
            // Only the title is required. The other three may be empty, and an empty value
            // overwrites the one stored before.
            const std::string title = Poco::trim(fields[1]);
            if (title.empty())
                throw ApiError(failureCode, prefix + "请输入网站标题");
            changes.push_back({Poco::Int64(site->id), title, Poco::trim(fields[2]), Poco::trim(fields[3]),
                               Poco::trim(fields[4])});
        }

        Poco::Int64 stamp = m_context.clock().unixSeconds();
        std::vector<std::int64_t> targets;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // Changes are applied in the order of the lines, so when two lines name the same site
            // the later one wins.
            for (Change &change : changes) {
                session << "UPDATE web SET title = ?, up_time = ? WHERE id = ?", use(change.title), use(stamp),
                    use(change.id), now;
                // Updates the row when the site already has one. The conflict clause needs web_id
                // to be unique in site_tdk.
                session << "INSERT INTO site_tdk (web_id, subtitle, keywords, description) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT(web_id) DO UPDATE SET subtitle = excluded.subtitle, "
                           "keywords = excluded.keywords, description = excluded.description",
                    use(change.id), use(change.subtitle), use(change.keywords), use(change.description), now;
                // Keeps each site once, so a site named by two lines gets a single plan in
                // startTasks().
                if (std::find(targets.begin(), targets.end(), change.id) == targets.end())
                    targets.push_back(change.id);
            }
        });
        startTasks("正在设置网站TDK", targets);
        return nullptr;
    }

    // "host_id", "path" (a folder at or below the root of a site on that
    // server), "refresh" -> "file_list" of {"name", "is_dir", "up_time",
    // "size"}.
    Poco::JSON::Object::Ptr hostFileSearch(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t hostId = request.integer("host_id", 0);
        // Only the server's existence matters here; unlike panelHost(), this does not ask whether
        // its panel is installed.
        if (!SiteRecords::findHost(m_context.store(), m_secrets, hostId))
            throw ApiError(failureCode, missingHost);
        request.flag("refresh", false); // the tree is read anew on every call
        const std::string path = Poco::trim(request.text("path"));
        if (path.empty() || path.front() != '/')
            throw ApiError(failureCode, "请选择目录");
        std::vector<std::string> pieces;
        for (const std::string &piece : linesOfPath(path)) {
            // Refused outright instead of being resolved, since the roots below are compared as
            // text. Only a whole piece counts: "/a/../b" fails, while a folder called "a..b" is
            // accepted.
            if (piece == "..")
                throw ApiError(failureCode, "目录路径不合法");
            if (!piece.empty() && piece != ".")
                pieces.push_back(piece);
        }
        // One spelling for each folder, without doubled or trailing slashes: "/www//a/./css/"
        // becomes "/www/a/css", and a path of slashes alone becomes "/".
        const std::string normal = "/" + Poco::cat(std::string("/"), pieces.begin(), pieces.end());

        // The site whose root holds the folder (the deepest root when roots nest).
        std::optional<SiteRow> owner;
        std::string ownerRoot;
        SiteFilter filter;
        filter.hostId = hostId;
        for (const std::int64_t id : SiteRecords::searchSiteIds(m_context.store(), filter)) {
            const auto site = SiteRecords::findSite(m_context.store(), m_secrets, id);
            // The site may have gone since the ids were read, and a site without a path has no
            // root to browse.
            if (!site || Poco::trim(site->path).empty())
                continue;
            std::string root = Poco::trim(site->path);
            // The length test keeps a root of "/" from being reduced to nothing.
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            // The added "/" makes the match end at a folder boundary: the root "/www/a" holds
            // "/www/a/css" but not "/www/ab". A root of "/" already ends in one, and a second
            // would match nothing.
            const bool inside = normal == root || (normal.rfind(root == "/" ? root : root + "/", 0) == 0);
            // For "/www/a/css" the root "/www/a" (6 characters) beats "/www" (4), whatever order
            // they come in. Between sites with equal roots the first one found stays.
            if (inside && root.size() > ownerRoot.size()) {
                owner = site;
                ownerRoot = root;
            }
        }
        if (!owner)
            throw ApiError(failureCode, "只能浏览该服务器上网站根目录中的文件");
        // What remains below the root, without leading slashes: "/www/a/css" under "/www/a" gives
        // "/css" and then "css". The root itself gives "".
        std::string relative = normal.substr(ownerRoot.size());
        while (!relative.empty() && relative.front() == '/')
            relative.erase(0, 1);
        // A creation time of zero or less is replaced by a fixed positive one before it is passed
        // on. An empty result means that the folder does not exist, which is different from a
        // folder without entries.
        const auto entries = SiteFiles::list(owner->appBase, relative, owner->createTime > 0 ? owner->createTime : 1700000000);
        if (!entries)
            throw ApiError(failureCode, "目录不存在");
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const SiteFiles::Entry &entry : *entries) {
            Poco::JSON::Object::Ptr item = JsonReply::object();
            item->set("name", entry.name);
            item->set("is_dir", entry.isDir);
            item->set("up_time", entry.upTime);
            item->set("size", entry.size);
            list->add(item);
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("file_list", list);
        return reply;
    }

    // Test only.
    Poco::JSON::Object::Ptr sqlRuns(ApiRequest &)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT web_id, statements FROM site_sql_runs ORDER BY id";
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr item = JsonReply::object();
                item->set("web_id", Poco::Int64(integerAt(rows, 0, row)));
                item->set("statements", textAt(rows, 1, row));
                list->add(item);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("sql_list", list);
        return reply;
    }

private:
    static std::vector<std::string> linesOfPath(const std::string &path)
    {
        // Keeps empty pieces, "/a//b/" giving "", "a", "", "b" and ""; hostFileSearch() drops
        // them.
        std::vector<std::string> pieces;
        std::size_t start = 0;
        for (;;) {
            const auto end = path.find('/', start);
            pieces.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                return pieces;
            start = end + 1;
        }
    }

    // The server of "host_id" with its panel installed.
    HostRow panelHost(const ApiRequest &request) const
    {
        const auto host = SiteRecords::findHost(m_context.store(), m_secrets, request.integer("host_id", 0));
        if (!host)
            throw ApiError(failureCode, missingHost);
        // Only the status 0 is refused; every other value counts as installed.
        if (host->btStatus == 0)
            throw ApiError(failureCode, "服务器面板正在安装中，请稍后再试");
        return *host;
    }

    // The number of sites a simulated panel holds. Text that is no number gives
    // PanelSites::defaultCount, and the result is held between 0 and maxPanelSites: "-5" gives 0
    // and "250000" gives 100000.
    std::int64_t panelSiteCount() const
    {
        Poco::Int64 count = 0;
        if (!Poco::NumberParser::tryParse64(Poco::trim(m_context.settings().text(PanelSites::countSetting)), count))
            count = PanelSites::defaultCount;
        return std::clamp<std::int64_t>(count, 0, maxPanelSites);
    }

    // The sites of ids (in id order) with their domains, title and TDK.
    std::vector<BatchSite> batchSites(const std::vector<std::int64_t> &ids) const
    {
        // Bound as one JSON parameter, so the statement stays the same for any number of ids.
        std::string list = SiteRecords::idListJson(ids);
        return m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            // The left join keeps sites without a site_tdk row, and COALESCE turns their missing
            // values into "". An id without a site yields no row and a repeated id yields one, so
            // the result can be shorter than ids.
            select << "SELECT web.id, web.domain, web.title, COALESCE(t.subtitle, ''), COALESCE(t.keywords, ''), "
                      "COALESCE(t.description, '') FROM web LEFT JOIN site_tdk AS t ON t.web_id = web.id "
                      "WHERE web.id IN (SELECT value FROM json_each(?)) ORDER BY web.id",
                use(list);
            select.execute();
            const Poco::Data::RecordSet rows(select);
            std::vector<BatchSite> sites;
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                BatchSite site;
                site.id = integerAt(rows, 0, row);
                site.domains = domainList(textAt(rows, 1, row));
                site.title = textAt(rows, 2, row);
                site.subtitle = textAt(rows, 3, row);
                site.keywords = textAt(rows, 4, row);
                site.description = textAt(rows, 5, row);
                sites.push_back(std::move(site));
            }
            return sites;
        });
    }

    // Text that is not a JSON array gives an empty list instead of an exception, so one unreadable
    // row does not end a whole batch. Such a site has "" as its main domain and has() matches no
    // name for it. Entries read before a failed conversion are kept.
    static std::vector<std::string> domainList(const std::string &json)
    {
        std::vector<std::string> domains;
        try {
            Poco::JSON::Parser parser;
            const auto parsed = parser.parse(json);
            if (const auto array = parsed.extract<Poco::JSON::Array::Ptr>()) {
                for (const auto &item : *array)
                    domains.push_back(item.convert<std::string>());
            }
        } catch (const Poco::Exception &) {
        }
        return domains;
    }

    // One step and an ending that sets nothing: each site shows the text for one step duration,
    // then its msg is cleared while status, ssl and tip are not touched by the ending. Without
    // ids, start() returns at once.
    void startTasks(const std::string &text, const std::vector<std::int64_t> &ids)
    {
        std::vector<SiteTasks::Plan> plans;
        for (const std::int64_t id : ids)
            plans.push_back(SiteTasks::Plan{id, {}});
        m_tasks->start({text}, plans);
    }

    void dropCover(const std::string &cover)
    {
        // An export without a picture has no cover to remove.
        if (cover.empty())
            return;
        std::string path = cover;
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "DELETE FROM static_files WHERE path = ?", use(path), now;
        });
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
    // Handed in and not created here, because a single SiteTasks serves all modules; its stored
    // tasks and its ticker belong together.
    std::shared_ptr<SiteTasks> m_tasks;
    std::shared_ptr<SiteExports> m_exports;
};

} // namespace

// Creates the export worker and registers the site tools. The caller supplies the shared tasks
// object, whose resume() is not called here.
void installSiteToolMethods(ModuleSetup &setup, std::shared_ptr<SiteTasks> tasks)
{
    auto exports = std::make_shared<SiteExports>(setup.context);
    // Comes before the methods are registered, so stored exports are taken up again before a
    // request can start a new one.
    exports->resume();
    auto methods = std::make_shared<SiteToolMethods>(setup.context, tasks, exports);
    // Wraps a member function as a handler. Each handler holds a copy of the shared_ptr, which
    // keeps the SiteToolMethods object alive after this function has returned; setup is held by
    // reference and used only during this call.
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("host.web.search", &SiteToolMethods::hostWebSearch);
    bindMethod("web.import", &SiteToolMethods::webImport);
    bindMethod("image.base64.get", &SiteToolMethods::imageBase64Get);
    bindMethod("web.export", &SiteToolMethods::webExport);
    bindMethod("web.sql.make", &SiteToolMethods::sqlMake);
    bindMethod("web.sql.run", &SiteToolMethods::sqlRun);
    bindMethod("web.sql.excel.demo", &SiteToolMethods::sqlExcelDemo);
    bindMethod("web.sql.excel.make", &SiteToolMethods::sqlExcelMake);
    bindMethod("web.tdk.make", &SiteToolMethods::tdkMake);
    bindMethod("web.tdk.run", &SiteToolMethods::tdkRun);
    bindMethod("host.file.search", &SiteToolMethods::hostFileSearch);
    if (setup.context.options().testEcho)
        bindMethod("test.site.sql", &SiteToolMethods::sqlRuns);
}

} // namespace moorcell
