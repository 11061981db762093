// The image library: albums of pictures with keywords that the service
// illustrates articles with: "image.album.search", "image.album.save",
// "image.album.delete", "image.search", "image.upload", "image.keyword.set"
// and "image.delete". An upload is kept only when its content is a PNG,
// JPEG, GIF or WebP picture of at most 20 MB; it is served by GET under
// /static/image/ with a name the service makes (StaticFiles). Deleting an
// image or an album removes the picture files with them (store triggers).
//
// The setting "seed_album_pictures" (N > 0) puts one album with N small
// pictures into a store that has no album yet, for benchmarks.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "LibraryQueries.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "PngImage.h"
#include "References.h"
#include "RequestLists.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "SiteImages.h"
#include "StaticFiles.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <optional>
#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

using LibraryQueries::failureCode;
// 20,971,520 bytes. A file of exactly this size is still accepted, because upload refuses only
// larger ones.
constexpr std::uint64_t maxUploadBytes = std::uint64_t(20) * 1024 * 1024;
// The prefix is stored as part of images.path, so replies can give the column as it is.
constexpr const char *pathPrefix = "/static/image/";
constexpr const char *missingAlbum = References::imageAlbum.missing;
constexpr const char *missingImage = "图片不存在或已被删除";

// Gives the texts as one JSON array, "[]" when there are none. setKeywords stores this form in
// images.keywords, and searchImages binds it as a single value for json_each to unpack.
std::string jsonTexts(const std::vector<std::string> &texts)
{
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &text : texts)
        list->add(text);
    return JsonReply::stringify(list);
}

// The non-empty texts of a list parameter.
std::vector<std::string> wordsOf(const ApiRequest &request, const std::string &name)
{
    // " red " becomes "red" and a text of spaces is dropped. Order and duplicates are kept.
    std::vector<std::string> words;
    for (const std::string &value : request.values(name)) {
        std::string word = Poco::trim(value);
        if (!word.empty())
            words.push_back(std::move(word));
    }
    return words;
}

// imageObject reads these columns by position, so the order here and its indexes 0 to 3 must
// change together.
const std::string imageColumns = "id, album_id, path, keywords";

// Gives the stored keywords in two shapes: ["sea", "sun"] becomes keyword_list [{"name": "sea"},
// {"name": "sun"}] and keywords ["sea", "sun"].
Poco::JSON::Object::Ptr imageObject(const Poco::Data::RecordSet &rows, std::size_t row)
{
    Poco::JSON::Array::Ptr keywordList = JsonReply::array();
    Poco::JSON::Array::Ptr keywords = JsonReply::array();
    for (const std::string &keyword : JsonReply::textItems(textAt(rows, 3, row), JsonReply::Nulls::skip)) {
        Poco::JSON::Object::Ptr entry = JsonReply::object();
        entry->set("name", keyword);
        keywordList->add(entry);
        keywords->add(keyword);
    }
    Poco::JSON::Object::Ptr image = JsonReply::object();
    image->set("id", Poco::Int64(integerAt(rows, 0, row)));
    image->set("album_id", Poco::Int64(integerAt(rows, 1, row)));
    image->set("path", textAt(rows, 2, row));
    image->set("keyword_list", keywordList);
    image->set("keywords", keywords);
    return image;
}

// Reads one image in the caller's session, so upload and setKeywords get back the row they have
// just written, before the transaction ends. A missing id throws instead of giving null.
Poco::JSON::Object::Ptr findImage(Poco::Data::Session &session, std::int64_t id)
{
    Poco::Data::Statement select(session);
    select << "SELECT " + imageColumns + " FROM images WHERE id = ?";
    // bind() copies its value, which the temporary needs; use() would keep a reference to it.
    select.addBind(bind(Poco::Int64(id)));
    select.execute();
    const Poco::Data::RecordSet rows(select);
    if (rows.rowCount() == 0)
        throw ApiError(failureCode, missingImage);
    return imageObject(rows, 0);
}

// {"id", "name", "thumbnail": the path of its latest picture, "" when none}.
Poco::JSON::Object::Ptr albumObject(std::int64_t id, const std::string &name, const std::string &thumbnail)
{
    Poco::JSON::Object::Ptr album = JsonReply::object();
    album->set("id", Poco::Int64(id));
    album->set("name", name);
    album->set("thumbnail", thumbnail);
    return album;
}

// The inner query picks the picture with the highest id in the album. For an album without
// pictures it gives NULL, which COALESCE turns into ''. Callers append their own WHERE or ORDER BY
// and must use the alias a; albumObject takes the columns in this order.
const std::string albumColumns = "SELECT a.id, a.name, COALESCE((SELECT i.path FROM images AS i "
                                 "WHERE i.album_id = a.id ORDER BY i.id DESC LIMIT 1), '') FROM image_albums AS a";

// Stores the picture under a new name in the album; gives the image's id.
std::int64_t addPicture(Poco::Data::Session &session, std::int64_t albumId, const SiteImages::Picture &picture,
                        std::int64_t createTime)
{
    // The random part keeps uploads from sharing a path, whatever the user's file was called. The
    // dot is added here, so picture.extension has to come without one.
    std::string path = pathPrefix + SessionCrypto::randomHex(16) + "." + picture.extension;
    // The file content and its images row are written through the same session, so a caller's
    // transaction covers both.
    StaticFiles::put(session, path, picture.contentType, picture.bytes);
    Poco::Int64 album = albumId;
    Poco::Int64 stamp = createTime;
    // Keywords start as '[]' rather than an empty text, because the column holds a JSON array that
    // imageObject reads as a list.
    session << "INSERT INTO images (album_id, path, keywords, create_time) VALUES (?, ?, '[]', ?)", use(album),
        use(path), use(stamp), now;
    return Store::lastInsertId(session);
}

Poco::JSON::Object::Ptr searchAlbums(ApiRequest &request)
{
    request.signedInCaller();
    Poco::JSON::Array::Ptr list = request.context().store().read([](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // Sorting by id puts the newest album first.
        select << albumColumns + " ORDER BY a.id DESC";
        select.execute();
        const Poco::Data::RecordSet rows(select);
        Poco::JSON::Array::Ptr albums = JsonReply::array();
        for (std::size_t row = 0; row < rows.rowCount(); ++row)
            albums->add(albumObject(integerAt(rows, 0, row), textAt(rows, 1, row), textAt(rows, 2, row)));
        return albums;
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("album_list", list);
    return reply;
}

// "name", "album_id" (0: a new album) -> "album".
Poco::JSON::Object::Ptr saveAlbum(ApiRequest &request)
{
    request.signedInCaller();
    std::string name = request.text("name");
    // Trimming serves only this test: a name of spaces is refused, while " Trip " is stored with
    // its spaces.
    if (Poco::trim(name).empty())
        throw ApiError(failureCode, "请输入相册名称");
    const std::int64_t id = request.integer("album_id", 0);
    ServiceContext &context = request.context();
    Poco::JSON::Object::Ptr album = context.store().transaction([&](Poco::Data::Session &session) {
        // Holds the album's id for both branches: the requested one for a rename, the inserted one
        // for a new album. The select below relies on it.
        Poco::Int64 key = id;
        if (id == 0) {
            Poco::Int64 stamp = context.clock().unixSeconds();
            session << "INSERT INTO image_albums (name, create_time) VALUES (?, ?)", use(name), use(stamp), now;
            key = Store::lastInsertId(session);
        } else {
            Poco::Data::Statement update(session);
            update << "UPDATE image_albums SET name = ? WHERE id = ?", use(name), use(key);
            LibraryQueries::requireChange(update, missingAlbum);
        }
        // The album is read back because its thumbnail comes from the images table. Row 0 exists
        // here, as the insert made it or requireChange found it.
        Poco::Data::Statement select(session);
        select << albumColumns + " WHERE a.id = ?", use(key);
        select.execute();
        const Poco::Data::RecordSet rows(select);
        return albumObject(integerAt(rows, 0, 0), textAt(rows, 1, 0), textAt(rows, 2, 0));
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", std::string("保存成功"));
    reply->set("album", album);
    return reply;
}

// "page" (from 1), "album_id" (list; none = every album), "keywords" (list;
// an image matches when its keywords hold every word) -> "image_list",
// "total"; 20 a page, newest first.
Poco::JSON::Object::Ptr searchImages(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t page = std::max<std::int64_t>(1, request.integer("page", 1));
    // The ids become one JSON text such as [3,5], so a list of any length fits a single bound
    // value and the SQL stays the same.
    Poco::JSON::Array::Ptr albums = JsonReply::array();
    for (const std::int64_t id : integerValues(request, "album_id"))
        albums->add(Poco::Int64(id));
    const std::string albumList = JsonReply::stringify(albums);
    const std::string words = jsonTexts(wordsOf(request, "keywords"));
    // An empty album list has length 0 and lets every album through. The second part keeps an
    // image when no word is absent from its keywords text: with ["red car","sea"], the words red
    // and sea match, but red and sun do not, since instr gives 0 for sun. Without words json_each
    // has no rows, so every image passes. A word may match just a part of a keyword.
    const std::string where = " WHERE (json_array_length(?) = 0 OR album_id IN (SELECT value FROM json_each(?)))"
                              " AND NOT EXISTS (SELECT 1 FROM json_each(?) AS w WHERE instr(keywords, w.value) = 0)";
    // The album list is bound twice, for the length test and for the IN test, then the words, in
    // the order of the question marks.
    const auto bindFilter = [&](Poco::Data::Statement &statement) {
        statement.addBind(bind(albumList));
        statement.addBind(bind(albumList));
        statement.addBind(bind(words));
    };
    Poco::JSON::Array::Ptr list = JsonReply::array();
    const std::int64_t total = request.context().store().read([&](Poco::Data::Session &session) {
        // The total comes back as the result, while the callback adds the images of the requested
        // page to list.
        return LibraryQueries::readPage(session, imageColumns, "images", where, "id DESC", page, bindFilter,
                                        [&list](const Poco::Data::RecordSet &rows) {
                                            for (std::size_t row = 0; row < rows.rowCount(); ++row)
                                                list->add(imageObject(rows, row));
                                        });
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("image_list", list);
    reply->set("total", Poco::Int64(total));
    return reply;
}

// "album_id", "file" -> "image".
Poco::JSON::Object::Ptr upload(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t albumId = request.integer("album_id", 0);
    const FileUpload *file = request.file("file");
    if (!file)
        throw ApiError(failureCode, "请选择图片");
    // The size is checked before readAll, so a file that is too large is not read into one string
    // here.
    if (file->size > maxUploadBytes)
        throw ApiError(failureCode, "图片 " + file->fileName + " 超过20MB");
    // The kind of picture is judged from the content; the uploaded file name is used only in
    // messages.
    auto picture = SiteImages::identify(file->readAll());
    if (!picture)
        throw ApiError(failureCode, "文件 " + file->fileName + " 不是PNG、JPEG、GIF或WebP图片");
    ServiceContext &context = request.context();
    Poco::JSON::Object::Ptr image = context.store().transaction([&](Poco::Data::Session &session) {
        References::require(session, References::imageAlbum, albumId);
        // The inner call runs first and gives the new id, which findImage then reads back, so the
        // reply has the same form as an item of image.search.
        return findImage(session, addPicture(session, albumId, *picture, context.clock().unixSeconds()));
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", std::string("上传成功"));
    reply->set("image", image);
    return reply;
}

// "image_id", "keywords" (list; empty texts are left out) -> "image".
Poco::JSON::Object::Ptr setKeywords(ApiRequest &request)
{
    request.signedInCaller();
    Poco::Int64 key = request.integer("image_id", 0);
    // The new list replaces the stored one entirely; without any usable word it becomes "[]",
    // which clears the keywords.
    std::string keywords = jsonTexts(wordsOf(request, "keywords"));
    Poco::JSON::Object::Ptr image = request.context().store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement update(session);
        update << "UPDATE images SET keywords = ? WHERE id = ?", use(keywords), use(key);
        LibraryQueries::requireChange(update, missingImage);
        return findImage(session, key);
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("image", image);
    return reply;
}

// The benchmark album: N pictures of 64 x 48 pixels, each a little different.
void seedAlbum(ServiceContext &context)
{
    int count = 0;
    // A missing setting counts as "0". Text that is not a number, zero and negative numbers all
    // end here without touching the store.
    if (!Poco::NumberParser::tryParse(context.settings().text("seed_album_pictures", "0"), count) || count <= 0)
        return;
    context.store().transaction([&](Poco::Data::Session &session) {
        int albums = 0;
        // The count and the inserts share one transaction. Once any album exists nothing is
        // seeded, so a later start does not add a second set.
        session << "SELECT COUNT(*) FROM image_albums", into(albums), now;
        if (albums > 0)
            return;
        std::string name = "基准相册";
        Poco::Int64 stamp = context.clock().unixSeconds();
        session << "INSERT INTO image_albums (name, create_time) VALUES (?, ?)", use(name), use(stamp), now;
        const std::int64_t albumId = Store::lastInsertId(session);
        for (int i = 0; i < count; ++i) {
            // The remainders keep the channels within 40 to 219, 60 to 219 and 80 to 229, so each
            // fits in a byte. Picture 5 gets 40 + 185 % 180 = 45, 60 + 265 % 160 = 165 and 80 +
            // 355 % 150 = 135.
            const PngImage::Rgb colour{std::uint8_t(40 + i * 37 % 180), std::uint8_t(60 + i * 53 % 160),
                                       std::uint8_t(80 + i * 71 % 150)};
            // Seeded pictures pass through identify like uploads, which supplies the extension and
            // content type addPicture needs. One that is not recognised is skipped.
            auto picture = SiteImages::identify(PngImage::cover(64, 48, colour, i));
            if (picture)
                addPicture(session, albumId, *picture, stamp);
        }
    });
}

void install(ModuleSetup &setup)
{
    // Seeding comes before the methods are registered, so the album is in place by the time they
    // can be called.
    seedAlbum(setup.context);
    setup.methods.registerMethod("image.album.search", &searchAlbums);
    setup.methods.registerMethod("image.album.save", &saveAlbum);
    // An album goes with its pictures, an image with its file (store triggers).
    setup.methods.registerMethod("image.album.delete", LibraryQueries::deleteById(
                                                           "album_id", "DELETE FROM image_albums WHERE id = ?", missingAlbum));
    setup.methods.registerMethod("image.search", &searchImages);
    setup.methods.registerMethod("image.upload", &upload);
    setup.methods.registerMethod("image.keyword.set", &setKeywords);
    setup.methods.registerMethod("image.delete",
                                 LibraryQueries::deleteById("image_id", "DELETE FROM images WHERE id = ?", missingImage));
}

// Ties the name "images" to install, which nothing else in this file calls.
const Module imagesModule("images", &install);

} // namespace

} // namespace moorcell
