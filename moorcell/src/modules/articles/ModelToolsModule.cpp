// The editor's model tools, simulated (ModelWork): "article.title.take",
// "article.desc.take", "article.keywords.take", "article.write", "ai.trans",
// "lan.search" and "article.title.make" need a ready account of their kind;
// "article.keyword.take" finds the library keywords in a text, and
// "article.img.insert" / "article.code.insert" place pictures and snippets.

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "ModelWork.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Store.h"
#include "modules/PngImage.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"
#include "modules/StaticFiles.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/MD5Engine.h>
#include <Poco/String.h>

#include <algorithm>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

using ModelWork::refusedCode;

// The languages a text model writes in.
const std::vector<std::pair<int, const char *>> &writingLanguages()
{
    static const std::vector<std::pair<int, const char *>> list = {
        {1, "中文"}, {2, "英语"},   {3, "日语"},     {4, "韩语"},     {5, "法语"},   {6, "德语"},
        {7, "俄语"}, {8, "西班牙语"}, {9, "葡萄牙语"}, {10, "意大利语"}, {11, "阿拉伯语"}, {12, "泰语"},
    };
    return list;
}

Poco::JSON::Array::Ptr textList(const std::vector<std::string> &texts)
{
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &text : texts)
        list->add(text);
    return list;
}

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
    ModelWork::requireReadyProvider(request.context(), provider, "trans");
    const std::string query = request.text("query");
    if (query.empty())
        return replyWith("res", std::string());
    ModelWork::simulateDelay(request.context());
    const std::string to = Poco::trim(request.text("to"));
    return replyWith("res", ModelWork::translated(query, to.empty() ? std::string("auto") : to));
}

// "g_name": a text model's provider -> "lan_list".
Poco::JSON::Object::Ptr searchLanguages(ApiRequest &request)
{
    request.signedInCaller();
    const std::string provider = Poco::trim(request.text("g_name"));
    if (!ModelWork::isProvider(request.context(), provider, "text"))
        throw ApiError(refusedCode, "不支持的接口：" + provider);
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const auto &[id, name] : writingLanguages()) {
        Poco::JSON::Object::Ptr language = JsonReply::object();
        language->set("id", id);
        language->set("name", std::string(name));
        list->add(language);
    }
    return replyWith("lan_list", list);
}

// The library's keywords that occur in "content", in library order.
Poco::JSON::Object::Ptr takeLocalKeywords(ApiRequest &request)
{
    request.signedInCaller();
    std::string content = request.text("content");
    std::vector<std::string> found = request.context().store().read([&content](Poco::Data::Session &session) {
        std::vector<std::string> names;
        session << "SELECT name FROM keywords WHERE name != '' AND instr(?, name) > 0 GROUP BY name ORDER BY MIN(id)",
            use(content), into(names), now;
        return names;
    });
    return replyWith("keywords", textList(found));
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
            const std::string digest = md5Hex(content + "#" + std::to_string(i));
            const std::string path = std::string("/static/image/gen-") + digest + ".png";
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
    std::string albumList = SiteRecords::idListJson(albums);
    Poco::JSON::Array::Ptr wanted = JsonReply::array();
    for (const std::string &keyword : keywords) {
        if (!Poco::trim(keyword).empty())
            wanted->add(Poco::trim(keyword));
    }
    std::string wantedList = JsonReply::stringify(wanted);
    return context.store().read([&](Poco::Data::Session &session) {
        std::vector<std::string> paths;
        session << "SELECT path FROM images WHERE album_id IN (SELECT value FROM json_each(?)) ORDER BY "
                   "EXISTS (SELECT 1 FROM json_each(images.keywords) AS k WHERE k.value IN "
                   "(SELECT value FROM json_each(?))) DESC, id",
            use(albumList), use(wantedList), into(paths), now;
        return paths;
    });
}

// "content", "album_ids" (or a single negative id: pictures of that image
// account), "keywords", "every", "replace", "align" -> "res".
Poco::JSON::Object::Ptr insertImages(ApiRequest &request)
{
    request.signedInCaller();
    const std::string content = request.text("content");
    const std::vector<std::int64_t> albums = integerValues(request, "album_ids");
    const std::int64_t every = std::max<std::int64_t>(0, request.integer("every", 0));
    const bool byH2 = request.flag("replace", false);
    std::string align = Poco::trim(request.text("align"));
    if (align != "left" && align != "center" && align != "right")
        align.clear();
    if (every == 0 && !byH2)
        throw ApiError(refusedCode, "请设置配图选项");
    const std::vector<std::size_t> points = ModelWork::insertionPoints(content, every, byH2);

    std::vector<std::string> pictures;
    if (!albums.empty() && albums.front() < 0) {
        ModelWork::requireReadyAccount(request.context(), -albums.front(), "image");
        ModelWork::simulateDelay(request.context());
        pictures = generatedPictures(request.context(), content, points.size());
    } else {
        std::vector<std::int64_t> positive;
        std::copy_if(albums.begin(), albums.end(), std::back_inserter(positive), [](std::int64_t id) { return id > 0; });
        pictures = albumPictures(request.context(), positive, request.values("keywords"));
    }
    if (pictures.empty())
        throw ApiError(refusedCode, "所选相册中没有可插入的图片");

    const std::vector<std::string> keywords = request.values("keywords");
    const std::string alt = ModelWork::escapeHtml(keywords.empty() ? std::string() : keywords.front());
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string style = align.empty() ? std::string() : " style=\"text-align:" + align + "\"";
        pieces.push_back("<p" + style + "><img src=\"" + ModelWork::escapeHtml(pictures[i % pictures.size()])
                         + "\" alt=\"" + alt + "\"></p>");
    }
    return replyWith("res", ModelWork::insertAt(content, points, pieces));
}

// "content", "gid_list" (none: every group), "every" (default 100), "max"
// (default 1) -> "res": pinned snippets first, then oldest first.
Poco::JSON::Object::Ptr insertCode(ApiRequest &request)
{
    request.signedInCaller();
    const std::string content = request.text("content");
    std::string groups = SiteRecords::idListJson(integerValues(request, "gid_list"));
    const std::int64_t every = std::max<std::int64_t>(0, request.integer("every", 100));
    Poco::Int64 most = std::max<std::int64_t>(1, request.integer("max", 1));
    std::vector<std::string> snippets = request.context().store().read([&](Poco::Data::Session &session) {
        std::vector<std::string> found;
        session << "SELECT content FROM code_snippets WHERE json_array_length(?) = 0 "
                   "OR gid IN (SELECT value FROM json_each(?)) ORDER BY sort = 9999 DESC, id LIMIT ?",
            use(groups), use(groups), use(most), into(found), now;
        return found;
    });
    if (snippets.empty())
        throw ApiError(refusedCode, "所选分组中没有可插入的代码");
    return replyWith("res", ModelWork::insertAt(content, ModelWork::insertionPoints(content, every, false), snippets));
}

void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("article.title.take", textModelMethod("title", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(ModelWork::titleOf(request.text("content")));
                                 }));
    setup.methods.registerMethod("article.desc.take", textModelMethod("desc", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(ModelWork::summaryOf(request.text("content")));
                                 }));
    setup.methods.registerMethod("article.keywords.take", textModelMethod("keywords", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(
                                         textList(ModelWork::keywordsOf(request.text("content"))));
                                 }));
    setup.methods.registerMethod("article.write", textModelMethod("content", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(ModelWork::articleText(
                                         request.text("title"), request.values("keywords"), request.text("script")));
                                 }));
    setup.methods.registerMethod("article.title.make", textModelMethod("title_list", [](const ApiRequest &request) {
                                     return Poco::Dynamic::Var(textList(ModelWork::titlesFor(request.values("ask"))));
                                 }));
    setup.methods.registerMethod("ai.trans", &translate);
    setup.methods.registerMethod("lan.search", &searchLanguages);
    setup.methods.registerMethod("article.keyword.take", &takeLocalKeywords);
    setup.methods.registerMethod("article.img.insert", &insertImages);
    setup.methods.registerMethod("article.code.insert", &insertCode);
}

const Module modelToolsModule("model_tools", &install);

} // namespace

} // namespace moorcell
