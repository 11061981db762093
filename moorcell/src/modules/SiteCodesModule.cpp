/*
 * Registers two API methods for site codes: one lists codes by keyword, the other starts a task
 * over selected sites. The search passes its keywords to SQL as one JSON array of LIKE patterns
 * and filters there. The insert first checks that the code exists, then resolves the selection to
 * site ids and hands one plan per site to the shared SiteTasks. Both demand a signed-in caller
 * before they touch the store.
 */
#include "SiteCodesModule.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "SiteRecords.h"
#include "SiteSelection.h"
#include "SiteTasks.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Array.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;

std::string jsonTexts(const std::vector<std::string> &values)
{
    // One JSON text lets a single bound parameter carry any number of keywords. If all are empty
    // the result is an empty array.
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &value : values) {
        if (!value.empty())
            list->add(SiteRecords::containsPattern(value));
    }
    return JsonReply::stringify(list);
}

// Codes whose name holds every non-empty keyword, in id order.
Poco::JSON::Object::Ptr search(ApiRequest &request)
{
    request.signedInCaller();
    // The statement binds this variable by reference, so it must live until select.execute has
    // run.
    std::string patterns = jsonTexts(request.values("keywords"));
    Poco::JSON::Array::Ptr list = JsonReply::array();
    request.context().store().read([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // A code stays when no pattern fails to match it: with "a" and "b", "cab" stays and "cat"
        // goes. An empty array has no failing pattern, so it returns every code. The ESCAPE
        // character has to be the one containsPattern escapes with.
        select << "SELECT id, name FROM site_codes WHERE NOT EXISTS (SELECT 1 FROM json_each(?) AS k"
                  " WHERE name NOT LIKE k.value ESCAPE '\\') ORDER BY id",
            use(patterns);
        select.execute();
        const Poco::Data::RecordSet rows(select);
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            Poco::JSON::Object::Ptr item = JsonReply::object();
            item->set("id", Poco::Int64(integerAt(rows, 0, row)));
            item->set("name", textAt(rows, 1, row));
            list->add(item);
        }
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("code_list", list);
    return reply;
}

} // namespace

void installSiteCodeMethods(ModuleSetup &setup, std::shared_ptr<SiteTasks> tasks)
{
    setup.methods.registerMethod("code.web.search", &search);
    // The handler holds its own share of tasks, which keeps the object alive as long as the method
    // is registered.
    setup.methods.registerMethod("code.web.insert", [tasks](ApiRequest &request) -> Poco::JSON::Object::Ptr {
        request.signedInCaller();
        const SiteSelection selection = SiteSelection::fromRequest(request);
        // A missing code_id becomes 0 and goes through the same existence check.
        Poco::Int64 codeId = request.integer("code_id", 0);
        int count = 0;
        request.context().store().read([&](Poco::Data::Session &session) {
            session << "SELECT COUNT(*) FROM site_codes WHERE id = ?", use(codeId), into(count), now;
        });
        // Refusing here, before the selection is resolved, means that an unknown code starts no
        // task.
        if (count == 0)
            throw ApiError(failureCode, "代码不存在");
        std::vector<SiteTasks::Plan> plans;
        for (const std::int64_t id : selection.resolve(request.context().store()))
            plans.push_back({id, {}});
        tasks->start({"正在上传代码", "正在插入代码"}, plans);
        return nullptr;
    });
}

} // namespace moorcell
