/*
 * Splits a keyword name into its synonyms and turns one keyword into a waiting article plus the
 * article_writes row that carries its model account, script and due time. The article goes in
 * first because both later statements need its id.
 */
#include "KeywordWriting.h"

#include "modules/articles/ArticleStore.h"

#include <Poco/String.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace KeywordWriting {

std::vector<std::string> synonymsOf(const std::string &name)
{
    std::vector<std::string> synonyms;
    std::string part;
    // The extra "|" closes the last part, so no code is needed after the loop: "a| b ||c" gives
    // "a", "b", "c", the blank part being dropped.
    for (char c : name + "|") {
        if (c != '|') {
            part += c;
            continue;
        }
        if (!Poco::trim(part).empty())
            synonyms.push_back(Poco::trim(part));
        part.clear();
    }
    return synonyms;
}

std::int64_t queueArticle(Poco::Data::Session &session, std::int64_t keywordId, const std::string &name,
                          std::int64_t apiId, const std::string &script, const std::vector<std::string> &cateKeys,
                          std::int64_t time, std::int64_t dueMs)
{
    NewArticle article;
    article.keywords = synonymsOf(name);
    article.cateKeys = cateKeys;
    article.status = 0;
    article.msg = "排队等待GPT辅写文章";
    Poco::Int64 id = insertArticle(session, article, time);
    Poco::Int64 keyword = keywordId;
    session << "UPDATE articles SET extra = json_set(extra, '$.keyword_id', ?) WHERE id = ?", use(keyword), use(id),
        now;
    // use keeps a reference to its variable, so the values are bound from locals that live until
    // now runs the statement.
    Poco::Int64 account = apiId;
    std::string text = script;
    Poco::Int64 due = dueMs;
    Poco::Int64 stamp = time;
    session << "INSERT INTO article_writes (article_id, api_id, script, step, due_ms, create_time) "
               "VALUES (?, ?, ?, 0, ?, ?)",
        use(id), use(account), use(text), use(due), use(stamp), now;
    return id;
}

} // namespace KeywordWriting

} // namespace moorcell
