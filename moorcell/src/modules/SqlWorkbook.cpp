#include "SqlWorkbook.h"

#include "ApiError.h"
#include "FileBytes.h"
#include "LocalFile.h"
#include "articles/XlsxWriter.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/String.h>
#include <Poco/Zip/Compress.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipStream.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>

namespace moorcell {

namespace SqlWorkbook {

namespace {

constexpr int failureCode = -1;
constexpr const char *unreadable = "无法读取EXCEL文档，请检查文档类型是否正确";
// A workbook of the batch page is small; larger parts are not read.
constexpr std::int64_t maxFileBytes = std::int64_t(20) * 1024 * 1024;
constexpr std::uint64_t maxPartBytes = std::uint64_t(64) * 1024 * 1024;

std::string inlineCell(const std::string &reference, const std::string &text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlEscaped(text)
           + "</t></is></c>";
}

// Column index (0 = A) of a cell reference such as "B12"; -1 without letters.
int columnOf(const std::string &reference)
{
    int column = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        const char upper = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper < 'A' || upper > 'Z')
            break;
        column = column * 26 + (upper - 'A' + 1);
        ++letters;
        if (letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

std::string localName(const std::string &localName, const std::string &qname)
{
    if (!localName.empty())
        return localName;
    const auto colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

// The shared strings (xl/sharedStrings.xml): each <si>, its <t> texts joined.
class SharedStrings : public Poco::XML::DefaultHandler
{
public:
    std::vector<std::string> strings;

    void startElement(const std::string &, const std::string &local, const std::string &qname,
                      const Poco::XML::Attributes &) override
    {
        const std::string name = localName(local, qname);
        if (name == "si") {
            m_inItem = true;
            m_text.clear();
        } else if (name == "t") {
            m_inText = m_inItem;
        } else if (name == "rPh") {
            m_inPhonetic = true; // reading aids, not part of the text
        }
    }

    void endElement(const std::string &, const std::string &local, const std::string &qname) override
    {
        const std::string name = localName(local, qname);
        if (name == "si") {
            strings.push_back(m_text);
            m_inItem = false;
        } else if (name == "t") {
            m_inText = false;
        } else if (name == "rPh") {
            m_inPhonetic = false;
        }
    }

    void characters(const char ch[], int start, int length) override
    {
        if (m_inText && !m_inPhonetic)
            m_text.append(ch + start, std::size_t(length));
    }

private:
    bool m_inItem = false;
    bool m_inText = false;
    bool m_inPhonetic = false;
    std::string m_text;
};

// The texts of columns A and B of a worksheet, row by row.
class SheetRows : public Poco::XML::DefaultHandler
{
public:
    explicit SheetRows(const std::vector<std::string> &shared)
        : m_shared(shared)
    {
    }

    std::vector<std::pair<std::string, std::string>> rows;

    void startElement(const std::string &, const std::string &local, const std::string &qname,
                      const Poco::XML::Attributes &attributes) override
    {
        const std::string name = localName(local, qname);
        if (name == "row") {
            m_row = {};
            m_nextColumn = 0;
        } else if (name == "c") {
            m_type.clear();
            m_column = m_nextColumn;
            for (int i = 0; i < attributes.getLength(); ++i) {
                const std::string attribute = localName(attributes.getLocalName(i), attributes.getQName(i));
                if (attribute == "t")
                    m_type = attributes.getValue(i);
                else if (attribute == "r" && columnOf(attributes.getValue(i)) >= 0)
                    m_column = columnOf(attributes.getValue(i));
            }
            m_nextColumn = m_column + 1;
            m_value.clear();
            m_inlineText.clear();
        } else if (name == "v") {
            m_collect = Value;
        } else if (name == "t" && m_type == "inlineStr") {
            m_collect = InlineText;
        } else if (name == "rPh") {
            m_inPhonetic = true;
        }
    }

    void endElement(const std::string &, const std::string &local, const std::string &qname) override
    {
        const std::string name = localName(local, qname);
        if (name == "v" || name == "t") {
            m_collect = None;
        } else if (name == "rPh") {
            m_inPhonetic = false;
        } else if (name == "c") {
            std::string text;
            if (m_type == "s") {
                const std::string index = Poco::trim(m_value);
                char *end = nullptr;
                const unsigned long n = std::strtoul(index.c_str(), &end, 10);
                if (!index.empty() && end && *end == '\0' && n < m_shared.size())
                    text = m_shared[n];
            } else if (m_type == "inlineStr") {
                text = m_inlineText;
            } else {
                text = m_value;
            }
            if (m_column == 0)
                m_row.first = text;
            else if (m_column == 1)
                m_row.second = text;
        } else if (name == "row") {
            rows.push_back(m_row);
        }
    }

    void characters(const char ch[], int start, int length) override
    {
        if (m_collect == Value)
            m_value.append(ch + start, std::size_t(length));
        else if (m_collect == InlineText && !m_inPhonetic)
            m_inlineText.append(ch + start, std::size_t(length));
    }

private:
    enum Collect { None, Value, InlineText };

    const std::vector<std::string> &m_shared;
    std::pair<std::string, std::string> m_row;
    int m_column = 0;
    int m_nextColumn = 0;
    std::string m_type;
    std::string m_value;
    std::string m_inlineText;
    Collect m_collect = None;
    bool m_inPhonetic = false;
};

void parseXml(const std::string &xml, Poco::XML::DefaultHandler &handler)
{
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setContentHandler(&handler);
    parser.parseString(xml);
}

std::string readPart(std::istream &file, const Poco::Zip::ZipArchive &archive, const std::string &name)
{
    const auto header = archive.findHeader(name);
    if (header == archive.headerEnd())
        return {};
    if (header->second.getUncompressedSize() > maxPartBytes)
        throw ApiError(failureCode, "EXCEL文档过大");
    file.clear();
    Poco::Zip::ZipInputStream in(file, header->second, true);
    std::string content;
    char buffer[1 << 15];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, std::size_t(in.gcount()));
        if (content.size() > maxPartBytes)
            throw ApiError(failureCode, "EXCEL文档过大");
    }
    return content;
}

// The first worksheet's part: sheet1.xml, else the first part under
// xl/worksheets/ by name.
std::string firstSheetName(const Poco::Zip::ZipArchive &archive)
{
    if (archive.findHeader("xl/worksheets/sheet1.xml") != archive.headerEnd())
        return "xl/worksheets/sheet1.xml";
    for (auto it = archive.headerBegin(); it != archive.headerEnd(); ++it) {
        const std::string &name = it->first;
        if (name.rfind("xl/worksheets/", 0) == 0 && name.find('/', 14) == std::string::npos
            && name.size() > 18 && name.compare(name.size() - 4, 4, ".xml") == 0)
            return name;
    }
    return {};
}

std::string downloadFolder()
{
    if (const char *dir = std::getenv("XDG_DOWNLOAD_DIR"); dir && *dir == '/')
        return dir;
    const char *homeValue = std::getenv("HOME");
    const std::string home = homeValue ? homeValue : "";
    const char *configValue = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configValue && *configValue == '/' ? configValue : home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        std::ifstream dirs(config + "/user-dirs.dirs");
        std::string line;
        while (std::getline(dirs, line)) {
            const std::string key = "XDG_DOWNLOAD_DIR=";
            if (line.rfind(key, 0) != 0)
                continue;
            std::string value = Poco::trim(line.substr(key.size()));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.rfind("$HOME", 0) == 0 && !home.empty())
                value = home + value.substr(5);
            if (!value.empty() && value.front() == '/')
                return value;
        }
    }
    return home.empty() ? std::string() : home + "/Downloads";
}

bool isFolder(const std::string &path)
{
    struct stat info = {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates path new (never following or replacing anything there) and writes
// content; false when the name is taken, ApiError when writing fails.
bool writeExclusive(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw writeFailure(errno, failureCode, "无法保存EXCEL范本");
    }
    bool written = FileBytes::writeAll(fd, content);
    int failure = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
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
        return file.size() == std::int64_t(content.size())
               && file.readAll(std::int64_t(content.size()), {}) == content;
    } catch (const ApiError &) {
        return false;
    }
}

} // namespace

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
        const std::string row = std::to_string(i + 1);
        sheet += "<row r=\"" + row + "\">" + inlineCell("A" + row, domains[i]) + inlineCell("B" + row, exampleStatement)
                 + "</row>";
    }
    sheet += "</sheetData></worksheet>";

    std::ostringstream out;
    Poco::Zip::Compress zip(out, true);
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
    zip.close();
    return out.str();
}

std::string scriptOf(const std::string &path)
{
    LocalFile opened(path, "EXCEL文档");
    if (opened.size() > maxFileBytes)
        throw ApiError(failureCode, "EXCEL文档过大");

    std::vector<std::pair<std::string, std::string>> rows;
    try {
        __gnu_cxx::stdio_filebuf<char> buffer(opened.release(), std::ios::in | std::ios::binary);
        std::istream file(&buffer);
        const Poco::Zip::ZipArchive archive(file);
        const std::string sheetName = firstSheetName(archive);
        if (sheetName.empty())
            throw ApiError(failureCode, unreadable);
        SharedStrings shared;
        if (const std::string strings = readPart(file, archive, "xl/sharedStrings.xml"); !strings.empty())
            parseXml(strings, shared);
        SheetRows sheet(shared.strings);
        parseXml(readPart(file, archive, sheetName), sheet);
        rows = std::move(sheet.rows);
    } catch (const ApiError &) {
        throw;
    } catch (const Poco::Exception &) {
        throw ApiError(failureCode, unreadable);
    } catch (const std::exception &) {
        throw ApiError(failureCode, unreadable);
    }

    std::vector<std::string> order;
    std::map<std::string, std::string> statements;
    std::string current;
    for (const auto &[domainCell, statementCell] : rows) {
        const std::string domain = Poco::trim(domainCell);
        const std::string text = Poco::trim(statementCell);
        if (!domain.empty()) {
            current = domain;
            if (!statements.contains(domain)) {
                order.push_back(domain);
                statements[domain];
            }
        }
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
    const bool inDataFolder = !isFolder(folder);
    if (inDataFolder)
        folder = fallbackDir;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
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
    throw ApiError(failureCode, "无法保存EXCEL范本");
}

} // namespace SqlWorkbook

} // namespace moorcell
