// Sites and site groups, as the shared screens read them: "web.search",
// "web.get" and "web.group.search". Sites are created by later operations
// (build, import); this module only reads them.

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "RequestLists.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SiteRecords.h"
#include "SiteSelection.h"

#include <Poco/JSON/Array.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include <limits>
#include <memory>

namespace moorcell {

namespace {

constexpr int failureCode = -1;

class SiteMethods
{
public:
    explicit SiteMethods(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    // "page", "limit", "tap", "ids", "status", "gid", "host_id", "keywords",
    // "order_by" -> "web_list", "total". An empty or 0 "gid"/"host_id" and a
    // missing list mean no filter. Without both "page" and "limit" (the
    // product dialogs) every matching site comes in one page.
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        SiteFilter filter = siteListFilter(request);
        filter.page = request.integer("page", 1);
        filter.limit = request.integer("limit", 20);
        if (!request.has("page") && !request.has("limit"))
            filter.limit = std::numeric_limits<std::int64_t>::max();
        filter.ids = integerValues(request, "ids");
        filter.statuses = integerValues(request, "status");
        filter.orderBy = request.text("order_by");
        const std::string &sessionKey = request.signedInCaller().sessionKey;
        JsonReply::Writer &reply = request.replyWriter();
        reply.key("web_list");
        const std::int64_t total = SiteRecords::writeSites(m_context.store(), m_secrets, filter, sessionKey, reply);
        reply.key("total");
        reply.integer(total);
        return nullptr;
    }

    // "web_id" > 0: that site. Otherwise "domain" (domains joined by ";") on
    // the server "host_id" (0 = any): the site that already has one of them.
    // Code 0 means the site exists.
    Poco::JSON::Object::Ptr get(ApiRequest &request)
    {
        const std::int64_t webId = request.integer("web_id", 0);
        std::optional<SiteRow> site;
        if (webId > 0) {
            site = SiteRecords::findSite(m_context.store(), m_secrets, webId);
        } else {
            const Poco::StringTokenizer domains(request.text("domain"), ";",
                                                Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
            site = SiteRecords::findSiteByDomain(m_context.store(), m_secrets, request.integer("host_id", 0),
                                                 std::vector<std::string>(domains.begin(), domains.end()));
        }
        if (!site)
            throw ApiError(failureCode, "网站不存在");
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("web", SiteRecords::siteObject(*site, request.signedInCaller().sessionKey));
        return reply;
    }

    Poco::JSON::Object::Ptr groupSearch(ApiRequest &)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const SiteGroupRow &group : SiteRecords::searchGroups(m_context.store()))
            list->add(SiteRecords::groupObject(group));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("group_list", list);
        return reply;
    }

private:
    ServiceContext &m_context;
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    auto methods = std::make_shared<SiteMethods>(setup.context);
    const auto bindMethod = [&setup, methods](const char *name, auto member) {
        setup.methods.registerMethod(name, [methods, member](ApiRequest &request) {
            return ((*methods).*member)(request);
        });
    };
    bindMethod("web.search", &SiteMethods::search);
    bindMethod("web.get", &SiteMethods::get);
    bindMethod("web.group.search", &SiteMethods::groupSearch);
}

const Module sitesModule("sites", &install);

} // namespace

} // namespace moorcell
