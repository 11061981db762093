// The article list: "article.search" (newest first, by "status", "cate_id",
// "keyword_id", "ids" and the words of "keywords") and "article.task.search"
// (the articles with a task: waiting to be written, or a batch task running
// or failed and not yet stopped; at most 1000).
//
// An article with a batch task keeps its own status in the store and is
// matched by it; its reply shows "status" 0 with the task's progress or error
// in "msg". "status" 3 in a search asks for the articles with a task.
//
// The setting "seed_articles" (moorcell --set seed_articles=N) fills an
// empty store with N articles at start, for long lists and benchmarks.

#include "ApiRequest.h"
#include "ArticleRecords.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "SqlRows.h"
#include "Store.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"

#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr std::int64_t taskStatus = 3;
constexpr std::int64_t maxPageSize = 100;
constexpr std::int64_t maxTasksShown = 1000;

// Articles with a task of either kind (no join needed, so that a count reads
// the articles alone).
constexpr const char *hasTask = "(EXISTS (SELECT 1 FROM article_tasks AS task WHERE task.article_id = articles.id) "
                                "OR EXISTS (SELECT 1 FROM article_writes AS w WHERE w.article_id = articles.id))";

constexpr const char *listColumns =
    "SELECT articles.id, articles.title, articles.description, articles.keywords, articles.thumbnail, articles.status, articles.msg, t.msg, "
    "t.article_id IS NOT NULL, articles.language, articles.create_time, articles.update_time "
    "FROM articles LEFT JOIN article_tasks AS t ON t.article_id = articles.id ";

struct ListFilter
{
    std::string statuses; // JSON list
    bool withTasks = false;
    std::int64_t cateId = 0;
    std::int64_t keywordId = 0;
    std::string ids;      // JSON list, [] = any
    std::string patterns; // JSON list of LIKE patterns
};

ListFilter filterOf(const ApiRequest &request)
{
    ListFilter filter;
    std::vector<std::int64_t> statuses = integerValues(request, "status");
    if (statuses.empty())
        statuses = {0, 1, 2};
    filter.withTasks = std::find(statuses.begin(), statuses.end(), taskStatus) != statuses.end();
    filter.statuses = SiteRecords::idListJson(statuses);
    filter.cateId = request.integer("cate_id", 0);
    filter.keywordId = request.integer("keyword_id", 0);
    filter.ids = SiteRecords::idListJson(integerValues(request, "ids"));
    Poco::JSON::Array::Ptr patterns = JsonReply::array();
    for (const std::string &word : request.values("keywords")) {
        if (!Poco::trim(word).empty())
            patterns->add(SiteRecords::containsPattern(Poco::trim(word)));
    }
    filter.patterns = JsonReply::stringify(patterns);
    return filter;
}

const std::string &filterClause()
{
    static const std::string clause =
        std::string("WHERE (articles.status IN (SELECT value FROM json_each(?)) OR (? = 1 AND ") + hasTask + ")) "
        "AND (? = 0 OR articles.id IN (SELECT article_id FROM article_cate_links WHERE cate_id = ?)) "
        "AND (? = 0 OR " + ArticleRecords::keywordCondition + ") "
        "AND (json_array_length(?) = 0 OR articles.id IN (SELECT value FROM json_each(?))) "
        // Without words the per-article look at the list is left out.
        "AND (json_array_length(?) = 0 "
        "OR NOT EXISTS (SELECT 1 FROM json_each(?) AS p WHERE NOT (articles.title LIKE p.value ESCAPE '\\'))) ";
    return clause;
}

void bindFilter(SqlRows &rows, const ListFilter &filter)
{
    rows.bind(filter.statuses);
    rows.bind(std::int64_t(filter.withTasks ? 1 : 0));
    rows.bind(filter.cateId);
    rows.bind(filter.cateId);
    rows.bind(filter.keywordId);
    rows.bind(filter.keywordId);
    rows.bind(filter.keywordId);
    rows.bind(filter.ids);
    rows.bind(filter.ids);
    rows.bind(filter.patterns);
    rows.bind(filter.patterns);
}

// "article_list" written from the rows of listColumns, then "total".
void writeList(JsonReply::Writer &out, SqlRows &rows, std::int64_t total)
{
    out.key("article_list");
    JsonReply::writeRows(out, rows, [&out](const SqlRows &row) {
        const bool inTask = row.integer(8) != 0;
        out.key("id");
        out.integer(row.integer(0));
        out.key("title");
        out.string(row.text(1));
        out.key("description");
        out.string(row.text(2));
        out.key("keywords");
        out.textItems(row.text(3), JsonReply::Nulls::emptyText);
        out.key("thumbnail");
        out.string(row.text(4));
        out.key("status");
        out.integer(inTask ? 0 : row.integer(5));
        out.key("msg");
        out.string(inTask ? row.text(7) : row.text(6));
        out.key("language");
        out.string(row.text(9));
        out.key("create_time");
        out.integer(row.integer(10));
        out.key("update_time");
        out.integer(row.integer(11));
    });
    out.key("total");
    out.integer(total);
}

// The number of rows of a COUNT(*) query.
std::int64_t countOf(SqlRows &count)
{
    count.next();
    return count.integer(0);
}

// "page" (from 1), "limit" (default 20, at most 100) and the filter ->
// "article_list", "total".
Poco::JSON::Object::Ptr searchArticles(ApiRequest &request)
{
    request.signedInCaller();
    const ListFilter filter = filterOf(request);
    const std::int64_t limit = std::clamp<std::int64_t>(request.integer("limit", 20), 1, maxPageSize);
    const std::int64_t page = std::max<std::int64_t>(1, request.integer("page", 1));
    const std::int64_t offset = (std::min<std::int64_t>(page, 1'000'000'000) - 1) * limit;
    JsonReply::Writer &out = request.replyWriter();
    request.context().store().read([&](Poco::Data::Session &session) {
        SqlRows count(session, "SELECT COUNT(*) FROM articles " + filterClause());
        bindFilter(count, filter);
        const std::int64_t total = countOf(count);

        SqlRows rows(session, listColumns + filterClause() + "ORDER BY articles.id DESC LIMIT ? OFFSET ?");
        bindFilter(rows, filter);
        rows.bind(limit);
        rows.bind(offset);
        writeList(out, rows, total);
        return 0;
    });
    return nullptr;
}

// -> the articles with a task, newest first, at most 1000; "total" counts all.
Poco::JSON::Object::Ptr searchTasks(ApiRequest &request)
{
    request.signedInCaller();
    JsonReply::Writer &out = request.replyWriter();
    request.context().store().read([&](Poco::Data::Session &session) {
        SqlRows count(session, std::string("SELECT COUNT(*) FROM articles WHERE ") + hasTask);
        const std::int64_t total = countOf(count);

        SqlRows rows(session, listColumns + std::string("WHERE ") + hasTask + " ORDER BY articles.id DESC LIMIT ?");
        rows.bind(maxTasksShown);
        writeList(out, rows, total);
        return 0;
    });
    return nullptr;
}

// The benchmark articles: N of them in an empty store, drafts and published
// ones mixed, a few keywords each.
void seedArticles(ServiceContext &context)
{
    Poco::Int64 count = 0;
    if (!Poco::NumberParser::tryParse64(Poco::trim(context.settings().text("seed_articles", "0")), count) || count <= 0)
        return;
    count = std::min<Poco::Int64>(count, 1'000'000);
    context.store().transaction([&](Poco::Data::Session &session) {
        int existing = 0;
        session << "SELECT COUNT(*) FROM articles", into(existing), now;
        if (existing > 0)
            return;
        Poco::Int64 stamp = context.clock().unixSeconds();
        static const char *words[] = {"网站建设", "SEO优化", "云服务器", "域名", "内容营销"};
        for (Poco::Int64 i = 1; i <= count; ++i) {
            std::string title = "基准文章 " + std::to_string(i);
            std::string content = "<p>" + title + " 的正文。</p>";
            std::string description = title + " 的摘要，用于列表显示。";
            std::string keywords =
                std::string("[\"") + words[i % 5] + "\",\"" + words[(i + 2) % 5] + "\"]";
            Poco::Int64 status = i % 3 == 0 ? 2 : 1;
            session << "INSERT INTO articles (title, content, description, keywords, status, create_time, "
                       "update_time) VALUES (?, ?, ?, ?, ?, ?, ?)",
                use(title), use(content), use(description), use(keywords), use(status), use(stamp), use(stamp), now;
        }
    });
}

void install(ModuleSetup &setup)
{
    seedArticles(setup.context);
    setup.methods.registerMethod("article.search", &searchArticles);
    setup.methods.registerMethod("article.task.search", &searchTasks);
}

const Module articleSearchModule("article_search", &install);

} // namespace

} // namespace moorcell
