#pragma once

#include <Poco/Data/Session.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

class ServiceContext;
class Store;

// What the batch methods share with the single-article tools: the checked
// publish settings and the publish tasks made from them, and the insertion of
// code snippets and pictures into an article's HTML.
namespace ArticleBatch {

inline constexpr int refusedCode = -1;

// Publish settings ("publish": the PublishSettings JSON) as checked: the
// "web" selection names one site at least, the daily schedule (when on) is
// valid. ApiError(refusedCode, a Chinese message) otherwise.
struct PublishPlan
{
    Poco::JSON::Object::Ptr settings;
    std::string title;
    std::int64_t gid = 0;
};
PublishPlan checkedPublishSettings(Store &store, const std::string &json);

// Records a publish batch over the articles (inside the caller's
// transaction); the written ones (status 1 or more, no writing task) get
// their publish tasks at once, the others once written (makePublishTasks).
void recordPublishBatch(ServiceContext &context, Poco::Data::Session &session, const PublishPlan &plan,
                        const std::vector<std::int64_t> &articleIds);

// The publish tasks of a written article for every batch that waits for it:
// one per chosen site, or with "one2more" off one site taken in turn; the
// sites' "article_remain" follow.
void makePublishTasks(ServiceContext &context, Poco::Data::Session &session, std::int64_t articleId);

// Code snippets of the groups (none: every group), pinned ("sort" 9999)
// first, then oldest first; at most `most`.
std::vector<std::string> codeSnippets(Poco::Data::Session &session, const std::vector<std::int64_t> &groups,
                                      std::int64_t most);

// How pictures go into an article (the "insert_img" map).
struct PictureRule
{
    // Local albums, or one negative id: minus an image account's id.
    std::vector<std::int64_t> albums;
    std::vector<std::string> keywords;
    std::int64_t every = 0;
    bool byH2 = false;
    // "left", "center" or "right"; anything else: none.
    std::string align;
};
// The rule of an "insert_img" JSON object; ApiError(refusedCode) when it is
// not one or sets no place for a picture.
PictureRule pictureRuleOf(const std::string &json);
// ApiError(refusedCode) unless the rule can give pictures: an image account
// that is ready, or albums that hold pictures.
void requirePictures(ServiceContext &context, const PictureRule &rule);
// The content with pictures put in by the rule (generated pictures wait the
// model's time). ApiError(refusedCode) as requirePictures.
std::string withPictures(ServiceContext &context, const std::string &content, const PictureRule &rule);

} // namespace ArticleBatch

} // namespace moorcell
