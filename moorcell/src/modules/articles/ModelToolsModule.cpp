// The editor's model tools, simulated (ModelWork): "article.title.take",
// "article.desc.take", "article.keywords.take", "article.write", "ai.trans",
// "lan.search" and "article.title.make" need a ready account of their kind;
// "article.keyword.take" finds the library keywords in a text, and
// "article.img.insert" / "article.code.insert" place pictures and snippets.

#include "ApiError.h"
#include "ArticleBatch.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "ModelWork.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Store.h"
#include "modules/RequestLists.h"
#include "modules/keywords/KeywordWriting.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/String.h>

#include <algorithm>
#include <set>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

using ModelWork::refusedCode;

// The languages a text model writes in.
const std::vector<std::pair<int, const char *>> &writingLanguages()
{
    // Built at the first call and shared by later ones, so callers may keep the reference.
    static const std::vector<std::pair<int, const char *>> list = {
        {1, "中文"}, {2, "英语"},   {3, "日语"},     {4, "韩语"},     {5, "法语"},   {6, "德语"},
        {7, "俄语"}, {8, "西班牙语"}, {9, "葡萄牙语"}, {10, "意大利语"}, {11, "阿拉伯语"}, {12, "泰语"},
    };
    return list;
}

// No texts give an empty array, not a null, so the client can loop over the reply without a check.
Poco::JSON::Array::Ptr textList(const std::vector<std::string> &texts)
{
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &text : texts)
        list->add(text);
    return list;
}

// The value may be a string or a JSON array, as Var holds either; this is the one-key reply the
// methods here share.
Poco::JSON::Object::Ptr replyWith(const std::string &key, const Poco::Dynamic::Var &value)
{
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set(key, value);
    return reply;
}

// A method on a ready text model: checks "api_id", waits the model's time and
// answers answer(request) under key.
MethodHandler textModelMethod(const char *key, std::function<Poco::Dynamic::Var(const ApiRequest &)> answer)
{
    // Only the pointer key is captured, so it must outlive the handler; string literals do. The
    // account is checked before the delay, so a refusal comes at once. A missing "api_id" becomes
    // 0, which requireReadyAccount refuses.
    return [key, answer = std::move(answer)](ApiRequest &request) {
        request.signedInCaller();
        ModelWork::requireReadyAccount(request.context(), request.integer("api_id", 0), "text");
        ModelWork::simulateDelay(request.context());
        return replyWith(key, answer(request));
    };
}

Poco::JSON::Object::Ptr translate(ApiRequest &request)
{
    request.signedInCaller();
    const std::string provider = Poco::trim(request.text("trans_name"));
    // Looks the account up by provider name, not by id as the text methods do. An unknown provider
    // and one without filled credentials get different refusals.
    ModelWork::requireReadyProvider(request.context(), provider, "trans");
    const std::string query = request.text("query");
    // Comes after the provider check, so even an empty query is refused for an unready provider.
    // When the provider is ready, the empty answer skips the delay.
    if (query.empty())
        return replyWith("res", std::string());
    ModelWork::simulateDelay(request.context());
    // The target only ends up in the mark: "Hi" to "en" gives "[en] Hi", and without a target
    // "[auto] Hi".
    const std::string to = Poco::trim(request.text("to"));
    return replyWith("res", ModelWork::translated(query, to.empty() ? std::string("auto") : to));
}

// "g_name": a text model's provider -> "lan_list".
Poco::JSON::Object::Ptr searchLanguages(ApiRequest &request)
{
    request.signedInCaller();
    const std::string provider = Poco::trim(request.text("g_name"));
    // An account of this provider is enough here; its credentials are not examined and no delay is
    // simulated.
    if (!ModelWork::isProvider(request.context(), provider, "text"))
        throw ApiError(refusedCode, "不支持的接口：" + provider);
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const auto &[id, name] : writingLanguages()) {
        // A new object for each language: the list keeps shared pointers, so reusing one object
        // would make all entries show the last language.
        Poco::JSON::Object::Ptr language = JsonReply::object();
        language->set("id", id);
        language->set("name", std::string(name));
        list->add(language);
    }
    return replyWith("lan_list", list);
}

// The library's keywords that occur in "content", in library order: a keyword
// stored with synonyms ("苹果|Apple") gives each of its synonyms the content
// holds, every word once.
Poco::JSON::Object::Ptr takeLocalKeywords(ApiRequest &request)
{
    request.signedInCaller();
    // Not const because Poco's use() binds by reference and rejects const variables.
    std::string content = request.text("content");
    std::vector<std::string> names = request.context().store().read([&content](Poco::Data::Session &session) {
        std::vector<std::string> candidates;
        // Narrows the candidates in the database. A name with '|' is let through unchecked, since
        // the content would hold one of its synonyms and not the whole "苹果|Apple"; the loop below
        // decides on those.
        session << "SELECT name FROM keywords WHERE name != '' AND (instr(?, name) > 0 OR instr(name, '|') > 0) "
                   "ORDER BY id",
            use(content), into(candidates), now;
        return candidates;
    });
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const std::string &name : names) {
        for (const std::string &synonym : KeywordWriting::synonymsOf(name)) {
            // The content is tested first, so only words really found enter seen. For the content
            // "Apple派", the name "苹果|Apple" yields just "Apple". The comparison is exact, so
            // "apple" would not match.
            if (content.find(synonym) != std::string::npos && seen.insert(synonym).second)
                found.push_back(synonym);
        }
    }
    return replyWith("keywords", textList(found));
}

// "content", "album_ids" (or a single negative id: pictures of that image
// account), "keywords", "every", "replace", "align" -> "res".
Poco::JSON::Object::Ptr insertImages(ApiRequest &request)
{
    request.signedInCaller();
    ArticleBatch::PictureRule rule;
    // The ids go on as given, negative ones included, because the sign tells an image account from
    // an album.
    rule.albums = integerValues(request, "album_ids");
    rule.keywords = request.values("keywords");
    // A negative distance is raised to 0 before it enters the rule.
    rule.every = std::max<std::int64_t>(0, request.integer("every", 0));
    // The request calls this "replace", but it sets the rule's byH2.
    rule.byH2 = request.flag("replace", false);
    rule.align = request.text("align");
    return replyWith("res", ArticleBatch::withPictures(request.context(), request.text("content"), rule));
}

// "content", "gid_list" (none: every group), "every" (default 100), "max"
// (default 1) -> "res": pinned snippets first, then oldest first.
Poco::JSON::Object::Ptr insertCode(ApiRequest &request)
{
    request.signedInCaller();
    const std::string content = request.text("content");
    const std::vector<std::int64_t> groups = integerValues(request, "gid_list");
    // With 0, insertionPoints counts no characters and returns just the end of the content.
    const std::int64_t every = std::max<std::int64_t>(0, request.integer("every", 100));
    // At least one snippet is asked for, so an empty result below means the groups hold none, not
    // that "max" was 0.
    const std::int64_t most = std::max<std::int64_t>(1, request.integer("max", 1));
    std::vector<std::string> snippets = request.context().store().read(
        [&](Poco::Data::Session &session) { return ArticleBatch::codeSnippets(session, groups, most); });
    if (snippets.empty())
        throw ApiError(refusedCode, "所选分组中没有可插入的代码");
    // Snippets beyond the points go to the end. With every 100, max 3 and five paragraphs of 50
    // characters, the first two land after paragraphs two and four and the third at the end.
    return replyWith("res", ModelWork::insertAt(content, ModelWork::insertionPoints(content, every, false), snippets));
}

// The first five methods differ only in reply key and answer, so textModelMethod supplies their
// sign-in, account check and delay. The others are registered directly because their checks
// differ.
void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("article.title.take", textModelMethod("title", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(ModelWork::titleOf(request.text("content")));
                                 }));
    setup.methods.registerMethod("article.desc.take", textModelMethod("desc", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(ModelWork::summaryOf(request.text("content")));
                                 }));
    setup.methods.registerMethod("article.keywords.take", textModelMethod("keywords", [](const ApiRequest &request) {
                                     // The words are wrapped in a JSON array here, because the
                                     // handler passes on whatever Var the answer returns.
                                     return Poco::Dynamic::Var(
                                         textList(ModelWork::keywordsOf(request.text("content"))));
                                 }));
    setup.methods.registerMethod("article.write", textModelMethod("content", [](const ApiRequest &request) {
                                     // The lines of "script" have meaning by position, as
                                     // articleText reads them, so the text goes on unsplit.
                                     return Poco::Dynamic::Var(ModelWork::articleText(
                                         request.text("title"), request.values("keywords"), request.text("script")));
                                 }));
    setup.methods.registerMethod("article.title.make", textModelMethod("title_list", [](const ApiRequest &request) {
                                     // "ask" is a list of strings; titlesFor reads both the topics
                                     // and the wanted number of titles from it.
                                     return Poco::Dynamic::Var(textList(ModelWork::titlesFor(request.values("ask"))));
                                 }));
    setup.methods.registerMethod("ai.trans", &translate);
    setup.methods.registerMethod("lan.search", &searchLanguages);
    setup.methods.registerMethod("article.keyword.take", &takeLocalKeywords);
    setup.methods.registerMethod("article.img.insert", &insertImages);
    setup.methods.registerMethod("article.code.insert", &insertCode);
}

// Hands over install as a pointer; the methods exist only once it has been called with a setup.
const Module modelToolsModule("model_tools", &install);

} // namespace

} // namespace moorcell
