/*
 * Stores products with their categories, tags and pictures, and resolves which products a request
 * means. The category tree lives in uni_key: a child's key is its parent's key plus a fixed-width
 * part, so comparing prefixes finds a whole subtree. Writer extends that tree while adding
 * products and remembers the ids it has met, and Filter::condition relies on the same key layout
 * for searching. A Selection becomes ids either from its checked list or through resolveFilter and
 * the filter's SQL.
 */
#include "ProductCatalog.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "Store.h"
#include "modules/PngImage.h"
#include "modules/RequestLists.h"
#include "modules/SiteRecords.h"
#include "modules/StaticFiles.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace ProductCatalog {

namespace {

constexpr int pictureSize = 160;

// Picture colours, taken in turn.
const PngImage::Rgb palette[] = {{0x3f, 0x51, 0xb5}, {0x00, 0x96, 0x88}, {0xff, 0x98, 0x00}, {0xe9, 0x1e, 0x63},
                                 {0x60, 0x7d, 0x8b}, {0x8b, 0xc3, 0x4a}, {0x79, 0x55, 0x48}, {0x03, 0xa9, 0xf4}};

// The 6-character part of the next child of parent: one after the highest
// kept, as decimal digits.
std::string nextKey(Poco::Data::Session &session, const std::string &parent)
{
    std::string prefix = parent;
    // Only keys exactly one part longer than the parent's are direct children; deeper descendants
    // are longer still and must not influence the number.
    Poco::Int64 length = Poco::Int64(parent.size() + keyLength);
    Poco::Int64 prefixLength = Poco::Int64(parent.size());
    std::string highest;
    // The parts are zero-padded to one width, so the greatest text is also the greatest number.
    // Under "000002", a highest child "000002000007" gives "000007", and the key returned is
    // "000002000008". With no child yet, the empty text leaves the number at 0 and the first part
    // is "000001".
    session << "SELECT COALESCE(MAX(substr(uni_key, ? + 1)), '') FROM product_cates "
               "WHERE length(uni_key) = ? AND substr(uni_key, 1, ?) = ?",
        use(prefixLength), use(length), use(prefixLength), use(prefix), into(highest), now;
    Poco::Int64 number = 0;
    if (!highest.empty() && !Poco::NumberParser::tryParse64(highest, number))
        number = 0;
    // %06lld pads but does not cut, so 1000000 would need seven digits and no longer fit the
    // fixed-width part.
    if (number >= 999999)
        throw std::runtime_error("no category key left under " + parent);
    char digits[keyLength + 1];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number + 1));
    return parent + digits;
}

} // namespace

// Keeps a reference to the session, which must outlive the writer. The stamp becomes the
// create_time of every row it inserts.
Writer::Writer(Poco::Data::Session &session, std::int64_t stamp)
    : m_session(session)
    , m_stamp(stamp)
{
}

// Walks the path from the root, creating the levels that are missing, and returns the id of the
// deepest one. Blank names are skipped, and a path with nothing else returns 0.
std::int64_t Writer::category(const std::vector<std::string> &path)
{
    std::int64_t id = 0;
    std::string parentKey;
    std::string pathKey;
    for (const std::string &raw : path) {
        const std::string name = Poco::trim(raw);
        if (name.empty())
            continue;
        // The separator keeps different paths apart in the cache: without it, "ab" then "c" would
        // look the same as "a" then "bc".
        pathKey += name + '\x1f';
        const auto known = m_categories.find(pathKey);
        if (known != m_categories.end()) {
            id = known->second.first;
            // The key is cached along with the id because the next level is searched and created
            // under it.
            parentKey = known->second.second;
            continue;
        }
        std::string text = name;
        std::string prefix = parentKey;
        Poco::Int64 prefixLength = Poco::Int64(parentKey.size());
        Poco::Int64 length = Poco::Int64(parentKey.size() + keyLength);
        Poco::Int64 foundId = 0;
        std::string foundKey;
        Poco::Data::Statement select(m_session);
        // The same name may occur under several parents, so the length and prefix limit the search
        // to direct children of this one. At the root the prefix is empty and only keys of a
        // single part fit. If several rows match, the lowest id wins.
        select << "SELECT id, uni_key FROM product_cates WHERE name = ? AND length(uni_key) = ? "
                  "AND substr(uni_key, 1, ?) = ? ORDER BY id",
            use(text), use(length), use(prefixLength), use(prefix), into(foundId), into(foundKey), limit(1);
        if (select.execute() == 0) {
            // The key is derived from the rows present now, so it has to be computed right before
            // the insert that takes it.
            foundKey = nextKey(m_session, parentKey);
            Poco::Int64 stamp = m_stamp;
            m_session << "INSERT INTO product_cates (name, uni_key, create_time) VALUES (?, ?, ?)", use(text),
                use(foundKey), use(stamp), now;
            foundId = Store::lastInsertId(m_session);
        }
        m_categories[pathKey] = {foundId, foundKey};
        id = foundId;
        parentKey = foundKey;
    }
    return id;
}

// Returns the id of the tag, adding it if it is new, or 0 for a blank name, which add takes as
// nothing to link.
std::int64_t Writer::tag(const std::string &raw)
{
    std::string name = Poco::trim(raw);
    if (name.empty())
        return 0;
    const auto known = m_tags.find(name);
    if (known != m_tags.end())
        return known->second;
    Poco::Int64 id = 0;
    Poco::Data::Statement select(m_session);
    select << "SELECT id FROM product_tags WHERE name = ?", use(name), into(id), limit(1);
    if (select.execute() == 0) {
        Poco::Int64 stamp = m_stamp;
        m_session << "INSERT INTO product_tags (name, create_time) VALUES (?, ?)", use(name), use(stamp), now;
        id = Store::lastInsertId(m_session);
    }
    m_tags[name] = id;
    return id;
}

// add does not make this check itself, so a caller that wants unique values must ask first. The
// text is compared as given, without trimming.
bool Writer::hasSku(const std::string &sku)
{
    std::string wanted = sku;
    Poco::Int64 found = 0;
    m_session << "SELECT COUNT(*) FROM products WHERE sku = ?", use(wanted), into(found), now;
    return found > 0;
}

std::int64_t Writer::add(const NewProduct &product)
{
    Poco::Int64 webId = product.webId;
    std::string title = product.title;
    std::string image = product.image;
    std::string currency = product.currency;
    std::string minPrice = product.minPrice;
    std::string maxPrice = product.maxPrice;
    std::string stock = product.stock;
    std::string sku = product.sku;
    Poco::Int64 stamp = m_stamp;
    m_session << "INSERT INTO products (web_id, title, image, currency, min_price, max_price, stock_quantity, sku, "
                 "create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        use(webId), use(title), use(image), use(currency), use(minPrice), use(maxPrice), use(stock), use(sku),
        use(stamp), now;
    // Must be read before the loops below: category and tag may insert rows of their own, and the
    // last insert id would then be theirs.
    Poco::Int64 id = Store::lastInsertId(m_session);
    for (const auto &path : product.categories) {
        // Just the deepest category is linked. Its ancestors still find the product, because the
        // filter compares key prefixes.
        Poco::Int64 cate = category(path);
        if (cate != 0)
            m_session << "INSERT OR IGNORE INTO product_cate_links (product_id, cate_id) VALUES (?, ?)", use(id),
                use(cate), now;
    }
    for (const std::string &name : product.tags) {
        Poco::Int64 tagId = tag(name);
        if (tagId != 0)
            m_session << "INSERT OR IGNORE INTO product_tag_links (product_id, tag_id) VALUES (?, ?)", use(id),
                use(tagId), now;
    }
    return id;
}

// Stores a generated PNG and returns its path. The name has a random part, so calling it twice
// with one variant makes two pictures.
std::string storePicture(Poco::Data::Session &session, int variant)
{
    const std::size_t colours = sizeof palette / sizeof palette[0];
    // The sign is dropped so that the remainder is a valid palette index: -3 takes colour 3, and
    // 10 with eight colours takes colour 2.
    const int index = variant < 0 ? -variant : variant;
    const std::string path = std::string(StaticFiles::routePrefix) + "product/" + SessionCrypto::randomHex(12) + ".png";
    StaticFiles::put(session, path, "image/png",
                     PngImage::cover(pictureSize, pictureSize, palette[std::size_t(index) % colours], index));
    return path;
}

// Accepts an optional minus, digits, and optionally a point followed by more digits. "12", "-3"
// and "0.50" pass; "", "-", ".5", "5.", "+5", "1e3" and "1,000" do not. The text must be trimmed
// beforehand, since spaces are refused too.
std::optional<double> plainNumber(const std::string &text)
{
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    // isdigit is undefined for negative values, which the bytes of non-ASCII text can be as plain
    // char, hence the cast.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == digits)
        return std::nullopt;
    if (i < text.size()) {
        if (text[i] != '.' || i + 1 == text.size())
            return std::nullopt;
        for (++i; i < text.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return std::nullopt;
        }
    }
    double value = 0;
    // A very long run of digits can pass the checks above and still exceed the range of a double.
    if (!Poco::NumberParser::tryParseFloat(text, value) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Writes "12" as the integer 12, "12.50" as a real number and "12 USD" as a string. Whole numbers
// beyond 64 bits also stay strings, which keeps their digits instead of rounding them through a
// double. Strings go out untrimmed.
void writeNumberOrText(JsonReply::Writer &out, std::string_view text)
{
    const std::string trimmed = Poco::trim(std::string(text));
    const auto value = plainNumber(trimmed);
    Poco::Int64 whole = 0;
    if (!value)
        out.string(text);
    else if (trimmed.find('.') != std::string::npos)
        out.real(*value);
    else if (Poco::NumberParser::tryParse64(trimmed, whole))
        out.integer(whole);
    else
        out.string(text);
}

// Expects products under the alias p. Each half starts with a switch, and 0 turns that half off.
// The key "000002" also takes products linked to "000002000001". IN rather than a join keeps a
// product with several matching links to one row.
const char *const Filter::condition =
    "(? = 0 OR p.id IN (SELECT l.product_id FROM product_cate_links AS l JOIN product_cates AS c ON c.id = l.cate_id "
    "WHERE substr(c.uni_key, 1, length(?)) = ?)) "
    "AND (? = 0 OR p.id IN (SELECT product_id FROM product_tag_links WHERE tag_id = ?))";

// Follows the five placeholders of condition in order. The tag id is both switch and value, while
// the category needs a separate 0 or 1 because its value is a key.
void Filter::bindTo(Poco::Data::Statement &statement) const
{
    statement.addBind(bind(Poco::Int64(cateId != 0 ? 1 : 0)));
    statement.addBind(bind(cateKey));
    statement.addBind(bind(cateKey));
    statement.addBind(bind(Poco::Int64(tagId)));
    statement.addBind(bind(Poco::Int64(tagId)));
}

Filter resolveFilter(Poco::Data::Session &session, std::int64_t cateId, std::int64_t tagId)
{
    Filter filter;
    filter.cateId = cateId < 0 ? 0 : cateId;
    filter.tagId = tagId < 0 ? 0 : tagId;
    if (filter.cateId != 0) {
        Poco::Int64 id = filter.cateId;
        Poco::Data::Statement select(session);
        select << "SELECT uni_key FROM product_cates WHERE id = ?", use(id), into(filter.cateKey), limit(1);
        // An empty key is a prefix of every key and would match each categorised product, so an
        // unknown category is flagged instead. Callers must test matchesNothing before they use
        // the condition.
        if (select.execute() == 0 || filter.cateKey.empty())
            filter.matchesNothing = true;
    }
    return filter;
}

Selection Selection::fromRequest(const ApiRequest &request)
{
    constexpr std::size_t mostIds = 10000;
    Selection selection;
    selection.cateId = request.integer("product_cate", 0);
    selection.tagId = request.integer("product_tag", 0);
    selection.check = integerValues(request, "product_check");
    selection.uncheck = integerValues(request, "product_un_check");
    if (selection.check.size() > mostIds || selection.uncheck.size() > mostIds)
        throw ApiError(-1, "一次选择的商品过多");
    // The lists stand for opposite ways of choosing, these products or all but these, so a request
    // may fill only one of them.
    if (!selection.check.empty() && !selection.uncheck.empty())
        throw ApiError(-1, "商品选择无效，请重新选择");
    return selection;
}

// A non-empty checked list decides alone, and the category and tag are then ignored. Otherwise the
// result is every product under the filter except the unchecked ones, which means all products
// when nothing is set.
std::vector<std::int64_t> Selection::resolve(Poco::Data::Session &session) const
{
    std::vector<Poco::Int64> ids;
    if (!check.empty()) {
        std::string wanted = SiteRecords::idListJson(check);
        // Going through the table drops ids that no longer exist as well as repeated ones.
        session << "SELECT id FROM products WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id", use(wanted),
            into(ids), now;
    } else {
        const Filter filter = resolveFilter(session, cateId, tagId);
        if (filter.matchesNothing)
            return {};
        Poco::Data::Statement select(session);
        select << std::string("SELECT p.id FROM products AS p WHERE ") + Filter::condition
                      + " AND p.id NOT IN (SELECT value FROM json_each(?)) ORDER BY p.id";
        // The filter's five placeholders come before the one for the unchecked list, so this call
        // has to come first.
        filter.bindTo(select);
        select.addBind(bind(SiteRecords::idListJson(uncheck)));
        select.addExtract(into(ids));
        select.execute();
    }
    return std::vector<std::int64_t>(ids.begin(), ids.end());
}

// Keeps "not set" apart from zero: "0" returns a count of 0, while a blank setting returns
// nothing. Text such as "-1" or "2x" is reported on stderr and then treated as not set.
std::optional<std::int64_t> seedCount(const Settings &settings, const char *key)
{
    const std::string wanted = Poco::trim(settings.text(key));
    if (wanted.empty())
        return std::nullopt;
    Poco::Int64 count = 0;
    if (!Poco::NumberParser::tryParse64(wanted, count) || count < 0) {
        std::cerr << "moorcell: ignoring " << key << "=" << wanted << ": not a count" << std::endl;
        return std::nullopt;
    }
    return count;
}

} // namespace ProductCatalog

} // namespace moorcell
