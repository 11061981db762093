// Keyword groups with their writing and publish settings:
// "article.keyword.group.search", "article.keyword.group.save",
// "article.keyword.group.delete", "article.keyword.group.task", and the
// scheduled write-and-publish: while a group's "auto_write" is on, every step
// (setting "keyword_write_step_ms", default 3000) the writer takes the
// group's oldest keyword out of the group and queues an article from it that
// is published by the group's settings, up to the schedule's "max" a day;
// the group switches itself off once it has no keyword left.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "KeywordWriting.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "SqlRows.h"
#include "Store.h"
#include "TaskRunner.h"
#include "modules/References.h"
#include "modules/articles/ArticleBatch.h"
#include "modules/articles/ArticleRecords.h"
#include "modules/articles/ModelWork.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr std::int64_t builtInGroup = 1;
constexpr const char *stepSetting = "keyword_write_step_ms";
constexpr std::int64_t defaultStepMs = 3000;
// Counted in bytes: 300 hold 100 Chinese characters in UTF-8.
constexpr std::size_t mostNameBytes = 300;
constexpr std::size_t mostTextBytes = 100000;
constexpr const char *waitingMessage = "等待执行任务";
constexpr const char *resetMessage = "发布设置中的网站已不存在，请重置发布设置";
// checkedPublish compares a caught error's text with this one, so it must stay equal to the
// message ArticleBatch throws when no site is chosen.
constexpr const char *noSiteMessage = "请选择网站";
// groupObject and search read these columns by position, 0 to 12, so a column added or moved here
// must be changed in both. Column 11 is the count of keywords still in the group.
constexpr const char *groupColumns =
    "id, name, auto_write, script, api_id, cate_keys, publish, day_total, msg, day_written, written_day, "
    "(SELECT COUNT(*) FROM keywords WHERE group_id = keyword_groups.id), create_time";

// A missing or unparsable setting gives 3000. Numbers are held between 5 and 600000, so "2" gives
// 5 ms.
std::int64_t settingMs(const Settings &settings)
{
    Poco::Int64 value = defaultStepMs;
    if (!Poco::NumberParser::tryParse64(Poco::trim(settings.text(stepSetting)), value))
        return defaultStepMs;
    return std::clamp<Poco::Int64>(value, 5, 600000);
}

// The local date, so the daily count starts again at local midnight. The text is stored as
// written_day and compared for equality; changing the format would make every stored day look like
// another one.
std::string today(const Clock &clock)
{
    return Poco::DateTimeFormatter::format(Poco::LocalDateTime(clock.now()), "%Y-%m-%d");
}

// The reply form of the group on a row of groupColumns.
Poco::JSON::Object::Ptr groupObject(const Poco::Data::RecordSet &rows, std::size_t row, const std::string &day)
{
    Poco::JSON::Object::Ptr group = JsonReply::object();
    group->set("id", Poco::Int64(integerAt(rows, 0, row)));
    group->set("name", textAt(rows, 1, row));
    group->set("auto_write", integerAt(rows, 2, row) != 0);
    group->set("script", textAt(rows, 3, row));
    // A group without an account answers null, which a client can tell from the number 0.
    if (rows.value(4, row).isEmpty())
        group->set("api_id", Poco::Dynamic::Var());
    else
        group->set("api_id", Poco::Int64(integerAt(rows, 4, row)));
    Poco::JSON::Array::Ptr cateKeys = JsonReply::array();
    for (const std::string &key : ArticleRecords::textsOfJson(textAt(rows, 5, row)))
        cateKeys->add(key);
    group->set("cate_keys", cateKeys);
    group->set("publish", textAt(rows, 6, row));
    group->set("day_total", Poco::Int64(integerAt(rows, 7, row)));
    group->set("msg", textAt(rows, 8, row));
    // The stored count is not cleared at midnight. It counts only while written_day is today, so
    // yesterday's 10 reads as 0 until the next keyword is written.
    group->set("day_written", Poco::Int64(textAt(rows, 10, row) == day ? integerAt(rows, 9, row) : 0));
    group->set("total", Poco::Int64(integerAt(rows, 11, row)));
    group->set("create_time", Poco::Int64(integerAt(rows, 12, row)));
    return group;
}

// The checked publish settings; settings that name no existing site are to be
// set again (a message with "重置").
ArticleBatch::PublishPlan checkedPublish(Store &store, const std::string &publish)
{
    try {
        return ArticleBatch::checkedPublishSettings(store, publish);
    } catch (const ApiError &error) {
        // ApiError is told apart by its message here. All other errors go on unchanged.
        if (std::string(error.what()) == noSiteMessage)
            throw ApiError(failureCode, resetMessage);
        throw;
    }
}

// One instance serves the four API methods and the scheduled ticker. It keeps no group data in
// memory, only the context and the step; everything about a group is read from the store when
// needed.
class KeywordGroups
{
public:
    explicit KeywordGroups(ServiceContext &context)
        : m_context(context)
        , m_stepMs(settingMs(context.settings()))
    {
    }

    std::int64_t stepMs() const { return m_stepMs; }

    // none -> "group_list", in id order (the built-in group 1 first).
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        const std::string day = today(m_context.clock());
        // Writes the rows straight into the reply instead of building objects, and so returns null
        // at the end. The keys and their rules must match groupObject, which save uses for the
        // same record.
        JsonReply::Writer &out = request.replyWriter();
        out.key("group_list");
        m_context.store().read([&](Poco::Data::Session &session) {
            SqlRows rows(session, std::string("SELECT ") + groupColumns + " FROM keyword_groups ORDER BY id");
            JsonReply::writeRows(out, rows, [&](const SqlRows &row) {
                out.key("id");
                out.integer(row.integer(0));
                out.key("name");
                out.string(row.text(1));
                out.key("auto_write");
                out.boolean(row.integer(2) != 0);
                out.key("script");
                out.string(row.text(3));
                out.key("api_id");
                if (row.isNull(4))
                    out.null();
                else
                    out.integer(row.integer(4));
                out.key("cate_keys");
                out.textItems(row.text(5), JsonReply::Nulls::emptyText);
                out.key("publish");
                out.string(row.text(6));
                out.key("day_total");
                out.integer(row.integer(7));
                out.key("msg");
                out.string(row.text(8));
                out.key("day_written");
                // The same day rule as in groupObject: a count from another day is shown as 0.
                out.integer(row.text(10) == day ? row.integer(9) : 0);
                out.key("total");
                out.integer(row.integer(11));
                out.key("create_time");
                out.integer(row.integer(12));
            });
            return 0;
        });
        return nullptr;
    }

    // The whole record ("id" 0: new); "msg", "day_written" and "written" are
    // the service's and ignored, keys not sent keep their values.
    Poco::JSON::Object::Ptr save(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 id = request.integer("id", 0);
        const std::string name = request.text("name");
        // The limits apply to the texts as sent, before any trimming.
        if (name.size() > mostNameBytes)
            throw ApiError(failureCode, "分组名称过长");
        if (request.text("script").size() > mostTextBytes || request.text("publish").size() > mostTextBytes)
            throw ApiError(failureCode, "设置内容过长");
        // Trimmed once here, so that the comparison with the stored settings and the value saved
        // by update() are the same text.
        const std::string publish = Poco::trim(request.text("publish"));
        const Poco::Int64 stamp = m_context.clock().unixSeconds();
        const std::string day = today(m_context.clock());

        // Creating, checking, updating and reading back share one transaction, so the reply shows
        // the group as this request left it.
        Poco::JSON::Object::Ptr saved = m_context.store().transaction([&](Poco::Data::Session &session) {
            // A new group gets only its name and time here. The other keys sent go through
            // update() below, just as for an existing group.
            if (id <= 0) {
                if (Poco::trim(name).empty())
                    throw ApiError(failureCode, "请输入分组名称");
                // use() binds a variable by reference, so it must live until the statement has
                // run; bind() copies its value.
                std::string text = name;
                session << "INSERT INTO keyword_groups (name, create_time) VALUES (?, ?)", use(text), bind(stamp),
                    now;
                // Replaces the id sent, so the steps below work on the new row.
                id = Store::lastInsertId(session);
            } else {
                int present = 0;
                session << "SELECT COUNT(*) FROM keyword_groups WHERE id = ?", use(id), into(present), now;
                if (present == 0)
                    throw ApiError(failureCode, References::keywordGroup.missing);
                // A name sent for the built-in group is ignored without an error, while its other
                // settings are still saved. For the other groups a name is needed only when the
                // key is sent.
                if (id > builtInGroup && request.has("name")) {
                    if (Poco::trim(name).empty())
                        throw ApiError(failureCode, "请输入分组名称");
                    std::string text = name;
                    session << "UPDATE keyword_groups SET name = ? WHERE id = ?", use(text), use(id), now;
                }
            }
            std::string stored;
            session << "SELECT publish FROM keyword_groups WHERE id = ?", use(id), into(stored), now;
            // Changed publish settings must name a site that exists.
            if (request.has("publish") && !publish.empty() && publish != stored)
                checkedPublish(m_context.store(), publish);
            update(session, request, id, publish);
            // Read back rather than put together from the request, so that keys not sent appear
            // with their stored values.
            Poco::Data::Statement select(session);
            select << std::string("SELECT ") + groupColumns + " FROM keyword_groups WHERE id = ?";
            select.addBind(bind(id));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            return groupObject(rows, 0, day);
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("group", saved);
        return reply;
    }

    // "id": a group other than the built-in one, with its keywords.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        Poco::Int64 id = request.integer("id", 0);
        // A request without an id reads as 0 and is refused here with the same message.
        if (id <= builtInGroup)
            throw ApiError(failureCode, "默认分组不能删除");
        m_context.store().transaction([&](Poco::Data::Session &session) {
            int present = 0;
            session << "SELECT COUNT(*) FROM keyword_groups WHERE id = ?", use(id), into(present), now;
            if (present == 0)
                throw ApiError(failureCode, References::keywordGroup.missing);
            // Both deletes are in one transaction, so no keyword is left in a group that no longer
            // exists.
            session << "DELETE FROM keywords WHERE group_id = ?", use(id), now;
            session << "DELETE FROM keyword_groups WHERE id = ?", use(id), now;
        });
        return JsonReply::object();
    }

    // none -> "task_list": every group's id (as text) -> {"msg", "day_written"}.
    Poco::JSON::Object::Ptr tasks(ApiRequest &request)
    {
        request.signedInCaller();
        // Taken once before the read, so that all groups are measured against the same day.
        const std::string day = today(m_context.clock());
        Poco::JSON::Object::Ptr list = JsonReply::object();
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT id, msg, day_written, written_day FROM keyword_groups ORDER BY id";
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr task = JsonReply::object();
                task->set("msg", textAt(rows, 1, row));
                task->set("day_written", Poco::Int64(textAt(rows, 3, row) == day ? integerAt(rows, 2, row) : 0));
                // The id becomes a JSON key and is therefore text: group 7 is found under "7".
                list->set(std::to_string(integerAt(rows, 0, row)), task);
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("task_list", list);
        return reply;
    }

    // On the task runner: one keyword of each group that writes.
    // True while a group writes on its own.
    bool advance()
    {
        // Counted at the start, so a call in which the last group switches itself off still
        // returns true; the call after it finds none and returns false.
        const int writing = m_context.store().read([](Poco::Data::Session &session) {
            int count = 0;
            session << "SELECT COUNT(*) FROM keyword_groups WHERE auto_write = 1", into(count), now;
            return count;
        });
        if (writing == 0)
            return false;
        std::vector<Poco::Int64> groups;
        m_context.store().read([&](Poco::Data::Session &session) {
            // Only the ids are collected, at most 100 a step. The list is complete before any
            // writing begins, and writeNext reads each group's settings itself.
            session << "SELECT id FROM keyword_groups WHERE auto_write = 1 ORDER BY id LIMIT 100", into(groups), now;
        });
        // One keyword per group and step, so a group with many keywords does not hold up the
        // others.
        for (Poco::Int64 group : groups)
            writeNext(group);
        return true;
    }

private:
    // The settings keys the request sent.
    void update(Poco::Data::Session &session, const ApiRequest &request, Poco::Int64 id, const std::string &publish)
    {
        if (request.has("script")) {
            std::string script = request.text("script");
            session << "UPDATE keyword_groups SET script = ? WHERE id = ?", use(script), use(id), now;
        }
        if (request.has("api_id")) {
            const std::string text = Poco::trim(request.text("api_id"));
            // An empty value and the text "null" both clear the account to SQL NULL, which
            // groupObject shows as null.
            if (text.empty() || text == "null") {
                session << "UPDATE keyword_groups SET api_id = NULL WHERE id = ?", use(id), now;
            } else {
                Poco::Int64 apiId = request.integer("api_id", 0);
                // A newly chosen account must be there (the one kept may have gone since).
                int kept = 0;
                // IS compares like = but also gives a plain false when api_id is NULL. If account
                // 7 is stored and has since been deleted, sending 7 again passes, while a change
                // to 8 requires that account 8 exists.
                session << "SELECT COUNT(*) FROM keyword_groups WHERE id = ? AND api_id IS ?", use(id), use(apiId),
                    into(kept), now;
                // Ids of 0 and below are stored without looking for an account.
                if (kept == 0 && apiId > 0)
                    References::require(session, References::modelAccount, apiId);
                session << "UPDATE keyword_groups SET api_id = ? WHERE id = ?", use(apiId), use(id), now;
            }
        }
        if (request.has("cate_keys")) {
            Poco::JSON::Array::Ptr keys = JsonReply::array();
            // Stored as the text of a JSON array, which textsOfJson takes apart again for the
            // reply and for writing.
            for (const std::string &key : ArticleRecords::trimmedTexts(request.values("cate_keys")))
                keys->add(key);
            std::string text = JsonReply::stringify(keys);
            session << "UPDATE keyword_groups SET cate_keys = ? WHERE id = ?", use(text), use(id), now;
        }
        if (request.has("publish")) {
            std::string text = publish;
            session << "UPDATE keyword_groups SET publish = ? WHERE id = ?", use(text), use(id), now;
        }
        if (request.has("day_total")) {
            // A negative number is stored as 0.
            Poco::Int64 total = std::max<std::int64_t>(0, request.integer("day_total", 0));
            session << "UPDATE keyword_groups SET day_total = ? WHERE id = ?", use(total), use(id), now;
        }
        if (request.has("auto_write")) {
            const bool on = request.flag("auto_write", false);
            std::string script;
            std::string stored;
            Poco::Int64 was = 0;
            // Reads what is stored after the updates above, so one request can set up a group and
            // switch it on. A new group with "auto_write" but no script fails here.
            session << "SELECT script, publish, auto_write FROM keyword_groups WHERE id = ?", use(id), into(script),
                into(stored), into(was), now;
            // The script and publish settings are demanded only for switching on; switching off
            // always passes.
            if (on && Poco::trim(script).empty())
                throw ApiError(failureCode, "请先配置写作设置");
            if (on && stored.empty())
                throw ApiError(failureCode, "请先配置发布设置");
            // Only a real change touches the message. Sending true for a group already on keeps
            // the progress or error text it shows.
            if (Poco::Int64(on ? 1 : 0) != was) {
                Poco::Int64 flag = on ? 1 : 0;
                std::string msg = on ? waitingMessage : "";
                session << "UPDATE keyword_groups SET auto_write = ?, msg = ? WHERE id = ?", use(flag), use(msg),
                    use(id), now;
            }
        }
    }

    // Writes only while the group is still on, so a message that arrives after the user switched
    // it off does not switch it on again. The last condition skips the write when nothing would
    // change, as when the same error returns at every step.
    void setMessage(Poco::Int64 group, const std::string &message, bool stop = false)
    {
        std::string text = message;
        Poco::Int64 on = stop ? 0 : 1;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "UPDATE keyword_groups SET msg = ?, auto_write = ? WHERE id = ? AND auto_write = 1 "
                       "AND (msg <> ? OR auto_write <> ?)",
                use(text), use(on), use(group), use(text), use(on), now;
        });
    }

    // Takes one group a single keyword further. It reads the settings, checks publishing and the
    // account, then the daily limit, and only then touches a keyword in one transaction. A failed
    // check or a reached limit leaves the keywords in place and the group switched on, so a later
    // step tries again.
    void writeNext(Poco::Int64 group)
    {
        std::string script;
        // Stays without a value for SQL NULL; the calls below then get 0 as the account.
        std::optional<Poco::Int64> apiId;
        std::string cateKeys;
        std::string publish;
        Poco::Int64 dayWritten = 0;
        std::string writtenDay;
        Poco::Int64 batch = 0;
        m_context.store().read([&](Poco::Data::Session &session) {
            Poco::Data::Statement select(session);
            select << "SELECT script, api_id, cate_keys, publish, day_written, written_day, batch_id "
                      "FROM keyword_groups WHERE id = ?";
            select.addBind(bind(group));
            select.execute();
            const Poco::Data::RecordSet rows(select);
            // The group may have been deleted since advance() listed it; the variables then keep
            // their initial values.
            if (rows.rowCount() == 0)
                return;
            script = textAt(rows, 0, 0);
            if (!rows.value(1, 0).isEmpty())
                apiId = integerAt(rows, 1, 0);
            cateKeys = textAt(rows, 2, 0);
            publish = textAt(rows, 3, 0);
            dayWritten = integerAt(rows, 4, 0);
            writtenDay = textAt(rows, 5, 0);
            batch = integerAt(rows, 6, 0);
        });
        const std::string day = today(m_context.clock());
        // The first step on a new day counts from 0. The store learns of it only when a keyword is
        // written: yesterday's 10 is then replaced by 1 together with the new written_day.
        if (writtenDay != day)
            dayWritten = 0;
        ArticleBatch::PublishPlan plan;
        // Both checks come before the keyword is taken, so a missing site or an account that is
        // not ready does not cost one. The reason is shown as the group's message.
        try {
            plan = checkedPublish(m_context.store(), publish);
            ModelWork::requireReadyAccount(m_context, apiId.value_or(0), "text");
        } catch (const ApiError &error) {
            setMessage(group, std::string("error: ") + error.what());
            return;
        }
        const Poco::JSON::Object::Ptr cron =
            plan.settings->has("cron") ? plan.settings->getObject("cron") : Poco::JSON::Object::Ptr();
        // Without a schedule, or without "max" in it, the limit is 10. The value is read as a
        // double and cut to a whole number, so 2.9 allows 2.
        const Poco::Int64 most = cron ? Poco::Int64(cron->optValue<double>("max", 10)) : 10;
        // With "max" 3 the third keyword raises the count to 3 and the next step stops here. The
        // group stays on and goes on by itself the next day.
        if (dayWritten >= most) {
            setMessage(group, "今日已完成" + std::to_string(dayWritten) + "个关键词，明天继续");
            return;
        }
        const std::int64_t stamp = m_context.clock().unixSeconds();
        const std::int64_t dueMs = m_context.clock().now().epochMicroseconds() / 1000;
        // Made from the checked settings, not from the stored text, because it is compared as text
        // with the settings of the publish batch below.
        const std::string settingsText = JsonReply::stringify(plan.settings);
        // Queueing the article, recording its publishing, removing the keyword and counting it
        // belong together. Split up, a failure between them could write a keyword twice or lose
        // it.
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // Stays 0 when the query finds no row, which is how an empty group is recognized.
            Poco::Int64 keyword = 0;
            std::string name;
            // The lowest id is the keyword added first.
            session << "SELECT id, name FROM keywords WHERE group_id = ? ORDER BY id LIMIT 1", use(group),
                into(keyword), into(name), now;
            if (keyword == 0) {
                // Nothing is left to write, so the group is switched off and its message cleared.
                // Keywords added later wait until it is switched on again.
                session << "UPDATE keyword_groups SET auto_write = 0, msg = '' WHERE id = ?", use(group), now;
                return;
            }
            const std::int64_t article = KeywordWriting::queueArticle(
                session, keyword, name, apiId.value_or(0), script, ArticleRecords::textsOfJson(cateKeys), stamp, dueMs);
            // The group's articles share one publish batch while its settings stay.
            int sameBatch = 0;
            std::string stored = settingsText;
            // Both the id and the settings must match. After the publish settings have changed, or
            // when the batch no longer exists, the count is 0 and a new batch is begun.
            session << "SELECT COUNT(*) FROM publish_batches WHERE id = ? AND settings = ?", use(batch), use(stored),
                into(sameBatch), now;
            if (sameBatch > 0) {
                // OR IGNORE passes over a pair that is already recorded instead of failing the
                // whole transaction.
                session << "INSERT OR IGNORE INTO publish_batch_articles (batch_id, article_id) VALUES (?, ?)",
                    use(batch), bind(Poco::Int64(article)), now;
            } else {
                ArticleBatch::recordPublishBatch(m_context, session, plan, {article});
                // Picks up the id of the batch just recorded as the highest one, which holds
                // because both statements run in the same transaction. It is saved with the group
                // below, so the next keyword can join this batch.
                session << "SELECT COALESCE(MAX(id), 0) FROM publish_batches", into(batch), now;
            }
            // From here on the keyword lives only as the queued article, and the group's "total"
            // falls by one.
            session << "DELETE FROM keywords WHERE id = ?", use(keyword), now;
            Poco::Int64 written = dayWritten + 1;
            std::string message = "正在写作关键词：" + name;
            std::string writtenOn = day;
            // The day is stored together with its count, since neither means anything without the
            // other.
            session << "UPDATE keyword_groups SET day_written = ?, written_day = ?, batch_id = ?, msg = ? WHERE id = ?",
                use(written), use(writtenOn), use(batch), use(message), use(group), now;
        });
    }

    ServiceContext &m_context;
    // Read from the settings once, at construction; a changed setting takes effect only with a new
    // instance.
    const std::int64_t m_stepMs;
};

void install(ModuleSetup &setup)
{
    // Each registered method holds a shared pointer, so the object lives as long as one of them
    // does.
    auto groups = std::make_shared<KeywordGroups>(setup.context);
    setup.methods.registerMethod("article.keyword.group.search",
                                 [groups](ApiRequest &request) { return groups->search(request); });
    setup.methods.registerMethod("article.keyword.group.save",
                                 [groups](ApiRequest &request) { return groups->save(request); });
    setup.methods.registerMethod("article.keyword.group.delete",
                                 [groups](ApiRequest &request) { return groups->remove(request); });
    setup.methods.registerMethod("article.keyword.group.task",
                                 [groups](ApiRequest &request) { return groups->tasks(request); });
    // The runner outlives a service start; the ticker does nothing once the
    // methods of its start are gone.
    std::weak_ptr<KeywordGroups> weak = groups;
    setup.context.tasks().whileBusy(std::chrono::milliseconds(groups->stepMs()), [weak] {
        const auto live = weak.lock();
        // The lock keeps the object alive for the whole step, even if the methods are removed
        // meanwhile. The result is false both when the object is gone and when no group writes.
        return live && live->advance();
    });
}

const Module keywordGroupsModule("keyword_groups", &install);

} // namespace

} // namespace moorcell
