// Product tasks: importing a site's products and publishing products to sites
// under a price rule. "product.cron.add", "product.cron.close",
// "product.cron.log.search" (import tasks by site) and "product.cron.search"
// (publish tasks). Tasks are kept in the store (product_tasks) and, for the
// two polled methods, which answer without the store, in memory; every change
// is written to the store first. After a restart they go on from the step
// they had reached; a step whose write fails (a full disk) is taken again on
// the next one. They move one step every `product_step_ms` (default 1000):
// - import: "等待导入", "正在连接网站", "正在读取商品分类", "正在导入商品",
//   then the site's products are added (SKUs kept already are skipped) and
//   the task leaves the list;
// - publish: "等待发布", "正在连接网站", "正在发布商品", then the selection's
//   products get their prices on the site (product_publishes) and the task
//   stays listed with "发布完成：…" until it is closed.
//
// `seed_product_tasks=N` adds N publish tasks at start that only step through
// their messages (for benchmarks). Test only (MOORCELL_TEST_ECHO=1):
// "test.product.published" "web_id" -> "publish_list" [{"product_id",
// "price"}] in product order.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ProductCatalog.h"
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
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr std::int64_t defaultStepMs = 1000;
constexpr const char *stepSetting = "product_step_ms";
constexpr const char *seedSetting = "seed_product_tasks";
constexpr std::size_t mostSites = 1000;
constexpr const char *importType = "import";
constexpr const char *publishType = "publish";

const char *const importMessages[] = {"等待导入", "正在连接网站", "正在读取商品分类", "正在导入商品"};
const char *const publishMessages[] = {"等待发布", "正在连接网站", "正在发布商品"};
constexpr int importSteps = 4;
constexpr int publishSteps = 3;

// One site's price rule: an amount added to the base price and a factor.
struct PriceRule
{
    std::int64_t webId = 0;
    std::string diffText = "0";
    std::string rateText = "1";
    double diff = 0;
    double rate = 1;

    // Set both: the higher result; one of them: that one.
    double apply(double base) const
    {
        const bool added = diff != 0;
        const bool scaled = rate != 1;
        if (added && scaled)
            return std::max(base + diff, base * rate);
        if (added)
            return base + diff;
        return base * rate;
    }
};

// "<site id>-<diff>-<rate>": the id before the first "-", the rate after the
// last, the diff between (it may hold a "-" of its own); empty diff and rate
// are 0 and 1.
PriceRule parsePriceEntry(const std::string &entry)
{
    const auto refuse = [&entry](const std::string &why) {
        return ApiError(failureCode, "价格设置有误：“" + entry + "”" + why);
    };
    const std::size_t first = entry.find('-');
    const std::size_t last = entry.rfind('-');
    if (first == std::string::npos || first == last)
        throw refuse("，应为“网站-原价加-原价乘”");
    PriceRule rule;
    const std::string site = entry.substr(0, first);
    Poco::Int64 id = 0;
    if (site.empty() || !std::all_of(site.begin(), site.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })
        || !Poco::NumberParser::tryParse64(site, id) || id <= 0)
        throw refuse("，网站编号无效");
    rule.webId = id;
    const std::string diff = entry.substr(first + 1, last - first - 1);
    const std::string rate = entry.substr(last + 1);
    if (!diff.empty()) {
        const auto value = ProductCatalog::plainNumber(diff);
        if (!value)
            throw refuse("，原价加不是数字");
        rule.diff = *value;
        rule.diffText = diff;
    }
    if (!rate.empty()) {
        const auto value = ProductCatalog::plainNumber(rate);
        if (!value)
            throw refuse("，原价乘不是数字");
        if (*value <= 0)
            throw refuse("，原价乘必须大于0");
        rule.rate = *value;
        rule.rateText = rate;
    }
    return rule;
}

// A price as the sites get it: at most two decimals, no trailing zeros.
std::string priceText(double value)
{
    // Room for the largest double written out in full.
    char buffer[400];
    if (std::fabs(value) >= 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", std::round(value * 100) / 100);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

struct Task
{
    std::int64_t id = 0;
    std::string type;
    std::int64_t webId = 0;
    std::string title;
    PriceRule rule;
    ProductCatalog::Selection selection;
    int step = 0;
    std::string msg;
    bool done = false;
    // Seeded: steps through its messages and publishes nothing.
    bool seeded = false;
};

// The selection as product_tasks.selection keeps it.
std::string selectionJson(const ProductCatalog::Selection &selection)
{
    const auto idList = [](const std::vector<std::int64_t> &ids) {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const std::int64_t id : ids)
            list->add(Poco::Int64(id));
        return list;
    };
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("cate_id", Poco::Int64(selection.cateId));
    object->set("tag_id", Poco::Int64(selection.tagId));
    object->set("check", idList(selection.check));
    object->set("uncheck", idList(selection.uncheck));
    return JsonReply::stringify(object);
}

// Nothing when the text is no such object.
std::optional<ProductCatalog::Selection> selectionOf(const std::string &json)
{
    const Poco::JSON::Object::Ptr object = JsonReply::parseObject(json);
    if (!object)
        return std::nullopt;
    try {
        const auto idList = [&object](const char *key) {
            std::vector<std::int64_t> ids;
            if (const auto list = object->getArray(key)) {
                for (const Poco::Dynamic::Var &id : *list)
                    ids.push_back(id.convert<Poco::Int64>());
            }
            return ids;
        };
        ProductCatalog::Selection selection;
        selection.cateId = object->optValue<Poco::Int64>("cate_id", 0);
        selection.tagId = object->optValue<Poco::Int64>("tag_id", 0);
        selection.check = idList("check");
        selection.uncheck = idList("uncheck");
        return selection;
    } catch (const Poco::Exception &) {
        return std::nullopt;
    }
}

// A stored task; nothing when a part of it cannot be read.
std::optional<Task> storedTask(const Poco::Data::RecordSet &rows, std::size_t row)
{
    Task task;
    task.id = integerAt(rows, 0, row);
    task.type = textAt(rows, 1, row);
    task.webId = integerAt(rows, 2, row);
    task.title = textAt(rows, 3, row);
    task.step = int(integerAt(rows, 7, row));
    task.msg = textAt(rows, 8, row);
    task.done = integerAt(rows, 9, row) != 0;
    task.seeded = integerAt(rows, 10, row) != 0;
    if (task.type != importType && task.type != publishType)
        return std::nullopt;
    task.rule.webId = task.webId;
    task.rule.diffText = textAt(rows, 4, row);
    task.rule.rateText = textAt(rows, 5, row);
    const auto diff = ProductCatalog::plainNumber(task.rule.diffText);
    const auto rate = ProductCatalog::plainNumber(task.rule.rateText);
    if (!diff || !rate || *rate <= 0)
        return std::nullopt;
    task.rule.diff = *diff;
    task.rule.rate = *rate;
    const auto selection = selectionOf(textAt(rows, 6, row));
    if (!selection)
        return std::nullopt;
    task.selection = *selection;
    return task;
}

struct Site
{
    std::int64_t id = 0;
    std::string title;
    std::string domain;

    std::string name() const { return title.empty() ? domain : title; }
};

class ProductTasks
{
public:
    explicit ProductTasks(ServiceContext &context)
        : m_context(context)
    {
        Poco::Int64 value = defaultStepMs;
        if (!Poco::NumberParser::tryParse64(Poco::trim(context.settings().text(stepSetting)), value))
            value = defaultStepMs;
        m_stepMs = std::clamp<std::int64_t>(value, 5, 60000);
    }

    // At start: the stored tasks, to go on where they were. One that cannot
    // be read ends with TaskRunner::interruptedMessage.
    void resume()
    {
        std::vector<std::int64_t> unreadable;
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT id, type, web_id, title, diff, rate, selection, step, msg, done, seeded "
                      "FROM product_tasks ORDER BY id";
            select.execute();
            const Poco::Data::RecordSet rows(select);
            const std::lock_guard lock(m_mutex);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                std::optional<Task> task = storedTask(rows, row);
                if (!task) {
                    task = Task{};
                    task->id = integerAt(rows, 0, row);
                    task->type = textAt(rows, 1, row);
                    task->webId = integerAt(rows, 2, row);
                    task->title = textAt(rows, 3, row);
                    unreadable.push_back(task->id);
                }
                m_tasks.emplace(task->id, std::move(*task));
            }
        });
        for (const std::int64_t id : unreadable) {
            try {
                end(id, TaskRunner::interruptedMessage);
            } catch (const std::exception &error) {
                std::cerr << "moorcell: cannot end product task " << id << ": " << error.what() << std::endl;
            }
        }
    }

    std::int64_t stepMs() const { return m_stepMs; }

    // "type" ("import" or "publish"), "web_list" (site ids); publish also
    // "price_list" (one "<site>-<diff>-<rate>" per site; a site without one
    // gets 0 and 1) and the product selection -> none. One task per site.
    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string type = Poco::trim(request.text("type"));
        if (type != importType && type != publishType)
            throw ApiError(failureCode, "任务类型无效");
        std::vector<std::int64_t> ids = integerValues(request, "web_list");
        std::vector<std::int64_t> unique;
        for (const std::int64_t id : ids) {
            if (std::find(unique.begin(), unique.end(), id) == unique.end())
                unique.push_back(id);
        }
        if (unique.empty())
            throw ApiError(failureCode, "请选择网站");
        if (unique.size() > mostSites)
            throw ApiError(failureCode, "一次选择的网站过多");
        const std::vector<Site> sites = findSites(unique);

        std::map<std::int64_t, PriceRule> rules;
        ProductCatalog::Selection selection;
        if (type == publishType) {
            for (const std::string &entry : request.values("price_list")) {
                PriceRule rule = parsePriceEntry(entry);
                if (std::find(unique.begin(), unique.end(), rule.webId) == unique.end())
                    throw ApiError(failureCode, "价格设置有误：“" + entry + "”的网站未被选择");
                rules[rule.webId] = rule;
            }
            selection = ProductCatalog::Selection::fromRequest(request);
            const bool any = m_context.store().read(
                [&](Poco::Data::Session &session) { return !selection.resolve(session).empty(); });
            if (!any)
                throw ApiError(failureCode, "没有可发布的商品");
        }

        const std::lock_guard lock(m_mutex);
        if (type == importType) {
            for (const Site &site : sites) {
                if (runningImport(site.id))
                    throw ApiError(failureCode, "网站“" + site.name() + "”正在导入商品，请等待完成");
            }
        }
        std::vector<Task> added;
        for (const Site &site : sites) {
            Task task;
            task.type = type;
            task.webId = site.id;
            if (type == importType) {
                task.title = "从" + site.name() + "导入商品";
                task.msg = importMessages[0];
            } else {
                task.title = "发布商品到" + site.name();
                task.msg = publishMessages[0];
                const auto rule = rules.find(site.id);
                task.rule = rule != rules.end() ? rule->second : PriceRule{};
                task.rule.webId = site.id;
                task.selection = selection;
            }
            added.push_back(std::move(task));
        }
        store(added);
        for (Task &task : added)
            m_tasks.emplace(task.id, std::move(task));
        return nullptr;
    }

    // "cron_id" -> none; the task stops and leaves the list at once.
    Poco::JSON::Object::Ptr close(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 id = request.integer("cron_id", 0);
        const std::lock_guard lock(m_mutex);
        if (m_tasks.count(id) == 0)
            throw ApiError(failureCode, "任务不存在或已结束");
        m_context.store().withSession(
            [&](Poco::Data::Session &session) { session << "DELETE FROM product_tasks WHERE id = ?", use(id), now; });
        m_tasks.erase(id);
        return nullptr;
    }

    // "type" (default "import") -> "log_list": an object from each site id
    // (as text) with a task of that type to {"id", "msg"}.
    Poco::JSON::Object::Ptr logSearch(ApiRequest &request)
    {
        request.signedInCaller();
        std::string type = Poco::trim(request.text("type"));
        if (type.empty())
            type = importType;
        Poco::JSON::Object::Ptr logs = JsonReply::object();
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[id, task] : m_tasks) {
                if (task.type != type)
                    continue;
                Poco::JSON::Object::Ptr entry = JsonReply::object();
                entry->set("id", Poco::Int64(task.id));
                entry->set("msg", task.msg);
                logs->set(std::to_string(task.webId), entry);
            }
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("log_list", logs);
        return reply;
    }

    // "type" (default "publish") -> "web_list": the tasks of that type, oldest
    // first, each {"id", "title", "type", "web_id", "diff_price", "rate_price",
    // "repeat", "msg"}.
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        std::string type = Poco::trim(request.text("type"));
        if (type.empty())
            type = publishType;
        JsonReply::Writer &out = request.replyWriter();
        out.key("web_list");
        out.startArray();
        const std::lock_guard lock(m_mutex);
        for (const auto &[id, task] : m_tasks) {
            if (task.type != type)
                continue;
            out.startObject();
            out.key("id");
            out.integer(task.id);
            out.key("title");
            out.string(task.title);
            out.key("type");
            out.string(task.type);
            out.key("web_id");
            out.integer(task.webId);
            out.key("diff_price");
            ProductCatalog::writeNumberOrText(out, task.rule.diffText);
            out.key("rate_price");
            ProductCatalog::writeNumberOrText(out, task.rule.rateText);
            out.key("repeat");
            out.integer(0);
            out.key("msg");
            out.string(task.msg);
            out.endObject();
        }
        out.endArray();
        return nullptr;
    }

    // Test only: what a site got from the publish tasks.
    Poco::JSON::Object::Ptr published(ApiRequest &request)
    {
        Poco::Int64 webId = request.integer("web_id", 0);
        Poco::JSON::Array::Ptr list = JsonReply::array();
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT product_id, price FROM product_publishes WHERE web_id = ? ORDER BY product_id", use(webId);
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr item = JsonReply::object();
                item->set("product_id", Poco::Int64(integerAt(rows, 0, row)));
                item->set("price", textAt(rows, 1, row));
                list->add(item);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("publish_list", list);
        return reply;
    }

    // One step of every task: the steps are written first, then each task
    // that ends does its work and writes its end in one transaction. Nothing
    // of a step whose write failed is kept: the next tick takes it again.
    // True while a task has not ended.
    bool advance()
    {
        std::vector<Task> stepping;
        std::vector<Task> ending;
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[id, task] : m_tasks) {
                if (task.done)
                    continue;
                Task next = task;
                ++next.step;
                const bool import = task.type == importType;
                if (next.step < (import ? importSteps : publishSteps)) {
                    next.msg = import ? importMessages[next.step] : publishMessages[next.step];
                    stepping.push_back(std::move(next));
                } else {
                    ending.push_back(std::move(next));
                }
            }
        }
        if (!stepping.empty()) {
            m_context.store().transaction([&](Poco::Data::Session &session) {
                for (const Task &task : stepping) {
                    Poco::Int64 id = task.id;
                    Poco::Int64 step = task.step;
                    std::string msg = task.msg;
                    session << "UPDATE product_tasks SET step = ?, msg = ? WHERE id = ?", use(step), use(msg), use(id),
                        now;
                }
            });
            const std::lock_guard lock(m_mutex);
            for (const Task &task : stepping) {
                const auto found = m_tasks.find(task.id);
                if (found != m_tasks.end()) {
                    found->second.step = task.step;
                    found->second.msg = task.msg;
                }
            }
        }
        for (const Task &task : ending)
            finish(task);
        return !stepping.empty() || !ending.empty();
    }

    // Publish tasks that only show their progress, spread over the sites
    // kept: as many as make up the setting's count with those stored.
    void seed()
    {
        const auto wanted = ProductCatalog::seedCount(m_context.settings(), seedSetting);
        if (!wanted)
            return;
        std::vector<Poco::Int64> sites;
        Poco::Int64 present = 0;
        m_context.store().read([&](Poco::Data::Session &session) {
            session << "SELECT id FROM web ORDER BY id LIMIT 1000", into(sites), now;
            session << "SELECT COUNT(*) FROM product_tasks WHERE seeded = 1", into(present), now;
        });
        std::vector<Task> added;
        for (Poco::Int64 n = present; n < *wanted; ++n) {
            Task task;
            task.type = publishType;
            task.webId = sites.empty() ? 0 : sites[std::size_t(n) % sites.size()];
            task.title = "演示发布任务 " + std::to_string(n + 1);
            task.rule.webId = task.webId;
            task.rule.diffText = std::to_string(n % 5);
            task.rule.diff = double(n % 5);
            task.msg = publishMessages[0];
            task.seeded = true;
            added.push_back(std::move(task));
        }
        const std::lock_guard lock(m_mutex);
        store(added);
        for (Task &task : added)
            m_tasks.emplace(task.id, std::move(task));
    }

private:
    // Writes the new tasks and gives each its id.
    void store(std::vector<Task> &tasks)
    {
        if (tasks.empty())
            return;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            for (Task &task : tasks) {
                std::string type = task.type;
                Poco::Int64 webId = task.webId;
                std::string title = task.title;
                std::string diff = task.rule.diffText;
                std::string rate = task.rule.rateText;
                std::string selection = selectionJson(task.selection);
                Poco::Int64 step = task.step;
                std::string msg = task.msg;
                Poco::Int64 seeded = task.seeded ? 1 : 0;
                session << "INSERT INTO product_tasks (type, web_id, title, diff, rate, selection, step, msg, seeded) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    use(type), use(webId), use(title), use(diff), use(rate), use(selection), use(step), use(msg),
                    use(seeded), now;
                task.id = Store::lastInsertId(session);
            }
        });
    }

    // The work of a task at its end, and its end, in one transaction: an
    // import that went through leaves the list, every other task stays
    // listed, done, with its message. A task closed meanwhile does nothing.
    void finish(const Task &task)
    {
        std::string message;
        bool listed = false;
        try {
            listed = m_context.store().transaction([&](Poco::Data::Session &session) {
                Poco::Int64 id = task.id;
                int rows = 0;
                session << "SELECT COUNT(*) FROM product_tasks WHERE id = ?", use(id), into(rows), now;
                if (rows == 0)
                    return false;
                if (task.type == importType)
                    importProducts(session, task.webId);
                else if (!task.seeded)
                    message = "发布完成：共发布" + std::to_string(publishProducts(session, task)) + "个商品";
                else
                    message = "发布完成";
                if (message.empty())
                    session << "DELETE FROM product_tasks WHERE id = ?", use(id), now;
                else
                    writeEnd(session, id, message);
                return true;
            });
        } catch (const std::exception &error) {
            // A full disk ends nothing: the task ends once there is room.
            if (Store::isDiskFull(error))
                throw;
            std::cerr << "moorcell: product task " << task.id << " failed: " << error.what() << std::endl;
            message = "任务失败，请稍后重试";
            listed = m_context.store().transaction([&](Poco::Data::Session &session) {
                return writeEnd(session, task.id, message);
            });
        }
        if (!listed)
            return;
        const std::lock_guard lock(m_mutex);
        const auto found = m_tasks.find(task.id);
        if (found == m_tasks.end())
            return;
        if (message.empty()) {
            m_tasks.erase(found);
        } else {
            found->second.step = task.step;
            found->second.msg = message;
            found->second.done = true;
        }
    }

    // Ends a task that stays listed with message; false when it is gone.
    static bool writeEnd(Poco::Data::Session &session, std::int64_t taskId, const std::string &message)
    {
        Poco::Int64 id = taskId;
        std::string msg = message;
        Poco::Data::Statement update(session);
        update << "UPDATE product_tasks SET done = 1, msg = ? WHERE id = ?", use(msg), use(id);
        return update.execute() > 0;
    }

    // The same outside a transaction, for a task that cannot go on.
    void end(std::int64_t taskId, const std::string &message)
    {
        m_context.store().transaction(
            [&](Poco::Data::Session &session) { writeEnd(session, taskId, message); });
        const std::lock_guard lock(m_mutex);
        const auto found = m_tasks.find(taskId);
        if (found != m_tasks.end()) {
            found->second.msg = message;
            found->second.done = true;
        }
    }

    bool runningImport(std::int64_t webId) const
    {
        return std::any_of(m_tasks.begin(), m_tasks.end(), [webId](const auto &entry) {
            return entry.second.type == importType && entry.second.webId == webId;
        });
    }

    std::vector<Site> findSites(const std::vector<std::int64_t> &ids) const
    {
        std::vector<Site> sites;
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT id, title, COALESCE(json_extract(domain, '$[0]'), '') FROM web "
                      "WHERE id IN (SELECT value FROM json_each(?))";
            select.addBind(bind(SiteRecords::idListJson(ids)));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            std::map<std::int64_t, Site> found;
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                const std::int64_t id = integerAt(rows, 0, row);
                found[id] = Site{id, textAt(rows, 1, row), textAt(rows, 2, row)};
            }
            for (const std::int64_t id : ids) {
                const auto site = found.find(id);
                if (site == found.end())
                    throw ApiError(failureCode, "所选网站不存在或已被删除");
                sites.push_back(site->second);
            }
        });
        return sites;
    }

    // The products a site offers, as the simulated shop lists them.
    void importProducts(Poco::Data::Session &session, std::int64_t webId)
    {
        struct Offer
        {
            const char *name;
            const char *top;
            const char *sub;
            const char *minPrice;
            const char *maxPrice;
            const char *stock;
            std::vector<std::string> tags;
            bool picture;
        };
        static const Offer offers[] = {
            {"纯棉T恤", "服饰", "男装", "19.9", "19.9", "120", {"新品", "包邮"}, true},
            {"碎花连衣裙", "服饰", "女装", "29", "49", "56", {"热销"}, true},
            {"蓝牙耳机", "数码", "耳机", "59", "59", "300", {"新品"}, true},
            {"手机壳", "数码", "手机配件", "5.5", "9.9", "999", {"包邮"}, true},
            {"护眼台灯", "家居", "灯具", "35", "35", "40", {"热销", "新品"}, true},
            {"桌面收纳盒", "家居", "收纳", "12", "18", "0", {}, false},
        };
        std::int64_t stamp = m_context.clock().unixSeconds();
        std::string title;
        Poco::Int64 id = webId;
        Poco::Data::Statement select(session);
        select << "SELECT CASE WHEN title <> '' THEN title ELSE COALESCE(json_extract(domain, '$[0]'), '') END "
                  "FROM web WHERE id = ?",
            use(id), into(title), limit(1);
        if (select.execute() == 0)
            return;
        ProductCatalog::Writer writer(session, stamp);
        int n = 0;
        for (const Offer &offer : offers) {
            ++n;
            ProductCatalog::NewProduct product;
            product.webId = webId;
            product.sku = "W" + std::to_string(webId) + "-" + std::to_string(n);
            if (writer.hasSku(product.sku))
                continue;
            product.title = title + " " + offer.name;
            product.currency = "USD";
            product.minPrice = offer.minPrice;
            product.maxPrice = offer.maxPrice;
            product.stock = offer.stock;
            product.categories = {{offer.top, offer.sub}};
            product.tags = offer.tags;
            if (offer.picture)
                product.image = ProductCatalog::storePicture(session, int(webId) + n);
            writer.add(product);
        }
    }

    // The task's products at their prices on its site; gives how many.
    std::size_t publishProducts(Poco::Data::Session &session, const Task &task)
    {
        const std::int64_t stamp = m_context.clock().unixSeconds();
        const std::string ids = SiteRecords::idListJson(task.selection.resolve(session));
        Poco::Data::Statement select(session);
        select << "SELECT id, min_price FROM products WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
        select.addBind(bind(ids));
        select.execute();
        const Poco::Data::RecordSet rows(select);
        Poco::Int64 webId = task.webId;
        Poco::Int64 moment = stamp;
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            Poco::Int64 productId = integerAt(rows, 0, row);
            const std::string base = Poco::trim(textAt(rows, 1, row));
            const auto value = ProductCatalog::plainNumber(base);
            const double priced = value ? task.rule.apply(*value) : 0;
            std::string price = value && std::isfinite(priced) ? priceText(priced) : base;
            session << "INSERT OR REPLACE INTO product_publishes (web_id, product_id, price, publish_time) "
                       "VALUES (?, ?, ?, ?)",
                use(webId), use(productId), use(price), use(moment), now;
        }
        return rows.rowCount();
    }

    ServiceContext &m_context;
    std::int64_t m_stepMs = defaultStepMs;
    mutable std::mutex m_mutex;
    std::map<std::int64_t, Task> m_tasks;
};

void install(ModuleSetup &setup)
{
    auto tasks = std::make_shared<ProductTasks>(setup.context);
    tasks->resume();
    tasks->seed();
    const auto bindMethod = [&setup, tasks](const char *name, auto member) {
        setup.methods.registerMethod(name, [tasks, member](ApiRequest &request) { return ((*tasks).*member)(request); });
    };
    bindMethod("product.cron.add", &ProductTasks::add);
    bindMethod("product.cron.close", &ProductTasks::close);
    bindMethod("product.cron.log.search", &ProductTasks::logSearch);
    bindMethod("product.cron.search", &ProductTasks::search);
    if (setup.context.options().testEcho)
        bindMethod("test.product.published", &ProductTasks::published);
    // The ticker outlives a service start; it does nothing once the methods
    // of its start are gone.
    std::weak_ptr<ProductTasks> weak = tasks;
    setup.context.tasks().whileBusy(std::chrono::milliseconds(tasks->stepMs()), [weak] {
        const auto live = weak.lock();
        return live && live->advance();
    });
}

const Module productTasksModule("product_tasks", &install);

} // namespace

} // namespace moorcell
