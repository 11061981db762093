#pragma once

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moorcell {

namespace JsonReply {
class Writer;
}
class ApiRequest;
class Settings;

// The product catalogue in the store: products with their categories (a tree
// kept flat, each "uni_key" its parent's key followed by 6 characters) and
// tags, and the pictures moorcell makes for them (served under
// /static/product/).
namespace ProductCatalog {

inline constexpr std::size_t keyLength = 6;

struct NewProduct
{
    std::int64_t webId = 0;
    std::string title;
    std::string currency;
    std::string minPrice;
    std::string maxPrice;
    std::string stock;
    std::string sku;
    // Each a path of category names from the top; empty names are left out.
    std::vector<std::vector<std::string>> categories;
    std::vector<std::string> tags;
    // The picture's static path ("" for none), made with storePicture.
    std::string image;
};

// Adds products inside one transaction, creating the categories and tags they
// name on the way (and remembering them for the next product).
class Writer
{
public:
    Writer(Poco::Data::Session &session, std::int64_t stamp);

    std::int64_t add(const NewProduct &product);
    // The id of the category at the end of path, created with its ancestors
    // when missing; 0 for an empty path.
    std::int64_t category(const std::vector<std::string> &path);
    std::int64_t tag(const std::string &name);
    // True when a product with that SKU is kept already.
    bool hasSku(const std::string &sku);

private:
    Poco::Data::Session &m_session;
    std::int64_t m_stamp;
    // "name\x1fname..." of a path -> {id, uni_key}.
    std::map<std::string, std::pair<std::int64_t, std::string>> m_categories;
    std::map<std::string, std::int64_t> m_tags;
};

// Stores a generated picture (PNG) and gives its static path; variant picks
// its colours.
std::string storePicture(Poco::Data::Session &session, int variant);

// A plain decimal number: an optional "-", digits, optionally "." and
// digits (no blanks, signs or exponents besides); nothing for anything else.
std::optional<double> plainNumber(const std::string &text);

// Writes a kept text as the reply gives it: a plain decimal number ("12",
// "-3", "9.90") as a number, anything else as the text itself.
void writeNumberOrText(JsonReply::Writer &out, std::string_view text);

// The products a list names by category (its sub-categories included) and
// tag; 0 for no filter. matchesNothing is set when the category is gone.
struct Filter
{
    std::int64_t cateId = 0;
    std::int64_t tagId = 0;
    std::string cateKey;
    bool matchesNothing = false;

    // A condition on the products table under the alias p, and its binds.
    static const char *const condition;
    void bindTo(Poco::Data::Statement &statement) const;
};
Filter resolveFilter(Poco::Data::Session &session, std::int64_t cateId, std::int64_t tagId);

// The products a request names ("product_cate", "product_tag",
// "product_check", "product_un_check"): exactly the ticked ids when there
// are any, else every product of the filter but the unticked ones. Both
// lists at once are refused (ApiError -1), as are more than 10,000 ids.
struct Selection
{
    std::int64_t cateId = 0;
    std::int64_t tagId = 0;
    std::vector<std::int64_t> check;
    std::vector<std::int64_t> uncheck;

    static Selection fromRequest(const ApiRequest &request);
    // The ids of the kept products it names, in id order.
    std::vector<std::int64_t> resolve(Poco::Data::Session &session) const;
};

// The count a seed setting asks for (moorcell --set KEY=N); nothing when it is
// unset or, noted on stderr, not a count.
std::optional<std::int64_t> seedCount(const Settings &settings, const char *key);

} // namespace ProductCatalog

} // namespace moorcell
