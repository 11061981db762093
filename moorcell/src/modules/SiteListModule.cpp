// What the site list does to sites, one or many at once: HTTPS ("web.ssl.get",
// "web.ssl.apply", "web.ssl.close"), the group ("web.update"), tips
// ("web.tip.clear"), running tasks ("web.task.stop"), deletion ("web.delete"),
// the administrator account ("web.admin.reset") and the domains and title
// ("web.edit"). Batch methods take the list's selection (SiteSelection). The
// work on the servers is simulated: HTTPS and domain replacement run as
// SiteTasks; a deletion removes the sites at once and records what the servers
// were to lose (site_removals).
//
// The setting "seed_sites" (moorcell --set seed_sites=N) fills the store up to
// N sites at start, over a few servers and groups and in mixed states, for
// long lists and benchmarks.
//
// Test only (MOORCELL_TEST_ECHO=1): "test.site.removals" -> "removal_list" of
// {"web_id", "host_id", "domain", "del_web", "del_db"}, oldest first.

#include "ApiError.h"
#include "ApiRequest.h"
#include "CdnAccounts.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "RequestLists.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "sitecodes/SiteCodesModule.h"
#include "SiteDomains.h"
#include "SiteRecords.h"
#include "SiteSelection.h"
#include "SiteTasks.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Array.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <iostream>
#include <memory>
#include <set>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;
constexpr const char *seedSetting = "seed_sites";
constexpr const char *stoppedTip = "任务已停止";
constexpr const char *missingSite = "网站不存在";

// Characters as the application counts them: UTF-16 code units.
std::size_t utf16Length(const std::string &text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

class SiteListMethods
{
public:
    SiteListMethods(ServiceContext &context, std::shared_ptr<SiteTasks> tasks)
        : m_context(context)
        , m_secrets(context.options().dataDir)
        , m_tasks(std::move(tasks))
    {
    }

    // "web_id" -> "ssl", "ssl_auto".
    Poco::JSON::Object::Ptr sslGet(ApiRequest &request)
    {
        request.signedInCaller();
        const SiteRow site = existingSite(request);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("ssl", site.ssl);
        reply->set("ssl_auto", Poco::Int64(site.sslAuto));
        return reply;
    }

    // The selection and "ssl_auto" (-1 automatic, -2 ZeroSSL, -3 Let's
    // Encrypt, > 0 a Cloudflare account): the choice is kept on each site and
    // a certificate task runs there. A main domain under ".test" never
    // resolves: its task ends with a tip and without HTTPS.
    Poco::JSON::Object::Ptr sslApply(ApiRequest &request)
    {
        request.signedInCaller();
        const SiteSelection selection = SiteSelection::fromRequest(request);
        Poco::Int64 choice = request.integer("ssl_auto", 0);
        if (choice == 0 || choice < -3)
            throw ApiError(failureCode, "请选择HTTPS方式");
        if (choice > 0 && !CdnAccounts::exists(m_context.store(), choice))
            throw ApiError(failureCode, "所选的cloudflare账号不存在或已被删除，请重新选择。");
        std::string ids = SiteRecords::idListJson(selection.resolve(m_context.store()));

        std::vector<SiteTasks::Plan> plans;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "UPDATE web SET ssl_auto = ? WHERE id IN (SELECT value FROM json_each(?))", use(choice),
                use(ids), now;
            Poco::Data::Statement select(session);
            select << "SELECT id, COALESCE(json_extract(domain, '$[0]'), '') FROM web"
                      " WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id",
                use(ids);
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                SiteTasks::Plan plan;
                plan.siteId = integerAt(rows, 0, row);
                const std::string mainDomain = textAt(rows, 1, row);
                if (SiteDomains::isUnresolvable(mainDomain)) {
                    plan.ending.ssl = false;
                    plan.ending.tip = "SSL证书申请失败：域名 " + mainDomain + " 未解析到服务器，请解析后重新申请";
                } else {
                    plan.ending.ssl = true;
                }
                plans.push_back(std::move(plan));
            }
        });
        m_tasks->start({"正在验证域名解析", "正在申请SSL证书", "正在部署SSL证书"}, plans);
        return nullptr;
    }

    // "web_id": HTTPS off, no choice kept.
    Poco::JSON::Object::Ptr sslClose(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 id = existingSite(request).id;
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "UPDATE web SET ssl = 0, ssl_auto = 0 WHERE id = ?", use(id), now;
        });
        return nullptr;
    }

    // "web_id", "gid" (when sent): an existing group.
    Poco::JSON::Object::Ptr update(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 id = existingSite(request).id;
        if (request.has("gid")) {
            Poco::Int64 gid = existingGroup(request.integer("gid", 0));
            m_context.store().withSession([&](Poco::Data::Session &session) {
                session << "UPDATE web SET gid = ? WHERE id = ?", use(gid), use(id), now;
            });
        }
        return nullptr;
    }

    // The selection (without "tap"): every tip goes.
    Poco::JSON::Object::Ptr tipClear(ApiRequest &request)
    {
        request.signedInCaller();
        SiteSelection selection = SiteSelection::fromRequest(request);
        selection.filter.tap.clear();
        std::string ids = SiteRecords::idListJson(selection.resolve(m_context.store()));
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "UPDATE web SET tip = '' WHERE id IN (SELECT value FROM json_each(?))", use(ids), now;
        });
        return nullptr;
    }

    // "gid", "host_id", "keywords", "check_ids": the tasks of those sites, or
    // with no ids every task the filter yields. A stopped task leaves a tip.
    Poco::JSON::Object::Ptr taskStop(ApiRequest &request)
    {
        request.signedInCaller();
        SiteFilter filter = siteListFilter(request);
        filter.tap = "task";
        filter.ids = integerValues(request, "check_ids");
        m_tasks->stop(SiteRecords::searchSiteIds(m_context.store(), filter), stoppedTip);
        return nullptr;
    }

    // The selection, "del_web" (the site's files on its server too) and
    // "del_db" (its database too): the sites leave the store at once; what
    // the servers were to remove is recorded.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        const SiteSelection selection = SiteSelection::fromRequest(request);
        Poco::Int64 delWeb = request.flag("del_web", false) ? 1 : 0;
        Poco::Int64 delDb = request.flag("del_db", false) ? 1 : 0;
        const std::vector<std::int64_t> chosen = selection.resolve(m_context.store());
        std::string ids = SiteRecords::idListJson(chosen);
        Poco::Int64 stamp = m_context.clock().unixSeconds();
        m_tasks->forget(chosen);
        m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "INSERT INTO site_removals (web_id, host_id, domain, del_web, del_db, create_time)"
                       " SELECT id, host_id, domain, ?, ?, ? FROM web WHERE id IN (SELECT value FROM json_each(?))"
                       " ORDER BY id",
                use(delWeb), use(delDb), use(stamp), use(ids), now;
            session << "DELETE FROM web WHERE id IN (SELECT value FROM json_each(?))", use(ids), now;
        });
        return nullptr;
    }

    // "web_id", "a_user" (3 characters or more), "a_pwd" (5 or more; as
    // typed, or encrypted with the session key) -> "web".
    Poco::JSON::Object::Ptr adminReset(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        Poco::Int64 id = existingSite(request).id;
        std::string user = request.text("a_user");
        std::string password = request.text("a_pwd");
        if (const auto opened = SessionCrypto::decrypt(caller.sessionKey, password))
            password = *opened;
        if (user.empty())
            throw ApiError(failureCode, "请输入账号");
        if (utf16Length(user) < 3)
            throw ApiError(failureCode, "账号长度不能小于3位");
        if (password.empty())
            throw ApiError(failureCode, "请输入密码");
        if (utf16Length(password) < 5)
            throw ApiError(failureCode, "密码长度不能小于5位");
        std::string sealed = m_secrets.seal(password);
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "UPDATE web SET a_user = ?, a_pwd = ? WHERE id = ?", use(user), use(sealed), use(id), now;
        });
        return siteReply(id, caller);
    }

    // "web_id", "title", "domain" (joined by ";"; the first is the main
    // domain, which may not be a wildcard), "gid" (0: the default group) ->
    // "web", with the domain replacement running on it.
    Poco::JSON::Object::Ptr edit(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        const SiteRow site = existingSite(request);
        std::string title = Poco::trim(request.text("title"));
        if (title.empty())
            throw ApiError(failureCode, "请输入网站标题");
        const std::vector<std::string> domains = checkedDomains(request.text("domain"), site);
        const std::int64_t wantedGid = request.integer("gid", 0);
        Poco::Int64 gid = wantedGid <= 0 ? 1 : existingGroup(wantedGid);

        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const std::string &domain : domains)
            list->add(domain);
        std::string domainJson = JsonReply::stringify(list);
        Poco::Int64 id = site.id;
        Poco::Int64 upTime = m_context.clock().unixSeconds();
        m_context.store().withSession([&](Poco::Data::Session &session) {
            session << "UPDATE web SET title = ?, domain = ?, gid = ?, up_time = ? WHERE id = ?", use(title),
                use(domainJson), use(gid), use(upTime), use(id), now;
        });
        m_tasks->start({"正在替换整站域名", "正在更新网站配置"}, {SiteTasks::Plan{id, {}}});
        return siteReply(id, caller);
    }

    // Test only.
    Poco::JSON::Object::Ptr removals(ApiRequest &)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT web_id, host_id, domain, del_web, del_db FROM site_removals ORDER BY id";
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr item = JsonReply::object();
                item->set("web_id", Poco::Int64(integerAt(rows, 0, row)));
                item->set("host_id", Poco::Int64(integerAt(rows, 1, row)));
                item->set("domain", textAt(rows, 2, row));
                item->set("del_web", integerAt(rows, 3, row) != 0);
                item->set("del_db", integerAt(rows, 4, row) != 0);
                list->add(item);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("removal_list", list);
        return reply;
    }

private:
    SiteRow existingSite(const ApiRequest &request) const
    {
        const auto site = SiteRecords::findSite(m_context.store(), m_secrets, request.integer("web_id", 0));
        if (!site)
            throw ApiError(failureCode, missingSite);
        return *site;
    }

    std::int64_t existingGroup(std::int64_t gid) const
    {
        Poco::Int64 id = gid;
        int count = 0;
        m_context.store().read([&](Poco::Data::Session &session) {
            session << "SELECT COUNT(*) FROM web_groups WHERE id = ?", use(id), into(count), now;
        });
        if (count == 0)
            throw ApiError(failureCode, "分组不存在");
        return gid;
    }

    // The domains of the text by the site rule, repeats (any case) left out;
    // none of them may be bound to another site of the same server.
    std::vector<std::string> checkedDomains(const std::string &text, const SiteRow &site) const
    {
        std::vector<std::string> domains;
        std::set<std::string> seen;
        for (const std::string &domain : SiteDomains::split(text)) {
            if (!SiteDomains::isValid(domain))
                throw ApiError(failureCode, "域名 " + domain + " 格式不正确");
            if (seen.insert(Poco::toLower(domain)).second)
                domains.push_back(domain);
        }
        if (domains.empty())
            throw ApiError(failureCode, "请输入网站域名");
        if (SiteDomains::isWildcard(domains.front()))
            throw ApiError(failureCode, "主域名不能为泛解析，请将" + domains.front() + "域名置后");
        if (const auto other = SiteRecords::findOtherSiteByDomain(m_context.store(), m_secrets, site.hostId,
                                                                  domains, site.id)) {
            for (const std::string &domain : domains) {
                for (const std::string &bound : other->domains) {
                    if (Poco::icompare(domain, bound) == 0)
                        throw ApiError(failureCode, "域名 " + domain + " 已绑定到该服务器的其他网站");
                }
            }
        }
        return domains;
    }

    Poco::JSON::Object::Ptr siteReply(std::int64_t id, const Caller &caller) const
    {
        const auto site = SiteRecords::findSite(m_context.store(), m_secrets, id);
        if (!site)
            throw ApiError(failureCode, missingSite);
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("web", SiteRecords::siteObject(*site, caller.sessionKey));
        return reply;
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
    std::shared_ptr<SiteTasks> m_tasks;
};

// Fills the store up to `seed_sites` sites: four servers and three groups of
// their own, programs, HTTPS, tips, tasks and states in turn.
void seedSites(ServiceContext &context)
{
    const std::string wanted = Poco::trim(context.settings().text(seedSetting));
    if (wanted.empty())
        return;
    Poco::Int64 target = 0;
    if (!Poco::NumberParser::tryParse64(wanted, target) || target < 0) {
        std::cerr << "moorcell: ignoring " << seedSetting << "=" << wanted << ": not a count" << std::endl;
        return;
    }
    Store &store = context.store();
    Poco::Int64 present = 0;
    store.read([&](Poco::Data::Session &session) { session << "SELECT COUNT(*) FROM web", into(present), now; });
    if (present >= target)
        return;

    const SecretBox secrets(context.options().dataDir);
    const std::int64_t stamp = context.clock().unixSeconds();
    std::vector<std::int64_t> hosts;
    for (int i = 1; i <= 4; ++i) {
        HostRow host;
        host.name = "10.77.0." + std::to_string(i);
        host.alias = "演示服务器" + std::to_string(i);
        host.password = SessionCrypto::randomAlphanumeric(16);
        host.cpu = 2 * i;
        host.mem = (37 * i) / 10.0; // GB to one decimal, as a panel reports it
        host.os = "Debian 12";
        host.createTime = host.upTime = stamp;
        hosts.push_back(SiteRecords::insertHost(store, secrets, host));
    }
    std::vector<std::int64_t> groups = {1};
    for (const char *name : {"演示分组A", "演示分组B", "演示分组C"})
        groups.push_back(SiteRecords::insertGroup(store, name));

    static const char *const programs[] = {"WordPress", "ZBlog", "EYouCms"};
    static const std::int64_t statuses[] = {1, 1, 1, 2, 0};
    static const std::int64_t sslChoices[] = {0, -1, -2, -3};
    store.transaction([&](Poco::Data::Session &session) {
        for (Poco::Int64 n = present + 1; n <= target; ++n) {
            const std::string name = "seed" + std::to_string(n) + ".example.com";
            SiteRow site;
            site.title = "演示站点 " + std::to_string(n);
            site.domains = {name, "www." + name};
            site.gid = groups[n % groups.size()];
            site.hostId = hosts[n % hosts.size()];
            site.appBase = programs[n % 3];
            site.status = statuses[n % 5];
            site.tip = n % 7 == 0 ? "SSL证书即将过期" : "";
            site.msg = n % 11 == 0 ? "正在同步网站数据" : "";
            site.sslAuto = sslChoices[n % 4];
            site.ssl = site.sslAuto != 0 && n % 8 != 1;
            site.aUser = "admin";
            site.aPwd = "demo-" + std::to_string(n);
            site.path = "/www/wwwroot/" + name;
            site.articleRemain = n % 50;
            site.createTime = stamp - n;
            site.upTime = stamp - n;
            SiteRecords::insertSite(session, secrets, site);
        }
    });
}

void install(ModuleSetup &setup)
{
    seedSites(setup.context);
    auto tasks = std::make_shared<SiteTasks>(setup.context.store(), setup.context.settings(), setup.context.tasks());
    auto methods = std::make_shared<SiteListMethods>(setup.context, tasks);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("web.ssl.get", &SiteListMethods::sslGet);
    bindMethod("web.ssl.apply", &SiteListMethods::sslApply);
    bindMethod("web.ssl.close", &SiteListMethods::sslClose);
    bindMethod("web.update", &SiteListMethods::update);
    bindMethod("web.tip.clear", &SiteListMethods::tipClear);
    bindMethod("web.task.stop", &SiteListMethods::taskStop);
    bindMethod("web.delete", &SiteListMethods::remove);
    bindMethod("web.admin.reset", &SiteListMethods::adminReset);
    bindMethod("web.edit", &SiteListMethods::edit);
    if (setup.context.options().testEcho)
        bindMethod("test.site.removals", &SiteListMethods::removals);
    installSiteCodeMethods(setup, tasks);
}

const Module siteListModule("site_list", &install);

} // namespace

} // namespace moorcell
