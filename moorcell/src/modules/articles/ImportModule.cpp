// Bringing articles into the library in bulk: "article.import.txt" reads
// the ".txt" files the local operator dropped (ImportTextFiles);
// "file.upload" keeps an uploaded spreadsheet under a handle of the caller's
// session (UploadCache); "file.excel.head" gives its column titles and first
// row; "article.import.excel" imports its rows by the columns' marks; and
// "article.excel.demo" writes a template workbook into the download folder
// (the setting "download_dir", else the user's download folder).

#include "ApiError.h"
#include "ApiRequest.h"
#include "Clock.h"
#include "modules/SqlWorkbook.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"
#include "ArticleStore.h"
#include "ImportReading.h"
#include "ImportTextFiles.h"
#include "StagedImport.h"
#include "UploadCache.h"
#include "XlsxWriter.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <array>
#include <memory>
#include <set>


namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr int failureCode = -1;
constexpr std::uint64_t maxSpreadsheetBytes = std::uint64_t(100) << 20;
// Skipped files named in a reply; the rest are counted.
constexpr std::size_t namedSkips = 20;
const char *const missingUpload = "文件不存在或已过期，请重新上传";

// Column marks of a spreadsheet.
enum Mark { unmarked = -1, titleMark, descriptionMark, contentMark, thumbnailMark, categoryMark, keywordsMark,
            sourceMark, siteMark, timeMark, lastMark = timeMark };

// The template's column titles, in mark order: each is found only in its own
// mark's label, so the import dialog marks them by itself.
const std::array<const char *, 9> templateTitles = {"标题", "摘要", "内容", "缩略图", "分类",
                                                    "关键词", "来源网址", "发布到网站", "发布时间"};

Poco::JSON::Object::Ptr reply(const std::string &key, const Poco::Dynamic::Var &value)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set(key, value);
    return object;
}

// The paragraphs of plain text as HTML, one per non-empty line.
std::string paragraphs(const std::string &text)
{
    std::string html;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Poco::trim(text.substr(start, end - start));
        if (!line.empty())
            html += "<p>" + SqlWorkbook::xmlEscaped(line) + "</p>";
        start = end + 1;
    }
    return html;
}

std::string skippedMessage(std::size_t imported, const ImportTextFiles::Result &read)
{
    if (read.skipped.empty() && !read.truncated)
        return {};
    std::string message = imported > 0 ? "已导入" + std::to_string(imported) + "篇文章" : std::string("没有导入文章");
    if (!read.skipped.empty()) {
        message += "，以下文件未导入：";
        for (std::size_t i = 0; i < read.skipped.size() && i < namedSkips; ++i)
            message += (i > 0 ? "；" : "") + read.skipped[i];
        if (read.skipped.size() > namedSkips)
            message += "；等" + std::to_string(read.skipped.size()) + "个文件";
    }
    if (read.truncated)
        message += "；文件过多，只读取了前" + std::to_string(ImportTextFiles::maxFiles) + "个txt文件";
    return message;
}

// "txt_list" (dropped paths), "cate_keys" -> "msg": "" when every file was
// read, else what was not. The files are read one at a time and written in
// batches (StagedImport): all of them or, when writing fails, none.
Poco::JSON::Object::Ptr importText(ApiRequest &request)
{
    request.signedInCaller();
    const std::vector<std::string> paths = request.values("txt_list");
    if (paths.empty())
        throw ApiError(failureCode, "请拖入txt文件或包含txt的文件夹");
    const std::vector<std::string> cateKeys = request.values("cate_keys");
    ServiceContext &context = request.context();
    StagedImport import(context.store(), context.clock().unixSeconds());
    const ImportTextFiles::Result read = ImportTextFiles::read(paths, [&](ImportTextFiles::TextFile &&file) {
        NewArticle article;
        article.title = std::move(file.title);
        article.content = paragraphs(file.text);
        article.cateKeys = cateKeys;
        import.add(std::move(article));
    });
    if (read.read == 0 && read.skipped.empty())
        throw ApiError(failureCode, "没有找到txt文件");
    import.finish();
    const std::string message = skippedMessage(import.added(), read);
    if (import.added() == 0)
        throw ApiError(failureCode, message);
    return reply("msg", message);
}

// "file" (a file part) -> "file": the handle of the kept upload.
Poco::JSON::Object::Ptr uploadFile(ApiRequest &request, UploadCache &cache)
{
    const Caller &caller = request.signedInCaller();
    const FileUpload *file = request.file("file");
    if (!file || !file->file)
        throw ApiError(failureCode, "请选择文件");
    if (file->size == 0)
        throw ApiError(failureCode, "文件内容为空");
    if (file->size > maxSpreadsheetBytes)
        throw ApiError(failureCode, "文件超过100MB");
    return reply("file", cache.put(caller, *file, request.context().clock().now()));
}

// The rows of the caller's upload named by "file", read within the limits
// (CSV rows that do not fit the header left out, their numbers in
// skippedRows when given).
Xlsx::Table uploadedRows(ApiRequest &request, UploadCache &cache, std::size_t maxRows = 0,
                         const Xlsx::Limits &limits = {}, std::vector<std::size_t> *skippedRows = nullptr)
{
    const auto entry = cache.find(request.signedInCaller(), request.text("file"), request.context().clock().now());
    if (!entry)
        throw ApiError(failureCode, missingUpload);
    try {
        Xlsx::Table rows = ImportReading::readTable(entry->file->path(), maxRows, limits, skippedRows);
        if (rows.empty())
            throw ApiError(failureCode, "表格中没有数据");
        return rows;
    } catch (const Xlsx::ReadError &error) {
        throw ApiError(failureCode, error.what());
    }
}

// The row's texts, trimmed when asked.
Poco::JSON::Array::Ptr textArray(const Xlsx::Table::Row &row, bool trim)
{
    Poco::JSON::Array::Ptr array = JsonReply::array();
    for (std::size_t column = 0; column < row.size(); ++column)
        array->add(trim ? Poco::trim(row[column]) : row[column]);
    return array;
}

// "file" -> "excel": {"head": the column titles, "example": the first row
// below them (as long as that row is, possibly shorter)}. Read as a reply:
// within the smaller budget of text that is answered whole.
Poco::JSON::Object::Ptr readHead(ApiRequest &request, UploadCache &cache)
{
    Xlsx::Limits limits;
    limits.maxTextBytes = ReadBudget::replyTextBytes;
    const Xlsx::Table rows = uploadedRows(request, cache, 2, limits);
    Poco::JSON::Object::Ptr excel = JsonReply::object();
    excel->set("head", textArray(rows.front(), true));
    excel->set("example", rows.size() > 1 ? textArray(rows[1], false) : JsonReply::array());
    return reply("excel", excel);
}

// The marks sent, one per column: each -1 to 8, 0 and 2 present, none of 0
// to 8 on two columns.
std::vector<int> checkedMarks(const ApiRequest &request)
{
    std::vector<int> marks;
    std::set<int> seen;
    for (const std::string &value : request.values("mark")) {
        int mark = 0;
        if (!Poco::NumberParser::tryParse(Poco::trim(value), mark) || mark < unmarked || mark > lastMark)
            throw ApiError(failureCode, "字段标记无效");
        if (mark != unmarked && !seen.insert(mark).second)
            throw ApiError(failureCode, "字段标记重复");
        marks.push_back(mark);
    }
    if (seen.count(titleMark) == 0)
        throw ApiError(failureCode, "请标记文章标题");
    if (seen.count(contentMark) == 0)
        throw ApiError(failureCode, "请标记文章内容");
    return marks;
}

// The parts of a list text separated by commas (either width), "|" or line
// breaks, trimmed, empty ones left out.
std::vector<std::string> listOf(const std::string &text)
{
    std::vector<std::string> parts;
    std::string current;
    const auto flush = [&] {
        std::string part = Poco::trim(current);
        if (!part.empty())
            parts.push_back(std::move(part));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',' || text[i] == '|' || text[i] == '\n') {
            flush();
        } else if (text.compare(i, 3, "，") == 0 || text.compare(i, 3, "、") == 0) {
            flush();
            i += 2;
        } else {
            current += text[i];
        }
    }
    flush();
    return parts;
}

// A spreadsheet date (days since 1899-12-30, as Excel stores it) as
// "YYYY-MM-DD HH:MM:SS"; any other text as it is.
std::string publishTime(const std::string &value)
{
    double days = 0;
    if (value.find_first_not_of("0123456789.") != std::string::npos || !Poco::NumberParser::tryParseFloat(value, days)
        || days < 1 || days > 2958465)
        return value;
    const auto seconds = static_cast<std::int64_t>((days - 25569) * 86400 + 0.5);
    return Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(std::time_t(seconds)),
                                           "%Y-%m-%d %H:%M:%S");
}

// The keys of the categories named (by name, the first of equal names).
std::vector<std::string> categoryKeys(Poco::Data::Session &session, const std::string &names)
{
    std::vector<std::string> keys;
    for (std::string name : listOf(names)) {
        std::vector<std::string> found;
        session << "SELECT uni_key FROM article_cates WHERE name = ? ORDER BY id LIMIT 1", use(name), into(found),
            now;
        if (!found.empty())
            keys.push_back(found.front());
    }
    return keys;
}

// "file", "mark" (one per column) -> "msg"; rows without a title are left
// out. The rows are written in batches (StagedImport): all of them or, when
// writing fails, none.
Poco::JSON::Object::Ptr importSpreadsheet(ApiRequest &request, UploadCache &cache)
{
    const std::vector<int> marks = checkedMarks(request);
    std::vector<std::size_t> skipped;
    const Xlsx::Table rows = uploadedRows(request, cache, 0, {}, &skipped);
    const std::vector<std::string> cateKeys = request.values("cate_keys");
    ServiceContext &context = request.context();
    Store &store = context.store();
    StagedImport import(store, context.clock().unixSeconds());
    for (std::size_t r = 1; r < rows.size(); ++r) {
        NewArticle article;
        article.cateKeys = cateKeys;
        Poco::JSON::Object::Ptr extra = JsonReply::object();
        for (std::size_t column = 0; column < marks.size() && column < rows[r].size(); ++column) {
            const std::string &value = rows[r][column];
            switch (marks[column]) {
            case titleMark: article.title = Poco::trim(value); break;
            case descriptionMark: article.description = value; break;
            case contentMark: article.content = value; break;
            case thumbnailMark: article.thumbnail = Poco::trim(value); break;
            case categoryMark: {
                const auto named = [&value](Poco::Data::Session &session) { return categoryKeys(session, value); };
                for (std::string &key : store.read(named))
                    article.cateKeys.push_back(std::move(key));
                break;
            }
            case keywordsMark: article.keywords = listOf(value); break;
            case sourceMark: extra->set("source_url", Poco::trim(value)); break;
            case siteMark: extra->set("publish_web", Poco::trim(value)); break;
            case timeMark: extra->set("publish_time", publishTime(Poco::trim(value))); break;
            default: break;
            }
        }
        if (article.title.empty())
            continue;
        if (extra->size() > 0)
            article.extra = JsonReply::stringify(extra);
        import.add(std::move(article));
    }
    import.finish();
    const std::size_t imported = import.added();
    if (imported == 0 && !skipped.empty())
        throw ApiError(failureCode, "没有导入文章" + ImportReading::skippedRowsNote(skipped));
    if (imported == 0)
        throw ApiError(failureCode, "表格中没有可导入的文章（每行需有标题）");
    cache.remove(request.text("file"));
    return reply("msg", "成功导入" + std::to_string(imported) + "篇文章" + ImportReading::skippedRowsNote(skipped));
}

// -> "excel_path": where the template was written: the setting
// "download_dir", else the user's download folder; an existing file is never
// replaced ("文章导入范本 (1).xlsx" and so on).
Poco::JSON::Object::Ptr writeTemplate(ApiRequest &request)
{
    request.signedInCaller();
    Xlsx::Rows rows(2);
    rows[0].assign(templateTitles.begin(), templateTitles.end());
    rows[1] = {"示例文章标题", "文章摘要，可留空", "<p>文章正文，可以是HTML</p>", "https://example.com/cover.jpg",
               "分类名称", "关键词1，关键词2", "https://example.com/source", "", "2025-01-01 08:00:00"};
    const ServiceContext &context = request.context();
    const std::string path = SqlWorkbook::writeNewFile("文章导入范本.xlsx", Xlsx::workbook(rows), context.options().dataDir,
                                                       Poco::trim(context.settings().text("download_dir")));
    return reply("excel_path", path);
}

void install(ModuleSetup &setup)
{
    StagedImport::removeUnfinished(setup.context.store());
    auto cache = std::make_shared<UploadCache>();
    setup.methods.registerMethod("article.import.txt", &importText);
    setup.methods.registerMethod("file.upload", [cache](ApiRequest &request) { return uploadFile(request, *cache); });
    setup.methods.registerMethod("file.excel.head", [cache](ApiRequest &request) { return readHead(request, *cache); });
    setup.methods.registerMethod("article.import.excel",
                                 [cache](ApiRequest &request) { return importSpreadsheet(request, *cache); });
    setup.methods.registerMethod("article.excel.demo", &writeTemplate);
}

const Module importModule("article_import", &install);

} // namespace

} // namespace moorcell
