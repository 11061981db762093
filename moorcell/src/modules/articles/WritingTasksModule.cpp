// Articles written by a model in the background and their publishing:
// "article.write.add" stores an article waiting to be written (status 0) with
// a writing task that moves on one step every "article_write_step_ms"
// (setting, default 1500): queued, writing, then written (status 1, "msg"
// ""). "article.publish.start" records a publish batch over a range of
// articles; each article of it gets its publish tasks (one per article and
// site) once written, and the sites' "article_remain" count the waiting ones.

#include "ApiError.h"
#include "ApiRequest.h"
#include "ArticleBatch.h"
#include "ArticleRecords.h"
#include "ArticleStore.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "ModelWork.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"
#include "TaskRunner.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <memory>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr const char *stepSetting = "article_write_step_ms";
constexpr std::int64_t defaultStepMs = 1500;
constexpr const char *queuedMessage = "排队等待GPT辅写文章";
constexpr const char *writingMessage = "GPT正在写作文章";
// The values stored in the step column. There is none for a finished article, because its row is
// deleted instead.
enum WriteStep : std::int64_t { Queued = 0, Writing = 1 };

// Shared by the request handlers and the background ticker. Its own members do not change after
// construction; the progress of the work is kept in the store, in one article_writes row per
// waiting article.
class WritingTasks
{
public:
    // The step time is read once here, so a later change of the setting does not reach this
    // object. Zero and negative values become 1 ms.
    explicit WritingTasks(ServiceContext &context)
        : m_context(context)
        , m_stepMs(std::max<std::int64_t>(1, settingMs(context.settings())))
    {
    }

    std::int64_t stepMs() const { return m_stepMs; }

    // "title", "keywords", "language", "api_id", "script", "cate_keys" -> "article".
    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        request.signedInCaller();
        NewArticle article;
        article.title = Poco::trim(request.text("title"));
        article.keywords = ArticleRecords::trimmedTexts(request.values("keywords"));
        // One of the two is enough, since advanceOne builds a missing title from the keywords.
        if (article.title.empty() && article.keywords.empty())
            throw ApiError(failureCode, "文章标题、关键词请至少填写1项");
        const std::int64_t apiId = request.integer("api_id", 0);
        article.language = Poco::trim(request.text("language"));
        article.cateKeys = ArticleRecords::trimmedTexts(request.values("cate_keys"));
        article.status = 0;
        article.msg = queuedMessage;
        std::string script = request.text("script");

        // The article and its writing task go in together, so that no article is left waiting
        // without a task to move it on.
        Poco::JSON::Object::Ptr stored = m_context.store().transaction([&](Poco::Data::Session &session) {
            // Inside the write, so that the account cannot go between the check and the task.
            ModelWork::requireReadyAccount(m_context, apiId, "text");
            Poco::Int64 id = insertArticle(session, article, m_context.clock().unixSeconds());
            Poco::Int64 account = apiId;
            Poco::Int64 due = nowMs() + m_stepMs;
            Poco::Int64 stamp = m_context.clock().unixSeconds();
            // The literal 0 is Queued. due_ms counts milliseconds while create_time counts
            // seconds. With a step of 1500, the article turns to writing after about 1.5 s and is
            // written after about 3 s.
            session << "INSERT INTO article_writes (article_id, api_id, script, step, due_ms, create_time) "
                       "VALUES (?, ?, ?, 0, ?, ?)",
                use(id), use(account), use(script), use(due), use(stamp), now;
            return ArticleRecords::find(session, id);
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("article", stored);
        return reply;
    }

    // "min_id", "max_id", "exclude_ids", "publish" (PublishSettings JSON).
    Poco::JSON::Object::Ptr startPublish(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t minId = request.integer("min_id", 0);
        const std::int64_t maxId = request.integer("max_id", 0);
        // The ids travel as one JSON array that json_each unpacks in the query, so a single bound
        // value serves a list of any length.
        std::string excluded = SiteRecords::idListJson(integerValues(request, "exclude_ids"));
        // The settings are checked before the write transaction opens, so bad ones are refused
        // without holding the store.
        const ArticleBatch::PublishPlan plan =
            ArticleBatch::checkedPublishSettings(m_context.store(), request.text("publish"));
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::vector<Poco::Int64> articles;
            Poco::Int64 low = minId;
            Poco::Int64 high = maxId;
            // Both ends of the range count: 3 to 6 without 4 gives 3, 5 and 6, as far as they
            // exist. A minimum above the maximum selects nothing and is refused below.
            session << "SELECT id FROM articles WHERE id BETWEEN ? AND ? "
                       "AND id NOT IN (SELECT value FROM json_each(?)) ORDER BY id",
                use(low), use(high), use(excluded), into(articles), now;
            if (articles.empty())
                throw ApiError(failureCode, "没有可发布的文章");
            ArticleBatch::recordPublishBatch(m_context, session, plan,
                                             std::vector<std::int64_t>(articles.begin(), articles.end()));
        });
        return JsonReply::object();
    }

    // On the task runner: moves every writing task that is due.
    // True while articles are being written.
    bool advance()
    {
        // One reading of the clock serves the whole pass: the count, the selection and the next
        // due times agree on what is due.
        Poco::Int64 current = nowMs();
        int waiting = 0;
        int due = 0;
        // A read comes first so that the frequent passes with nothing due never open a write
        // transaction. SUM over an empty table is NULL, which COALESCE turns into 0.
        m_context.store().read([&](Poco::Data::Session &session) {
            session << "SELECT COUNT(*), COALESCE(SUM(due_ms <= ?), 0) FROM article_writes", use(current), into(waiting),
                into(due), now;
        });
        // Nothing to do yet, but rows that wait for a later time still count as work in progress.
        if (due == 0)
            return waiting > 0;
        // Takes the longest overdue first and at most 50 per transaction; with 120 due, three
        // passes clear them. Each row moves one step per pass, even when it is long overdue.
        m_context.store().transaction([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT article_id, script, step FROM article_writes WHERE due_ms <= ? ORDER BY due_ms LIMIT 50";
            select.addBind(bind(current));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row)
                advanceOne(session, integerAt(rows, 0, row), textAt(rows, 1, row), integerAt(rows, 2, row), current);
        });
        // Also true when this pass finished the last article; the next pass then counts no rows
        // and gives false.
        return true;
    }

private:
    static std::int64_t settingMs(const Settings &settings)
    {
        // Text that is not a whole number gives the default, so "abc" means 1500. A parsed "0" is
        // returned as it is and raised to 1 by the constructor.
        Poco::Int64 value = defaultStepMs;
        if (!Poco::NumberParser::tryParse64(Poco::trim(settings.text(stepSetting)), value))
            return defaultStepMs;
        return value;
    }

    // The clock's timestamp is in microseconds; due_ms and the step time are in milliseconds.
    Poco::Int64 nowMs() const { return m_context.clock().now().epochMicroseconds() / 1000; }

    void advanceOne(Poco::Data::Session &session, Poco::Int64 id, const std::string &script, std::int64_t step,
                    Poco::Int64 current)
    {
        // The article may have been deleted while its task waited. Its row is then dropped, or it
        // would stay due and be selected again on every pass.
        const Poco::JSON::Object::Ptr article = ArticleRecords::find(session, id);
        if (!article) {
            session << "DELETE FROM article_writes WHERE article_id = ?", use(id), now;
            return;
        }
        // The next due time counts from this pass, not from the old due time: a row due at 1000
        // and handled at 1200 with a step of 1500 is next due at 2700. A late pass therefore never
        // shortens the writing step.
        if (step == Queued) {
            Poco::Int64 due = current + m_stepMs;
            session << "UPDATE articles SET msg = ? WHERE id = ?", bind(std::string(writingMessage)), use(id), now;
            session << "UPDATE article_writes SET step = ?, due_ms = ? WHERE article_id = ?",
                bind(Poco::Int64(Writing)), use(due), use(id), now;
            return;
        }
        std::vector<std::string> keywords;
        for (const Poco::Dynamic::Var &keyword : *article->getArray("keywords"))
            keywords.push_back(keyword.convert<std::string>());
        // An empty title becomes the keywords joined by single spaces: "red" and "fox" give "red
        // fox". It is stored with the article below.
        std::string title = article->getValue<std::string>("title");
        if (title.empty()) {
            for (const std::string &keyword : keywords)
                title += (title.empty() ? "" : " ") + keyword;
        }
        std::string content = ModelWork::articleText(title, keywords, script);
        std::string description = ModelWork::summaryOf(content);
        Poco::Int64 stamp = m_context.clock().unixSeconds();
        // Text, status and the emptied message change in one statement, so an article with status
        // 1 from here already has its content.
        session << "UPDATE articles SET title = ?, content = ?, description = ?, status = 1, msg = '', "
                   "update_time = ? WHERE id = ?",
            use(title), use(content), use(description), use(stamp), use(id), now;
        // Removing the row ends the task; left in place, it would be due again and the article
        // would be written anew.
        session << "DELETE FROM article_writes WHERE article_id = ?", use(id), now;
        // Comes after the article is stored as written, and uses the same session so that its
        // publish tasks belong to the same transaction.
        ArticleBatch::makePublishTasks(m_context, session, id);
    }

    ServiceContext &m_context;
    const std::int64_t m_stepMs;
};

// The two handlers hold the shared object and so keep it alive; the ticker holds only a weak
// reference.
void install(ModuleSetup &setup)
{
    auto tasks = std::make_shared<WritingTasks>(setup.context);
    setup.methods.registerMethod("article.write.add", [tasks](ApiRequest &request) { return tasks->add(request); });
    setup.methods.registerMethod("article.publish.start",
                                 [tasks](ApiRequest &request) { return tasks->startPublish(request); });
    // The runner outlives a service start; the ticker does nothing once the
    // methods of its start are gone.
    std::weak_ptr<WritingTasks> weak = tasks;
    // Looks for due work once per step time, but within 5 to 250 ms: a step of 1500 is polled
    // every 250 ms, one of 100 every 100 ms, and one of 1 every 5 ms.
    const auto interval = std::chrono::milliseconds(std::clamp<std::int64_t>(tasks->stepMs(), 5, 250));
    setup.context.tasks().whileBusy(interval, [weak] {
        // Locking keeps the object alive for the whole pass, even if the handlers are released
        // while it runs.
        const auto live = weak.lock();
        return live && live->advance();
    });
}

const Module writingTasksModule("writing_tasks", &install);

} // namespace

} // namespace moorcell
