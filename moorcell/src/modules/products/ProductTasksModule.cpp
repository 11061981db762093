// Product tasks: importing a site's products and publishing products to sites
// under a price rule. "product.cron.add", "product.cron.close",
// "product.cron.log.search" (import tasks by site) and "product.cron.search"
// (publish tasks). Tasks are kept in memory (the two polled methods answer
// without the store) and end with the service; they move one step every
// `product_step_ms` (default 1000):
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
        for (const Site &site : sites) {
            Task task;
            task.id = m_nextId++;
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
            m_tasks.emplace(task.id, std::move(task));
        }
        return nullptr;
    }

    // "cron_id" -> none; the task stops and leaves the list at once.
    Poco::JSON::Object::Ptr close(ApiRequest &request)
    {
        request.signedInCaller();
        const std::int64_t id = request.integer("cron_id", 0);
        const std::lock_guard lock(m_mutex);
        if (m_tasks.erase(id) == 0)
            throw ApiError(failureCode, "任务不存在或已结束");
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
        Poco::JSON::Array::Ptr list = JsonReply::array();
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[id, task] : m_tasks) {
                if (task.type != type)
                    continue;
                Poco::JSON::Object::Ptr item = JsonReply::object();
                item->set("id", Poco::Int64(task.id));
                item->set("title", task.title);
                item->set("type", task.type);
                item->set("web_id", Poco::Int64(task.webId));
                item->set("diff_price", ProductCatalog::numberOrText(task.rule.diffText));
                item->set("rate_price", ProductCatalog::numberOrText(task.rule.rateText));
                item->set("repeat", Poco::Int64(0));
                item->set("msg", task.msg);
                list->add(item);
            }
        }
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("web_list", list);
        return reply;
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

    // One step of every task; the work of those that end is done outside the lock.
    void advance()
    {
        std::vector<Task> ending;
        {
            const std::lock_guard lock(m_mutex);
            for (auto &[id, task] : m_tasks) {
                if (task.done)
                    continue;
                ++task.step;
                const bool import = task.type == importType;
                const int steps = import ? importSteps : publishSteps;
                if (task.step < steps)
                    task.msg = import ? importMessages[task.step] : publishMessages[task.step];
                else
                    ending.push_back(task);
            }
        }
        for (const Task &task : ending) {
            if (!isListed(task.id))
                continue;
            std::string message;
            try {
                if (task.type == importType)
                    importProducts(task.webId);
                else if (!task.seeded)
                    message = "发布完成：共发布" + std::to_string(publishProducts(task)) + "个商品";
                else
                    message = "发布完成";
            } catch (const std::exception &error) {
                std::cerr << "moorcell: product task " << task.id << " failed: " << error.what() << std::endl;
                message = "任务失败，请稍后重试";
            }
            const std::lock_guard lock(m_mutex);
            const auto found = m_tasks.find(task.id);
            if (found == m_tasks.end())
                continue;
            if (task.type == importType && message.empty()) {
                m_tasks.erase(found);
            } else {
                found->second.msg = message;
                found->second.done = true;
            }
        }
    }

    // Publish tasks that only show their progress, spread over the sites kept.
    void seed()
    {
        const auto wanted = ProductCatalog::seedCount(m_context.settings(), seedSetting);
        if (!wanted)
            return;
        const std::int64_t count = *wanted;
        std::vector<Poco::Int64> sites;
        m_context.store().read([&](Poco::Data::Session &session) {
            session << "SELECT id FROM web ORDER BY id LIMIT 1000", into(sites), now;
        });
        const std::lock_guard lock(m_mutex);
        for (Poco::Int64 n = 0; n < count; ++n) {
            Task task;
            task.id = m_nextId++;
            task.type = publishType;
            task.webId = sites.empty() ? 0 : sites[std::size_t(n) % sites.size()];
            task.title = "演示发布任务 " + std::to_string(n + 1);
            task.rule.webId = task.webId;
            task.rule.diffText = std::to_string(n % 5);
            task.rule.diff = double(n % 5);
            task.msg = publishMessages[0];
            task.seeded = true;
            m_tasks.emplace(task.id, std::move(task));
        }
    }

private:
    bool isListed(std::int64_t id) const
    {
        const std::lock_guard lock(m_mutex);
        return m_tasks.count(id) != 0;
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
    void importProducts(std::int64_t webId)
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
        m_context.store().transaction([&](Poco::Data::Session &session) {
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
        });
    }

    // The task's products at their prices on its site; gives how many.
    std::size_t publishProducts(const Task &task)
    {
        const std::int64_t stamp = m_context.clock().unixSeconds();
        return m_context.store().transaction([&](Poco::Data::Session &session) -> std::size_t {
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
        });
    }

    ServiceContext &m_context;
    std::int64_t m_stepMs = defaultStepMs;
    mutable std::mutex m_mutex;
    std::map<std::int64_t, Task> m_tasks;
    std::int64_t m_nextId = 1;
};

void install(ModuleSetup &setup)
{
    auto tasks = std::make_shared<ProductTasks>(setup.context);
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
    setup.context.tasks().every(std::chrono::milliseconds(tasks->stepMs()), [weak] {
        if (const auto live = weak.lock())
            live->advance();
    });
}

const Module productTasksModule("product_tasks", &install);

} // namespace

} // namespace moorcell
