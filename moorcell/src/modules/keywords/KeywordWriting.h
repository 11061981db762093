#pragma once

#include <Poco/Data/Session.h>

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

class ApiRequest;

// What the keyword methods and the scheduled write-and-publish share.
namespace KeywordWriting {

// A keyword and its synonyms are one name joined by "|".
std::vector<std::string> synonymsOf(const std::string &name);

// Queues an article written by a model from the keyword (status 0, its
// synonyms as keywords, "keyword_id" the keyword's id) inside the caller's
// transaction and returns its id. Unix ms: the moment its writing may begin.
std::int64_t queueArticle(Poco::Data::Session &session, std::int64_t keywordId, const std::string &name,
                          std::int64_t apiId, const std::string &script, const std::vector<std::string> &cateKeys,
                          std::int64_t time, std::int64_t dueMs);

// The SQL condition (on a keywords row named k) that an article row named
// articles was written from k: its "keyword_id" or one of k's synonyms among
// its keywords. Binds nothing.
inline constexpr const char *writtenFromCondition =
    "(json_extract(articles.extra, '$.keyword_id') = k.id OR EXISTS (SELECT 1 FROM json_each(articles.keywords) "
    "AS w WHERE instr('|' || k.name || '|', '|' || w.value || '|') > 0))";

} // namespace KeywordWriting

} // namespace moorcell
