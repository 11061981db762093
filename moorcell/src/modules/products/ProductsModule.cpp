// The product catalogue as the product pages read it: "product.search",
// "product.delete", "product.cate.search", "product.tag.search" and
// "product.import.csv" (a CSV file sent as a file part; columns in the
// README, sample in moorcell/samples/products.csv).
//
// The setting "seed_products" (moorcell --set seed_products=N) fills the store
// up to N products at start, with categories, tags and a few shared pictures,
// for long lists and benchmarks.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ProductCatalog.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "SqlRows.h"
#include "Store.h"
#include "modules/SiteRecords.h"
#include "modules/articles/ImportReading.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// Each refusal thrown by the CSV import carries this same code, so the message text is what tells
// the cases apart.
constexpr int failureCode = -1;
constexpr std::int64_t defaultLimit = 10;
constexpr std::int64_t mostLimit = 100;
// With the largest page and the largest limit the offset stays near 100,000,000,000, which a
// 64-bit integer holds, so the multiplication in search cannot overflow.
constexpr std::int64_t mostPage = 1000000000;
constexpr std::uint64_t mostCsvBytes = std::uint64_t(20) << 20;
// Counts the records below the title row, so a file of 50,000 products and its header is still
// accepted.
constexpr std::size_t mostCsvRows = 50000;
constexpr const char *seedSetting = "seed_products";

// The address the pictures are served at: the one the call came to.
std::string originOf(const ApiRequest &request)
{
    // The host is used as it stands, so a port has to be part of it already; the listening port is
    // added just for the fallback address. There is no slash at the end, so the one before the
    // path has to come from the stored image value.
    return "http://"
           + (request.host().empty() ? "127.0.0.1:" + std::to_string(request.context().options().port) : request.host());
}

// Returns a fresh object on each call, so a caller may add fields to it, as cateSearch does with
// "uni_key" and "path".
Poco::JSON::Object::Ptr named(std::int64_t id, const std::string &name)
{
    Poco::JSON::Object::Ptr item = JsonReply::object();
    item->set("id", Poco::Int64(id));
    item->set("name", name);
    return item;
}

// "product_id" -> its {"id", "name"} items as JSON text, without the
// brackets, from a query of (product_id, id, name) over the ids bound.
std::unordered_map<std::int64_t, std::string> namedItems(Poco::Data::Session &session, const std::string &sql,
                                                         const std::string &ids)
{
    // A product without linked rows gets no entry at all; writeNamedList turns that into an empty
    // list.
    std::unordered_map<std::int64_t, std::string> items;
    SqlRows rows(session, sql);
    rows.bind(ids);
    while (rows.next()) {
        // The first row of a product creates an empty string here and later rows extend it, so
        // items keep the order the query sorted them in. Rows of different products may
        // interleave.
        std::string &text = items[rows.integer(0)];
        JsonReply::Writer item(text);
        // A writer is made for each row, so it has to be told when the text already holds an item.
        // The result for a product with two categories is {"id":1,"name":"A"},{"id":2,"name":"B"},
        // which becomes a valid array once brackets are put around it.
        if (!text.empty())
            item.resume();
        item.startObject();
        item.key("id");
        item.integer(rows.integer(1));
        item.key("name");
        item.string(rows.text(2));
        item.endObject();
    }
    return items;
}

// Puts the brackets around the text namedItems built. That text goes out raw because its names
// were already written as JSON strings; writing it as a string would escape it a second time.
void writeNamedList(JsonReply::Writer &out, const std::unordered_map<std::int64_t, std::string> &items,
                    std::int64_t id)
{
    out.startArray();
    if (const auto found = items.find(id); found != items.end())
        out.raw(found->second);
    out.endArray();
}

// "page" (from 1), "limit" (10, at most 100), "cate_id" (0: any; a category
// takes its sub-categories along), "tag_id" (0: any) -> "product_list"
// (newest first), "total".
Poco::JSON::Object::Ptr search(ApiRequest &request)
{
    request.signedInCaller();
    // Values out of range are moved to the nearest bound, not refused: a limit of 0 becomes 1 and
    // a limit of 500 becomes 100.
    const Poco::Int64 limitValue = std::clamp<std::int64_t>(request.integer("limit", defaultLimit), 1, mostLimit);
    const Poco::Int64 page = std::clamp<std::int64_t>(request.integer("page", 1), 1, mostPage);
    const std::int64_t cateId = request.integer("cate_id", 0);
    const std::int64_t tagId = request.integer("tag_id", 0);
    const std::string origin = originOf(request);
    JsonReply::Writer &out = request.replyWriter();
    // The key is written before the store is read, so each path through the lambda below has to
    // write exactly one array after it. A path that wrote none, or two, would break the reply's
    // JSON.
    out.key("product_list");
    Poco::Int64 total = 0;
    request.context().store().read([&](Poco::Data::Session &session) {
        // Resolved in the same read as the queries that use it. When it can match nothing, the
        // empty array is written at once and total keeps its initial 0.
        const ProductCatalog::Filter filter = ProductCatalog::resolveFilter(session, cateId, tagId);
        if (filter.matchesNothing) {
            out.startArray();
            out.endArray();
            return;
        }
        Poco::Data::Statement count(session);
        // The count and the page query share one condition and one way of binding it, so "total"
        // covers all matching products whatever page is asked for. A change to the filter has to
        // reach both.
        count << std::string("SELECT COUNT(*) FROM products AS p WHERE ") + ProductCatalog::Filter::condition;
        filter.bindTo(count);
        count.addExtract(into(total));
        count.execute();

        // The page's ids first: its categories and tags are written with each product.
        std::vector<std::int64_t> ids;
        Poco::Data::Statement select(session);
        select << std::string("SELECT p.id FROM products AS p WHERE ") + ProductCatalog::Filter::condition
                      + " ORDER BY p.id DESC LIMIT ? OFFSET ?";
        // Placeholders are filled by position: the filter's values come first, then LIMIT, then
        // OFFSET. Another order would put the page size into the filter.
        filter.bindTo(select);
        select.addBind(bind(limitValue));
        // Pages count from 1, so page 3 with a limit of 10 skips 20 products. bind copies its
        // value, which is why a temporary can be passed here. A page past the end leaves ids empty
        // and the list comes out empty.
        select.addBind(bind(Poco::Int64((page - 1) * limitValue)));
        select.addExtract(into(ids));
        select.execute();
        // The ids travel as one JSON text that json_each unpacks, so the statements below keep a
        // single placeholder however many products the page holds.
        const std::string idList = SiteRecords::idListJson(ids);
        const auto cates = namedItems(session,
                                      "SELECT l.product_id, c.id, c.name FROM product_cate_links AS l JOIN product_cates "
                                      "AS c ON c.id = l.cate_id WHERE l.product_id IN (SELECT value FROM json_each(?)) "
                                      "ORDER BY c.uni_key",
                                      idList);
        const auto tags = namedItems(session,
                                     "SELECT l.product_id, t.id, t.name FROM product_tag_links AS l JOIN product_tags "
                                     "AS t ON t.id = l.tag_id WHERE l.product_id IN (SELECT value FROM json_each(?)) "
                                     "ORDER BY t.id",
                                     idList);
        // The order is given again because IN promises none; without it the page could come out in
        // a different order from the ids selected above.
        SqlRows rows(session, "SELECT p.id, p.title, p.image, p.currency, p.min_price, p.max_price, p.stock_quantity, "
                              "p.sku, p.web_id, p.create_time FROM products AS p "
                              "WHERE p.id IN (SELECT value FROM json_each(?)) ORDER BY p.id DESC");
        rows.bind(idList);
        JsonReply::writeRows(out, rows, [&](const SqlRows &row) {
            const std::int64_t id = row.integer(0);
            const std::string_view image = row.text(2);
            out.key("id");
            out.integer(id);
            out.key("title");
            out.string(row.text(1));
            out.key("image");
            // The store holds the picture without scheme and host. An empty value stays empty,
            // since a bare origin would look like a picture address.
            out.string(image.empty() ? std::string() : origin + std::string(image));
            out.key("currency");
            out.string(row.text(3));
            out.key("min_price");
            // Prices and stock are read as text and passed to the catalogue's own writer, unlike
            // web_id and create_time, which are read as integers.
            ProductCatalog::writeNumberOrText(out, row.text(4));
            out.key("max_price");
            ProductCatalog::writeNumberOrText(out, row.text(5));
            out.key("stock_quantity");
            ProductCatalog::writeNumberOrText(out, row.text(6));
            out.key("sku");
            out.string(row.text(7));
            out.key("cate_list");
            writeNamedList(out, cates, id);
            out.key("tag_list");
            writeNamedList(out, tags, id);
            out.key("web_id");
            out.integer(row.integer(8));
            out.key("create_time");
            out.integer(row.integer(9));
        });
    });
    out.key("total");
    out.integer(total);
    // The reply has already gone out through replyWriter, so there is no object to hand back; the
    // other handlers here build one and return it.
    return nullptr;
}

// The selection (ProductCatalog::Selection) -> "total": the products deleted.
Poco::JSON::Object::Ptr remove(ApiRequest &request)
{
    request.signedInCaller();
    const ProductCatalog::Selection selection = ProductCatalog::Selection::fromRequest(request);
    Poco::Int64 removed = 0;
    request.context().store().transaction([&](Poco::Data::Session &session) {
        // The selection is turned into ids inside the transaction that deletes them, so both steps
        // work on the same state of the store. The string is a named variable because use() binds
        // by reference and needs it alive until the statement has run.
        std::string ids = SiteRecords::idListJson(selection.resolve(session));
        session << "DELETE FROM products WHERE id IN (SELECT value FROM json_each(?))", use(ids), now;
        // changes() reports on the latest write of this connection, so no other write may come
        // between it and the DELETE. It counts the products actually removed: ids that no longer
        // exist add nothing, and neither do rows removed through foreign keys or triggers.
        session << "SELECT changes()", into(removed), now;
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("total", removed);
    return reply;
}

// "parent_key" ("" the top level) -> "cate_list": that level in key order,
// each {"id", "name", "uni_key", "path" (the ancestors' names from the top;
// null at the top level)}.
Poco::JSON::Object::Ptr cateSearch(ApiRequest &request)
{
    request.signedInCaller();
    std::string parent = Poco::trim(request.text("parent_key"));
    Poco::JSON::Array::Ptr list = JsonReply::array();
    // A category key is its parent's key plus one more piece of keyLength characters. A length
    // that is not a multiple can name no category and gives an empty list, not an error; the empty
    // key passes, as 0 is a multiple.
    if (parent.size() % ProductCatalog::keyLength == 0) {
        request.context().store().read([&](Poco::Data::Session &session) {
            Poco::JSON::Array::Ptr path = JsonReply::array();
            // Walks the prefixes of the key from the top down. If keyLength were 4, the parent
            // "00010002" would be looked up as "0001" and then as "00010002", so the path ends
            // with the parent itself. For the empty key the loop does not run.
            for (std::size_t end = ProductCatalog::keyLength; end <= parent.size(); end += ProductCatalog::keyLength) {
                std::string key = parent.substr(0, end);
                std::string name;
                Poco::Data::Statement select(session);
                select << "SELECT name FROM product_cates WHERE uni_key = ?", use(key), into(name), limit(1);
                // A missing ancestor ends the read with the list still empty, so an unknown parent
                // looks to the caller like one without children.
                if (select.execute() == 0)
                    return;
                path->add(name);
            }
            Poco::Int64 prefixLength = Poco::Int64(parent.size());
            // Asking for exactly one more piece keeps deeper descendants out of the level.
            Poco::Int64 length = Poco::Int64(parent.size() + ProductCatalog::keyLength);
            Poco::Data::Statement select(session);
            // With an empty parent the prefix length is 0 and substr gives '', which equals the
            // bound key, so the same statement serves the top level. Comparing with substr instead
            // of LIKE also keeps % and _ in the key from acting as wildcards.
            select << "SELECT id, name, uni_key FROM product_cates WHERE length(uni_key) = ? "
                      "AND substr(uni_key, 1, ?) = ? ORDER BY uni_key",
                use(length), use(prefixLength), use(parent);
            select.execute();
            const Poco::Data::RecordSet rows(select);
            for (std::size_t row = 0; row < rows.rowCount(); ++row) {
                Poco::JSON::Object::Ptr category = named(integerAt(rows, 0, row), textAt(rows, 1, row));
                category->set("uni_key", textAt(rows, 2, row));
                // An empty Var is written as null. Below the top level the items all point to the
                // same path array, so it must not be changed for one of them.
                if (parent.empty())
                    category->set("path", Poco::Dynamic::Var());
                else
                    category->set("path", path);
                list->add(category);
            }
        });
    }
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("cate_list", list);
    return reply;
}

// none -> "tag_list": every tag {"id", "name"} in id order.
Poco::JSON::Object::Ptr tagSearch(ApiRequest &request)
{
    request.signedInCaller();
    Poco::JSON::Array::Ptr list = JsonReply::array();
    request.context().store().read([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // There is no limit or paging, so the reply grows with the table. Without tags the list is
        // empty, not null.
        select << "SELECT id, name FROM product_tags ORDER BY id";
        select.execute();
        const Poco::Data::RecordSet rows(select);
        for (std::size_t row = 0; row < rows.rowCount(); ++row)
            list->add(named(integerAt(rows, 0, row), textAt(rows, 1, row)));
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("tag_list", list);
    return reply;
}

// The CSV columns, found by their title in the first row (either name, ASCII
// in any case).
enum Column { titleColumn, imageColumn, currencyColumn, minPriceColumn, maxPriceColumn, stockColumn, skuColumn,
              // The values index both columnTitles and the positions found in importCsv, so a new
              // column goes before columnCount and its titles at the same place in columnTitles.
              categoryColumn, tagColumn, columnCount };

// Header cells are lowered before the comparison, so ASCII titles here must be in lower case; one
// with a capital letter would never match.
const std::array<std::vector<std::string>, columnCount> columnTitles = {{
    {"标题", "商品标题", "title"},
    {"图片", "image"},
    {"货币", "currency"},
    {"最低价", "价格", "min_price", "price"},
    {"最高价", "max_price"},
    {"库存", "stock_quantity", "stock"},
    {"sku"},
    {"分类", "categories", "category"},
    {"标签", "tags"},
}};

// The parts of text between any of the separators, trimmed, empty ones left out.
std::vector<std::string> splitAny(const std::string &text, const std::vector<std::string> &separators)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the length when the text ends with a separator; the last part is then empty
    // and is dropped. With "|" as separator, "a | b||c|" gives "a", "b" and "c".
    while (start <= text.size()) {
        std::size_t end = std::string::npos;
        std::size_t width = 0;
        for (const std::string &separator : separators) {
            const std::size_t at = text.find(separator, start);
            // Picks the nearest separator. npos is the largest value, so a separator that isn't
            // found never wins, and on a tie the one listed first is kept.
            if (at < end) {
                end = at;
                // The width is kept with the position because separators differ in length: "," is
                // one byte, while "，" takes three in UTF-8. Stepping on by one byte would leave
                // broken characters in the next part.
                width = separator.size();
            }
        }
        const std::string part = Poco::trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + width;
    }
    return parts;
}

// The records of the CSV text, within the read budget, without those whose
// number of fields differs from the header's (their rows go to skippedRows).
Xlsx::Table csvRecords(const std::string &text, std::vector<std::size_t> &skippedRows)
{
    // A read error is turned into an ApiError with the same text, so the caller gets it in the
    // form of the import's other refusals.
    try {
        return ImportReading::parseCsv(text, 0, ReadBudget(), &skippedRows);
    } catch (const Xlsx::ReadError &error) {
        throw ApiError(failureCode, error.what());
    }
}

// "file": a CSV file part (UTF-8 with or without a byte order mark; a first
// row of column titles) -> "msg" "成功导入N个商品". Rows without a title are
// left out.
Poco::JSON::Object::Ptr importCsv(ApiRequest &request)
{
    request.signedInCaller();
    const FileUpload *file = request.file("file");
    if (!file)
        throw ApiError(failureCode, "请选择CSV文件");
    if (file->size == 0 || !file->file)
        throw ApiError(failureCode, "文件内容为空");
    // The size is tested before readAll, so a file that is too large is not loaded into memory.
    // Exactly 20 MB still passes.
    if (file->size > mostCsvBytes)
        throw ApiError(failureCode, "CSV文件超过20MB，请分成几个文件导入");
    const std::optional<std::string> text = ImportReading::decodeText(file->readAll());
    if (!text)
        throw ApiError(failureCode, "文件不是CSV文本，请确认文件以UTF-8编码保存");
    // A row of more or fewer fields than the header would be stored shifted.
    std::vector<std::size_t> skipped;
    const Xlsx::Table rows = csvRecords(*text, skipped);
    // This has to come before the next test: on an empty table, size() - 1 would wrap round to a
    // huge unsigned number and report too many rows.
    if (rows.empty())
        throw ApiError(failureCode, "CSV文件中没有数据");
    if (rows.size() - 1 > mostCsvRows)
        throw ApiError(failureCode, "CSV文件超过" + std::to_string(mostCsvRows) + "行，请分成几个文件导入");

    std::array<int, columnCount> at;
    // -1 marks a column the file doesn't have. Only the title column is required; the others read
    // as empty text when absent.
    at.fill(-1);
    for (std::size_t i = 0; i < rows.front().size(); ++i) {
        const std::string title = Poco::toLower(Poco::trim(rows.front()[i]));
        for (int column = 0; column < columnCount; ++column) {
            const auto &names = columnTitles[std::size_t(column)];
            // The first matching header cell wins. In a file with the headers
            // "title,price,min_price", both price names belong to minPriceColumn, so it is set to
            // 1 and the third column is ignored.
            if (at[std::size_t(column)] < 0 && std::find(names.begin(), names.end(), title) != names.end())
                at[std::size_t(column)] = int(i);
        }
    }
    if (at[titleColumn] < 0)
        throw ApiError(failureCode, "CSV文件缺少“标题”列，第一行应为列名");

    ServiceContext &context = request.context();
    std::size_t added = 0;
    context.store().transaction([&](Poco::Data::Session &session) {
        // One writer and one time serve the whole import, so the clock is read once, not for each
        // row. The writer works on this session and therefore lives inside the transaction.
        ProductCatalog::Writer writer(session, context.clock().unixSeconds());
        std::array<std::string, 16> pictures;
        // Starts at 1 to pass over the title row. Records left out by the parser are not in the
        // table, so r can be lower than the row's place in the file.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto &row = rows[r];
            // Gives the trimmed cell, or an empty string when the file lacks the column or the row
            // is too short. The sign is tested before the cast, as -1 would turn into a huge
            // index.
            const auto cell = [&](Column column) {
                const int index = at[std::size_t(column)];
                return index >= 0 && std::size_t(index) < row.size() ? Poco::trim(row[std::size_t(index)])
                                                                     : std::string();
            };
            ProductCatalog::NewProduct product;
            product.title = cell(titleColumn);
            // Leaves before a picture is made or a category is split, so a row without a title
            // stores nothing.
            if (product.title.empty())
                continue;
            product.currency = cell(currencyColumn);
            product.minPrice = cell(minPriceColumn);
            product.maxPrice = cell(maxPriceColumn);
            // A single price stands for both ends of the range. It works in this direction only: a
            // row with just a highest price keeps an empty lowest price.
            if (product.maxPrice.empty())
                product.maxPrice = product.minPrice;
            product.stock = cell(stockColumn);
            product.sku = cell(skuColumn);
            // "|" separates categories and ">" the levels of one. "服饰>男装|数码" gives two paths,
            // {"服饰", "男装"} and {"数码"}. Commas do not split categories, though they do split tags.
            for (const std::string &path : splitAny(cell(categoryColumn), {"|"}))
                product.categories.push_back(splitAny(path, {">"}));
            product.tags = splitAny(cell(tagColumn), {"|", ",", "，"});
            // moorcell never fetches the picture a row names: it makes one,
            // and one file shares at most a few pictures among its rows.
            if (!cell(imageColumn).empty()) {
                // Rows take the 16 slots in turn, and a slot is filled by the first row that needs
                // it. If rows 1 and 17 both name a picture, row 1 stores one and row 17 reuses it,
                // so an import stores at most 16.
                std::string &picture = pictures[(r - 1) % pictures.size()];
                if (picture.empty())
                    picture = ProductCatalog::storePicture(session, int(r));
                product.image = picture;
            }
            writer.add(product);
            ++added;
        }
    });
    // Judged after the transaction: with added at 0, neither a product nor a picture was stored.
    // When rows were skipped for their field count the message says so, otherwise it points to the
    // missing titles.
    if (added == 0 && !skipped.empty())
        throw ApiError(failureCode, "没有导入商品" + ImportReading::skippedRowsNote(skipped));
    if (added == 0)
        throw ApiError(failureCode, "CSV文件中没有可导入的商品，每个商品需要标题");
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", "成功导入" + std::to_string(added) + "个商品" + ImportReading::skippedRowsNote(skipped));
    return reply;
}

// Fills the store up to `seed_products` products: four top categories of
// three each, six tags and eight shared pictures (every fourth product has
// none).
void seedProducts(ServiceContext &context)
{
    // Without a value nothing is seeded and the store is not even read.
    const auto wanted = ProductCatalog::seedCount(context.settings(), seedSetting);
    if (!wanted)
        return;
    const Poco::Int64 target = *wanted;
    Store &store = context.store();
    Poco::Int64 present = 0;
    store.read([&](Poco::Data::Session &session) { session << "SELECT COUNT(*) FROM products", into(present), now; });
    // The setting is a target, not a number to add: a restart with the same setting adds nothing
    // while the store still holds that many products.
    if (present >= target)
        return;
    static const std::vector<std::vector<std::string>> tree = {{"服饰", "男装", "女装", "童装"},
                                                               {"数码", "手机", "耳机", "相机"},
                                                               {"家居", "灯具", "收纳", "床品"},
                                                               {"户外", "露营", "骑行", "登山"}};
    static const char *const tags[] = {"新品", "热销", "包邮", "限时", "精选", "清仓"};
    store.transaction([&](Poco::Data::Session &session) {
        ProductCatalog::Writer writer(session, context.clock().unixSeconds());
        std::vector<std::string> pictures;
        for (int i = 0; i < 8; ++i)
            pictures.push_back(ProductCatalog::storePicture(session, i));
        // Numbering goes on from the count: with 40 products present and a target of 100, n runs
        // from 41 to 100. Everything below is derived from n, so the same n gives the same product
        // apart from its time and stored picture.
        for (Poco::Int64 n = present + 1; n <= target; ++n) {
            // Top category and sub-category turn at different rates, 4 and 3, so twelve products
            // in a row cover all twelve sub-categories. For n = 13 the branch is 13 % 4 = 1 and
            // the entry 1 + 13 % 3 = 2, which gives "数码" > "耳机".
            const auto &branch = tree[std::size_t(n % 4)];
            ProductCatalog::NewProduct product;
            product.title = "演示商品 " + std::to_string(n);
            product.currency = "USD";
            product.minPrice = std::to_string(10 + n % 90);
            // Every third product gets a price range, its top 10.5 above its bottom: n = 3 gives
            // "13" and "23.5". The others have equal prices, so both forms turn up in the lists.
            product.maxPrice = n % 3 == 0 ? std::to_string(20 + n % 90) + ".5" : product.minPrice;
            product.stock = std::to_string(n % 500);
            product.sku = "SEED-" + std::to_string(n);
            product.categories = {{branch[0], branch[std::size_t(1 + n % 3)]}};
            // The first tag changes with each product and the second after every six, so the pairs
            // repeat after 36 products. n = 13 gives "热销" and "包邮"; the two can also be the same
            // tag, as for n = 7.
            product.tags = {tags[n % 6], tags[(n / 6) % 6]};
            product.image = n % 4 == 0 ? std::string() : pictures[std::size_t(n % 8)];
            writer.add(product);
        }
    });
}

void install(ModuleSetup &setup)
{
    // Seeding comes before the methods are registered and writes to the products table, so the
    // tables must exist by the time install is called.
    seedProducts(setup.context);
    setup.methods.registerMethod("product.search", &search);
    setup.methods.registerMethod("product.delete", &remove);
    setup.methods.registerMethod("product.cate.search", &cateSearch);
    setup.methods.registerMethod("product.tag.search", &tagSearch);
    setup.methods.registerMethod("product.import.csv", &importCsv);
}

// install is local to this file; the pointer handed over here is how the rest of the program
// reaches it, and with it the five methods.
const Module productsModule("products", &install);

} // namespace

} // namespace moorcell
