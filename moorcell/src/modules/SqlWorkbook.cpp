/*
 * Builds an .xlsx template from a list of domains, turns a filled-in workbook back into a script,
 * and saves a new file without overwriting one. The template is put together as XML text and
 * zipped in memory, so nothing touches the disk until writeNewFile is called with the bytes.
 * Reading goes the other way: the rows are grouped by domain first and then joined through
 * section. Saving picks a folder, then tries one name after another until a file is created or one
 * with the same content turns up. Nothing is kept between calls.
 */
#include "SqlWorkbook.h"

#include "ApiError.h"
#include "FileBytes.h"
#include "LocalFile.h"
#include "articles/XlsxReader.h"
#include "articles/XlsxWriter.h"

#include <Poco/String.h>
#include <Poco/Zip/Compress.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace moorcell {

namespace SqlWorkbook {

namespace {

constexpr int failureCode = -1;
constexpr const char *unreadable = "无法读取EXCEL文档，请检查文档类型是否正确";
// A workbook of the batch page is small.
constexpr std::int64_t maxFileBytes = std::int64_t(20) * 1024 * 1024;

// The text sits in the cell itself, so the package needs no shared strings part, and xml:space
// keeps its leading and trailing spaces. Only text is escaped; reference goes in as it is and must
// be a plain one such as "A1".
std::string inlineCell(const std::string &reference, const std::string &text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlEscaped(text)
           + "</t></is></c>";
}

// Gives the first absolute path found, without checking that it exists; the caller does that with
// isFolder. Empty when no setting helps and HOME is unset or empty.
std::string downloadFolder()
{
    if (const char *dir = std::getenv("XDG_DOWNLOAD_DIR"); dir && *dir == '/')
        return dir;
    const char *homeValue = std::getenv("HOME");
    const std::string home = homeValue ? homeValue : "";
    const char *configValue = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored. Without it and without a home, config stays empty and
    // the settings file is skipped.
    const std::string config = configValue && *configValue == '/' ? configValue : home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        while (std::getline(dirs, line)) {
            const std::string key = "XDG_DOWNLOAD_DIR=";
            // The key must start the line, so a line commented out with # does not count.
            if (line.rfind(key, 0) != 0)
                continue;
            std::string value = Poco::trim(line.substr(key.size()));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // With HOME=/home/u, the value "$HOME/Files" has lost its quotes by now, drops the
            // five characters of $HOME and becomes /home/u/Files. Without a home it keeps the $
            // and fails the test for a leading slash, so the search goes on.
            if (value.rfind("$HOME", 0) == 0 && !home.empty())
                value = home + value.substr(5);
            if (!value.empty() && value.front() == '/')
                return value;
        }
    }
    return home.empty() ? std::string() : home + "/Downloads";
}

// stat follows links, so a link to a folder counts as one.
bool isFolder(const std::string &path)
{
    struct stat info = {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates path new (never following or replacing anything there) and writes
// content; false when the name is taken, ApiError when writing fails.
bool writeExclusive(const std::string &path, const std::string &content)
{
    // O_CREAT with O_EXCL checks the name and takes it in one step, so two writers cannot both get
    // it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // Only a taken name lets writeNewFile try the next one; another error, such as a missing
        // permission, ends the search.
        if (errno == EEXIST)
            return false;
        throw writeFailure(errno, failureCode, "无法保存EXCEL范本");
    }
    bool written = FileBytes::writeAll(fd, content);
    // Saved at once, because close and unlink below can change errno.
    int failure = written ? 0 : errno;
    // Some write errors show only at close, so they count too, but never replace an earlier one.
    if (::close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    // A half-written file is removed, or it would hold the name with broken content.
    if (!written) {
        ::unlink(path.c_str());
        throw writeFailure(failure, failureCode, "无法保存EXCEL范本");
    }
    return true;
}

// True when path is a regular file (not a link) that holds exactly content.
bool holds(const std::string &path, const std::string &content)
{
    try {
        LocalFile file(path, "文件");
        // Sizes are compared first, so a file of another length is not read at all.
        return file.size() == std::int64_t(content.size())
               && file.readAll(std::int64_t(content.size()), {}) == content;
    } catch (const ApiError &) {
        return false;
    }
}

} // namespace

// Goes over the input once, so the & of an entity just written is not escaped again. Text that is
// already escaped would be, so call it once per value.
std::string xmlEscaped(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string section(const std::string &domain, const std::string &statements)
{
    return statements.empty() ? domain : domain + "\n" + statements;
}

std::string templateFile(const std::vector<std::string> &domains)
{
    std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<cols><col min=\"1\" max=\"1\" width=\"32\" customWidth=\"1\"/>"
                        "<col min=\"2\" max=\"2\" width=\"80\" customWidth=\"1\"/></cols><sheetData>";
    for (std::size_t i = 0; i < domains.size(); ++i) {
        // Sheet rows count from 1: the first domain fills A1 and B1, with no heading row above it.
        const std::string row = std::to_string(i + 1);
        sheet += "<row r=\"" + row + "\">" + inlineCell("A" + row, domains[i]) + inlineCell("B" + row, exampleStatement)
                 + "</row>";
    }
    sheet += "</sheetData></worksheet>";

    std::ostringstream out;
    Poco::Zip::Compress zip(out, true);
    // The part names here, the relationship targets and the names given to addPart must agree; a
    // reader goes from _rels/.rels to the workbook and from there through its own rId1 to the
    // sheet.
    Xlsx::addPart(zip, "[Content_Types].xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
            "</Types>");
    Xlsx::addPart(zip, "_rels/.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>");
    Xlsx::addPart(zip, "xl/workbook.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"SQL\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    Xlsx::addPart(zip, "xl/_rels/workbook.xml.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    Xlsx::addPart(zip, "xl/worksheets/sheet1.xml", sheet);
    // Writes the zip directory at the end of the archive; the bytes taken before this would not
    // open.
    zip.close();
    return out.str();
}

std::string scriptOf(const std::string &path)
{
    LocalFile opened(path, "EXCEL文档");
    if (opened.size() > maxFileBytes)
        throw ApiError(failureCode, "EXCEL文档过大");

    Xlsx::Limits limits;
    limits.maxTextBytes = ReadBudget::replyTextBytes;
    limits.maxColumns = 2;
    Xlsx::Table rows;
    try {
        // The file opened, read through its descriptor: never what the path
        // names by the time it is read.
        rows = Xlsx::readFirstSheet("/proc/self/fd/" + std::to_string(opened.fd()), 0, limits);
    } catch (const Xlsx::ReadError &error) {
        throw ApiError(failureCode, error.fault() == Xlsx::ReadError::Fault::Unreadable ? unreadable : error.what());
    }

    // The map sorts by domain, so this list keeps the order in which domains first appear.
    std::vector<std::string> order;
    std::map<std::string, std::string> statements;
    std::string current;
    // Rows (a.com, S1), (empty, S2), (b.com, empty), (a.com, S3) give a.com with S1, S2 and S3,
    // then b.com as a bare domain line.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string domain = Poco::trim(rows[r][0]);
        const std::string text = Poco::trim(rows[r][1]);
        if (!domain.empty()) {
            current = domain;
            if (!statements.contains(domain)) {
                order.push_back(domain);
                statements[domain];
            }
        }
        // Statements above the first domain belong to no site and are dropped; an empty cell adds
        // no blank line.
        if (current.empty() || text.empty())
            continue;
        std::string &lines = statements[current];
        lines += lines.empty() ? text : "\n" + text;
    }
    if (order.empty())
        throw ApiError(failureCode, "EXCEL文档中没有网站数据");
    std::string script;
    for (const std::string &domain : order)
        script += (script.empty() ? "" : "\n\n") + section(domain, statements[domain]);
    return script;
}

std::string writeNewFile(const std::string &fileName, const std::string &content, const std::string &fallbackDir,
                         const std::string &preferredDir)
{
    std::string folder = preferredDir.empty() ? downloadFolder() : preferredDir;
    // A preferredDir that is not a folder leads straight to fallbackDir, not to the download
    // folder.
    const bool inDataFolder = !isFolder(folder);
    if (inDataFolder)
        folder = fallbackDir;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    // Split at the last dot: "sql.v2.xlsx" becomes "sql.v2 (1).xlsx".
    const auto dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    for (int n = 0; n < 10000; ++n) {
        const std::string candidate =
            folder + "/" + (n == 0 ? fileName : stem + " (" + std::to_string(n) + ")" + extension);
        if (writeExclusive(candidate, content)) {
            // The data folder keeps every file private.
            if (inDataFolder)
                ::chmod(candidate.c_str(), 0600);
            return candidate;
        }
        // The same file written before is handed out again, not copied once more.
        if (holds(candidate, content))
            return candidate;
    }
    // Reached when the plain name and " (1)" to " (9999)" are all taken by other content.
    throw ApiError(failureCode, "无法保存EXCEL范本");
}

} // namespace SqlWorkbook

} // namespace moorcell
