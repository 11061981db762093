// The article categories, a tree kept as one flat table whose "uni_key"
// encodes each category's place (its parent's key followed by 6 characters
// of its own): "article.cate.search", "article.cate.save" and
// "article.cate.delete". Moving a category carries its descendants: their
// keys keep their own endings behind the category's new key.

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/String.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
// Length of one level's part of a key. A 12-character key belongs to a child of the category whose
// key is its first 6 characters, and all the prefix arithmetic below relies on that.
constexpr std::size_t keyLength = 6;
constexpr const char *missingMessage = "分类不存在或已被删除";

struct Category
{
    std::int64_t id = 0;
    std::string name;
    std::string key;
};

std::vector<Category> allCategories(Poco::Data::Session &session)
{
    Poco::Data::Statement select(session);
    select << "SELECT id, name, uni_key FROM article_cates ORDER BY id";
    select.execute();
    const Poco::Data::RecordSet rows(select);
    std::vector<Category> result;
    for (std::size_t row = 0; row < rows.rowCount(); ++row)
        result.push_back({integerAt(rows, 0, row), textAt(rows, 1, row), textAt(rows, 2, row)});
    return result;
}

// Cuts off the last 6 characters: "aaaaaabbbbbb" gives "aaaaaa". A top-level key gives the empty
// string, which stands for the root.
std::string parentKey(const std::string &key)
{
    return key.size() <= keyLength ? std::string() : key.substr(0, key.size() - keyLength);
}

// True for the ancestor's own key as well as for its descendants, and for every key when
// ancestorKey is empty. A prefix test is enough because each level adds exactly keyLength
// characters.
bool isWithin(const std::string &key, const std::string &ancestorKey)
{
    return key.compare(0, ancestorKey.size(), ancestorKey) == 0;
}

// The names of the category's ancestors, from the top.
std::vector<std::string> pathOf(const std::string &key, const std::map<std::string, std::string> &names)
{
    std::vector<std::string> path;
    // Stops short of the full length, so the category's own name stays out: for an 18-character
    // key the prefixes of 6 and 12 characters are looked up. A prefix without a category is
    // skipped, which only shortens the path.
    for (std::size_t length = keyLength; length < key.size(); length += keyLength) {
        const auto found = names.find(key.substr(0, length));
        if (found != names.end())
            path.push_back(found->second);
    }
    return path;
}

Poco::JSON::Object::Ptr categoryObject(const Category &category, const std::map<std::string, std::string> &names)
{
    Poco::JSON::Array::Ptr path = JsonReply::array();
    for (const std::string &name : pathOf(category.key, names))
        path->add(name);
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(category.id));
    object->set("name", category.name);
    object->set("uni_key", category.key);
    object->set("path", path);
    return object;
}

// The same object written as an item of the list being written.
void writeCategory(JsonReply::Writer &out, const Category &category, const std::map<std::string, std::string> &names)
{
    out.startObject();
    JsonReply::writeNamed(out, category.id, category.name);
    out.key("uni_key");
    out.string(category.key);
    out.key("path");
    out.startArray();
    for (const std::string &name : pathOf(category.key, names))
        out.string(name);
    out.endArray();
    out.endObject();
}

// Built once per request so that pathOf can look up each ancestor by its key instead of scanning
// the list again.
std::map<std::string, std::string> namesByKey(const std::vector<Category> &categories)
{
    std::map<std::string, std::string> names;
    for (const Category &category : categories)
        names[category.key] = category.name;
    return names;
}

// The categories in tree order: each one followed by its descendants,
// siblings oldest first (categories arrive ordered by id).
void appendInTreeOrder(const std::vector<Category> &categories, const std::string &parent,
                       std::vector<const Category *> &out)
{
    for (const Category &category : categories) {
        // The size test limits this to direct children. With the prefix test alone a category
        // would match its own key and recurse without end, and grandchildren would be listed more
        // than once.
        if (category.key.size() == parent.size() + keyLength && isWithin(category.key, parent)) {
            // The pointers refer to elements of categories, so that vector must outlive out and
            // must not grow meanwhile.
            out.push_back(&category);
            appendInTreeOrder(categories, category.key, out);
        }
    }
}

// A key under parent that no category has.
std::string freshKey(const std::vector<Category> &categories, const std::string &parent)
{
    for (;;) {
        // Draws again until the key is free. The check sees only the list passed in, so save()
        // calls this inside the transaction that read the list and writes the key.
        std::string key = parent + Poco::toLower(SessionCrypto::randomAlphanumeric(keyLength));
        const bool taken = std::any_of(categories.begin(), categories.end(),
                                       [&key](const Category &category) { return category.key == key; });
        if (!taken)
            return key;
    }
}

Poco::JSON::Object::Ptr search(ApiRequest &request)
{
    request.signedInCaller();
    const std::string keyword = Poco::trim(request.text("keyword"));
    const std::vector<Category> categories =
        request.context().store().read([](Poco::Data::Session &session) { return allCategories(session); });
    const auto names = namesByKey(categories);
    std::vector<const Category *> ordered;
    // The empty parent stands for the root, whose children are the keys of exactly 6 characters.
    appendInTreeOrder(categories, "", ordered);

    JsonReply::Writer &out = request.replyWriter();
    out.key("cate_list");
    out.startArray();
    // The top level itself is listed first, whatever the keyword. Its id 0 is the value save()
    // takes as "parent_id" for a top-level category.
    writeCategory(out, {0, "顶级分类", ""}, names);
    for (const Category *category : ordered) {
        // Filtering comes after ordering, so matches stay in tree order. A match is listed even
        // when its ancestors are not; its path still names them, because names covers the
        // unfiltered list. The comparison is case-sensitive.
        if (keyword.empty() || category->name.find(keyword) != std::string::npos)
            writeCategory(out, *category, names);
    }
    out.endArray();
    return nullptr;
}

// "id" (0 or absent: a new category), "name", "parent_id" (0: top level)
// -> "cate".
Poco::JSON::Object::Ptr save(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t id = request.integer("id", 0);
    const std::int64_t parentId = request.integer("parent_id", 0);
    const std::string name = Poco::trim(request.text("name"));
    if (name.empty())
        throw ApiError(failureCode, "请输入分类名称");
    ServiceContext &context = request.context();

    // The checks, the choice of key and the writes share one transaction. The list read at its
    // start is changed along with the table, so the names returned for the reply's path match what
    // was saved without a second read.
    const auto [saved, names] = context.store().transaction([&](Poco::Data::Session &session) {
        std::vector<Category> categories = allCategories(session);
        const auto byId = [&categories](std::int64_t wanted) -> Category * {
            for (Category &category : categories) {
                if (category.id == wanted)
                    return &category;
            }
            return nullptr;
        };
        // Stays empty for the top level, so a key made under it is just its own 6 characters.
        std::string parent;
        if (parentId != 0) {
            const Category *found = byId(parentId);
            if (!found)
                throw ApiError(failureCode, "上级分类不存在或已被删除");
            parent = found->key;
        }

        Category category;
        if (id == 0) {
            category = {0, name, freshKey(categories, parent)};
            // use() binds by reference, so the values need named variables that live until the
            // statement has run.
            std::string text = category.name;
            std::string key = category.key;
            Poco::Int64 stamp = context.clock().unixSeconds();
            session << "INSERT INTO article_cates (name, uni_key, create_time) VALUES (?, ?, ?)", use(text), use(key),
                use(stamp), now;
            category.id = Store::lastInsertId(session);
            categories.push_back(category);
        } else {
            Category *existing = byId(id);
            if (!existing)
                throw ApiError(failureCode, missingMessage);
            // Refuses to move "aaaaaa" under "aaaaaabbbbbb": the new key would be built on the
            // very key being replaced. An empty parent passes, since it does not begin with the
            // category's key, so moving to the top level is allowed.
            if (isWithin(parent, existing->key))
                throw ApiError(failureCode, "上级分类不能是该分类本身或其下级分类");
            category = *existing;
            category.name = name;
            Poco::Int64 key = id;
            std::string text = name;
            session << "UPDATE article_cates SET name = ? WHERE id = ?", use(text), use(key), now;
            // Only a changed parent touches the keys; saving under the same parent is a plain
            // rename and leaves the descendants alone.
            if (parentKey(category.key) != parent) {
                // The category and its descendants keep their own endings
                // behind the new key.
                const std::string oldKey = category.key;
                // The category gets a newly drawn ending here. What is kept is the part of each
                // descendant's key that follows oldKey.
                std::string newKey = freshKey(categories, parent);
                std::string prefix = oldKey;
                // SQL's substr() counts from 1, so the kept part starts one past the old key.
                // Moving "aaaaaa" to "ccccccdddddd" makes this 7: "aaaaaabbbbbb" becomes
                // "ccccccddddddbbbbbb", and the category's own row, with nothing left from
                // position 7, gets the new key alone.
                Poco::Int64 from = Poco::Int64(oldKey.size()) + 1;
                Poco::Int64 length = Poco::Int64(oldKey.size());
                session << "UPDATE article_cates SET uni_key = ? || substr(uni_key, ?) "
                           "WHERE substr(uni_key, 1, ?) = ?",
                    use(newKey), use(from), use(length), use(prefix), now;
                category.key = newKey;
                // Repeats the UPDATE on the list in memory, because the reply's path is looked up
                // by the new keys. The copy in oldKey is needed since the category's own entry is
                // overwritten in this loop too.
                for (Category &other : categories) {
                    if (isWithin(other.key, oldKey))
                        other.key = newKey + other.key.substr(oldKey.size());
                }
            }
            // category is a copy, so the list entry needs the new name as well before the names
            // map is built from it. The pointer is still good: this branch never adds to the
            // vector.
            existing->name = name;
        }
        return std::make_pair(category, namesByKey(categories));
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", std::string("保存成功"));
    reply->set("cate", categoryObject(saved, names));
    return reply;
}

// "cate_id": removes the category, its descendants and their links to articles.
Poco::JSON::Object::Ptr remove(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t id = request.integer("cate_id", 0);
    request.context().store().transaction([&](Poco::Data::Session &session) {
        Poco::Int64 key = id;
        std::string prefix;
        Poco::Data::Statement select(session);
        select << "SELECT uni_key FROM article_cates WHERE id = ?", use(key), into(prefix), limit(1);
        // An empty key counts as missing. With length 0 the conditions below would compare '' with
        // '' and match every category.
        if (select.execute() == 0 || prefix.empty())
            throw ApiError(failureCode, missingMessage);
        Poco::Int64 length = Poco::Int64(prefix.size());
        // The links go first: the subquery finds the ids through the category rows that the next
        // statement removes.
        session << "DELETE FROM article_cate_links WHERE cate_id IN "
                   "(SELECT id FROM article_cates WHERE substr(uni_key, 1, ?) = ?)",
            use(length), use(prefix), now;
        session << "DELETE FROM article_cates WHERE substr(uni_key, 1, ?) = ?", use(length), use(prefix), now;
    });
    return nullptr;
}

void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("article.cate.search", &search);
    setup.methods.registerMethod("article.cate.save", &save);
    setup.methods.registerMethod("article.cate.delete", &remove);
}

const Module articleCategoriesModule("article_categories", &install);

} // namespace

} // namespace moorcell
