/*
 * Turns an uploaded file into a table, choosing the reader by the file's first bytes and not by
 * its name. A zip goes to the XLSX reader; other content is loaded whole, decoded to UTF-8 and
 * split into CSV records. Decoding tries UTF-8 first and GB18030 only when that fails. The CSV
 * scan charges a budget as it stores fields and can collect the numbers of rows it leaves out,
 * which a separate function words for the operator.
 */
#include "ImportReading.h"

#include "FormParser.h"

#include <cerrno>
#include <fstream>

#include <iconv.h>

namespace moorcell {

namespace ImportReading {

namespace {

// Works on bytes, which is enough for UTF-8: the bytes of multi-byte characters are 0x80 or above.
// The unsigned cast matters where char is signed, as those bytes would otherwise be negative and
// pass for control characters.
bool hasControlCharacters(const std::string &text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return true;
    }
    return false;
}

// Converts all of the bytes or nothing: one invalid or cut-off sequence gives nullopt.
std::optional<std::string> fromGb18030(const std::string &bytes)
{
    const iconv_t converter = ::iconv_open("UTF-8", "GB18030");
    if (converter == iconv_t(-1))
        return std::nullopt;
    // Two bytes of GB18030 are at most three of UTF-8, four at most four.
    std::string out(bytes.size() / 2 * 3 + 16, '\0');
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    bool ok = true;
    // iconv moves in and inLeft past what it has converted, so after E2BIG the loop resumes where
    // it stopped. The output pointer is taken anew each round because resize may move the buffer.
    while (inLeft > 0) {
        char *outAt = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = ::iconv(converter, &in, &inLeft, &outAt, &outLeft);
        // Updated before the error check, since a call that fails with E2BIG has usually written
        // output already.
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

std::optional<std::string> decodeText(std::string bytes)
{
    std::optional<std::string> text;
    // The mark is only measured here and erased once the rest proves to be UTF-8, so the GB18030
    // attempt sees the bytes unchanged.
    const std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (isCleanText(std::string_view(bytes).substr(start))) {
        bytes.erase(0, start);
        text = std::move(bytes);
    } else {
        text = fromGb18030(bytes);
        if (!text || !isCleanText(*text))
            return std::nullopt;
    }
    // Applies to both encodings, as either branch may have filled text.
    if (hasControlCharacters(*text))
        return std::nullopt;
    return text;
}

Xlsx::Table parseCsv(const std::string &text, std::size_t maxRows, ReadBudget budget,
                     std::vector<std::size_t> *skippedRows)
{
    Xlsx::Table table;
    std::string field;
    bool quoted = false;
    bool anyText = false;
    std::size_t row = 0;
    const auto endField = [&] {
        // Charged before the text is stored, so an oversized field is refused before the table
        // takes it.
        if (!budget.take(field.size()))
            throw Xlsx::ReadError("CSV文件内容过多，无法读取", Xlsx::ReadError::Fault::TooLarge);
        anyText = anyText || !field.empty();
        // An empty field is a cell with text index 0 and adds no text. The clear afterwards is
        // needed because a moved-from string has no specified content.
        table.addCell(field.empty() ? 0 : table.addText(std::move(field)));
        field.clear();
    };
    // Ends the record; true once maxRows are read.
    const auto endRecord = [&] {
        endField();
        ++row;
        // A record whose fields do not match the header's would put its
        // values in the wrong columns. Its texts stay counted: they are held.
        const bool misshapen = skippedRows && !table.empty() && table.pendingCells() != table.front().size();
        // A record without text is dropped but not reported, even when its width differs from the
        // header's.
        if (anyText && misshapen)
            skippedRows->push_back(row);
        if (anyText && !misshapen) {
            table.endRow();
        } else {
            budget.release(0, table.pendingCells());
            table.dropRow();
        }
        anyText = false;
        // Counts kept rows, the header among them: with maxRows 3, reading stops after the header
        // and two data rows.
        return maxRows > 0 && table.size() >= maxRows;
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
            // A quote opens quoting only at the start of a field: a"b keeps its quote, while
            // "a""b,c" becomes the single field a"b,c.
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            // CRLF is taken as one ending; otherwise each line would count as two rows and the
            // reported numbers would be wrong. A lone CR also ends a record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (endRecord())
                return table;
        } else {
            field += c;
        }
    }
    // Ends a last record that has no line break. After a final line break both tests fail and no
    // extra row is counted.
    if (!field.empty() || table.pendingCells() > 0)
        endRecord();
    return table;
}

// For 25 rows the note names the first 20 and then adds "等25行", so the total is still told.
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

Xlsx::Table readTable(const std::string &path, std::size_t maxRows, const Xlsx::Limits &limits,
                      std::vector<std::size_t> *skippedRows)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw Xlsx::ReadError("文件无法读取，请重新上传");
    const std::streamoff size = in.tellg();
    in.seekg(0);
    std::string head(8, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // Shortened to what was read, so the signature tests see no padding.
    head.resize(std::size_t(in.gcount()));
    if (Xlsx::looksLikeZip(head))
        return Xlsx::readFirstSheet(path, maxRows, limits);
    if (head.compare(0, 4, "\xD0\xCF\x11\xE0") == 0)
        throw Xlsx::ReadError("不支持旧版.xls文件，请另存为.xlsx或.csv后导入");
    std::string bytes(size > 0 ? std::size_t(size) : 0, '\0');
    // A file shorter than the eight bytes asked for leaves the stream in a failed state, in which
    // the next seek and read would do nothing.
    in.clear();
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    const auto text = decodeText(std::move(bytes));
    if (!text)
        throw Xlsx::ReadError("文件不是Excel或CSV表格，无法读取");
    return parseCsv(*text, maxRows, ReadBudget(limits.maxTextBytes, limits.maxCells), skippedRows);
}

} // namespace ImportReading

} // namespace moorcell
