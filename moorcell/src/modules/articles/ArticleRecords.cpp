/*
 * Turns stored articles into reply objects, resolves which articles a batch request means, and
 * keeps the rows that depend on an article in step with it. Each database function works on the
 * session it is given and opens no transaction itself, so the caller decides what is committed
 * together. Lists of ids and patterns are passed to SQL as one JSON text and unpacked there by
 * json_each, which keeps the statements the same for any list length. The digest in editedState is
 * built on the reply form from find, so a key added to that form also becomes part of the digest
 * unless it is removed there.
 */
#include "ArticleRecords.h"

#include "ApiRequest.h"
#include "JsonReply.h"
#include "SessionCrypto.h"
#include "Store.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace ArticleRecords {

namespace {

// Names of the categories above the one with this key, outermost first. A category lies above
// another when its uni_key is a shorter beginning of the other's key: for "010203" the rows "01"
// and "0102" match, in that order. The strict length test keeps the category itself out.
Poco::JSON::Array::Ptr pathOf(Poco::Data::Session &session, const std::string &key)
{
    Poco::Data::Statement select(session);
    select << "SELECT name FROM article_cates WHERE length(uni_key) < length(?) "
              "AND substr(?, 1, length(uni_key)) = uni_key ORDER BY length(uni_key)";
    // Bound twice, once for the length test and once for the prefix test.
    select.addBind(bind(key));
    select.addBind(bind(key));
    select.execute();
    const Poco::Data::RecordSet rows(select);
    Poco::JSON::Array::Ptr path = JsonReply::array();
    for (std::size_t row = 0; row < rows.rowCount(); ++row)
        path->add(textAt(rows, 0, row));
    return path;
}

Poco::Dynamic::Var parsedJson(const std::string &text)
{
    return JsonReply::parse(text);
}

} // namespace

std::vector<std::string> trimmedTexts(const std::vector<std::string> &texts)
{
    std::vector<std::string> out;
    for (const std::string &text : texts) {
        if (!Poco::trim(text).empty())
            out.push_back(Poco::trim(text));
    }
    return out;
}

std::vector<std::string> textsOfJson(const std::string &text)
{
    return JsonReply::textItems(text, JsonReply::Nulls::emptyText);
}

Poco::JSON::Object::Ptr find(Poco::Data::Session &session, std::int64_t id)
{
    Poco::Data::Statement select(session);
    select << "SELECT id, title, content, description, keywords, status, msg, thumbnail, album_id, language, "
              "author, parent_id, extra, create_time, update_time FROM articles WHERE id = ?";
    select.addBind(bind(Poco::Int64(id)));
    select.execute();
    const Poco::Data::RecordSet rows(select);
    if (rows.rowCount() == 0)
        return nullptr;
    Poco::JSON::Object::Ptr article = JsonReply::object();
    article->set("id", Poco::Int64(integerAt(rows, 0, 0)));
    article->set("title", textAt(rows, 1, 0));
    article->set("content", textAt(rows, 2, 0));
    article->set("description", textAt(rows, 3, 0));
    Poco::JSON::Array::Ptr keywords = JsonReply::array();
    for (const std::string &keyword : textsOfJson(textAt(rows, 4, 0)))
        keywords->add(keyword);
    article->set("keywords", keywords);
    article->set("status", Poco::Int64(integerAt(rows, 5, 0)));
    article->set("msg", textAt(rows, 6, 0));
    article->set("thumbnail", textAt(rows, 7, 0));
    article->set("album_id", Poco::Int64(integerAt(rows, 8, 0)));

    // linkCategories inserts the links one by one in the order of its keys, so sorting by rowid
    // gives that order back.
    Poco::Data::Statement links(session);
    links << "SELECT c.id, c.name, c.uni_key FROM article_cate_links AS l JOIN article_cates AS c ON c.id = l.cate_id "
             "WHERE l.article_id = ? ORDER BY l.rowid";
    links.addBind(bind(Poco::Int64(id)));
    links.execute();
    const Poco::Data::RecordSet cates(links);
    Poco::JSON::Array::Ptr cateList = JsonReply::array();
    Poco::JSON::Array::Ptr cateKeys = JsonReply::array();
    for (std::size_t row = 0; row < cates.rowCount(); ++row) {
        Poco::JSON::Object::Ptr cate = JsonReply::object();
        cate->set("id", Poco::Int64(integerAt(cates, 0, row)));
        cate->set("name", textAt(cates, 1, row));
        cate->set("uni_key", textAt(cates, 2, row));
        // This runs one more query for each linked category.
        cate->set("path", pathOf(session, textAt(cates, 2, row)));
        cateList->add(cate);
        cateKeys->add(textAt(cates, 2, row));
    }
    article->set("cate_list", cateList);
    article->set("cate_keys", cateKeys);
    article->set("language", textAt(rows, 9, 0));
    article->set("author", textAt(rows, 10, 0));
    article->set("parent_id", Poco::Int64(integerAt(rows, 11, 0)));
    article->set("create_time", Poco::Int64(integerAt(rows, 13, 0)));
    article->set("update_time", Poco::Int64(integerAt(rows, 14, 0)));
    // The extra keys come last so that the test below sees the complete set of regular keys. Text
    // that does not parse to a JSON object adds nothing.
    const Poco::Dynamic::Var extra = parsedJson(textAt(rows, 12, 0));
    if (extra.type() == typeid(Poco::JSON::Object::Ptr)) {
        for (const auto &[key, value] : *extra.extract<Poco::JSON::Object::Ptr>()) {
            // A regular key wins over one of the same name in extra: a "title" stored there does
            // not replace the column's title.
            if (!article->has(key))
                article->set(key, value);
        }
    }
    return article;
}

// The digest covers the id too, so two articles with equal texts still differ.
std::string editedState(Poco::Data::Session &session, std::int64_t id)
{
    Poco::JSON::Object::Ptr article = find(session, id);
    if (!article)
        return {};
    // Removing "cate_list" takes out names and paths, which change when a category is renamed;
    // "cate_keys" stays, so linking other categories does change the digest. The removal touches
    // just this freshly built object.
    for (const char *key : {"status", "msg", "create_time", "update_time", "cate_list"})
        article->remove(key);
    return SessionCrypto::sha256Hex(JsonReply::stringify(article));
}

// An empty key list simply clears the links. The deletion and the insertions are separate
// statements and become one change only inside a transaction of the caller.
void linkCategories(Poco::Data::Session &session, std::int64_t id, const std::vector<std::string> &cateKeys)
{
    Poco::Int64 articleId = id;
    session << "DELETE FROM article_cate_links WHERE article_id = ?", use(articleId), now;
    // The key is copied per round because use() binds a variable by reference. A key without a
    // category selects no row, and OR IGNORE passes over a row that would break a uniqueness rule,
    // so neither stops the remaining keys.
    for (std::string key : cateKeys) {
        session << "INSERT OR IGNORE INTO article_cate_links (article_id, cate_id) "
                   "SELECT ?, id FROM article_cates WHERE uni_key = ?",
            use(articleId), use(key), now;
    }
}

// Both ways of selecting live in one statement, and the "check_all" flag switches between its two
// halves. Without the flag the filter and "uncheck_ids" have no effect; with it "check_ids" has
// none.
std::vector<std::int64_t> selectedIds(Poco::Data::Session &session, const ApiRequest &request)
{
    const bool checkAll = request.flag("check_all", false);
    const std::string checkIds = SiteRecords::idListJson(integerValues(request, "check_ids"));
    const std::string uncheckIds = SiteRecords::idListJson(integerValues(request, "uncheck_ids"));
    Poco::JSON::Array::Ptr patterns = JsonReply::array();
    // Empty words are skipped. With no words the pattern list is [] and the title condition holds
    // for every article.
    for (const std::string &keyword : request.values("keywords")) {
        if (!keyword.empty())
            patterns->add(SiteRecords::containsPattern(keyword));
    }
    const std::string patternText = JsonReply::stringify(patterns);
    const Poco::Int64 all = checkAll ? 1 : 0;
    const Poco::Int64 status = request.integer("status", 0);
    const Poco::Int64 cateId = request.integer("cate_id", 0);
    const Poco::Int64 keywordId = request.integer("keyword_id", 0);

    Poco::Data::Statement select(session);
    // The title condition is a double negative: no pattern may exist that the title fails to
    // match, which means all of them must match. A filter value of 0 switches off its own
    // condition.
    select << "SELECT id FROM articles WHERE "
              "(? = 0 AND id IN (SELECT value FROM json_each(?))) OR (? = 1 "
              "AND id NOT IN (SELECT value FROM json_each(?)) "
              "AND (? = 0 OR status = ? OR (? = 1 AND status = 0)) "
              "AND (? = 0 OR id IN (SELECT article_id FROM article_cate_links WHERE cate_id = ?)) "
              "AND (? = 0 OR " << keywordCondition << ") "
              "AND NOT EXISTS (SELECT 1 FROM json_each(?) AS p WHERE NOT (articles.title LIKE p.value ESCAPE '\\'))) "
              "ORDER BY id";
    // The values are bound by position, so this sequence must follow the question marks above,
    // including the two inside keywordCondition.
    select.addBind(bind(all));
    select.addBind(bind(checkIds));
    select.addBind(bind(all));
    select.addBind(bind(uncheckIds));
    // The three uses are "any status", "this status" and "drafts". With 1, articles of status 1
    // match the second and those of status 0 the third; with 2 only status 2 matches; with 0 every
    // status does.
    for (int i = 0; i < 3; ++i)
        select.addBind(bind(status));
    select.addBind(bind(cateId));
    select.addBind(bind(cateId));
    select.addBind(bind(keywordId));
    select.addBind(bind(keywordId));
    select.addBind(bind(keywordId));
    select.addBind(bind(patternText));
    select.execute();
    const Poco::Data::RecordSet rows(select);
    std::vector<std::int64_t> ids;
    for (std::size_t row = 0; row < rows.rowCount(); ++row)
        ids.push_back(integerAt(rows, 0, row));
    return ids;
}

// Nothing is counted or deleted for an empty list.
void remove(Poco::Data::Session &session, const std::vector<std::int64_t> &ids)
{
    if (ids.empty())
        return;
    std::string list = SiteRecords::idListJson(ids);
    std::vector<Poco::Int64> sites;
    // The sites must be collected before the tasks are deleted, since the tasks are what connects
    // them to these articles.
    session << "SELECT DISTINCT web_id FROM publish_tasks WHERE article_id IN (SELECT value FROM json_each(?))",
        use(list), into(sites), now;
    // The rows that refer to an article go first, the article itself last.
    for (const char *sql : {"DELETE FROM publish_tasks WHERE article_id IN (SELECT value FROM json_each(?))",
                            "DELETE FROM publish_batch_articles WHERE article_id IN (SELECT value FROM json_each(?))",
                            "DELETE FROM article_writes WHERE article_id IN (SELECT value FROM json_each(?))",
                            "DELETE FROM articles WHERE id IN (SELECT value FROM json_each(?))"})
        session << sql, use(list), now;
    // Runs after the deletions, so the new counts no longer include the removed tasks.
    refreshRemain(session, std::vector<std::int64_t>(sites.begin(), sites.end()));
}

// Counts afresh instead of subtracting, so repeating the call is harmless. A site with tasks of
// status 0, 0 and 2 gets 2, and one without waiting tasks gets 0.
void refreshRemain(Poco::Data::Session &session, const std::vector<std::int64_t> &siteIds)
{
    if (siteIds.empty())
        return;
    std::string list = SiteRecords::idListJson(siteIds);
    session << "UPDATE web SET article_remain = (SELECT COUNT(*) FROM publish_tasks AS t "
               "WHERE t.web_id = web.id AND t.status = 0) WHERE id IN (SELECT value FROM json_each(?))",
        use(list), now;
}

} // namespace ArticleRecords

} // namespace moorcell
