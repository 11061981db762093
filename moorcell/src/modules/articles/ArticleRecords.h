#pragma once

#include <Poco/Data/Session.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

class ApiRequest;

// Articles as the methods hand them out, and the article selection envelope.
namespace ArticleRecords {

inline constexpr const char *missingMessage = "文章不存在或已被删除";

// The reply form of an article: its columns, "keywords" as a list,
// "cate_list" ({"id", "name", "uni_key", "path"}) and "cate_keys" in the order
// they were linked, then the keys kept in "extra". Null when there is none.
Poco::JSON::Object::Ptr find(Poco::Data::Session &session, std::int64_t id);

// A digest of what an operator edits on the article: every key of find() but
// "status", "msg", the times and the categories' names, so that any save that
// changes the article changes it, and publishing does not. "" when there is
// no such article.
std::string editedState(Poco::Data::Session &session, std::int64_t id);

// Links the article to the categories of the keys (in that order), replacing
// its links; keys of no category are left out.
void linkCategories(Poco::Data::Session &session, std::int64_t id, const std::vector<std::string> &cateKeys);

// SQL condition on a row of articles: it belongs to the keyword bound twice
// (written from it, or one of its synonyms among the article's keywords).
inline constexpr const char *keywordCondition =
    "(CAST(json_extract(articles.extra, '$.keyword_id') AS INTEGER) = ? OR EXISTS (SELECT 1 FROM keywords AS k, "
    "json_each(articles.keywords) AS w WHERE k.id = ? AND instr('|' || k.name || '|', '|' || w.value || '|') > 0))";

// The articles a batch method acts on: with "check_all" every article of the
// filter ("status": 0 any, 1 drafts (0 and 1), else that status; "cate_id",
// "keyword_id", "keywords": every non-empty one in the title) except
// "uncheck_ids"; otherwise the existing ones of "check_ids".
std::vector<std::int64_t> selectedIds(Poco::Data::Session &session, const ApiRequest &request);

// Removes the articles with their category links, writing and publish tasks;
// the sites' "article_remain" follow.
void remove(Poco::Data::Session &session, const std::vector<std::int64_t> &ids);

// Sets web.article_remain of the sites to their waiting publish tasks.
void refreshRemain(Poco::Data::Session &session, const std::vector<std::int64_t> &siteIds);

// The texts trimmed, empty ones left out (list parameters).
std::vector<std::string> trimmedTexts(const std::vector<std::string> &texts);

// The texts of a JSON list text (anything else: none).
std::vector<std::string> textsOfJson(const std::string &text);

} // namespace ArticleRecords

} // namespace moorcell
