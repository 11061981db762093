// The keywords of the keyword library: "article.keyword.search",
// "article.keyword.add", "article.keyword.delete", "article.keyword.articles"
// (counts the articles written from each keyword and keeps the count) and
// "article.keyword.write" (one article a keyword, written by a model in the
// background and published when "publish" holds settings).

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "KeywordWriting.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "SqlRows.h"
#include "Store.h"
#include "modules/References.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"
#include "modules/articles/ArticleBatch.h"
#include "modules/articles/ArticleRecords.h"
#include "modules/articles/ModelWork.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/String.h>

#include <algorithm>
#include <set>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr std::int64_t defaultLimit = 100;
constexpr std::int64_t mostLimit = 500;
// Counted on the texts as sent, before empty and repeated ones are dropped.
constexpr std::size_t mostAdded = 1000;
// Bytes, not characters: a name of three-byte characters may hold 333 of them. Measured on the
// normalised name.
constexpr std::size_t mostNameBytes = 1000;
// Applies to "check_ids" and "uncheck_ids" separately.
constexpr std::size_t mostIds = 100000;
// Compared with the ids the selection resolves to, so "check_all" is held to it as well.
constexpr std::size_t mostWritten = 1000;
// Further words are dropped without an error.
constexpr std::size_t mostWords = 20;
constexpr std::size_t mostScriptBytes = 100000;

// "｜" read as "|", each synonym trimmed, empty and repeated ones left out.
std::string normalisedName(const std::string &text)
{
    std::string name;
    std::set<std::string> seen;
    for (const std::string &synonym : KeywordWriting::synonymsOf(Poco::replace(text, std::string("｜"), std::string("|")))) {
        // The first occurrence keeps its place: "a｜b| a" becomes "a|b". Order is not normalised,
        // so "b|a" stays a different name.
        if (seen.insert(synonym).second)
            name += (name.empty() ? "" : "|") + synonym;
    }
    return name;
}

// The keywords a request names: "gid" (0: every group) and "keywords" (every
// non-empty one in the name; % and _ literal); with ids, the selection
// "check_all", "check_ids", "uncheck_ids" too.
struct KeywordFilter
{
    Poco::Int64 gid = 0;
    // A JSON array of LIKE patterns, so one placeholder serves whatever number of words is given.
    std::string patterns;
    bool withIds = false;
    Poco::Int64 all = 0;
    std::string checked = "[]";
    std::string unchecked = "[]";

    // Without selection the three selection parameters are not read, and condition and bindEach
    // leave out their part as well.
    KeywordFilter(const ApiRequest &request, bool selection)
        : gid(request.integer("gid", 0))
        , withIds(selection)
    {
        Poco::JSON::Array::Ptr list = JsonReply::array();
        for (const std::string &word : request.values("keywords")) {
            // Empty words are passed over before the limit is tested, so they do not use up any of
            // the 20 places.
            if (!word.empty() && list->size() < mostWords)
                list->add(SiteRecords::containsPattern(word));
        }
        patterns = JsonReply::stringify(list);
        if (!selection)
            return;
        all = request.flag("check_all", false) ? 1 : 0;
        const std::vector<std::int64_t> checkIds = integerValues(request, "check_ids");
        const std::vector<std::int64_t> uncheckIds = integerValues(request, "uncheck_ids");
        if (checkIds.size() > mostIds || uncheckIds.size() > mostIds)
            throw ApiError(failureCode, "一次选择的关键词过多");
        checked = SiteRecords::idListJson(checkIds);
        unchecked = SiteRecords::idListJson(uncheckIds);
    }

    // The placeholders here and the calls in bindEach must keep the same number and order. A row
    // passes when no pattern fails on it: the words "red" and "shoe" take "red shoe" but not "red
    // hat", and an empty array takes every name. The text ends in a space so that callers can
    // append ORDER BY directly.
    std::string condition() const
    {
        std::string sql = "(? = 0 OR k.group_id = ?) AND NOT EXISTS (SELECT 1 FROM json_each(?) AS p "
                          "WHERE NOT (k.name LIKE p.value ESCAPE '\\')) ";
        // Without "check_all" just the checked ids count, so an empty list selects nothing. With
        // it, everything under the group and word filter counts except the unchecked ids:
        // unchecking 5 leaves all the others. The group and word conditions apply in both cases.
        if (withIds)
            sql += "AND ((? = 0 AND k.id IN (SELECT value FROM json_each(?))) "
                   "OR (? = 1 AND k.id NOT IN (SELECT value FROM json_each(?)))) ";
        return sql;
    }

    // The values of condition, each given to bindOne in turn.
    template <class BindOne>
    void bindEach(BindOne &&bindOne) const
    {
        bindOne(gid);
        bindOne(gid);
        bindOne(patterns);
        if (!withIds)
            return;
        // The flag is bound twice, once in front of each list, because each branch of the OR tests
        // it.
        bindOne(all);
        bindOne(checked);
        bindOne(all);
        bindOne(unchecked);
    }

    void bindTo(Poco::Data::Statement &statement) const
    {
        // bind stores a copy in the statement, unlike use, which would refer back to the value.
        bindEach([&statement](const auto &value) { statement.addBind(bind(value)); });
    }

    void bindTo(SqlRows &rows) const
    {
        bindEach([&rows](const auto &value) { rows.bind(value); });
    }

    // Resolves the filter to ids in ascending order. Callers run it inside their own transaction,
    // so that the rows they change are the ones selected there.
    std::vector<std::int64_t> ids(Poco::Data::Session &session) const
    {
        Poco::Data::Statement select(session);
        select << "SELECT k.id FROM keywords AS k WHERE " + condition() + "ORDER BY k.id";
        bindTo(select);
        select.execute();
        const Poco::Data::RecordSet rows(select);
        std::vector<std::int64_t> found;
        for (std::size_t row = 0; row < rows.rowCount(); ++row)
            found.push_back(integerAt(rows, 0, row));
        return found;
    }
};

// Handles the five registered methods. Each calls signedInCaller before it reads a parameter, and
// the database work runs inside a read or transaction callback of the store. The object keeps no
// state between requests apart from the context reference, which is why one instance can serve
// them all.
class Keywords
{
public:
    explicit Keywords(ServiceContext &context)
        : m_context(context)
    {
    }

    // "gid", "page", "limit", "keywords" -> "keyword_list" (newest first), "total".
    Poco::JSON::Object::Ptr search(ApiRequest &request)
    {
        request.signedInCaller();
        const KeywordFilter filter(request, false);
        // Out-of-range values are pulled in rather than refused: 0 becomes 1 and 9999 becomes 500.
        const Poco::Int64 limit = std::clamp<std::int64_t>(request.integer("limit", defaultLimit), 1, mostLimit);
        // Pages count from 1, and lower values mean the first: page 3 with a limit of 100 skips
        // 200 rows.
        const Poco::Int64 offset = (std::max<std::int64_t>(1, request.integer("page", 1)) - 1) * limit;
        JsonReply::Writer &out = request.replyWriter();
        m_context.store().read([&](Poco::Data::Session &session) {
            // The count comes first because the number of rows announced to writeRows is worked
            // out from it.
            SqlRows count(session, "SELECT COUNT(*) FROM keywords AS k WHERE " + filter.condition());
            filter.bindTo(count);
            count.next();
            const std::int64_t total = count.integer(0);

            SqlRows rows(session, "SELECT k.id, k.group_id, k.name, k.articles, k.create_time FROM keywords AS k WHERE "
                                      + filter.condition() + "ORDER BY k.id DESC LIMIT ? OFFSET ?");
            // The filter's placeholders stand before LIMIT and OFFSET, so its values must be bound
            // before those two.
            filter.bindTo(rows);
            rows.bind(std::int64_t(limit));
            rows.bind(std::int64_t(offset));
            out.key("keyword_list");
            // The last argument is the number of rows this page will have. With a total of 250 and
            // a limit of 100, page 3 has min(50, 100) = 50 rows, and page 4 starts at 300, past
            // the end, so it has 0.
            JsonReply::writeRows(
                out, rows,
                [&out](const SqlRows &row) {
                    out.key("id");
                    out.integer(row.integer(0));
                    out.key("gid");
                    out.integer(row.integer(1));
                    out.key("name");
                    out.string(row.text(2));
                    out.key("articles");
                    out.integer(row.integer(3));
                    out.key("create_time");
                    out.integer(row.integer(4));
                },
                offset >= 0 && offset < total ? std::min<std::int64_t>(total - offset, limit) : 0);
            out.key("total");
            out.integer(total);
            return 0;
        });
        // The reply has already gone out through the writer, so there is no object to hand back.
        return nullptr;
    }

    // "gid" (0: the built-in group), "keywords" -> "total": how many were added.
    Poco::JSON::Object::Ptr add(ApiRequest &request)
    {
        request.signedInCaller();
        // A missing, zero or negative "gid" falls back to group 1.
        Poco::Int64 gid = std::max<std::int64_t>(1, request.integer("gid", 0));
        const std::vector<std::string> texts = request.values("keywords");
        if (texts.size() > mostAdded)
            throw ApiError(failureCode, "一次最多添加" + std::to_string(mostAdded) + "个关键词");
        const Poco::Int64 stamp = m_context.clock().unixSeconds();
        Poco::Int64 added = 0;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // Required in the same transaction as the inserts, before the first keyword is looked
            // at.
            References::require(session, References::keywordGroup, gid);
            for (const std::string &text : texts) {
                // Normalised before the lookup, so that "a｜b" and "a | b" are recognised as the
                // same keyword.
                std::string name = normalisedName(text);
                // An unusable name is skipped without failing the rest of the request, and it is
                // missing from the total.
                if (name.empty() || name.size() > mostNameBytes)
                    continue;
                int present = 0;
                // Inserts made earlier in this transaction are visible here, so a name repeated
                // within one request is added once. The whole name is compared within its group:
                // the same name may exist in another group, and a shared synonym alone does not
                // make a duplicate.
                session << "SELECT COUNT(*) FROM keywords WHERE group_id = ? AND name = ?", use(gid), use(name),
                    into(present), now;
                if (present > 0)
                    continue;
                session << "INSERT INTO keywords (group_id, name, create_time) VALUES (?, ?, ?)", use(gid), use(name),
                    bind(stamp), now;
                ++added;
            }
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("total", added);
        return reply;
    }

    // The selection under the filter.
    Poco::JSON::Object::Ptr remove(ApiRequest &request)
    {
        request.signedInCaller();
        const KeywordFilter filter(request, true);
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // The ids travel as one JSON text, which keeps the statement at a single placeholder
            // however many keywords are selected.
            std::string list = SiteRecords::idListJson(filter.ids(session));
            session << "DELETE FROM keywords WHERE id IN (SELECT value FROM json_each(?))", use(list), now;
        });
        return JsonReply::object();
    }

    // Counts the articles of each selected keyword and keeps the counts;
    // "total": their sum (one keyword: its count).
    Poco::JSON::Object::Ptr countArticles(ApiRequest &request)
    {
        request.signedInCaller();
        const KeywordFilter filter(request, true);
        Poco::Int64 total = 0;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            std::string list = SiteRecords::idListJson(filter.ids(session));
            // The alias k is needed because writtenFromCondition refers to k.id and k.name. That
            // condition binds nothing, so the id list is the only value. For a keyword "a|b", an
            // article whose keywords hold "b" counts even without a "keyword_id"; one that meets
            // both halves of the condition still counts once.
            session << std::string("UPDATE keywords AS k SET articles = (SELECT COUNT(*) FROM articles WHERE ")
                           + KeywordWriting::writtenFromCondition + ") WHERE k.id IN (SELECT value FROM json_each(?))",
                use(list), now;
            // Reads back the counts just stored. An article that matches two selected keywords is
            // in both counts and adds 2 to the sum. SUM over no rows is NULL, which COALESCE turns
            // into 0.
            session << "SELECT COALESCE(SUM(articles), 0) FROM keywords WHERE id IN (SELECT value FROM json_each(?))",
                use(list), into(total), now;
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("total", total);
        return reply;
    }

    // The selection with "api_id", "script", "cate_keys" and "publish" ->
    // "total": the writing tasks added, one a keyword.
    Poco::JSON::Object::Ptr write(ApiRequest &request)
    {
        request.signedInCaller();
        const KeywordFilter filter(request, true);
        const std::int64_t apiId = request.integer("api_id", 0);
        const std::string script = request.text("script");
        if (script.size() > mostScriptBytes)
            throw ApiError(failureCode, "写作指令过长");
        const std::vector<std::string> cateKeys = ArticleRecords::trimmedTexts(request.values("cate_keys"));
        const std::string publish = Poco::trim(request.text("publish"));
        std::optional<ArticleBatch::PublishPlan> plan;
        // Settings are checked before the transaction opens, so an exception here leaves nothing
        // queued. A blank "publish" leaves the plan empty, and the articles are then written
        // without a publish batch.
        if (!publish.empty())
            plan = ArticleBatch::checkedPublishSettings(m_context.store(), publish);
        const std::int64_t stamp = m_context.clock().unixSeconds();
        // Milliseconds, whereas stamp is in seconds: 1700000000000000 microseconds give
        // 1700000000000. Every task of the request gets this same moment, so all of them are due
        // at once.
        const std::int64_t dueMs = m_context.clock().now().epochMicroseconds() / 1000;
        Poco::Int64 total = 0;
        m_context.store().transaction([&](Poco::Data::Session &session) {
            // Inside the write, so that the account cannot go between the check and the tasks.
            ModelWork::requireReadyAccount(m_context, apiId, "text");
            const std::vector<std::int64_t> ids = filter.ids(session);
            // Both tests look at the resolved ids, since the request lists alone do not tell how
            // many keywords match, and both come before the first article is queued. Exactly 1000
            // keywords are still accepted.
            if (ids.empty())
                throw ApiError(failureCode, "请选择关键词");
            if (ids.size() > mostWritten)
                throw ApiError(failureCode, "一次最多选择" + std::to_string(mostWritten) + "个关键词写文章");
            std::vector<std::int64_t> articles;
            for (Poco::Int64 id : ids) {
                std::string name;
                session << "SELECT name FROM keywords WHERE id = ?", use(id), into(name), now;
                // The article ids are collected in the order of the keyword ids, oldest keyword
                // first, for the publish batch below.
                articles.push_back(
                    KeywordWriting::queueArticle(session, id, name, apiId, script, cateKeys, stamp, dueMs));
            }
            // Needs the ids of all the articles, hence after the loop, but still in the same
            // transaction, so that the tasks and their batch are stored together.
            if (plan)
                ArticleBatch::recordPublishBatch(m_context, session, *plan, articles);
            total = Poco::Int64(articles.size());
        });
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("total", total);
        return reply;
    }

private:
    // Not owned: the context has to outlive the registered handlers.
    ServiceContext &m_context;
};

void install(ModuleSetup &setup)
{
    // Each handler captures the shared pointer by value, which keeps the object alive after
    // install returns.
    auto keywords = std::make_shared<Keywords>(setup.context);
    setup.methods.registerMethod("article.keyword.search",
                                 [keywords](ApiRequest &request) { return keywords->search(request); });
    setup.methods.registerMethod("article.keyword.add", [keywords](ApiRequest &request) { return keywords->add(request); });
    setup.methods.registerMethod("article.keyword.delete",
                                 [keywords](ApiRequest &request) { return keywords->remove(request); });
    setup.methods.registerMethod("article.keyword.articles",
                                 [keywords](ApiRequest &request) { return keywords->countArticles(request); });
    setup.methods.registerMethod("article.keyword.write",
                                 [keywords](ApiRequest &request) { return keywords->write(request); });
}

// Nothing else in this file calls install; handing its address over here is what makes the methods
// reachable.
const Module keywordsModule("keywords", &install);

} // namespace

} // namespace moorcell
