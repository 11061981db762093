// Batch tasks on articles, simulated in the background: "article.task.add"
// queues "配图" (pictures by an "insert_img" rule), "改写" (rewriting by a ready
// text model and a writing script) or "人性化" on the selected articles that
// have no task yet; "article.task.stop" ends the tasks of the selection.
//
// A task moves on every "article_task_step_ms" (setting, default 1500):
// waiting, running, then done: the article gets its new text and "msg" "".
// A task that fails keeps its error until it is stopped. Meanwhile the
// article keeps its own status (see ArticleSearchModule). Stopping an article
// still waiting to be written leaves it as an unwritten draft (status 1).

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
#include "Settings.h"
#include "Store.h"
#include "TaskRunner.h"
#include "modules/SiteRecords.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Parser.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr const char *stepSetting = "article_task_step_ms";
constexpr std::int64_t defaultStepMs = 1500;
const std::vector<std::string> taskNames = {"配图", "改写", "人性化"};
const std::vector<std::string> rewritable = {"title", "keywords", "description", "content"};

Poco::JSON::Object::Ptr parseObject(const std::string &text)
{
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(text);
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
            return parsed.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception &) {
    }
    return nullptr;
}

// A rewrite as "改写" takes it from its WritingSettings.
struct Rewrite
{
    std::int64_t apiId = 0;
    std::string script;
    std::vector<std::string> fields;
    std::vector<std::string> cateKeys;
};

Rewrite rewriteOf(const std::string &json)
{
    constexpr const char *badSettings = "改写设置格式不正确";
    const Poco::JSON::Object::Ptr settings = parseObject(json);
    if (!settings)
        throw ApiError(failureCode, badSettings);
    Rewrite rewrite;
    try {
        if (settings->has("api_id") && !settings->get("api_id").isEmpty())
            rewrite.apiId = settings->get("api_id").convert<Poco::Int64>();
        if (settings->has("script") && !settings->get("script").isEmpty())
            rewrite.script = settings->get("script").convert<std::string>();
    } catch (const Poco::Exception &) {
        throw ApiError(failureCode, badSettings);
    }
    for (const std::string &field : ArticleRecords::textsOfJson(
             settings->has("rewrite") ? JsonReply::stringify(settings->get("rewrite")) : std::string())) {
        if (std::find(rewritable.begin(), rewritable.end(), field) != rewritable.end()
            && std::find(rewrite.fields.begin(), rewrite.fields.end(), field) == rewrite.fields.end())
            rewrite.fields.push_back(field);
    }
    if (!settings->has("rewrite"))
        rewrite.fields = rewritable;
    if (rewrite.fields.empty())
        throw ApiError(failureCode, "请选择要改写的内容");
    rewrite.cateKeys = ArticleRecords::trimmedTexts(ArticleRecords::textsOfJson(
        settings->has("cate_keys") ? JsonReply::stringify(settings->get("cate_keys")) : std::string()));
    return rewrite;
}

// The text with a few set phrases said more plainly (the simulated
// "人性化"); markup is left as it is.
std::string humanized(std::string text)
{
    static const std::vector<std::pair<std::string, std::string>> phrases = {
        {"因此", "所以"}, {"但是", "不过"}, {"非常", "很"}, {"进行", "做"}, {"此外", "另外"}, {"然而", "可是"},
    };
    for (const auto &[from, to] : phrases) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

class ArticleTasks
{
public:
    explicit ArticleTasks(ServiceContext &context)
        : m_context(context)
        , m_stepMs(std::max<std::int64_t>(1, settingMs(context.settings())))
    {
    }

    std::int64_t stepMs() const { return m_stepMs; }

    // The selection envelope, "name", "arg".
    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string name = Poco::trim(request.text("name"));
        if (std::find(taskNames.begin(), taskNames.end(), name) == taskNames.end())
            throw ApiError(failureCode, "不支持的任务类型");
        std::string arg = request.text("arg");
        if (name == "人性化")
            arg.clear();
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // Inside the write, so that the account or the albums cannot go
            // between the check and the tasks.
            if (name == "配图")
                ArticleBatch::requirePictures(m_context, ArticleBatch::pictureRuleOf(arg));
            else if (name == "改写")
                ModelWork::requireReadyAccount(m_context, rewriteOf(arg).apiId, "text");
            const std::vector<std::int64_t> selected = ArticleRecords::selectedIds(session, request);
            if (selected.empty())
                throw ApiError(failureCode, "请选择文章");
            std::string ids = SiteRecords::idListJson(selected);
            std::string taskName = name;
            std::string waiting = "等待" + name;
            Poco::Int64 due = nowMs() + m_stepMs;
            Poco::Int64 stamp = m_context.clock().unixSeconds();
            session << "INSERT INTO article_tasks (article_id, name, arg, step, due_ms, msg, failed, create_time) "
                       "SELECT value, ?, ?, 0, ?, ?, 0, ? FROM json_each(?) WHERE value NOT IN "
                       "(SELECT article_id FROM article_tasks) AND value NOT IN (SELECT article_id FROM article_writes)",
                use(taskName), use(arg), use(due), use(waiting), use(stamp), use(ids), now;
            int queued = 0;
            session << "SELECT changes()", into(queued), now;
            if (queued == 0)
                throw ApiError(failureCode, "所选文章正在执行任务");
        });
        return JsonReply::object();
    }

    // "check_all", "check_ids", "uncheck_ids": the articles with a task.
    Poco::JSON::Object::Ptr stop(ApiRequest &request)
    {
        request.signedInCaller();
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::string ids = SiteRecords::idListJson(ArticleRecords::selectedIds(session, request));
            session << "UPDATE articles SET msg = '' WHERE id IN (SELECT value FROM json_each(?)) "
                       "AND id IN (SELECT article_id FROM article_tasks)",
                use(ids), now;
            session << "DELETE FROM article_tasks WHERE article_id IN (SELECT value FROM json_each(?))", use(ids), now;
            session << "UPDATE articles SET status = 1, msg = '' WHERE id IN (SELECT value FROM json_each(?)) "
                       "AND id IN (SELECT article_id FROM article_writes)",
                use(ids), now;
            session << "DELETE FROM article_writes WHERE article_id IN (SELECT value FROM json_each(?))", use(ids),
                now;
        });
        return JsonReply::object();
    }

    // On the task runner: moves every task that is due.
    // True while a task has not ended.
    bool advance()
    {
        struct Due
        {
            Poco::Int64 id;
            std::string name;
            std::string arg;
            std::int64_t step;
        };
        Poco::Int64 current = nowMs();
        const std::vector<Due> due = m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT article_id, name, arg, step FROM article_tasks WHERE failed = 0 AND due_ms <= ? "
                      "ORDER BY due_ms LIMIT 50";
            select.addBind(bind(current));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            std::vector<Due> found;
            for (std::size_t row = 0; row < rows.rowCount(); ++row)
                found.push_back({integerAt(rows, 0, row), textAt(rows, 1, row), textAt(rows, 2, row),
                                 integerAt(rows, 3, row)});
            return found;
        });
        for (const Due &task : due) {
            if (task.step == 0)
                markRunning(task.id, task.name);
            else
                finish(task.id, task.name, task.arg);
        }
        return !due.empty() || m_context.store().read([](Poco::Data::Session &session) {
            int running = 0;
            session << "SELECT COUNT(*) FROM article_tasks WHERE failed = 0", into(running), now;
            return running > 0;
        });
    }

private:
    static std::int64_t settingMs(const Settings &settings)
    {
        Poco::Int64 value = defaultStepMs;
        if (!Poco::NumberParser::tryParse64(Poco::trim(settings.text(stepSetting)), value))
            return defaultStepMs;
        return value;
    }

    Poco::Int64 nowMs() const { return m_context.clock().now().epochMicroseconds() / 1000; }

    void markRunning(Poco::Int64 id, const std::string &name)
    {
        std::string running = "正在" + name;
        Poco::Int64 due = nowMs() + m_stepMs;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::string state = ArticleRecords::editedState(session, id);
            session << "UPDATE article_tasks SET step = 1, due_ms = ?, msg = ?, article_state = ? "
                       "WHERE article_id = ? AND step = 0",
                use(due), use(running), use(state), use(id), now;
        });
    }

    // The work is done outside the store's lock (a model's answer takes its
    // time); its result is kept only when the task is still there, and
    // written only over the article as the task began: after an edit made
    // meanwhile the edit stays and the task ends with a message that says so.
    // Only the fields the task changes are written.
    void finish(Poco::Int64 id, const std::string &name, const std::string &arg)
    {
        std::string began;
        const Poco::JSON::Object::Ptr article = m_context.store().read([&](Poco::Data::Session &session) {
            session << "SELECT article_state FROM article_tasks WHERE article_id = ?", use(id), into(began), now;
            // A task begun before states were kept takes the article as it reads it now.
            if (began.empty())
                began = ArticleRecords::editedState(session, id);
            return ArticleRecords::find(session, id);
        });
        if (!article)
            return;
        std::string title = article->getValue<std::string>("title");
        std::string content = article->getValue<std::string>("content");
        std::string description = article->getValue<std::string>("description");
        std::vector<std::string> keywords = ArticleRecords::textsOfJson(JsonReply::stringify(article->get("keywords")));
        std::vector<std::string> written; // the fields the task changes, of `rewritable`
        std::vector<std::string> addedCategories;
        std::optional<std::string> failure;
        try {
            if (name == "配图") {
                ArticleBatch::PictureRule rule = ArticleBatch::pictureRuleOf(arg);
                rule.keywords = keywords;
                content = ArticleBatch::withPictures(m_context, content, rule);
                written = {"content"};
            } else if (name == "改写") {
                const Rewrite rewrite = rewriteOf(arg);
                ModelWork::requireReadyAccount(m_context, rewrite.apiId, "text");
                ModelWork::simulateDelay(m_context);
                const std::string text = ModelWork::articleText(title, keywords, rewrite.script);
                const auto wants = [&rewrite](const char *field) {
                    return std::find(rewrite.fields.begin(), rewrite.fields.end(), field) != rewrite.fields.end();
                };
                if (wants("content"))
                    content = text;
                if (wants("title"))
                    title = ModelWork::titleOf(text);
                if (wants("description"))
                    description = ModelWork::summaryOf(text);
                if (wants("keywords"))
                    keywords = ModelWork::keywordsOf(text);
                written = rewrite.fields;
                addedCategories = rewrite.cateKeys;
            } else {
                content = humanized(content);
                description = humanized(description);
                written = {"content", "description"};
            }
        } catch (const ApiError &error) {
            failure = name + "失败：" + error.what();
        }
        Poco::JSON::Array::Ptr keywordList = JsonReply::array();
        for (const std::string &keyword : keywords)
            keywordList->add(keyword);
        const std::map<std::string, std::string> values = {
            {"title", title}, {"content", content}, {"description", description},
            {"keywords", JsonReply::stringify(keywordList)}};
        m_context.store().transaction([&](Poco::Data::Session &session) {
            int live = 0;
            session << "SELECT COUNT(*) FROM article_tasks WHERE article_id = ? AND step = 1 AND failed = 0", use(id),
                into(live), now;
            if (live == 0)
                return;
            if (!failure && ArticleRecords::editedState(session, id) != began)
                failure = name + "结果未保存：文章在任务期间已被修改";
            if (failure) {
                session << "UPDATE article_tasks SET failed = 1, msg = ? WHERE article_id = ?", use(*failure),
                    use(id), now;
                return;
            }
            for (const std::string &field : written) {
                // field is one of `rewritable`: a column name, never request data.
                std::string value = values.at(field);
                session << "UPDATE articles SET " + field + " = ? WHERE id = ?", use(value), use(id), now;
            }
            Poco::Int64 stamp = m_context.clock().unixSeconds();
            session << "UPDATE articles SET msg = '', update_time = ? WHERE id = ?", use(stamp), use(id), now;
            for (std::string key : addedCategories) {
                session << "INSERT OR IGNORE INTO article_cate_links (article_id, cate_id) "
                           "SELECT ?, id FROM article_cates WHERE uni_key = ?",
                    use(id), use(key), now;
            }
            session << "DELETE FROM article_tasks WHERE article_id = ?", use(id), now;
        });
    }

    ServiceContext &m_context;
    const std::int64_t m_stepMs;
};

void install(ModuleSetup &setup)
{
    auto tasks = std::make_shared<ArticleTasks>(setup.context);
    setup.methods.registerMethod("article.task.add", [tasks](ApiRequest &request) { return tasks->add(request); });
    setup.methods.registerMethod("article.task.stop", [tasks](ApiRequest &request) { return tasks->stop(request); });
    // The runner outlives a service start; the ticker does nothing once the
    // methods of its start are gone.
    std::weak_ptr<ArticleTasks> weak = tasks;
    const auto interval = std::chrono::milliseconds(std::clamp<std::int64_t>(tasks->stepMs(), 5, 250));
    setup.context.tasks().whileBusy(interval, [weak] {
        const auto live = weak.lock();
        return live && live->advance();
    });
}

const Module articleTasksModule("article_tasks", &install);

} // namespace

} // namespace moorcell
