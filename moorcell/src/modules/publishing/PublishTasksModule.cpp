// The publish tasks of the publish task page: "article.publish.search",
// "article.publish.retry", "article.publish.delete" and "article.publish.log",
// and the runner that publishes them (PublishRunner).

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "PublishRunner.h"
#include "ServiceContext.h"
#include "SqlRows.h"
#include "Store.h"
#include "TaskRunner.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"
#include "modules/articles/ArticleRecords.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <algorithm>
#include <memory>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr std::int64_t defaultLimit = 20;
constexpr std::int64_t mostLimit = 100;
constexpr std::size_t mostIds = 10000;
// Words past this number are dropped silently, while too many ids are refused with an error.
constexpr std::size_t mostWords = 20;
constexpr int mostMessages = 1000;

// The first 16 hexadecimal characters of the MD5 of "id_title_articleId":
// the key of a task's message in "cron_msg".
std::string taskMessageKey(std::int64_t id, const std::string &title, std::int64_t articleId)
{
    Poco::MD5Engine md5;
    // The title is that of the batch, not of the article. For task 7, title "A" and article 12 the
    // hashed text is "7_A_12"; search() sends the same three values to the page as "id", "title"
    // and "article_id".
    md5.update(std::to_string(id) + "_" + title + "_" + std::to_string(articleId));
    return Poco::DigestEngine::digestToHex(md5.digest()).substr(0, 16);
}

// The tasks a request names by "gid" (0: every batch), "status" (none: any)
// and "keywords" (every non-empty one in the article title, a domain of the
// site or the task title; % and _ literal).
struct TaskFilter
{
    Poco::Int64 gid = 0;
    // A JSON array kept as text, so that a list of any length takes one placeholder and is
    // unfolded by json_each.
    std::string statuses;
    // A JSON array of LIKE patterns, one for each keyword kept.
    std::string patterns;

    // A task needs its batch to be listed, but the left joins keep it when its article or site has
    // been deleted.
    static constexpr const char *from =
        " FROM publish_tasks AS t JOIN publish_batches AS b ON b.id = t.batch_id "
        "LEFT JOIN articles AS a ON a.id = t.article_id LEFT JOIN web AS w ON w.id = t.web_id ";
    // The double negation asks that no word is left unmatched, so each word may match in a
    // different place and an empty list lets every task through. COALESCE is needed here: a NULL
    // title could make the inner test NULL, NOT EXISTS would not see the word as unmatched, and
    // the task would pass. The status test compares text, so an empty list has to be written as
    // exactly [].
    static constexpr const char *condition =
        "(? = 0 OR b.gid = ?) AND (? = '[]' OR t.status IN (SELECT value FROM json_each(?))) "
        "AND NOT EXISTS (SELECT 1 FROM json_each(?) AS p WHERE NOT (COALESCE(a.title, '') LIKE p.value ESCAPE '\\' "
        "OR b.title LIKE p.value ESCAPE '\\' OR EXISTS (SELECT 1 FROM json_each(COALESCE(w.domain, '[]')) AS d "
        "WHERE d.value LIKE p.value ESCAPE '\\'))) ";

    explicit TaskFilter(const ApiRequest &request)
        : gid(request.integer("gid", 0))
        , statuses(SiteRecords::idListJson(integerValues(request, "status")))
    {
        // Built in the body because empty words must be left out: they would use up places in the
        // limit without narrowing anything. The patterns have to escape with a backslash, the
        // character named after ESCAPE in condition.
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const std::string &word : request.values("keywords")) {
            if (!word.empty() && list->size() < mostWords)
                list->add(SiteRecords::containsPattern(word));
        }
        patterns = JsonReply::stringify(list);
    }

    // The values of condition, each given to bindOne in turn.
    template <class BindOne>
    void bindEach(BindOne &&bindOne) const
    {
        // gid and statuses are given twice because each stands at two placeholders. The values go
        // by position, so a change to the placeholders in condition needs the same change here.
        bindOne(gid);
        bindOne(gid);
        bindOne(statuses);
        bindOne(statuses);
        bindOne(patterns);
    }

    void bindTo(Poco::Data::Statement &statement) const
    {
        // bind() stores a copy in the statement, where use() would keep a reference, so the
        // statement does not depend on the filter's members until it runs.
        bindEach([&statement](const auto &value) { statement.addBind(bind(value)); });
    }

    void bindTo(SqlRows &rows) const
    {
        bindEach([&rows](const auto &value) { rows.bind(value); });
    }
};

std::vector<std::int64_t> boundedIds(const ApiRequest &request, const std::string &name)
{
    std::vector<std::int64_t> ids = integerValues(request, name);
    // Refuses the request as a whole instead of cutting the list, which would act on only part of
    // the selection.
    if (ids.size() > mostIds)
        throw ApiError(failureCode, "一次选择的任务过多");
    return ids;
}

// The request methods and the runner meet in the publish_tasks table: retry() puts rows back to
// waiting, and a later advance() picks them up from there.
class PublishTasks
{
public:
    explicit PublishTasks(ServiceContext &context)
        : m_context(context)
        , m_runner(context)
    {
    }

    std::int64_t stepMs() const { return m_runner.stepMs(); }
    bool advance() { return m_runner.advance(); }

    // "gid", "status", "keywords", "page", "limit" -> "publish_list", "total".
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        const TaskFilter filter(request);
        // A limit of 0 becomes 1 and one of 500 becomes 100.
        const Poco::Int64 limit = std::clamp<std::int64_t>(request.integer("limit", defaultLimit), 1, mostLimit);
        // Page 3 with a limit of 20 starts at (3 - 1) * 20 = 40. A page below 1 counts as page 1.
        const Poco::Int64 offset = (std::max<std::int64_t>(1, request.integer("page", 1)) - 1) * limit;
        JsonReply::Writer &out = request.replyWriter();
        m_context.store().read([&](Poco::Data::Session &session) {
            // Counted with the same joins, condition and values as the list below, so that "total"
            // covers the rows the pages walk through.
            SqlRows count(session, std::string("SELECT COUNT(*)") + TaskFilter::from + "WHERE " + TaskFilter::condition);
            filter.bindTo(count);
            count.next();
            const std::int64_t total = count.integer(0);

            // The callback below reads these columns by position, so both have to change together.
            // COALESCE gives an empty text or 0 where the batch settings lack a part or the site
            // is gone. Ordering by the unique id leaves no ties that could move between pages.
            SqlRows rows(session, std::string("SELECT t.id, b.title, b.gid, t.batch_id, t.article_id, COALESCE(a.title, ''), "
                                              "t.web_id, COALESCE(json_extract(w.domain, '$[0]'), ''), t.send_time, t.status, "
                                              "t.msg, COALESCE(json_extract(b.settings, '$.trans.api_name'), ''), "
                                              "COALESCE(json_extract(b.settings, '$.insert_img.every'), 0), "
                                              "COALESCE(json_extract(b.settings, '$.insert_img.replace'), 0), "
                                              "COALESCE(json_extract(b.settings, '$.insert_code.every'), 0), t.create_time")
                                      + TaskFilter::from + "WHERE " + TaskFilter::condition
                                      + "ORDER BY t.id DESC LIMIT ? OFFSET ?");
            filter.bindTo(rows);
            // Limit and offset come after the filter's values because their placeholders stand
            // last in the query.
            rows.bind(std::int64_t(limit));
            rows.bind(std::int64_t(offset));
            out.key("publish_list");
            // The last argument is the number of rows on this page: a total of 45 with offset 40
            // and limit 20 gives min(5, 20) = 5, and a page past the end gives 0.
            JsonReply::writeRows(
                out, rows,
                [&out](const SqlRows &row) {
                    out.key("id");
                    out.integer(row.integer(0));
                    out.key("title");
                    out.string(row.text(1));
                    out.key("gid");
                    out.integer(row.integer(2));
                    out.key("batch_id");
                    out.integer(row.integer(3));
                    out.key("article_id");
                    out.integer(row.integer(4));
                    out.key("article_title");
                    out.string(row.text(5));
                    out.key("web_id");
                    out.integer(row.integer(6));
                    out.key("web_domain");
                    out.string(row.text(7));
                    out.key("send_time");
                    out.string(row.text(8));
                    out.key("status");
                    out.integer(row.integer(9));
                    out.key("msg");
                    out.string(row.text(10));
                    out.key("trans_name");
                    out.string(row.text(11));
                    out.key("img_every");
                    out.integer(row.integer(12));
                    out.key("img_replace");
                    // json_extract yields a JSON true or false as 1 or 0, which is turned back
                    // into a boolean here.
                    out.boolean(row.integer(13) != 0);
                    out.key("code_every");
                    out.integer(row.integer(14));
                    out.key("create_time");
                    out.integer(row.integer(15));
                },
                offset >= 0 && offset < total ? std::min<std::int64_t>(total - offset, limit) : 0);
            out.key("total");
            out.integer(total);
            return 0;
        });
        // The reply was written through the writer, so there is no object to hand back.
        return nullptr;
    }

    // "publish_id": a failed task, or 0 for every failed task; they wait to be
    // published again at once.
    Poco::JSON::Object::Ptr retry(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 id = request.integer("publish_id", 0);
        Poco::Int64 moment = m_context.clock().unixSeconds();
        std::string sendTime = PublishRunner::localIso(moment);
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::vector<Poco::Int64> sites;
            // The sites are collected before the update, since afterwards the tasks no longer have
            // status -1 and could not be found this way.
            session << "SELECT DISTINCT web_id FROM publish_tasks WHERE status = -1 AND (? = 0 OR id = ?)", use(id),
                use(id), into(sites), now;
            // Only a named task can be missing: with id 0 and no failed task the call succeeds and
            // changes nothing.
            if (id != 0 && sites.empty())
                throw ApiError(failureCode, "任务不存在或未失败");
            // The empty msg and the due_time of this moment are what startDueTasks looks for. As
            // due_time is not 0, planTasks passes the task over and its daily schedule is not
            // applied again.
            session << "UPDATE publish_tasks SET status = 0, msg = '', due_time = ?, send_time = ? "
                       "WHERE status = -1 AND (? = 0 OR id = ?)",
                use(moment), use(sendTime), use(id), use(id), now;
            ArticleRecords::refreshRemain(session, std::vector<std::int64_t>(sites.begin(), sites.end()));
        });
        return JsonReply::object();
    }

    // The selection ("check_all", "check_ids", "uncheck_ids") under the filter;
    // "draft": their articles go back to the drafts.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        const TaskFilter filter(request);
        // Kept as a number because it is bound into the SQL, where it picks one of the two
        // branches of the selection.
        const Poco::Int64 all = request.flag("check_all", false) ? 1 : 0;
        const std::string checked = SiteRecords::idListJson(boundedIds(request, "check_ids"));
        const std::string unchecked = SiteRecords::idListJson(boundedIds(request, "uncheck_ids"));
        const bool draft = request.flag("draft", false);
        Poco::Int64 stamp = m_context.clock().unixSeconds();
        m_context.store().transaction([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            // With "check_all" and "uncheck_ids" 4 and 7, every task under the filter except those
            // two is taken; without it, just the checked ids that also pass the filter. Nothing
            // checked then means nothing removed. The status is tested only if the filter asks for
            // it, so waiting tasks can be removed too.
            select << std::string("SELECT t.id, t.article_id, t.web_id") + TaskFilter::from + "WHERE "
                          + TaskFilter::condition
                          + "AND ((? = 0 AND t.id IN (SELECT value FROM json_each(?))) "
                            "OR (? = 1 AND t.id NOT IN (SELECT value FROM json_each(?))))";
            filter.bindTo(select);
            // These four follow the filter's values, in the order of the placeholders at the end
            // of the query.
            select.addBind(bind(all));
            select.addBind(bind(checked));
            select.addBind(bind(all));
            select.addBind(bind(unchecked));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            // Filled before the delete, because the articles and sites are known only from the
            // rows about to go.
            std::vector<std::int64_t> tasks;
            std::vector<std::int64_t> articles;
            std::vector<std::int64_t> sites;
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                tasks.push_back(integerAt(rows, 0, row));
                articles.push_back(integerAt(rows, 1, row));
                sites.push_back(integerAt(rows, 2, row));
            }
            std::string taskList = SiteRecords::idListJson(tasks);
            // The ids travel as one JSON value, so their number does not run into SQLite's limit
            // on bound parameters; with "check_all" it is not bounded by mostIds.
            session << "DELETE FROM publish_tasks WHERE id IN (SELECT value FROM json_each(?))", use(taskList), now;
            if (draft) {
                std::string articleList = SiteRecords::idListJson(articles);
                // Only published articles change; one whose task was still waiting or had failed
                // keeps its status.
                session << "UPDATE articles SET status = 1, update_time = ? WHERE status = 2 "
                           "AND id IN (SELECT value FROM json_each(?))",
                    use(stamp), use(articleList), now;
            }
            // unique drops only neighbouring duplicates, so the list is sorted first: 5, 2, 5
            // becomes 2, 5.
            std::sort(sites.begin(), sites.end());
            sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
            // Comes after the delete and the status change, in the same transaction, so that it
            // works from the new rows.
            ArticleRecords::refreshRemain(session, sites);
        });
        return JsonReply::object();
    }

    // "cron_msg": the message of every waiting or failed task, by taskMessageKey,
    // then those of the published ones ("发布完成"), last published first, so
    // that a page that saw a task running learns how it ended.
    Poco::JSON::Object::Ptr log(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::JSON::Object::Ptr messages = JsonReply::object();
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            // The comparison t.status = 1 is 0 for waiting and failed tasks, which puts them
            // first, so the limit cuts off the oldest published ones before any of them. send_time
            // is ISO text, whose alphabetical order is its time order. Planned tasks that have not
            // started have an empty msg and are left out.
            select << "SELECT t.id, b.title, t.article_id, t.msg FROM publish_tasks AS t JOIN publish_batches AS b "
                      "ON b.id = t.batch_id WHERE t.status IN (-1, 0, 1) AND t.msg <> '' "
                      "ORDER BY t.status = 1, CASE WHEN t.status = 1 THEN t.send_time END DESC, t.id DESC LIMIT "
                          + std::to_string(mostMessages);
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row)
                messages->set(taskMessageKey(integerAt(rows, 0, row), textAt(rows, 1, row), integerAt(rows, 2, row)),
                              textAt(rows, 3, row));
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("cron_msg", messages);
        return reply;
    }

private:
    ServiceContext &m_context;
    PublishRunner m_runner;
};

void install(ModuleSetup &setup)
{
    // The four handlers share ownership, so the object lives as long as one of them is registered.
    auto tasks = std::make_shared<PublishTasks>(setup.context);
    setup.methods.registerMethod("article.publish.search", [tasks](ApiRequest &request) { return tasks->search(request); });
    setup.methods.registerMethod("article.publish.retry", [tasks](ApiRequest &request) { return tasks->retry(request); });
    setup.methods.registerMethod("article.publish.delete", [tasks](ApiRequest &request) { return tasks->remove(request); });
    setup.methods.registerMethod("article.publish.log", [tasks](ApiRequest &request) { return tasks->log(request); });
    // The runner outlives a service start; the ticker does nothing once the
    // methods of its start are gone.
    std::weak_ptr<PublishTasks> weak = tasks;
    // The step length is read once, here: the runner fixes it when it is built, so a changed
    // setting counts from the next install.
    setup.context.tasks().whileBusy(std::chrono::milliseconds(tasks->stepMs()), [weak] {
        // The locked pointer keeps the object alive until this step ends, even if the handlers are
        // dropped meanwhile.
        const auto live = weak.lock();
        return live && live->advance();
    });
}

const Module publishTasksModule("publish_tasks", &install);

} // namespace

} // namespace moorcell
