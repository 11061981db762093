// Articles written by a model in the background and their publishing:
// "article.write.add" stores an article waiting to be written (status 0) with
// a writing task that moves on one step every "article_write_step_ms"
// (setting, default 1500): queued, writing, then written (status 1, "msg"
// ""). "article.publish.start" records a publish batch over a range of
// articles; each article of it gets its publish tasks (one per article and
// site) once written, and the sites' "article_remain" count the waiting ones.

#include "ApiError.h"
#include "ApiRequest.h"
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
#include <Poco/JSON/Parser.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr const char *stepSetting = "article_write_step_ms";
constexpr std::int64_t defaultStepMs = 1500;
constexpr const char *queuedMessage = "排队等待GPT辅写文章";
constexpr const char *writingMessage = "GPT正在写作文章";
constexpr const char *badSettings = "发布设置格式不正确";
enum WriteStep : std::int64_t { Queued = 0, Writing = 1 };

Poco::JSON::Object::Ptr objectOf(const Poco::Dynamic::Var &value)
{
    return value.type() == typeid(Poco::JSON::Object::Ptr) ? value.extract<Poco::JSON::Object::Ptr>() : nullptr;
}

Poco::JSON::Object::Ptr parseObject(const std::string &text)
{
    try {
        Poco::JSON::Parser parser;
        return objectOf(parser.parse(text));
    } catch (const Poco::Exception &) {
        return nullptr;
    }
}

bool flagOf(const Poco::JSON::Object::Ptr &object, const std::string &key)
{
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return false;
    try {
        return object->get(key).convert<bool>();
    } catch (const Poco::Exception &) {
        throw ApiError(failureCode, badSettings);
    }
}

double numberOf(const Poco::JSON::Object::Ptr &object, const std::string &key, double fallback)
{
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return fallback;
    try {
        return object->get(key).convert<double>();
    } catch (const Poco::Exception &) {
        throw ApiError(failureCode, badSettings);
    }
}

std::string textOf(const Poco::JSON::Object::Ptr &object, const std::string &key)
{
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return {};
    return object->get(key).convert<std::string>();
}

std::vector<std::int64_t> idsOf(const Poco::JSON::Object::Ptr &object, const std::string &key)
{
    std::vector<std::int64_t> ids;
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return ids;
    const Poco::Dynamic::Var value = object->get(key);
    if (value.type() != typeid(Poco::JSON::Array::Ptr))
        throw ApiError(failureCode, badSettings);
    for (const Poco::Dynamic::Var &entry : *value.extract<Poco::JSON::Array::Ptr>()) {
        double number = 0;
        try {
            number = entry.convert<double>();
        } catch (const Poco::Exception &) {
            throw ApiError(failureCode, badSettings);
        }
        if (number != std::floor(number))
            throw ApiError(failureCode, badSettings);
        ids.push_back(std::int64_t(number));
    }
    return ids;
}

// Seconds since midnight of "H:MM"/"HH:MM", or -1.
int clockSeconds(const std::string &text)
{
    static const std::regex pattern("^([01]?\\d|2[0-3]):([0-5]\\d)$");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return -1;
    return std::stoi(match[1].str()) * 3600 + std::stoi(match[2].str()) * 60;
}

// The daily schedule, when it is on: a valid window that holds one post at
// least, "every" 1 or more minutes and "max" 1 or more posts.
void checkSchedule(const Poco::JSON::Object::Ptr &cron)
{
    if (!flagOf(cron, "open"))
        return;
    const int start = clockSeconds(textOf(cron, "start_time"));
    if (start < 0)
        throw ApiError(failureCode, "请输入正确的开始时间格式：00:00");
    const int end = clockSeconds(textOf(cron, "end_time"));
    if (end < 0)
        throw ApiError(failureCode, "请输入正确的结束时间格式：23:59");
    const int window = end - start;
    if (window <= 0)
        throw ApiError(failureCode, "结束时间应该晚于开始时间");
    const double every = numberOf(cron, "every", 3);
    if (every < 1)
        throw ApiError(failureCode, "最少间隔时间至少为1分钟");
    if (window < every * 60)
        throw ApiError(failureCode, "最少间隔时间请不要超过" + std::to_string(window / 60) + "分钟");
    const double most = numberOf(cron, "max", 10);
    if (most < 1 || most != std::floor(most))
        throw ApiError(failureCode, "每天发布数至少为1篇");
}

// The sites of the settings' "web" selection, in id order.
std::vector<std::int64_t> chosenSites(Store &store, const Poco::JSON::Object::Ptr &web)
{
    const std::vector<std::int64_t> unchecked = idsOf(web, "uncheck_ids");
    std::vector<std::int64_t> sites;
    if (flagOf(web, "check_all")) {
        SiteFilter filter;
        filter.gid = std::int64_t(numberOf(web, "gid", 0));
        filter.statuses = {1};
        std::vector<std::string> keywords;
        std::string keyword;
        for (char c : textOf(web, "keyword") + " ") {
            if (c == ' ') {
                keywords.push_back(keyword);
                keyword.clear();
            } else {
                keyword += c;
            }
        }
        filter.keywords = ArticleRecords::trimmedTexts(keywords);
        sites = SiteRecords::searchSiteIds(store, filter);
    } else {
        std::string wanted = SiteRecords::idListJson(idsOf(web, "check_ids"));
        store.withSession([&](Poco::Data::Session &session) {
            std::vector<Poco::Int64> found;
            session << "SELECT id FROM web WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id", use(wanted),
                into(found), now;
            sites.assign(found.begin(), found.end());
        });
    }
    sites.erase(std::remove_if(sites.begin(), sites.end(),
                               [&unchecked](std::int64_t id) {
                                   return std::find(unchecked.begin(), unchecked.end(), id) != unchecked.end();
                               }),
                sites.end());
    return sites;
}

class WritingTasks
{
public:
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
        if (article.title.empty() && article.keywords.empty())
            throw ApiError(failureCode, "文章标题、关键词请至少填写1项");
        const std::int64_t apiId = request.integer("api_id", 0);
        ModelWork::requireReadyAccount(m_context, apiId, "text");
        article.language = Poco::trim(request.text("language"));
        article.cateKeys = ArticleRecords::trimmedTexts(request.values("cate_keys"));
        article.status = 0;
        article.msg = queuedMessage;
        std::string script = request.text("script");

        Poco::JSON::Object::Ptr stored = m_context.store().transaction([&](Poco::Data::Session &session) {
            Poco::Int64 id = insertArticle(session, article, m_context.clock().unixSeconds());
            Poco::Int64 account = apiId;
            Poco::Int64 due = nowMs() + m_stepMs;
            Poco::Int64 stamp = m_context.clock().unixSeconds();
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
        std::string excluded = SiteRecords::idListJson(integerValues(request, "exclude_ids"));
        const Poco::JSON::Object::Ptr settings = parseObject(request.text("publish"));
        if (!settings)
            throw ApiError(failureCode, badSettings);
        const Poco::JSON::Object::Ptr web = settings->has("web") ? objectOf(settings->get("web")) : nullptr;
        if (!web)
            throw ApiError(failureCode, "请选择网站");
        const Poco::JSON::Object::Ptr cron = settings->has("cron") ? objectOf(settings->get("cron")) : nullptr;
        if (settings->has("cron") && !cron)
            throw ApiError(failureCode, badSettings);
        checkSchedule(cron);
        std::string title = textOf(settings, "title");
        Poco::Int64 gid = Poco::Int64(numberOf(settings, "gid", 0));
        std::string settingsText = JsonReply::stringify(settings);

        m_context.store().transaction([&](Poco::Data::Session &session) {
            if (chosenSites(m_context.store(), web).empty())
                throw ApiError(failureCode, "请选择网站");
            std::vector<Poco::Int64> articles;
            Poco::Int64 low = minId;
            Poco::Int64 high = maxId;
            session << "SELECT id FROM articles WHERE id BETWEEN ? AND ? "
                       "AND id NOT IN (SELECT value FROM json_each(?)) ORDER BY id",
                use(low), use(high), use(excluded), into(articles), now;
            if (articles.empty())
                throw ApiError(failureCode, "没有可发布的文章");
            Poco::Int64 stamp = m_context.clock().unixSeconds();
            session << "INSERT INTO publish_batches (gid, title, settings, create_time) VALUES (?, ?, ?, ?)", use(gid),
                use(title), use(settingsText), use(stamp), now;
            Poco::Int64 batch = Store::lastInsertId(session);
            for (Poco::Int64 article : articles) {
                session << "INSERT OR IGNORE INTO publish_batch_articles (batch_id, article_id) VALUES (?, ?)",
                    use(batch), use(article), now;
                int writing = 0;
                session << "SELECT COUNT(*) FROM articles WHERE id = ? AND status >= 1 "
                           "AND id NOT IN (SELECT article_id FROM article_writes)",
                    use(article), into(writing), now;
                if (writing > 0)
                    makePublishTasks(session, article);
            }
        });
        return JsonReply::object();
    }

    // On the task runner: moves every writing task that is due.
    void advance()
    {
        Poco::Int64 current = nowMs();
        int due = m_context.store().read([&](Poco::Data::Session &session) {
            int count = 0;
            session << "SELECT COUNT(*) FROM article_writes WHERE due_ms <= ?", use(current), into(count), now;
            return count;
        });
        if (due == 0)
            return;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT article_id, script, step FROM article_writes WHERE due_ms <= ? ORDER BY due_ms LIMIT 50";
            select.addBind(bind(current));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row)
                advanceOne(session, integerAt(rows, 0, row), textAt(rows, 1, row), integerAt(rows, 2, row), current);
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

    void advanceOne(Poco::Data::Session &session, Poco::Int64 id, const std::string &script, std::int64_t step,
                    Poco::Int64 current)
    {
        const Poco::JSON::Object::Ptr article = ArticleRecords::find(session, id);
        if (!article) {
            session << "DELETE FROM article_writes WHERE article_id = ?", use(id), now;
            return;
        }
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
        std::string title = article->getValue<std::string>("title");
        if (title.empty()) {
            for (const std::string &keyword : keywords)
                title += (title.empty() ? "" : " ") + keyword;
        }
        std::string content = ModelWork::articleText(title, keywords, script);
        std::string description = ModelWork::summaryOf(content);
        Poco::Int64 stamp = m_context.clock().unixSeconds();
        session << "UPDATE articles SET title = ?, content = ?, description = ?, status = 1, msg = '', "
                   "update_time = ? WHERE id = ?",
            use(title), use(content), use(description), use(stamp), use(id), now;
        session << "DELETE FROM article_writes WHERE article_id = ?", use(id), now;
        makePublishTasks(session, id);
    }

    // The publish tasks of a written article for every batch that waits for
    // it: one per chosen site, or with "one2more" off one site taken in turn.
    void makePublishTasks(Poco::Data::Session &session, Poco::Int64 articleId)
    {
        Poco::Data::Statement select(session);
        select << "SELECT b.id, b.settings FROM publish_batch_articles AS p JOIN publish_batches AS b "
                  "ON b.id = p.batch_id WHERE p.article_id = ? ORDER BY b.id";
        select.addBind(bind(articleId));
        select.execute();
        const Poco::Data::RecordSet rows(select);
        std::vector<std::int64_t> touched;
        Poco::Int64 stamp = m_context.clock().unixSeconds();
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            Poco::Int64 batch = integerAt(rows, 0, row);
            const Poco::JSON::Object::Ptr settings = parseObject(textAt(rows, 1, row));
            const Poco::JSON::Object::Ptr web =
                settings && settings->has("web") ? objectOf(settings->get("web")) : nullptr;
            std::vector<std::int64_t> sites;
            std::string schedule = "{}";
            try {
                sites = chosenSites(m_context.store(), web);
                if (settings && settings->has("cron") && objectOf(settings->get("cron")))
                    schedule = JsonReply::stringify(settings->get("cron"));
            } catch (const ApiError &) {
            }
            if (!sites.empty() && !flagOf(settings, "one2more")) {
                int made = 0;
                session << "SELECT COUNT(*) FROM publish_tasks WHERE batch_id = ?", use(batch), into(made), now;
                sites = {sites[std::size_t(made) % sites.size()]};
            }
            for (Poco::Int64 site : sites) {
                session << "INSERT INTO publish_tasks (batch_id, article_id, web_id, status, schedule, create_time) "
                           "VALUES (?, ?, ?, 0, ?, ?)",
                    use(batch), use(articleId), use(site), use(schedule), use(stamp), now;
                touched.push_back(site);
            }
            session << "DELETE FROM publish_batch_articles WHERE batch_id = ? AND article_id = ?", use(batch),
                use(articleId), now;
        }
        ArticleRecords::refreshRemain(session, touched);
    }

    ServiceContext &m_context;
    const std::int64_t m_stepMs;
};

void install(ModuleSetup &setup)
{
    auto tasks = std::make_shared<WritingTasks>(setup.context);
    setup.methods.registerMethod("article.write.add", [tasks](ApiRequest &request) { return tasks->add(request); });
    setup.methods.registerMethod("article.publish.start",
                                 [tasks](ApiRequest &request) { return tasks->startPublish(request); });
    // The runner outlives a service start; the ticker does nothing once the
    // methods of its start are gone.
    std::weak_ptr<WritingTasks> weak = tasks;
    const auto interval = std::chrono::milliseconds(std::clamp<std::int64_t>(tasks->stepMs(), 5, 250));
    setup.context.tasks().every(interval, [weak] {
        if (const auto live = weak.lock())
            live->advance();
    });
}

const Module writingTasksModule("writing_tasks", &install);

} // namespace

} // namespace moorcell
