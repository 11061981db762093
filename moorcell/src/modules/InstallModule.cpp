// Building sites from site packages ("web.add") and the banners of the
// install page ("ad.search").
//
// "web.add" checks the site and stores it at once (status 0, its "msg" the
// first step of the build); the build then runs as a task: a ticker of the
// TaskRunner moves each build one step on whenever its step is due, every
// "site_build_step_ms" (setting, default 1500). A build on a server whose
// panel is still being installed waits at its first step until the panel is
// there. The last step (only with an HTTPS choice) turns HTTPS on, except for
// a main domain under ".test", which cannot be resolved: its site gets a tip
// instead. Then the site has status 1 and "msg" "". A build whose site's
// "msg" was emptied (the task was stopped) or whose site is gone ends.
// Nothing reaches a real server: the build is simulated.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "PackFiles.h"
#include "PngImage.h"
#include "References.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "SiteDomains.h"
#include "SiteRecords.h"
#include "StaticFiles.h"
#include "Store.h"
#include "TaskRunner.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;
constexpr const char *stepMsKey = "site_build_step_ms";
constexpr std::int64_t defaultStepMs = 1500;

// The steps of a build, in order.
enum Step : std::int64_t { WaitForPanel = 0, Upload, Unpack, CreateSite, InstallProgram, SetAdmin, Https, Done };

std::string stepText(std::int64_t step, const std::string &appBase, std::int64_t sslAuto)
{
    switch (step) {
    case WaitForPanel:
        return "等待服务器面板安装完成";
    case Upload:
        return "正在上传站包";
    case Unpack:
        return "正在解压站包";
    case CreateSite:
        return "正在创建网站和数据库";
    case InstallProgram:
        return "正在安装" + (appBase.empty() ? std::string("网站程序") : appBase);
    case SetAdmin:
        return "正在设置网站后台账号";
    case Https:
        return sslAuto > 0 ? "正在接入Cloudflare" : "正在申请SSL证书";
    default:
        return {};
    }
}

// A main domain under ".test" never resolves, so its certificate fails.
bool isUnresolvable(const std::string &domain)
{
    const std::string lower = Poco::toLower(domain);
    return lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".test") == 0;
}

const PngImage::Rgb previewColours[] = {
    {0x3b, 0x82, 0xc4}, {0x2f, 0xa8, 0x7e}, {0xe0, 0x8a, 0x2e}, {0xc2, 0x4d, 0x5c},
    {0x7a, 0x5c, 0xc7}, {0x2b, 0x9c, 0xb3}, {0x8a, 0x9a, 0x3a}, {0x5d, 0x6b, 0x7d},
};

class InstallMethods
{
public:
    explicit InstallMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
        , m_stepMs(std::max<std::int64_t>(1, settingMs(context.settings())))
    {
        m_context.store().withSession([&](Poco::Data::Session &session) {
            int count = 0;
            session << "SELECT COUNT(*) FROM site_builds", into(count), now;
            m_pending = count;
        });
    }

    std::int64_t stepMs() const { return m_stepMs; }

    // "gid", "host_id", "domain", "app_base", "app_pack", "title", "image",
    // "a_user", "a_pwd" (encrypted with the session key, or plain), "a_email",
    // "ssl" (a bulk install: recorded only), "ssl_auto". Refusals name the
    // site, since the application shows those of many calls in one toast.
    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        const Caller &caller = request.signedInCaller();
        const std::vector<std::string> domains = SiteDomains::split(request.text("domain"));
        if (domains.empty())
            throw ApiError(failureCode, "请输入网站域名");
        for (const std::string &domain : domains) {
            if (!SiteDomains::isValid(domain))
                throw ApiError(failureCode, "域名 " + domain + " 格式不正确");
        }
        const std::string &main = domains.front();
        if (SiteDomains::isWildcard(main))
            throw ApiError(failureCode, "主域名 " + main + " 不能为泛解析");
        const auto refuse = [&main](const std::string &why) {
            return ApiError(failureCode, "网站 " + main + "：" + why);
        };

        const std::int64_t hostId = request.integer("host_id", 0);
        SiteRow site;
        site.title = Poco::trim(request.text("title"));
        site.domains = domains;
        site.gid = std::max<std::int64_t>(1, request.integer("gid", 1));
        site.hostId = hostId;
        site.appBase = Poco::trim(request.text("app_base"));
        site.sslAuto = request.integer("ssl_auto", 0);
        site.aUser = Poco::trim(request.text("a_user"));
        site.aPwd = request.text("a_pwd");
        if (const auto opened = SessionCrypto::decrypt(caller.sessionKey, site.aPwd))
            site.aPwd = *opened;
        site.path = "/www/wwwroot/" + main;
        site.createTime = site.upTime = m_context.clock().unixSeconds();
        const std::string email = Poco::trim(request.text("a_email"));
        const std::string pack = request.text("app_pack");
        const bool bulk = request.flag("ssl", false);

        if (site.aUser.empty())
            throw refuse("请输入管理员账号");
        if (Poco::trim(site.aPwd).empty())
            throw refuse("请输入管理员密码");
        if (!PackFiles::isKeptPack(m_context.options().dataDir, pack))
            throw refuse("站包文件不存在，请重新上传。");

        const std::string image = "/static/web/" + SessionCrypto::randomHex(8) + ".png";
        const std::string picture = PngImage::cover(
            320, 240, previewColours[std::hash<std::string>{}(Poco::toLower(main)) % std::size(previewColours)],
            int(std::hash<std::string>{}(main) % 7));
        site.image = image;

        site.id = m_context.store().transaction([&](Poco::Data::Session &session) {
            // Checked inside the transaction, so that two calls cannot bind one domain twice
            // and no group, server or account goes between the check and the write.
            if (!References::exists(session, References::siteGroup, site.gid))
                throw refuse(References::siteGroup.missing);
            if (site.sslAuto > 0 && !References::exists(session, References::cdnAccount, site.sslAuto))
                throw refuse(References::cdnAccount.missing);
            const auto host = SiteRecords::findHost(m_context.store(), m_secrets, hostId);
            if (!host)
                throw refuse(References::server.missing);
            if (const auto bound = SiteRecords::findSiteByDomain(m_context.store(), m_secrets, hostId, domains)) {
                for (const std::string &domain : domains) {
                    for (const std::string &taken : bound->domains) {
                        if (Poco::icompare(domain, taken) == 0)
                            throw ApiError(failureCode, "域名「" + Poco::toLower(domain) + "」已存在，请不要重复绑定。");
                    }
                }
                throw refuse("域名已存在，请不要重复绑定。");
            }
            site.hostName = host->name;
            const std::int64_t firstStep = host->btStatus == 0 ? WaitForPanel : Upload;
            site.msg = stepText(firstStep, site.appBase, site.sslAuto);
            StaticFiles::put(session, image, "image/png", picture);
            const std::int64_t siteId = SiteRecords::insertSite(session, m_secrets, site);

            Poco::Int64 webId = siteId;
            Poco::Int64 step = firstStep;
            Poco::Int64 due = nowMs() + m_stepMs;
            Poco::Int64 sslAuto = site.sslAuto;
            std::string emailText = email;
            std::string packText = pack;
            Poco::Int64 bulkValue = bulk ? 1 : 0;
            session << "INSERT INTO site_builds (web_id, step, due_ms, ssl_auto, a_email, app_pack, bulk) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)",
                use(webId), use(step), use(due), use(sslAuto), use(emailText), use(packText), use(bulkValue), now;
            ++m_pending;
            return siteId;
        });

        // The site as stored: its build may already have gone on.
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("msg", std::string("网站已加入建站任务"));
        reply->set("web", SiteRecords::siteObject(site, caller.sessionKey));
        return reply;
    }

    // "position" -> "ad_list" of {"img_url", "click_url"}, in their order; a
    // position without banners gives the empty list.
    Poco::JSON::Object::Ptr adSearch(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string position = Poco::trim(request.text("position"));
        // The pages are the service's own, so their address is the one the call came to.
        const std::string origin = "http://"
                                   + (request.host().empty() ? "127.0.0.1:" + std::to_string(m_context.options().port)
                                                             : request.host());
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT img_url, click_url FROM ads WHERE position = ? ORDER BY sort, id";
            select.addBind(bind(position));
            select.execute();
            Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr ad = JsonReply::object();
                ad->set("img_url", textAt(rows, 0, row));
                ad->set("click_url", origin + textAt(rows, 1, row));
                list->add(ad);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("ad_list", list);
        return reply;
    }

    // Moves every build whose step is due one step on (on the TaskRunner).
    // True while a site is being built.
    bool advanceBuilds()
    {
        if (m_pending.load() == 0)
            return false;
        const Poco::Int64 current = nowMs();
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::vector<Poco::Int64> ids;
            std::vector<Poco::Int64> steps;
            std::vector<Poco::Int64> sslChoices;
            Poco::Int64 due = current;
            session << "SELECT web_id, step, ssl_auto FROM site_builds WHERE due_ms <= ? ORDER BY due_ms, web_id",
                use(due), into(ids), into(steps), into(sslChoices), now;
            for (std::size_t i = 0; i < ids.size(); ++i)
                advance(session, ids[i], steps[i], sslChoices[i], current);
            int left = 0;
            session << "SELECT COUNT(*) FROM site_builds", into(left), now;
            m_pending = left;
        });
        return true;
    }

private:
    static std::int64_t settingMs(const Settings &settings)
    {
        Poco::Int64 value = defaultStepMs;
        if (!Poco::NumberParser::tryParse64(Poco::trim(settings.text(stepMsKey)), value))
            return defaultStepMs;
        return value;
    }

    Poco::Int64 nowMs() const { return m_context.clock().now().epochMicroseconds() / 1000; }

    void advance(Poco::Data::Session &session, Poco::Int64 webId, std::int64_t step, std::int64_t sslAuto,
                 Poco::Int64 current)
    {
        Poco::Data::Statement select(session);
        select << "SELECT web.msg, web.app_base, json_extract(web.domain, '$[0]'), COALESCE(hosts.bt_status, 1)"
                  " FROM web LEFT JOIN hosts ON hosts.id = web.host_id WHERE web.id = ?";
        select.addBind(bind(webId));
        select.execute();
        const Poco::Data::RecordSet rows(select);
        if (rows.rowCount() == 0 || textAt(rows, 0, 0).empty()) {
            session << "DELETE FROM site_builds WHERE web_id = ?", use(webId), now;
            return;
        }
        const std::string appBase = textAt(rows, 1, 0);
        const std::string main = textAt(rows, 2, 0);
        Poco::Int64 next = step + 1;
        if (step == WaitForPanel && integerAt(rows, 3, 0) == 0)
            next = step; // the panel is still being installed
        if (next == Https && sslAuto == 0)
            next = Done;

        if (next == Done) {
            SiteRecords::SiteProgress done;
            done.status = 1;
            if (step == Https) {
                done.ssl = !isUnresolvable(main);
                if (!*done.ssl)
                    done.tip = "SSL证书申请失败：域名 " + main + " 未解析到服务器，请解析后重新申请";
            }
            SiteRecords::updateSiteProgress(session, webId, done);
            session << "DELETE FROM site_builds WHERE web_id = ?", use(webId), now;
            return;
        }
        SiteRecords::SiteProgress progress;
        progress.msg = stepText(next, appBase, sslAuto);
        SiteRecords::updateSiteProgress(session, webId, progress);
        Poco::Int64 due = current + m_stepMs;
        session << "UPDATE site_builds SET step = ?, due_ms = ? WHERE web_id = ?", use(next), use(due), use(webId), now;
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
    const std::int64_t m_stepMs;
    // Builds in the store; changed only under the store's lock.
    std::atomic<int> m_pending = 0;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<InstallMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("web.add", &InstallMethods::add);
    bindMethod("ad.search", &InstallMethods::adSearch);
    // The runner outlives a service start; the ticker does nothing once the
    // methods of its start are gone.
    std::weak_ptr<InstallMethods> weak = methods;
    const auto interval = std::chrono::milliseconds(std::clamp<std::int64_t>(methods->stepMs(), 5, 250));
    setup.context.tasks().whileBusy(interval, [weak] {
        const auto live = weak.lock();
        return live && live->advanceBuilds();
    });
}

const Module installModule("install", &install);

} // namespace

} // namespace moorcell
