/*
 * Stores a new article together with its category links and returns its id, using the caller's
 * session so that both can belong to one transaction.
 */
#include "ArticleStore.h"

#include "ArticleRecords.h"
#include "JsonReply.h"
#include "Store.h"

namespace moorcell {

using namespace Poco::Data::Keywords;

std::int64_t insertArticle(Poco::Data::Session &session, const NewArticle &article, std::int64_t time)
{
    Poco::JSON::Array::Ptr keywords = JsonReply::array();
    for (const std::string &keyword : article.keywords)
        keywords->add(keyword);
    // The values are copied into local variables because use() binds by reference and the article
    // is const; they live until the insert has run.
    std::string title = article.title;
    std::string content = article.content;
    std::string description = article.description;
    std::string keywordText = JsonReply::stringify(keywords);
    int status = article.status;
    std::string msg = article.msg;
    std::string thumbnail = article.thumbnail;
    Poco::Int64 albumId = article.albumId;
    std::string language = article.language;
    std::string author = article.author;
    Poco::Int64 parentId = article.parentId;
    std::string extra = article.extra;
    // One stamp fills both times, so a new article starts with equal create_time and update_time.
    Poco::Int64 stamp = time;
    session << "INSERT INTO articles (title, content, description, keywords, status, msg, thumbnail, album_id, "
               "language, author, parent_id, extra, create_time, update_time) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        use(title), use(content), use(description), use(keywordText), use(status), use(msg), use(thumbnail),
        use(albumId), use(language), use(author), use(parentId), use(extra), use(stamp), use(stamp), now;
    // The id has to be read before the links are added, as their inserts would replace the
    // session's last insert id.
    Poco::Int64 id = Store::lastInsertId(session);
    ArticleRecords::linkCategories(session, id, article.cateKeys);
    return id;
}

} // namespace moorcell
