// The code library: snippets of code in named groups that the service
// inserts into articles: "code.group.search", "code.group.save",
// "code.group.delete", "code.search", "code.update", "code.delete" and
// "code.add". A snippet with "sort" 9999 is pinned ("优先插入").

#include "ApiError.h"
#include "ApiRequest.h"
#include "JsonReply.h"
#include "LibraryQueries.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "References.h"
#include "ServiceContext.h"
#include "SqlRows.h"
#include "Store.h"

#include <Poco/Data/Statement.h>
#include <Poco/String.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

using LibraryQueries::failureCode;
// Only this exact value changes the order in searchSnippets: a snippet with sort 5 ranks no higher
// than one with sort 0.
constexpr std::int64_t pinnedSort = 9999;
// The text comes from the References entry that addSnippets checks groups against, so the messages
// for renaming and deleting a group stay in step with it.
constexpr const char *missingGroup = References::codeGroup.missing;
constexpr const char *missingSnippet = "代码不存在或已被删除";

Poco::JSON::Object::Ptr groupObject(std::int64_t id, const std::string &name)
{
    Poco::JSON::Object::Ptr group = JsonReply::object();
    group->set("id", Poco::Int64(id));
    group->set("name", name);
    return group;
}

// Builds the reply items of addSnippets. searchSnippets writes the same four fields straight to
// the reply writer, so a field added here has to be added there too.
Poco::JSON::Object::Ptr snippetObject(std::int64_t id, std::int64_t gid, const std::string &content, std::int64_t sort)
{
    Poco::JSON::Object::Ptr snippet = JsonReply::object();
    snippet->set("id", Poco::Int64(id));
    snippet->set("gid", Poco::Int64(gid));
    snippet->set("content", content);
    snippet->set("sort", Poco::Int64(sort));
    return snippet;
}

// Newest first, as the page shows a new group.
Poco::JSON::Object::Ptr searchGroups(ApiRequest &request)
{
    request.signedInCaller();
    JsonReply::Writer &out = request.replyWriter();
    out.key("group_list");
    // Rows go into the reply while the read is still open, so no list is built in memory. The 0
    // given back is not used, and the method returns nullptr because group_list is already in the
    // writer.
    request.context().store().read([&out](Poco::Data::Session &session) {
        SqlRows rows(session, "SELECT id, name FROM code_groups ORDER BY id DESC");
        JsonReply::writeRows(out, rows,
                             [&out](const SqlRows &row) { JsonReply::writeNamed(out, row.integer(0), row.text(1)); });
        return 0;
    });
    return nullptr;
}

// "id" (0: a new group), "name" -> "group".
Poco::JSON::Object::Ptr saveGroup(ApiRequest &request)
{
    request.signedInCaller();
    std::string name = Poco::trim(request.text("name"));
    if (name.empty())
        throw ApiError(failureCode, "请输入分组名称");
    Poco::Int64 id = request.integer("id", 0);
    // Only id 0 inserts. Any other id, a negative one included, takes the update path and has to
    // match a row. The id that comes out is the one put in the reply, so a new group gets its
    // stored id.
    id = request.context().store().transaction([&](Poco::Data::Session &session) -> Poco::Int64 {
        if (id == 0) {
            session << "INSERT INTO code_groups (name) VALUES (?)", use(name), now;
            // Read through the same session right after the insert, since another insert in
            // between would change the answer.
            return Store::lastInsertId(session);
        }
        Poco::Data::Statement update(session);
        // There is no "now" here, so the statement has not run yet when requireChange receives it.
        // use() keeps references, so name and id must stay alive until it has run.
        update << "UPDATE code_groups SET name = ? WHERE id = ?", use(name), use(id);
        LibraryQueries::requireChange(update, missingGroup);
        return id;
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", std::string("保存成功"));
    reply->set("group", groupObject(id, name));
    return reply;
}

// "gid" (0: every group), "page" (from 1), "keyword" (one text found inside
// the content; "" = any) -> "code_list", "total"; 20 a page, pinned snippets
// first, then oldest first.
Poco::JSON::Object::Ptr searchSnippets(ApiRequest &request)
{
    request.signedInCaller();
    const std::int64_t gid = request.integer("gid", 0);
    // Page 0 or a negative page is read as page 1.
    const std::int64_t page = std::max<std::int64_t>(1, request.integer("page", 1));
    const std::string keyword = request.text("keyword");
    // Each filter switches itself off: with gid 0 the test "? = 0" holds for every row, with gid 7
    // only rows of group 7 pass. instr looks for the keyword as plain text, so % and _ are
    // ordinary characters, and spaces around the keyword count.
    const std::string where = " WHERE (? = 0 OR gid = ?) AND (? = '' OR instr(content, ?) > 0)";
    // Four question marks need four values in this order: gid twice, then keyword twice. A change
    // to the WHERE text has to be matched here.
    const auto bindFilter = [&](SqlRows &rows) {
        rows.bind(gid);
        rows.bind(gid);
        rows.bind(keyword);
        rows.bind(keyword);
    };
    JsonReply::Writer &out = request.replyWriter();
    out.key("code_list");
    const std::int64_t total = request.context().store().read([&](Poco::Data::Session &session) {
        // The comparison with the pinned value gives 1 or 0, so DESC puts pinned rows first and id
        // settles the rest: ids 1 (sort 0), 2 (sort 9999) and 3 (sort 5) come out as 2, 1, 3. The
        // row callback reads columns by position, so its indexes 0 to 3 follow the column list.
        return LibraryQueries::writePage(session, "id, gid, content, sort", "code_snippets", where,
                                         "sort = " + std::to_string(pinnedSort) + " DESC, id", page, bindFilter, out,
                                         [&out](const SqlRows &row) {
                                             out.key("id");
                                             out.integer(row.integer(0));
                                             out.key("gid");
                                             out.integer(row.integer(1));
                                             out.key("content");
                                             out.string(row.text(2));
                                             out.key("sort");
                                             out.integer(row.integer(3));
                                         });
    });
    // The total is known only when the read returns, so it follows the list in the reply.
    out.key("total");
    out.integer(total);
    return nullptr;
}

// "id", "content", "sort" (9999: pinned).
Poco::JSON::Object::Ptr updateSnippet(ApiRequest &request)
{
    request.signedInCaller();
    Poco::Int64 id = request.integer("id", 0);
    std::string content = request.text("content");
    // A request without "sort" stores 0, which also unpins a pinned snippet. The group of a
    // snippet is not changed here.
    Poco::Int64 sort = request.integer("sort", 0);
    request.context().store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement update(session);
        update << "UPDATE code_snippets SET content = ?, sort = ? WHERE id = ?", use(content), use(sort), use(id);
        LibraryQueries::requireChange(update, missingSnippet);
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", std::string("保存成功"));
    return reply;
}

// "gid", "content_list" (one snippet each, empty ones kept) -> "code_list",
// the new snippets in the order sent.
Poco::JSON::Object::Ptr addSnippets(ApiRequest &request)
{
    request.signedInCaller();
    const Poco::Int64 gid = request.integer("gid", 0);
    const std::vector<std::string> contents = request.values("content_list");
    if (contents.empty())
        throw ApiError(failureCode, "请输入代码");
    Poco::JSON::Array::Ptr list = request.context().store().transaction([&](Poco::Data::Session &session) {
        // The group is checked in the same transaction as the inserts and before the first of
        // them, so a failed check leaves no snippets behind.
        References::require(session, References::codeGroup, gid);
        Poco::JSON::Array::Ptr added = JsonReply::array();
        for (const std::string &content : contents) {
            // use() binds by reference to a variable that is not const, hence the local copies of
            // gid and content.
            Poco::Int64 group = gid;
            std::string text = content;
            // New snippets start unpinned with sort 0; code.update can pin them later.
            session << "INSERT INTO code_snippets (gid, content, sort) VALUES (?, ?, 0)", use(group), use(text), now;
            added->add(snippetObject(Store::lastInsertId(session), gid, content, 0));
        }
        return added;
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("msg", std::string("导入成功"));
    reply->set("code_list", list);
    return reply;
}

void install(ModuleSetup &setup)
{
    setup.methods.registerMethod("code.group.search", &searchGroups);
    setup.methods.registerMethod("code.group.save", &saveGroup);
    // A group goes with its snippets (store trigger).
    setup.methods.registerMethod("code.group.delete",
                                 LibraryQueries::deleteById("id", "DELETE FROM code_groups WHERE id = ?", missingGroup));
    setup.methods.registerMethod("code.search", &searchSnippets);
    setup.methods.registerMethod("code.update", &updateSnippet);
    setup.methods.registerMethod("code.delete",
                                 LibraryQueries::deleteById("id", "DELETE FROM code_snippets WHERE id = ?", missingSnippet));
    setup.methods.registerMethod("code.add", &addSnippets);
}

// Hands install to the module under its name; nothing else in this file calls install.
const Module codeLibraryModule("code_library", &install);

} // namespace

} // namespace moorcell
