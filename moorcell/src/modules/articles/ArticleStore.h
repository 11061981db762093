#pragma once

#include <Poco/Data/Session.h>

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

// One article to store (table articles). status: 0 waiting to be written
// by a model, 1 draft, 2 published.
struct NewArticle
{
    std::string title;
    std::string content;
    std::string description;
    std::vector<std::string> keywords;
    // The "uni_key" of each category; keys of no category are left out.
    std::vector<std::string> cateKeys;
    std::string thumbnail;
    int status = 1;
    std::string msg;
    std::int64_t albumId = 0;
    std::string language;
    std::string author;
    std::int64_t parentId = 0;
    // The fields without a column of their own, as a JSON object.
    std::string extra = "{}";
};

// Inserts the article and its category links inside the caller's transaction
// (Store::transaction) and returns its id. time: Unix seconds of its
// creation (ServiceContext::clock().unixSeconds()).
std::int64_t insertArticle(Poco::Data::Session &session, const NewArticle &article, std::int64_t time);

} // namespace moorcell
