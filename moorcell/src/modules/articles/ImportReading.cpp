#include "ImportReading.h"

#include "FormParser.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <iconv.h>

namespace moorcell {

namespace ImportReading {

namespace {

bool hasControlCharacters(const std::string &text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return true;
    }
    return false;
}

std::optional<std::string> fromGb18030(const std::string &bytes)
{
    const iconv_t converter = ::iconv_open("UTF-8", "GB18030");
    if (converter == iconv_t(-1))
        return std::nullopt;
    std::string out(bytes.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    bool ok = true;
    while (inLeft > 0) {
        char *outAt = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = ::iconv(converter, &in, &inLeft, &outAt, &outLeft);
        written = out.size() - outLeft;
        if (result != std::size_t(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;
        break;
    }
    ::iconv_close(converter);
    if (!ok)
        return std::nullopt;
    out.resize(written);
    return out;
}

} // namespace

std::optional<std::string> decodeText(const std::string &bytes)
{
    std::optional<std::string> text;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = bytes.substr(3);
    else
        text = bytes;
    if (!isCleanText(*text))
        text = fromGb18030(bytes);
    if (!text || !isCleanText(*text) || hasControlCharacters(*text))
        return std::nullopt;
    return text;
}

Xlsx::Rows parseCsv(const std::string &text, std::vector<std::size_t> *rowNumbers)
{
    Xlsx::Rows rows;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    bool anyText = false;
    std::size_t row = 0;
    const auto endField = [&] {
        anyText = anyText || !field.empty();
        record.push_back(std::move(field));
        field.clear();
    };
    const auto endRecord = [&] {
        endField();
        ++row;
        if (anyText) {
            rows.push_back(std::move(record));
            if (rowNumbers)
                rowNumbers->push_back(row);
        }
        record.clear();
        anyText = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endRecord();
        } else {
            field += c;
        }
    }
    if (!field.empty() || !record.empty())
        endRecord();
    return rows;
}

std::vector<std::size_t> dropMisshapenRows(Xlsx::Rows &rows, const std::vector<std::size_t> &rowNumbers)
{
    std::vector<std::size_t> dropped;
    if (rows.empty())
        return dropped;
    const std::size_t fields = rows.front().size();
    std::size_t kept = 1;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != fields) {
            dropped.push_back(r < rowNumbers.size() ? rowNumbers[r] : r + 1);
            continue;
        }
        if (kept != r)
            rows[kept] = std::move(rows[r]);
        ++kept;
    }
    rows.resize(kept);
    return dropped;
}

std::string skippedRowsNote(const std::vector<std::size_t> &rowNumbers)
{
    constexpr std::size_t named = 20;
    if (rowNumbers.empty())
        return {};
    std::string note = "，跳过" + std::to_string(rowNumbers.size()) + "行：第";
    for (std::size_t i = 0; i < rowNumbers.size() && i < named; ++i)
        note += (i > 0 ? "、" : "") + std::to_string(rowNumbers[i]);
    note += "行";
    if (rowNumbers.size() > named)
        note += "等" + std::to_string(rowNumbers.size()) + "行";
    return note + "字段数与表头不符，已跳过";
}

Xlsx::Rows readTable(const std::string &path, std::size_t maxRows, std::vector<std::size_t> *skippedRows)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Xlsx::ReadError("文件无法读取，请重新上传");
    std::string head(8, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    if (Xlsx::looksLikeZip(head))
        return Xlsx::readFirstSheet(path, maxRows);
    if (head.compare(0, 4, "\xD0\xCF\x11\xE0") == 0)
        throw Xlsx::ReadError("不支持旧版.xls文件，请另存为.xlsx或.csv后导入");
    in.clear();
    in.seekg(0);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto text = decodeText(bytes);
    if (!text)
        throw Xlsx::ReadError("文件不是Excel或CSV表格，无法读取");
    std::vector<std::size_t> rowNumbers;
    Xlsx::Rows rows = parseCsv(*text, &rowNumbers);
    const std::vector<std::size_t> dropped = dropMisshapenRows(rows, rowNumbers);
    if (skippedRows)
        *skippedRows = dropped;
    if (maxRows > 0 && rows.size() > maxRows)
        rows.resize(maxRows);
    return rows;
}

} // namespace ImportReading

} // namespace moorcell
