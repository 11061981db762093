// Test-only methods that put sites, servers and site groups into the store,
// registered only under MOORCELL_TEST_ECHO=1 (until the operations that
// create them exist, and to set up exact cases):
//   "test.seed.host": "name", "port", "user", "password", "ssh_id", "alias",
//     "panel_name", "bt_username", "bt_status", "cpu", "mem", "os" -> "id";
//   "test.seed.site": "title", "domain" (repeated), "gid", "host_id",
//     "app_base", "image", "status", "tip", "msg", "ssl", "ssl_auto",
//     "a_user", "a_pwd", "path", "article_remain", "create_time", "up_time"
//     (both default to now) -> "id";
//   "test.seed.group": "name" -> "id".

#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SiteRecords.h"

#include <Poco/NumberParser.h>

#include <memory>

namespace moorcell {

namespace {

Poco::JSON::Object::Ptr idReply(std::int64_t id)
{
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("id", Poco::Int64(id));
    return reply;
}

void install(ModuleSetup &setup)
{
    if (!setup.context.options().testEcho)
        return;
    auto secrets = std::make_shared<SecretBox>(setup.context.options().dataDir);

    setup.methods.registerMethod("test.seed.host", [secrets](ApiRequest &request) {
        HostRow host;
        host.name = request.text("name");
        host.port = request.integer("port", 22);
        host.user = request.text("user", "root");
        host.password = request.text("password");
        host.sshId = request.integer("ssh_id", 0);
        host.alias = request.text("alias");
        host.panelName = request.text("panel_name", "installed");
        host.btUsername = request.text("bt_username");
        host.btStatus = request.integer("bt_status", 1);
        host.cpu = request.integer("cpu", 2);
        host.mem = Poco::NumberParser::parseFloat(request.text("mem", "4"));
        host.os = request.text("os", "Ubuntu 22.04");
        host.createTime = host.upTime = request.context().clock().unixSeconds();
        return idReply(SiteRecords::insertHost(request.context().store(), *secrets, host));
    });

    setup.methods.registerMethod("test.seed.site", [secrets](ApiRequest &request) {
        const std::int64_t now = request.context().clock().unixSeconds();
        SiteRow site;
        site.title = request.text("title");
        site.domains = request.values("domain");
        site.gid = request.integer("gid", 1);
        site.hostId = request.integer("host_id", 0);
        site.appBase = request.text("app_base", "WordPress");
        site.image = request.text("image");
        site.status = request.integer("status", 1);
        site.tip = request.text("tip");
        site.msg = request.text("msg");
        site.ssl = request.flag("ssl", false);
        site.sslAuto = request.integer("ssl_auto", 0);
        site.aUser = request.text("a_user");
        site.aPwd = request.text("a_pwd");
        site.path = request.text("path");
        site.articleRemain = request.integer("article_remain", 0);
        site.createTime = request.integer("create_time", now);
        site.upTime = request.integer("up_time", now);
        return idReply(SiteRecords::insertSite(request.context().store(), *secrets, site));
    });

    setup.methods.registerMethod("test.seed.group", [](ApiRequest &request) {
        return idReply(SiteRecords::insertGroup(request.context().store(), request.text("name")));
    });
}

const Module siteTestSeedModule("site_test_seed", &install);

} // namespace

} // namespace moorcell
