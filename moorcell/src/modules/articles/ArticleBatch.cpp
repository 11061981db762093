/*
 * Turns publish settings and picture rules, both sent as JSON, into database rows and article
 * HTML. Publish settings are checked, then stored as a batch with a waiting row for each article;
 * makePublishTasks later reads the stored JSON back, chooses the sites afresh and replaces the
 * waiting rows with tasks. Pictures take a separate path: the sign of the rule's first album id
 * decides between drawing them and reading them from albums, and they are then spread over the
 * insertion points of the content. The rows of a batch are written through the caller's session,
 * so its transaction covers them.
 */
#include "ArticleBatch.h"

#include "ApiError.h"
#include "ArticleRecords.h"
#include "Clock.h"
#include "JsonReply.h"
#include "ModelWork.h"
#include "ServiceContext.h"
#include "Store.h"
#include "modules/PngImage.h"
#include "modules/SiteRecords.h"
#include "modules/StaticFiles.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Parser.h>
#include <Poco/MD5Engine.h>
#include <Poco/String.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace ArticleBatch {

namespace {

constexpr const char *badSettings = "发布设置格式不正确";

// Null for anything but a JSON object, including an empty value, an array or a number, so callers
// need only test the pointer.
Poco::JSON::Object::Ptr objectOf(const Poco::Dynamic::Var &value)
{
    return value.type() == typeid(Poco::JSON::Object::Ptr) ? value.extract<Poco::JSON::Object::Ptr>() : nullptr;
}

// Text that does not parse and text that parses to something else, such as "[1]", both give null.
Poco::JSON::Object::Ptr parseObject(const std::string &text)
{
    try {
        Poco::JSON::Parser parser;
        return objectOf(parser.parse(text));
    } catch (const Poco::Exception &) {
        return nullptr;
    }
}

// A null object, a missing key and a JSON null all read as false, so an absent "cron" counts as
// switched off. Only a value that Poco cannot convert is refused, with the caller's message.
bool flagOf(const Poco::JSON::Object::Ptr &object, const std::string &key, const char *message = badSettings)
{
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return false;
    try {
        return object->get(key).convert<bool>();
    } catch (const Poco::Exception &) {
        throw ApiError(refusedCode, message);
    }
}

// The fallback stands in for a missing or null value only; a 0 that was sent stays 0. The result
// is a double so that callers can still see a fraction and refuse it.
double numberOf(const Poco::JSON::Object::Ptr &object, const std::string &key, double fallback,
                const char *message = badSettings)
{
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return fallback;
    try {
        return object->get(key).convert<double>();
    } catch (const Poco::Exception &) {
        throw ApiError(refusedCode, message);
    }
}

std::string textOf(const Poco::JSON::Object::Ptr &object, const std::string &key)
{
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return {};
    return object->get(key).convert<std::string>();
}

// Order, duplicates and negative ids are kept; picture rules rely on the negative ones. One bad
// entry refuses the whole list: [3, 4.5] throws, while 3.0 is taken as 3.
std::vector<std::int64_t> idsOf(const Poco::JSON::Object::Ptr &object, const std::string &key,
                                const char *message = badSettings)
{
    std::vector<std::int64_t> ids;
    if (!object || !object->has(key) || object->get(key).isEmpty())
        return ids;
    const Poco::Dynamic::Var value = object->get(key);
    if (value.type() != typeid(Poco::JSON::Array::Ptr))
        throw ApiError(refusedCode, message);
    for (const Poco::Dynamic::Var &entry : *value.extract<Poco::JSON::Array::Ptr>()) {
        double number = 0;
        try {
            number = entry.convert<double>();
        } catch (const Poco::Exception &) {
            throw ApiError(refusedCode, message);
        }
        if (number != std::floor(number))
            throw ApiError(refusedCode, message);
        ids.push_back(std::int64_t(number));
    }
    return ids;
}

// Seconds since midnight of "H:MM"/"HH:MM", or -1.
int clockSeconds(const std::string &text)
{
    // Hours run from 0 to 23 with an optional leading zero, minutes need two digits: "7:05"
    // passes, "7:5" and "24:00" do not. A missing time arrives as empty text and fails here too.
    static const std::regex pattern("^([01]?\\d|2[0-3]):([0-5]\\d)$");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return -1;
    // "9:30" gives 9 * 3600 + 30 * 60 = 34200. Both groups hold only digits by now, so stoi cannot
    // throw.
    return std::stoi(match[1].str()) * 3600 + std::stoi(match[2].str()) * 60;
}

// The daily schedule, when it is on: a valid window that holds one post at
// least, "every" 1 or more minutes and "max" 1 or more posts.
void checkSchedule(const Poco::JSON::Object::Ptr &cron)
{
    // A schedule that is off is not looked at further, so its times may be malformed.
    if (!flagOf(cron, "open"))
        return;
    const int start = clockSeconds(textOf(cron, "start_time"));
    if (start < 0)
        throw ApiError(refusedCode, "请输入正确的开始时间格式：00:00");
    const int end = clockSeconds(textOf(cron, "end_time"));
    if (end < 0)
        throw ApiError(refusedCode, "请输入正确的结束时间格式：23:59");
    // Both times belong to the same day: a window over midnight, such as 22:00 to 02:00, comes out
    // negative and is refused.
    const int window = end - start;
    if (window <= 0)
        throw ApiError(refusedCode, "结束时间应该晚于开始时间");
    const double every = numberOf(cron, "every", 3);
    if (every < 1)
        throw ApiError(refusedCode, "最少间隔时间至少为1分钟");
    // The window is in seconds and "every" in minutes. From 09:00 to 09:30 the window is 1800: 30
    // minutes still fits, 31 (1860) is refused and the message names 30.
    if (window < every * 60)
        throw ApiError(refusedCode, "最少间隔时间请不要超过" + std::to_string(window / 60) + "分钟");
    const double most = numberOf(cron, "max", 10);
    if (most < 1 || most != std::floor(most))
        throw ApiError(refusedCode, "每天发布数至少为1篇");
}

// The sites of the settings' "web" selection, in id order.
std::vector<std::int64_t> chosenSites(Store &store, const Poco::JSON::Object::Ptr &web)
{
    const std::vector<std::int64_t> unchecked = idsOf(web, "uncheck_ids");
    std::vector<std::int64_t> sites;
    // The search runs again on each call, so a stored batch follows the sites as they are when its
    // tasks are made. It takes sites of status 1 only, whereas ids listed by hand are checked for
    // existence alone.
    if (flagOf(web, "check_all")) {
        SiteFilter filter;
        filter.gid = std::int64_t(numberOf(web, "gid", 0));
        filter.statuses = {1};
        std::vector<std::string> keywords;
        std::string keyword;
        // The added space ends the last word, which would otherwise never be pushed. Two spaces in
        // a row yield an empty piece before the trimming.
        for (char c : textOf(web, "keyword") + " ") {
            if (c == ' ') {
                keywords.push_back(keyword);
                keyword.clear();
            } else {
                keyword += c;
            }
        }
        filter.keywords = ArticleRecords::trimmedTexts(keywords);
        sites = SiteRecords::searchSiteIds(store, filter);
    } else {
        // The ids travel as one JSON text bound to one placeholder, whatever their number. IN
        // drops repeats and unknown ids: [5, 5, 99] without a site 99 gives just 5.
        std::string wanted = SiteRecords::idListJson(idsOf(web, "check_ids"));
        store.withSession([&](Poco::Data::Session &session) {
            std::vector<Poco::Int64> found;
            session << "SELECT id FROM web WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id", use(wanted),
                into(found), now;
            sites.assign(found.begin(), found.end());
        });
    }
    // Applied after both branches, so "uncheck_ids" wins even over an id that "check_ids" names.
    sites.erase(std::remove_if(sites.begin(), sites.end(),
                               [&unchecked](std::int64_t id) {
                                   return std::find(unchecked.begin(), unchecked.end(), id) != unchecked.end();
                               }),
                sites.end());
    return sites;
}

std::string md5Hex(const std::string &text)
{
    Poco::MD5Engine engine;
    engine.update(text);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// Pictures drawn for a model account, kept among the served files.
std::vector<std::string> generatedPictures(ServiceContext &context, const std::string &content, std::size_t count)
{
    static const PngImage::Rgb colours[] = {{0x3b, 0x82, 0xc4}, {0x2f, 0xa8, 0x7e}, {0xe0, 0x8a, 0x2e},
                                            {0xc2, 0x4d, 0x5c}, {0x7a, 0x5c, 0xc7}};
    std::vector<std::string> paths;
    context.store().transaction([&](Poco::Data::Session &session) {
        for (std::size_t i = 0; i < count; ++i) {
            // The name depends only on the content and the index, so drawing again for unchanged
            // content replaces the same files instead of adding new ones.
            const std::string digest = md5Hex(content + "#" + std::to_string(i));
            const std::string path = std::string("/static/image/gen-") + digest + ".png";
            // The first hex digit's character code picks the colour: '0' is 48 and gives 48 % 5 =
            // 3, 'a' is 97 and gives 2.
            StaticFiles::put(session, path, "image/png",
                             PngImage::cover(480, 300, colours[digest[0] % 5], int(i)));
            paths.push_back(path);
        }
    });
    return paths;
}

// The album pictures, those whose keywords hold one of the keywords first.
std::vector<std::string> albumPictures(ServiceContext &context, const std::vector<std::int64_t> &albums,
                                       const std::vector<std::string> &keywords)
{
    std::vector<std::int64_t> positive;
    // A negative id stands for an image account, not an album, so it is left out of the query.
    std::copy_if(albums.begin(), albums.end(), std::back_inserter(positive), [](std::int64_t id) { return id > 0; });
    std::string albumList = SiteRecords::idListJson(positive);
    Poco::JSON::Array::Ptr wanted = JsonReply::array();
    for (const std::string &keyword : ArticleRecords::trimmedTexts(keywords))
        wanted->add(keyword);
    std::string wantedList = JsonReply::stringify(wanted);
    return context.store().read([&](Poco::Data::Session &session) {
        std::vector<std::string> paths;
        // Keywords only sort, they do not filter: EXISTS is 1 for a match and 0 otherwise, so
        // matching pictures lead and the rest follow, each part by id. With no keywords the order
        // is by id alone.
        session << "SELECT path FROM images WHERE album_id IN (SELECT value FROM json_each(?)) ORDER BY "
                   "EXISTS (SELECT 1 FROM json_each(images.keywords) AS k WHERE k.value IN "
                   "(SELECT value FROM json_each(?))) DESC, id",
            use(albumList), use(wantedList), into(paths), now;
        return paths;
    });
}

// Only the first id decides: [-7, 4] means account 7 and the 4 is ignored, while [4, -7] means
// album 4.
bool byAccount(const PictureRule &rule)
{
    return !rule.albums.empty() && rule.albums.front() < 0;
}

constexpr const char *noPictures = "所选相册中没有可插入的图片";

} // namespace

PublishPlan checkedPublishSettings(Store &store, const std::string &json)
{
    PublishPlan plan;
    plan.settings = parseObject(json);
    if (!plan.settings)
        throw ApiError(refusedCode, badSettings);
    const Poco::JSON::Object::Ptr web = plan.settings->has("web") ? objectOf(plan.settings->get("web")) : nullptr;
    if (!web)
        throw ApiError(refusedCode, "请选择网站");
    const Poco::JSON::Object::Ptr cron = plan.settings->has("cron") ? objectOf(plan.settings->get("cron")) : nullptr;
    // A missing "cron" is fine, but one that is present and not an object is refused, JSON null
    // included.
    if (plan.settings->has("cron") && !cron)
        throw ApiError(refusedCode, badSettings);
    checkSchedule(cron);
    plan.title = textOf(plan.settings, "title");
    plan.gid = std::int64_t(numberOf(plan.settings, "gid", 0));
    // The sites found only prove that the selection is not empty; they are not kept in the plan,
    // since makePublishTasks chooses again from the stored settings.
    if (chosenSites(store, web).empty())
        throw ApiError(refusedCode, "请选择网站");
    return plan;
}

void recordPublishBatch(ServiceContext &context, Poco::Data::Session &session, const PublishPlan &plan,
                        const std::vector<std::int64_t> &articleIds)
{
    // Named copies, because use() binds to a variable by reference and cannot take a constant or a
    // temporary.
    Poco::Int64 stamp = context.clock().unixSeconds();
    Poco::Int64 gid = plan.gid;
    std::string title = plan.title;
    std::string settingsText = JsonReply::stringify(plan.settings);
    session << "INSERT INTO publish_batches (gid, title, settings, create_time) VALUES (?, ?, ?, ?)", use(gid),
        use(title), use(settingsText), use(stamp), now;
    // Must be read before the next INSERT on this session, which would change it.
    Poco::Int64 batch = Store::lastInsertId(session);
    for (Poco::Int64 article : articleIds) {
        // The waiting row comes first even for a written article, since makePublishTasks finds its
        // batches through these rows.
        session << "INSERT OR IGNORE INTO publish_batch_articles (batch_id, article_id) VALUES (?, ?)", use(batch),
            use(article), now;
        int written = 0;
        session << "SELECT COUNT(*) FROM articles WHERE id = ? AND status >= 1 "
                   "AND id NOT IN (SELECT article_id FROM article_writes)",
            use(article), into(written), now;
        if (written > 0)
            makePublishTasks(context, session, article);
    }
}

void makePublishTasks(ServiceContext &context, Poco::Data::Session &session, std::int64_t articleId)
{
    Poco::Data::Statement select(session);
    select << "SELECT b.id, b.settings FROM publish_batch_articles AS p JOIN publish_batches AS b "
              "ON b.id = p.batch_id WHERE p.article_id = ? ORDER BY b.id";
    // bind() copies its value, so a temporary will do here, unlike with use().
    select.addBind(bind(Poco::Int64(articleId)));
    select.execute();
    // The rows are all fetched before the loop starts deleting from the table they came from.
    const Poco::Data::RecordSet rows(select);
    std::vector<std::int64_t> touched;
    Poco::Int64 stamp = context.clock().unixSeconds();
    Poco::Int64 article = articleId;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        Poco::Int64 batch = integerAt(rows, 0, row);
        const Poco::JSON::Object::Ptr settings = parseObject(textAt(rows, 1, row));
        const Poco::JSON::Object::Ptr web = settings && settings->has("web") ? objectOf(settings->get("web")) : nullptr;
        std::vector<std::int64_t> sites;
        std::string schedule = "{}";
        // Settings that raise an ApiError leave this batch without sites instead of stopping the
        // other batches; its waiting row is still removed below.
        try {
            sites = chosenSites(context.store(), web);
            if (settings && settings->has("cron") && objectOf(settings->get("cron")))
                schedule = JsonReply::stringify(settings->get("cron"));
        } catch (const ApiError &) {
        }
        if (!sites.empty() && !flagOf(settings, "one2more")) {
            int made = 0;
            // The number of tasks already made for the batch serves as the turn counter: with
            // sites 3, 5, 8 and four tasks made, 4 % 3 = 1 picks site 5. Each article adds one
            // task and so moves the turn on by one.
            session << "SELECT COUNT(*) FROM publish_tasks WHERE batch_id = ?", use(batch), into(made), now;
            sites = {sites[std::size_t(made) % sites.size()]};
        }
        for (Poco::Int64 site : sites) {
            session << "INSERT INTO publish_tasks (batch_id, article_id, web_id, status, schedule, create_time) "
                       "VALUES (?, ?, ?, 0, ?, ?)",
                use(batch), use(article), use(site), use(schedule), use(stamp), now;
            touched.push_back(site);
        }
        // Removing the waiting row keeps a second call for this article from making the same tasks
        // again.
        session << "DELETE FROM publish_batch_articles WHERE batch_id = ? AND article_id = ?", use(batch),
            use(article), now;
    }
    // Called once after all inserts; a site shared by several batches may be listed more than
    // once.
    ArticleRecords::refreshRemain(session, touched);
}

std::vector<std::string> codeSnippets(Poco::Data::Session &session, const std::vector<std::int64_t> &groups,
                                      std::int64_t most)
{
    std::string groupList = SiteRecords::idListJson(groups);
    // A limit below 1 is raised to 1, so callers cannot ask for an empty result.
    Poco::Int64 limit = std::max<std::int64_t>(1, most);
    std::vector<std::string> found;
    // An empty group list becomes "[]", whose length 0 lets every group through. The list is bound
    // twice, once for each placeholder. Among snippets that are not pinned, "sort" has no effect.
    session << "SELECT content FROM code_snippets WHERE json_array_length(?) = 0 "
               "OR gid IN (SELECT value FROM json_each(?)) ORDER BY sort = 9999 DESC, id LIMIT ?",
        use(groupList), use(groupList), use(limit), into(found), now;
    return found;
}

PictureRule pictureRuleOf(const std::string &json)
{
    constexpr const char *badRule = "配图设置格式不正确";
    const Poco::JSON::Object::Ptr object = parseObject(json);
    if (!object)
        throw ApiError(refusedCode, badRule);
    PictureRule rule;
    rule.albums = idsOf(object, "album_ids", badRule);
    // Fractions are cut and negatives raised to 0, so 0.5 and -5 both mean no interval; unless
    // "replace" is set, the rule is then refused below. The keywords are not read here and stay
    // empty for the caller to fill.
    rule.every = std::max<std::int64_t>(0, std::int64_t(numberOf(object, "every", 0, badRule)));
    rule.byH2 = flagOf(object, "replace", badRule);
    rule.align = textOf(object, "align");
    if (rule.every == 0 && !rule.byH2)
        throw ApiError(refusedCode, "请设置配图选项");
    return rule;
}

// Makes the same checks as withPictures without drawing or waiting, so a caller can refuse early.
// The keywords are left out because they change only the order of the album pictures.
void requirePictures(ServiceContext &context, const PictureRule &rule)
{
    if (byAccount(rule)) {
        ModelWork::requireReadyAccount(context, -rule.albums.front(), "image");
        return;
    }
    if (albumPictures(context, rule.albums, {}).empty())
        throw ApiError(refusedCode, noPictures);
}

std::string withPictures(ServiceContext &context, const std::string &content, const PictureRule &rule)
{
    // Checked again because a PictureRule can also be filled in without pictureRuleOf.
    if (rule.every == 0 && !rule.byH2)
        throw ApiError(refusedCode, "请设置配图选项");
    const std::vector<std::size_t> points = ModelWork::insertionPoints(content, rule.every, rule.byH2);
    std::vector<std::string> pictures;
    if (byAccount(rule)) {
        // Readiness is tested before the delay, so an account that cannot be used is refused at
        // once. Albums hold minus the account's id: -7 becomes 7.
        ModelWork::requireReadyAccount(context, -rule.albums.front(), "image");
        ModelWork::simulateDelay(context);
        pictures = generatedPictures(context, content, points.size());
    } else {
        pictures = albumPictures(context, rule.albums, rule.keywords);
    }
    // Also keeps the modulo below from dividing by zero.
    if (pictures.empty())
        throw ApiError(refusedCode, noPictures);
    const std::string alt = ModelWork::escapeHtml(rule.keywords.empty() ? std::string() : rule.keywords.front());
    const std::string align = Poco::trim(rule.align);
    // The alignment goes into the markup unescaped, so only these three words may pass; any other
    // value leaves the style out.
    const bool known = align == "left" || align == "center" || align == "right";
    const std::string style = known ? " style=\"text-align:" + align + "\"" : std::string();
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Pictures repeat in turn when there are more points than pictures: two pictures over five
        // points give 0, 1, 0, 1, 0.
        pieces.push_back("<p" + style + "><img src=\"" + ModelWork::escapeHtml(pictures[i % pictures.size()])
                         + "\" alt=\"" + alt + "\"></p>");
    }
    // The points are positions in the original content, so that same text must be passed here;
    // pieces holds one entry for each point, in the same order.
    return ModelWork::insertAt(content, points, pieces);
}

} // namespace ArticleBatch

} // namespace moorcell
