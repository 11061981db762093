// Creating, renaming and deleting site groups ("web.group.add",
// "web.group.update", "web.group.delete"); "web.group.search" (SitesModule)
// counts each group's sites as they are. The default group (id 1) cannot be
// deleted: the sites of a deleted group move to it.

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "References.h"
#include "ServiceContext.h"
#include "SiteRecords.h"
#include "Store.h"

#include <Poco/Data/Statement.h>
#include <Poco/String.h>

#include <memory>

namespace moorcell {

namespace {

using namespace Poco::Data::Keywords;

constexpr int failureCode = -1;
constexpr std::int64_t defaultGroup = 1;

std::string groupName(const ApiRequest &request)
{
    const std::string name = Poco::trim(request.text("name"));
    if (name.empty())
        throw ApiError(failureCode, "请输入分组名称");
    return name;
}

Poco::JSON::Object::Ptr groupReply(Store &store, std::int64_t id)
{
    for (const SiteGroupRow &group : SiteRecords::searchGroups(store)) {
        if (group.id == id) {
            Poco::JSON::Object::Ptr reply = JsonReply::object();
            reply->set("group", SiteRecords::groupObject(group));
            return reply;
        }
    }
    throw ApiError(failureCode, References::siteGroup.missing);
}

// "name" -> "group" (with "total_web" 0).
Poco::JSON::Object::Ptr add(ApiRequest &request)
{
    request.signedInCaller();
    const std::string name = groupName(request);
    const std::int64_t id = SiteRecords::insertGroup(request.context().store(), name);
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("group", SiteRecords::groupObject(SiteGroupRow{id, name, 0}));
    return reply;
}

// "gid", "name" (the other fields the application sends are not read) ->
// "group".
Poco::JSON::Object::Ptr update(ApiRequest &request)
{
    request.signedInCaller();
    Poco::Int64 gid = request.integer("gid", 0);
    std::string name = groupName(request);
    Store &store = request.context().store();
    const bool found = store.withSession([&](Poco::Data::Session &session) {
        Poco::Data::Statement statement(session);
        statement << "UPDATE web_groups SET name = ? WHERE id = ?", use(name), use(gid);
        return statement.execute() > 0;
    });
    if (!found)
        throw ApiError(failureCode, References::siteGroup.missing);
    return groupReply(store, gid);
}

// "gid": the group goes, its sites move to the default group.
Poco::JSON::Object::Ptr remove(ApiRequest &request)
{
    request.signedInCaller();
    Poco::Int64 gid = request.integer("gid", 0);
    if (gid == defaultGroup)
        throw ApiError(failureCode, "默认分组不能删除");
    Poco::Int64 fallback = defaultGroup;
    const bool found = request.context().store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement statement(session);
        statement << "DELETE FROM web_groups WHERE id = ?", use(gid);
        if (statement.execute() == 0)
            return false;
        session << "UPDATE web SET gid = ? WHERE gid = ?", use(fallback), use(gid), now;
        return true;
    });
    if (!found)
        throw ApiError(failureCode, References::siteGroup.missing);
    return nullptr;
}

void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("web.group.add", &add);
    setup.methods.registerMethod("web.group.update", &update);
    setup.methods.registerMethod("web.group.delete", &remove);
}

const Module siteGroupsModule("site_groups", &install);

} // namespace

} // namespace moorcell
