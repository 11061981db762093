// Batch methods of the article list on the selection envelope
// (ArticleRecords::selectedIds): "article.publish.add" (publish tasks as
// "article.publish.start" makes them; the articles become published, status
// 2), "article.cate.set" (categories replaced or added) and
// "article.code.insert.all" (code snippets put into every selected article).

#include "ApiError.h"
#include "ApiRequest.h"
#include "ArticleBatch.h"
#include "ArticleRecords.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "ModelWork.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Store.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

#include <algorithm>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;

// The selection envelope and "publish" (PublishSettings JSON).
Poco::JSON::Object::Ptr addPublishTasks(ApiRequest &request)
{
    request.signedInCaller();
    ServiceContext &context = request.context();
    const ArticleBatch::PublishPlan plan = ArticleBatch::checkedPublishSettings(context.store(), request.text("publish"));
    context.store().transaction([&](Poco::Data::Session &session) {
        const std::vector<std::int64_t> ids = ArticleRecords::selectedIds(session, request);
        if (ids.empty())
            throw ApiError(failureCode, "没有可发布的文章");
        // Articles still being written keep their status and get their tasks
        // once written.
        std::string list = SiteRecords::idListJson(ids);
        Poco::Int64 stamp = context.clock().unixSeconds();
        session << "UPDATE articles SET status = 2, update_time = ? WHERE id IN (SELECT value FROM json_each(?)) "
                   "AND id NOT IN (SELECT article_id FROM article_writes)",
            use(stamp), use(list), now;
        ArticleBatch::recordPublishBatch(context, session, plan, ids);
    });
    return JsonReply::object();
}

// The selection envelope, "reset" (true: the categories replace the
// articles' ones; false: they are added) and "cate_keys".
Poco::JSON::Object::Ptr setCategories(ApiRequest &request)
{
    request.signedInCaller();
    const bool reset = request.flag("reset", true);
    const std::vector<std::string> keys = ArticleRecords::trimmedTexts(request.values("cate_keys"));
    request.context().store().transaction([&](Poco::Data::Session &session) {
        std::string list = SiteRecords::idListJson(ArticleRecords::selectedIds(session, request));
        if (reset) {
            session << "DELETE FROM article_cate_links WHERE article_id IN (SELECT value FROM json_each(?))", use(list),
                now;
        }
        for (std::string key : keys) {
            session << "INSERT OR IGNORE INTO article_cate_links (article_id, cate_id) "
                       "SELECT s.value, c.id FROM json_each(?) AS s, article_cates AS c WHERE c.uni_key = ?",
                use(list), use(key), now;
        }
    });
    return JsonReply::object();
}

// The selection envelope, "gid_list" (none: every group), "every" (default
// 100) and "max" (default 1).
Poco::JSON::Object::Ptr insertCodeIntoAll(ApiRequest &request)
{
    request.signedInCaller();
    const std::vector<std::int64_t> groups = integerValues(request, "gid_list");
    const std::int64_t every = std::max<std::int64_t>(0, request.integer("every", 100));
    const std::int64_t most = std::max<std::int64_t>(1, request.integer("max", 1));
    ServiceContext &context = request.context();
    context.store().transaction([&](Poco::Data::Session &session) {
        const std::vector<std::string> snippets = ArticleBatch::codeSnippets(session, groups, most);
        if (snippets.empty())
            throw ApiError(failureCode, "所选分组中没有可插入的代码");
        Poco::Int64 stamp = context.clock().unixSeconds();
        for (Poco::Int64 id : ArticleRecords::selectedIds(session, request)) {
            std::string content;
            session << "SELECT content FROM articles WHERE id = ?", use(id), into(content), now;
            content = ModelWork::insertAt(content, ModelWork::insertionPoints(content, every, false), snippets);
            session << "UPDATE articles SET content = ?, update_time = ? WHERE id = ?", use(content), use(stamp),
                use(id), now;
        }
    });
    return JsonReply::object();
}

void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("article.publish.add", &addPublishTasks);
    setup.methods.registerMethod("article.cate.set", &setCategories);
    setup.methods.registerMethod("article.code.insert.all", &insertCodeIntoAll);
}

const Module articleBatchModule("article_batch", &install);

} // namespace

} // namespace moorcell
