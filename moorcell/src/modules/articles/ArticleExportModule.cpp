// Exporting the selected articles (the selection envelope,
// ArticleRecords::selectedIds): "article.export.txt" writes UTF-8 text,
// "article.export.excel" an .xlsx workbook that the article import reads
// back (a row of column titles, then one row per article). Both take
// "field" (of "title", "keywords", "description", "content", in that order of
// columns; none: all four), "clear_html" (markup removed) and, for text,
// "prefix" (each field opens with its name). The file goes to the "exports"
// folder of the data folder under a name moorcell makes; the reply's
// "export_path" names it. Exported drafts with a title become published
// (status 2), as the article list shows them.

#include "ApiError.h"
#include "ApiRequest.h"
#include "ArticleRecords.h"
#include "Clock.h"
#include "DataDirLock.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "ServiceOptions.h"
#include "Store.h"
#include "XlsxWriter.h"
#include "modules/SiteRecords.h"
#include "modules/SqlWorkbook.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/String.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// Carried by both errors raised here: no usable field was chosen, or no article matched.
constexpr int failureCode = -1;

// Ties the name a request uses for a field to the title printed in the file and to the place of
// its text in a row.
struct Field
{
    const char *key;
    const char *label;
    std::size_t column; // in ExportRow::values
};
// The order here is the column order when the request names no field. Each column number is an
// index into ExportRow::values, so a change here needs the same change where exportRows fills that
// array.
constexpr std::array<Field, 4> fields = {{{"title", "标题", 0}, {"keywords", "关键词", 1}, {"description", "摘要", 2},
                                          {"content", "内容", 3}}};

// Decides both how the content is built and which extension the file gets.
enum class Format { Text, Workbook };

// The fields asked for, known ones only, each once, in the order sent.
std::vector<Field> chosenFields(const ApiRequest &request)
{
    // For "content", "foo", "content" the result is one entry, "content": unknown names and
    // repeats are passed over without an error.
    std::vector<Field> chosen;
    for (const std::string &key : request.values("field")) {
        const auto known = std::find_if(fields.begin(), fields.end(),
                                        [&key](const Field &field) { return key == field.key; });
        const bool taken = std::any_of(chosen.begin(), chosen.end(),
                                       [&key](const Field &field) { return key == field.key; });
        if (known != fields.end() && !taken)
            chosen.push_back(*known);
    }
    // A request without "field" gets all four, while one that sends only unknown names stays empty
    // and is refused below, so a mistyped name does not turn into a full export.
    if (chosen.empty() && !request.has("field"))
        chosen.assign(fields.begin(), fields.end());
    if (chosen.empty())
        throw ApiError(failureCode, "请选择导出字段");
    return chosen;
}

// Replaces seven common entities, matched exactly as spelled in the table; other entities stay in
// the text as they are.
std::string decodedEntities(const std::string &text)
{
    // "&amp;" has to stay last. "&amp;lt;" then ends as the text "&lt;"; were it decoded first,
    // the "&lt;" it leaves would be decoded again into "<".
    static const std::array<std::pair<const char *, const char *>, 7> entities = {{
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"},
    }};
    std::string out = text;
    for (const auto &[entity, plain] : entities)
        Poco::replaceInPlace(out, std::string(entity), std::string(plain));
    return out;
}

// The text of HTML: a line per paragraph, heading, list item or line break,
// the markup itself left out, blank lines dropped.
std::string withoutMarkup(const std::string &html)
{
    std::string text;
    // The loop header does not advance i: a plain character moves it by one, a tag moves it past
    // its closing bracket.
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            text += html[i++];
            continue;
        }
        const std::size_t close = html.find('>', i);
        // A "<" with no ">" after it ends the scan and drops the rest, so "a < b" gives "a".
        if (close == std::string::npos)
            break;
        const std::string tag = Poco::toLower(html.substr(i + 1, close - i - 1));
        // Skipping the leading slash gives "</p>" the same name as "<p>", so both ends of a block
        // break the line. The search for the end of the name also stops at a slash, which makes
        // "<br/>" a plain "br".
        const std::size_t from = !tag.empty() && tag[0] == '/' ? 1 : 0;
        const std::size_t to = tag.find_first_of(" \t\r\n/", from);
        const std::string name = tag.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (name == "br" || name == "p" || name == "div" || name == "li" || name == "tr"
            || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6'))
            text += '\n';
        i = close + 1;
    }
    std::string out;
    std::size_t start = 0;
    // When no line break is left, end becomes the size and start goes one past it, which ends the
    // loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Entities are decoded only after the tags are gone, so an escaped "&lt;b&gt;" survives as
        // the visible text "<b>". Trimming follows decoding, so a paragraph holding just "&nbsp;"
        // counts as blank: "<p>A</p><p>&nbsp;</p><p>B</p>" gives the two lines A and B.
        const std::string line = Poco::trim(decodedEntities(text.substr(start, end - start)));
        if (!line.empty())
            out += (out.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return out;
}

struct ExportRow
{
    std::int64_t id;
    std::array<std::string, 4> values; // title, keywords, description, content
};

// Reads the articles in id order, whatever the order of ids. The ids travel as one JSON text in a
// single bound value; an id without an article gives no row, and a repeated id gives one.
std::vector<ExportRow> exportRows(Poco::Data::Session &session, const std::vector<std::int64_t> &ids)
{
    Poco::Data::Statement select(session);
    select << "SELECT id, title, keywords, description, content FROM articles "
              "WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
    select.addBind(bind(SiteRecords::idListJson(ids)));
    select.execute();
    const Poco::Data::RecordSet rows(select);
    std::vector<ExportRow> out;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        // Keywords are stored as a JSON list and exported joined by commas: ["a","b"] becomes a,b.
        std::string keywords;
        for (const std::string &keyword : ArticleRecords::textsOfJson(textAt(rows, 2, row)))
            keywords += (keywords.empty() ? "" : ",") + keyword;
        out.push_back({integerAt(rows, 0, row),
                       {textAt(rows, 1, row), keywords, textAt(rows, 3, row), textAt(rows, 4, row)}});
    }
    return out;
}

// Markup removal applies to whichever field is asked for, titles and keywords included, not just
// to the content.
std::string valueOf(const ExportRow &row, const Field &field, bool clearHtml)
{
    return clearHtml ? withoutMarkup(row.values[field.column]) : row.values[field.column];
}

// Writes one line or more per field and an empty line between articles. With the prefix each field
// has its line even when its value is empty; without it, empty values at the start of an article
// add no line.
std::string textFile(const std::vector<ExportRow> &rows, const std::vector<Field> &chosen, bool clearHtml,
                     bool prefix)
{
    std::string out;
    for (const ExportRow &row : rows) {
        if (!out.empty())
            out += "\n\n";
        std::string block;
        for (const Field &field : chosen) {
            if (!block.empty())
                block += "\n";
            block += (prefix ? std::string(field.label) + "：" : std::string()) + valueOf(row, field, clearHtml);
        }
        out += block;
    }
    return out + "\n";
}

std::string workbookFile(const std::vector<ExportRow> &rows, const std::vector<Field> &chosen, bool clearHtml)
{
    // Starts with one empty row, which the loop below fills with the column titles.
    Xlsx::Rows sheet(1);
    for (const Field &field : chosen)
        sheet[0].push_back(field.label);
    for (const ExportRow &row : rows) {
        std::vector<std::string> cells;
        // Empty values get a cell too, so each cell stays under its title.
        for (const Field &field : chosen)
            cells.push_back(valueOf(row, field, clearHtml));
        sheet.push_back(std::move(cells));
    }
    return Xlsx::workbook(sheet);
}

// A new private file in <data dir>/exports, named by the time of the export.
std::string saveExport(ServiceContext &context, const std::string &content, const char *extension)
{
    const std::string folder = context.options().dataDir + "/exports";
    makePrivateFolder(folder);
    const std::string name =
        "文章导出_" + Poco::DateTimeFormatter::format(context.clock().now(), "%Y%m%d_%H%M%S") + extension;
    // The path handed back is the one to use from here on, for the file mode as well as for the
    // reply.
    const std::string path = SqlWorkbook::writeNewFile(name, content, folder, folder);
    ::chmod(path.c_str(), 0600);
    return path;
}

// Runs in a fixed order: check the caller and the fields, read the articles, write the file, and
// only then change any status.
Poco::JSON::Object::Ptr exportArticles(ApiRequest &request, Format format)
{
    request.signedInCaller();
    const std::vector<Field> chosen = chosenFields(request);
    const bool clearHtml = request.flag("clear_html", false);
    const bool prefix = request.flag("prefix", true);
    ServiceContext &context = request.context();
    // The ids and their rows come from the same read; the ids are kept because the status update
    // needs them after the read is over.
    const auto [ids, rows] = context.store().read([&](Poco::Data::Session &session) {
        std::vector<std::int64_t> selected = ArticleRecords::selectedIds(session, request);
        std::vector<ExportRow> found = exportRows(session, selected);
        return std::make_pair(std::move(selected), std::move(found));
    });
    // Stops before a file is created, so an empty selection leaves nothing behind.
    if (rows.empty())
        throw ApiError(failureCode, "没有可导出的文章");
    const std::string content =
        format == Format::Text ? textFile(rows, chosen, clearHtml, prefix) : workbookFile(rows, chosen, clearHtml);
    // If building or saving the file throws, the update below is not reached and the drafts remain
    // drafts.
    const std::string path = saveExport(context, content, format == Format::Text ? ".txt" : ".xlsx");

    // The statement binds these by reference, so they are named variables that outlive its
    // execution.
    std::string list = SiteRecords::idListJson(ids);
    Poco::Int64 stamp = context.clock().unixSeconds();
    // The conditions are tested again on the stored rows, so just articles that are still at
    // status 1 change; the others keep their status and update_time. The trim also strips tabs,
    // line breaks and the full-width space (12288), so a title made of those counts as empty.
    context.store().transaction([&](Poco::Data::Session &session) {
        session << "UPDATE articles SET status = 2, update_time = ? WHERE id IN (SELECT value FROM json_each(?)) "
                   "AND status = 1 AND trim(title, ' ' || char(9, 10, 13, 12288)) != ''",
            use(stamp), use(list), now;
    });
    Poco::JSON::Object::Ptr reply = JsonReply::object();
    reply->set("export_path", path);
    return reply;
}

void install(ModuleSetup &setup)
{
    // Both names lead to the same function; the lambdas only add the format.
    setup.methods.registerMethod("article.export.txt",
                                 [](ApiRequest &request) { return exportArticles(request, Format::Text); });
    setup.methods.registerMethod("article.export.excel",
                                 [](ApiRequest &request) { return exportArticles(request, Format::Workbook); });
}

const Module articleExportModule("article_export", &install);

} // namespace

} // namespace moorcell
