// The site codes and the sites that carry them. Scripts and file contents are
// kept as text and never run; the work on the sites is simulated with site
// tasks (each site's "msg", as the site list shows tasks):
//   "code.web.search": "keywords" (repeated; each non-empty one must occur in
//     the name, % and _ taken literally) -> "code_list" of {"id", "name"},
//     newest first;
//   "code.web.get": "code_id" (or "id") -> "item" {"id", "name", "base",
//     "setup" (object), "script", "create_time", "up_time"};
//   "code.web.save": "id" (0 creates), "base", "setup" (JSON text), "script"
//     -> "item"; the service names the code; the sites that carry it get an
//     update task each;
//   "code.web.delete": "id" (or "code_id"); ads and scripts are taken off
//     their sites (a task each), a replaced file stays as it is;
//   "code.web.relation": "code_id", "keywords" (matched against title and
//     domains), "page" (from 1), "limit" (default 20) -> "web_list", "total";
//   "code.web.remove": "code_id", "web_id": off that one site, with a task;
//   "code.web.insert": the site list's selection and "code_id": a task on each
//     site, and the sites are recorded as carrying the code (once each);
//   "image.url.get": "image_path" -> "url" where the service serves its copy.
// Unknown codes answer -1 "代码不存在".
//
// The setting "seed_code_sites" (N > 0) makes one code carried by the first N
// sites at start (with "seed_sites" for the sites), for long relation lists.

#include "SiteCodesModule.h"

#include "AdPictures.h"
#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "SiteCodeRecords.h"
#include "SqlRows.h"
#include "Store.h"
#include "modules/SecretBox.h"
#include "modules/SiteRecords.h"
#include "modules/SiteSelection.h"
#include "modules/SiteTasks.h"

#include <Poco/Data/Statement.h>
#include <Poco/JSON/Array.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <iostream>
#include <limits>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

using SiteCodeRecords::failureCode;
using SiteCodeRecords::missingCode;

constexpr std::int64_t relationPageSize = 20;
constexpr std::int64_t mostRelationLimit = 100;
constexpr std::size_t mostScriptBytes = std::size_t(2) * 1024 * 1024;
constexpr std::size_t mostSetupBytes = std::size_t(64) * 1024;
constexpr const char *seedSetting = "seed_code_sites";
constexpr const char *seedCodeName = "演示广告代码";

// The steps a site shows while the code is put on it or taken off.
std::vector<std::string> placingSteps(const std::string &base, bool update)
{
    if (base == SiteCodeRecords::fileBase)
        return {"正在上传文件", "正在替换文件"};
    return {"正在上传代码", update ? "正在更新代码" : "正在插入代码"};
}
const std::vector<std::string> removingSteps = {"正在移除代码"};

// The JSON list of LIKE patterns of the non-empty keywords.
std::string keywordPatterns(const std::vector<std::string> &keywords)
{
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &keyword : keywords) {
        if (!keyword.empty())
            list->add(SiteRecords::containsPattern(keyword));
    }
    return JsonReply::stringify(list);
}

std::vector<SiteTasks::Plan> plansFor(const std::vector<std::int64_t> &siteIds)
{
    std::vector<SiteTasks::Plan> plans;
    for (const std::int64_t id : siteIds)
        plans.push_back({id, {}});
    return plans;
}

class SiteCodeMethods
{
public:
    SiteCodeMethods(ServiceContext &context, std::shared_ptr<SiteTasks> tasks)
        : m_context(context)
        , m_secrets(context.options().dataDir)
        , m_tasks(std::move(tasks))
    {
    }

    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string patterns = keywordPatterns(request.values("keywords"));
        JsonReply::Writer &out = request.replyWriter();
        out.key("code_list");
        m_context.store().read([&](Poco::Data::Session &session) {
            SqlRows rows(session, "SELECT id, name FROM site_codes WHERE NOT EXISTS (SELECT 1 FROM json_each(?) AS k"
                                  " WHERE name NOT LIKE k.value ESCAPE '\\') ORDER BY id DESC");
            rows.bind(patterns);
            JsonReply::writeRows(out, rows, [&out](const SqlRows &row) {
                JsonReply::writeNamed(out, row.integer(0), row.text(1));
            });
            return 0;
        });
        return nullptr;
    }

    Poco::JSON::Object::Ptr get(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t id = codeIdOf(request, "code_id", "id");
        const SiteCode code = m_context.store().read([&](Poco::Data::Session &session) { return existing(session, id); });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("item", SiteCodeRecords::codeObject(code));
        return reply;
    }

    Poco::JSON::Object::Ptr save(ApiRequest &request)
    {
        request.signedInCaller();
        SiteCode code;
        code.id = request.integer("id", 0);
        code.base = Poco::trim(request.text("base"));
        if (!SiteCodeRecords::isKnownBase(code.base))
            throw ApiError(failureCode, "代码类型不正确");
        const std::string setup = request.text("setup");
        if (setup.size() > mostSetupBytes)
            throw ApiError(failureCode, "代码设置过长");
        code.setup = SiteCodeRecords::normalisedSetup(setup);
        code.script = request.text("script");
        if (code.script.size() > mostScriptBytes)
            throw ApiError(failureCode, "代码不能超过2MB");
        if (code.base == SiteCodeRecords::fileBase)
            SiteCodeRecords::checkFilePath(code.setup->getValue<std::string>("file"));

        std::vector<std::int64_t> carriers;
        const SiteCode saved = m_context.store().transaction([&](Poco::Data::Session &session) {
            if (code.id > 0) {
                existing(session, code.id);
                carriers = SiteCodeRecords::carryingSites(session, code.id);
            }
            return SiteCodeRecords::save(session, code, m_context.clock().unixSeconds());
        });
        // Outside the store's lock: the tasks take it themselves.
        m_tasks->start(placingSteps(saved.base, true), plansFor(carriers));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("msg", carriers.empty() ? std::string("保存成功")
                                           : "保存成功，正在同步" + std::to_string(carriers.size()) + "个网站");
        reply->set("item", SiteCodeRecords::codeObject(saved));
        return reply;
    }

    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t id = codeIdOf(request, "id", "code_id");
        std::vector<std::int64_t> carriers;
        const SiteCode code = m_context.store().transaction([&](Poco::Data::Session &session) {
            SiteCode found = existing(session, id);
            carriers = SiteCodeRecords::carryingSites(session, id);
            Poco::Int64 key = id;
            session << "DELETE FROM site_codes WHERE id = ?", use(key), now;
            return found;
        });
        // A replaced file stays on its sites: only ads and scripts come off.
        if (code.base != SiteCodeRecords::fileBase)
            m_tasks->start(removingSteps, plansFor(carriers));
        return nullptr;
    }

    Poco::JSON::Object::Ptr relation(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        Poco::Int64 codeId = request.integer("code_id", 0);
        std::string patterns = keywordPatterns(request.values("keywords"));
        const std::int64_t page = std::max<std::int64_t>(1, request.integer("page", 1));
        const std::int64_t limitValue =
            std::clamp<std::int64_t>(request.integer("limit", relationPageSize), 1, mostRelationLimit);

        Poco::Int64 total = 0;
        std::vector<std::int64_t> pageIds;
        m_context.store().read([&](Poco::Data::Session &session) {
            existing(session, codeId);
            const std::string matching =
                " FROM site_code_links AS l JOIN web ON web.id = l.web_id WHERE l.code_id = ?"
                " AND NOT EXISTS (SELECT 1 FROM json_each(?) AS k WHERE NOT ("
                "web.title LIKE k.value ESCAPE '\\'"
                " OR EXISTS (SELECT 1 FROM json_each(web.domain) AS d WHERE d.value LIKE k.value ESCAPE '\\')))";
            session << "SELECT COUNT(*)" + matching, use(codeId), use(patterns), into(total), now;
            // A page past the range of offsets holds nothing.
            if (page - 1 > std::numeric_limits<std::int64_t>::max() / limitValue)
                return;
            Poco::Int64 count = limitValue;
            Poco::Int64 offset = (page - 1) * limitValue;
            std::vector<Poco::Int64> ids;
            session << "SELECT web.id" + matching + " ORDER BY l.web_id DESC LIMIT ? OFFSET ?", use(codeId),
                use(patterns), use(count), use(offset), into(ids), now;
            pageIds.assign(ids.begin(), ids.end());
        });

        Poco::JSON::Array::Ptr list = JsonReply::array();
        if (!pageIds.empty()) {
            SiteFilter filter;
            filter.ids = pageIds;
            filter.orderBy = "web.id desc";
            filter.limit = std::int64_t(pageIds.size());
            for (const SiteRow &site : SiteRecords::searchSites(m_context.store(), m_secrets, filter).sites)
                list->add(SiteRecords::siteObject(site, caller.sessionKey));
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("web_list", list);
        reply->set("total", total);
        return reply;
    }

    Poco::JSON::Object::Ptr removeFromSite(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 codeId = request.integer("code_id", 0);
        Poco::Int64 siteId = request.integer("web_id", 0);
        m_context.store().transaction([&](Poco::Data::Session &session) {
            existing(session, codeId);
            Poco::Data::Statement unlink(session);
            unlink << "DELETE FROM site_code_links WHERE code_id = ? AND web_id = ?", use(codeId), use(siteId);
            if (unlink.execute() == 0)
                throw ApiError(failureCode, "该网站未插入当前代码");
        });
        m_tasks->start(removingSteps, plansFor({siteId}));
        return nullptr;
    }

    Poco::JSON::Object::Ptr insert(ApiRequest &request)
    {
        request.signedInCaller();
        const SiteSelection selection = SiteSelection::fromRequest(request);
        const std::int64_t codeId = request.integer("code_id", 0);
        std::vector<std::int64_t> sites;
        // The code and the sites are found inside the write: none of them goes in between.
        const SiteCode code = m_context.store().transaction([&](Poco::Data::Session &session) {
            SiteCode found = existing(session, codeId);
            sites = selection.resolve(m_context.store());
            SiteCodeRecords::link(session, codeId, sites, m_context.clock().unixSeconds());
            return found;
        });
        m_tasks->start(placingSteps(code.base, false), plansFor(sites));
        return nullptr;
    }

    Poco::JSON::Object::Ptr imageUrl(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string served = AdPictures::keep(m_context.store(), request.text("image_path"));
        // The pictures are the service's own, so their address is the one the call came to.
        const std::string origin =
            "http://"
            + (request.host().empty() ? "127.0.0.1:" + std::to_string(m_context.options().port) : request.host());
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("url", origin + served);
        return reply;
    }

    // Makes the demonstration code carried by the first `seed_code_sites`
    // sites; safe to run at every start.
    void seed()
    {
        const std::string wanted = Poco::trim(m_context.settings().text(seedSetting));
        if (wanted.empty())
            return;
        Poco::Int64 count = 0;
        if (!Poco::NumberParser::tryParse64(wanted, count) || count < 0) {
            std::cerr << "moorcell: ignoring " << seedSetting << "=" << wanted << ": not a count" << std::endl;
            return;
        }
        if (count == 0)
            return;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::string name = seedCodeName;
            std::vector<Poco::Int64> found;
            session << "SELECT id FROM site_codes WHERE name = ? ORDER BY id LIMIT 1", use(name), into(found), now;
            Poco::Int64 codeId = found.empty() ? 0 : found.front();
            if (codeId == 0) {
                Poco::Int64 stamp = m_context.clock().unixSeconds();
                std::string setup = JsonReply::stringify(SiteCodeRecords::normalisedSetup({}));
                std::string script = "<script>console.log('演示广告代码');</script>";
                session << "INSERT INTO site_codes (name, base, setup, content, create_time, up_time) "
                           "VALUES (?, '自定义', ?, ?, ?, ?)",
                    use(name), use(setup), use(script), use(stamp), use(stamp), now;
                codeId = Store::lastInsertId(session);
            }
            Poco::Int64 stamp = m_context.clock().unixSeconds();
            session << "INSERT OR IGNORE INTO site_code_links (code_id, web_id, create_time) "
                       "SELECT ?, id, ? FROM web ORDER BY id LIMIT ?",
                use(codeId), use(stamp), use(count), now;
        });
    }

private:
    // The code, or ApiError -1 "代码不存在".
    static SiteCode existing(Poco::Data::Session &session, std::int64_t id)
    {
        auto code = SiteCodeRecords::find(session, id);
        if (!code)
            throw ApiError(failureCode, missingCode);
        return std::move(*code);
    }

    // The id under the first of the two names that was sent.
    static std::int64_t codeIdOf(const ApiRequest &request, const std::string &first, const std::string &second)
    {
        return request.integer(request.has(first) ? first : second, 0);
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
    std::shared_ptr<SiteTasks> m_tasks;
};

} // namespace

void installSiteCodeMethods(ModuleSetup &setup, std::shared_ptr<SiteTasks> tasks)
{
    auto methods = std::make_shared<SiteCodeMethods>(setup.context, std::move(tasks));
    methods->seed();
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("code.web.search", &SiteCodeMethods::search);
    bindMethod("code.web.get", &SiteCodeMethods::get);
    bindMethod("code.web.save", &SiteCodeMethods::save);
    bindMethod("code.web.delete", &SiteCodeMethods::remove);
    bindMethod("code.web.relation", &SiteCodeMethods::relation);
    bindMethod("code.web.remove", &SiteCodeMethods::removeFromSite);
    bindMethod("code.web.insert", &SiteCodeMethods::insert);
    bindMethod("image.url.get", &SiteCodeMethods::imageUrl);
}

} // namespace moorcell
