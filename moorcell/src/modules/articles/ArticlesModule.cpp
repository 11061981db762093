// The articles: "article.get", "article.save" (id 0 creates; keys the service
// has no column for are kept in "extra" and handed back unchanged) and
// "article.delete" by the article selection envelope.

#include "ApiError.h"
#include "ApiRequest.h"
#include "ArticleRecords.h"
#include "ArticleStore.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Store.h"

#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <set>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// Handles reading, saving and deleting of articles as free functions that share no state: each
// calls signedInCaller() first, then works through the Store of the request's context. A save
// gathers its values from the request before the transaction opens, then makes or looks up the
// row, fills it with one UPDATE used by both cases, links the categories and reads the record
// back. Keys outside knownKeys() travel in the "extra" column, so a client's own fields survive a
// round trip.
constexpr int failureCode = -1;

// The keys with a column or computed from the links; the rest go to "extra".
const std::set<std::string> &knownKeys()
{
    // Computed and read-only keys such as "cate_list" and "update_time" belong here too: a client
    // that sends a fetched record back would otherwise have them copied into "extra". A new
    // column's key must be added as well.
    static const std::set<std::string> keys = {
        "id",        "title",   "content",   "description", "keywords", "status",    "msg",         "thumbnail",
        "album_id",  "cate_list", "cate_keys", "language",  "author",   "parent_id", "create_time", "update_time",
    };
    return keys;
}

std::string keywordsJson(const std::vector<std::string> &keywords)
{
    // The column holds a JSON array as text, so no keywords are stored as an empty array, not as
    // an empty string.
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &keyword : keywords)
        list->add(keyword);
    return JsonReply::stringify(list);
}

Poco::JSON::Object::Ptr getArticle(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t id = request.integer("article_id", 0);
    Poco::JSON::Object::Ptr article = request.context().store().read(
        [id](Poco::Data::Session &session) { return ArticleRecords::find(session, id); });
    if (!article)
        throw ApiError(failureCode, ArticleRecords::missingMessage);
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("article", article);
    return reply;
}

// Every key of the record; "keywords" and "cate_keys" missing mean empty.
Poco::JSON::Object::Ptr saveArticle(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t id = request.integer("id", 0);
    if (id < 0)
        throw ApiError(failureCode, ArticleRecords::missingMessage);
    std::string title = request.text("title");
    std::string content = request.text("content");
    std::string description = request.text("description");
    std::string keywords = keywordsJson(ArticleRecords::trimmedTexts(request.values("keywords")));
    const std::vector<std::string> cateKeys = ArticleRecords::trimmedTexts(request.values("cate_keys"));
    std::string thumbnail = request.text("thumbnail");
    Poco::Int64 albumId = request.integer("album_id", 0);
    std::string language = request.text("language");
    std::string author = request.text("author");
    Poco::Int64 parentId = request.integer("parent_id", 0);
    // An empty "status" counts as not sent, while an empty "msg" counts as sent and clears the
    // stored message.
    const bool hasStatus = request.has("status") && !request.text("status").empty();
    const std::int64_t sentStatus = request.integer("status", 1);
    const bool hasMsg = request.has("msg");
    const std::string sentMsg = request.text("msg");

    Poco::JSON::Object::Ptr extra = JsonReply::object();
    // The named pointer keeps the object alive for the whole loop; iterating over a dereferenced
    // temporary would not guarantee that.
    const Poco::JSON::Object::Ptr nested = request.params().nested();
    for (const auto &[key, value] : *nested) {
        if (!knownKeys().count(key))
            extra->set(key, value);
    }
    // Taken once, so a new article is created and updated at the same second.
    Poco::Int64 stamp = request.context().clock().unixSeconds();

    Poco::JSON::Object::Ptr article = request.context().store().transaction([&](Poco::Data::Session &session) {
        Poco::Int64 articleId = id;
        if (id == 0) {
            // Only status and message are set here; the UPDATE below fills in the rest, so
            // creating and editing share one list of columns.
            NewArticle fresh;
            fresh.status = hasStatus ? int(sentStatus) : 1;
            fresh.msg = hasMsg ? sentMsg : std::string();
            articleId = insertArticle(session, fresh, stamp);
        } else {
            // Looked up inside the transaction and before any write; the record itself is not
            // used, only whether it exists.
            Poco::JSON::Object::Ptr old = ArticleRecords::find(session, id);
            if (!old)
                throw ApiError(failureCode, ArticleRecords::missingMessage);
            // Keys kept before and not sent now stay.
            std::string oldExtra;
            session << "SELECT extra FROM articles WHERE id = ?", use(articleId), into(oldExtra), now;
            try {
                Poco::JSON::Parser parser;
                const Poco::Dynamic::Var parsed = parser.parse(oldExtra);
                // Valid JSON may also be an array or a number, which extract would reject. Stored
                // text that is not an object is replaced by the keys sent.
                if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
                    Poco::JSON::Object::Ptr merged = parsed.extract<Poco::JSON::Object::Ptr>();
                    // Sent keys win: stored {"a":1,"b":2} with {"b":3} sent becomes {"a":1,"b":3}.
                    // A key is therefore not removed by leaving it out.
                    for (const auto &[key, value] : *extra)
                        merged->set(key, value);
                    extra = merged;
                }
            } catch (const Poco::Exception &) {
            }
        }
        std::string extraText = JsonReply::stringify(extra);
        // The 1 is only a filler for the binding: without a sent status the CASE keeps the one in
        // the row.
        Poco::Int64 status = hasStatus ? sentStatus : 1;
        // Placeholders are matched by position, so a new column needs its binding at the same
        // place. The flags are temporaries and go through bind, which copies, whereas use keeps a
        // reference to a variable.
        session << "UPDATE articles SET title = ?, content = ?, description = ?, keywords = ?, thumbnail = ?, "
                   "album_id = ?, language = ?, author = ?, parent_id = ?, extra = ?, update_time = ?, "
                   "status = CASE WHEN ? THEN ? ELSE status END, msg = CASE WHEN ? THEN ? ELSE msg END WHERE id = ?",
            use(title), use(content), use(description), use(keywords), use(thumbnail), use(albumId), use(language),
            use(author), use(parentId), use(extraText), use(stamp), bind(hasStatus ? 1 : 0), use(status),
            bind(hasMsg ? 1 : 0), bind(sentMsg), use(articleId), now;
        // Uses articleId, not id, which is still 0 for a new article; the row has to exist by now.
        ArticleRecords::linkCategories(session, articleId, cateKeys);
        // Read in the same transaction, so the reply shows the record as this save leaves it.
        return ArticleRecords::find(session, articleId);
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("article", article);
    return reply;
}

// The selection envelope; a selection that holds no article succeeds.
Poco::JSON::Object::Ptr deleteArticles(ApiRequest &request)
{
    request.signedInCaller();
    request.context().store().transaction([&request](Poco::Data::Session &session) {
        // The selection is resolved in the transaction that removes it, so no other write comes
        // between choosing and deleting.
        ArticleRecords::remove(session, ArticleRecords::selectedIds(session, request));
    });
    return JsonReply::object();
}

void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("article.get", &getArticle);
    setup.methods.registerMethod("article.save", &saveArticle);
    setup.methods.registerMethod("article.delete", &deleteArticles);
}

const Module articlesModule("articles", &install);

} // namespace

} // namespace moorcell
