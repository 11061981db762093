/*
 * Turns the first worksheet of a zipped workbook into a Table of indexed texts, or throws a
 * ReadError. readFirstSheet opens an Archive, follows the workbook's relationships to the sheet
 * and shared strings entries, and passes each XML part through parsePart to its own SAX handler.
 * The shared strings have to be parsed before the sheet, since sheet cells refer to them by
 * position and both handlers fill the same Table. A handler that meets a limit only sets its
 * tooLarge flag, which readFirstSheet checks after each parse. Archive keeps one running byte
 * total over all the entries it inflates.
 */
#include "XlsxReader.h"

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipStream.h>

#include <fstream>
#include <map>
#include <optional>
#include <utility>

namespace moorcell {

namespace Xlsx {

namespace {

const char *const unreadableMessage = "Excel文件无法读取，请确认它是.xlsx或.csv文件";
const char *const tooLargeMessage = "Excel文件内容过多，无法读取";
const char *const unsafeMessage = "Excel文件包含不安全的内容，已拒绝读取";

// Unreadable leaves the switch and is thrown below it, so a value outside the enum ends there too
// and no path returns.
[[noreturn]] void refuse(ReadError::Fault fault)
{
    switch (fault) {
    case ReadError::Fault::TooLarge: throw ReadError(tooLargeMessage, fault);
    case ReadError::Fault::Unsafe: throw ReadError(unsafeMessage, fault);
    case ReadError::Fault::Unreadable: break;
    }
    throw ReadError(unreadableMessage, ReadError::Fault::Unreadable);
}

// The attribute is matched by this URI and not by its prefix, because an XML file may bind any
// prefix to it.
const std::string relationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An entry name that stays inside the archive: relative, without "..".
bool isSafeEntryName(const std::string &name)
{
    // Refuses names starting at a root and names with a drive letter, such as "C:x".
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    // Walks the segments between slashes of either kind. Only a segment that is exactly ".." is
    // refused: "a/../b" fails, while "a..b/c" passes.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        // For the last segment this moves start past name.size(), which ends the loop; a trailing
        // slash just gives one more, empty segment.
        start = end + 1;
    }
    return true;
}

// Attributes without a prefix have no namespace, so the default ns finds those. A missing
// attribute and an empty one both give "".
std::string attribute(const Poco::XML::Attributes &attributes, const std::string &localName,
                      const std::string &ns = {})
{
    for (int i = 0; i < attributes.getLength(); ++i) {
        if (attributes.getLocalName(i) == localName && attributes.getURI(i) == ns)
            return attributes.getValue(i);
    }
    return {};
}

// The archive of one workbook, its entries inflated on demand under the caps.
class Archive
{
public:
    Archive(const std::string &path, const Limits &limits)
        : m_in(path, std::ios::binary)
        , m_limits(limits)
    {
        if (!m_in)
            refuse(ReadError::Fault::Unreadable);
        try {
            // Built here rather than in the initializer list, so that the stream is checked first
            // and a parse failure can be caught.
            m_archive.emplace(m_in);
        } catch (const Poco::Exception &) {
            refuse(ReadError::Fault::Unreadable);
        }
        // Every entry name is checked, including those that are never read, so one bad name
        // refuses the whole file.
        for (auto it = m_archive->headerBegin(); it != m_archive->headerEnd(); ++it) {
            if (!isSafeEntryName(it->first))
                refuse(ReadError::Fault::Unsafe);
        }
    }

    // The inflated content of the entry; nothing when there is no such entry.
    std::optional<std::string> read(const std::string &name)
    {
        const auto header = m_archive->findHeader(name);
        if (header == m_archive->headerEnd())
            return std::nullopt;
        if (header->second.isEncrypted())
            refuse(ReadError::Fault::Unreadable);
        // The declared size bounds the reserve below. It is only a first check; the loop counts
        // the bytes that really come out.
        if (header->second.getUncompressedSize() > m_limits.maxEntryBytes)
            refuse(ReadError::Fault::TooLarge);
        std::string content;
        content.reserve(std::size_t(header->second.getUncompressedSize()));
        try {
            // Reading the archive or an earlier entry may have left the end-of-file flag set, and
            // seeking to this entry would then fail.
            m_in.clear();
            Poco::Zip::ZipInputStream entry(m_in, header->second, true);
            char buffer[64 * 1024];
            while (entry) {
                entry.read(buffer, sizeof buffer);
                const auto got = std::size_t(entry.gcount());
                if (got == 0)
                    break;
                // m_total is not reset between calls, so the bytes of earlier entries count
                // against maxTotalBytes as well.
                m_total += got;
                // Checked before the append, so content never grows past maxEntryBytes. The
                // ReadError thrown is no Poco::Exception and passes the catch below with its
                // TooLarge fault.
                if (content.size() + got > m_limits.maxEntryBytes || m_total > m_limits.maxTotalBytes)
                    refuse(ReadError::Fault::TooLarge);
                content.append(buffer, got);
            }
        } catch (const Poco::Exception &) {
            refuse(ReadError::Fault::Unreadable);
        }
        return content;
    }

    // sheet1.xml, else the first part in xl/worksheets/ by name; "" when
    // there is none.
    std::string firstWorksheet() const
    {
        const std::string folder = "xl/worksheets/";
        if (m_archive->findHeader(folder + "sheet1.xml") != m_archive->headerEnd())
            return folder + "sheet1.xml";
        // The headers are a map sorted by name as text, so "sheet10.xml" comes before
        // "sheet2.xml".
        for (auto it = m_archive->headerBegin(); it != m_archive->headerEnd(); ++it) {
            const std::string &name = it->first;
            // Takes direct children of the folder only, which leaves out
            // "xl/worksheets/_rels/...", and asks for at least one character before ".xml".
            if (name.compare(0, folder.size(), folder) == 0 && name.find('/', folder.size()) == std::string::npos
                && name.size() > folder.size() + 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
                return name;
        }
        return {};
    }

private:
    // Stays open as long as the archive, because read() goes back into it for each entry.
    std::ifstream m_in;
    Limits m_limits;
    std::optional<Poco::Zip::ZipArchive> m_archive;
    std::uint64_t m_total = 0;
};

// Parses one XML part with the handler: without external entities, and not
// at all when it declares a document type.
void parsePart(const std::string &xml, Poco::XML::ContentHandler &handler)
{
    // A plain search of the part's bytes before parsing, so these words refuse the part even where
    // they stand inside a comment.
    if (xml.find("<!DOCTYPE") != std::string::npos || xml.find("<!ENTITY") != std::string::npos)
        refuse(ReadError::Fault::Unsafe);
    Poco::XML::SAXParser parser;
    // The handlers compare local names and attribute() compares URIs; both are filled in only with
    // namespace processing on.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setContentHandler(&handler);
    try {
        parser.parseMemoryNP(xml.data(), xml.size());
    } catch (const Poco::Exception &) {
        refuse(ReadError::Fault::Unreadable);
    }
}

// xl/workbook.xml: the relationship id of the first sheet.
class WorkbookHandler : public Poco::XML::DefaultHandler
{
public:
    std::string firstSheet;

    void startElement(const Poco::XML::XMLString &, const Poco::XML::XMLString &localName,
                      const Poco::XML::XMLString &, const Poco::XML::Attributes &attributes) override
    {
        // Stays empty until a sheet with a relationship id is met, then keeps that one; later
        // sheets are ignored.
        if (localName == "sheet" && firstSheet.empty())
            firstSheet = attribute(attributes, "id", relationshipsNs);
    }
};

// xl/_rels/workbook.xml.rels: each relationship's target and type.
class RelationshipsHandler : public Poco::XML::DefaultHandler
{
public:
    std::map<std::string, std::pair<std::string, std::string>> targets; // id -> (target, type)

    void startElement(const Poco::XML::XMLString &, const Poco::XML::XMLString &localName,
                      const Poco::XML::XMLString &, const Poco::XML::Attributes &attributes) override
    {
        // When two relationships carry the same Id, the later one replaces the earlier.
        if (localName == "Relationship")
            targets[attribute(attributes, "Id")] = {attribute(attributes, "Target"), attribute(attributes, "Type")};
    }
};

// The text of <t> elements inside the current string item, phonetic runs
// (<rPh>) left out. Shared by the shared strings and inline strings.
class TextRuns
{
public:
    void start(const std::string &localName)
    {
        // Counted rather than flagged, so that text stays left out until the outermost <rPh> has
        // closed.
        if (localName == "rPh")
            ++m_phonetic;
        else if (localName == "t" && m_phonetic == 0)
            m_inText = true;
    }
    void end(const std::string &localName)
    {
        if (localName == "rPh" && m_phonetic > 0)
            --m_phonetic;
        else if (localName == "t")
            m_inText = false;
    }
    // A parser may deliver one text in several pieces, so each piece is appended.
    void characters(const Poco::XML::XMLChar ch[], int start, int length)
    {
        if (m_inText)
            m_text.append(ch + start, std::size_t(length));
    }
    // Hands over the text gathered so far and leaves the buffer empty for the next item.
    std::string take() { return std::exchange(m_text, {}); }

private:
    int m_phonetic = 0;
    bool m_inText = false;
    std::string m_text;
};

// The shared strings, each held once in the table; more of them than the
// cells the limits allow is too large.
class SharedStringsHandler : public Poco::XML::DefaultHandler
{
public:
    SharedStringsHandler(Table &table, std::uint64_t maxStrings)
        : m_table(table)
        , m_maxStrings(maxStrings)
    {
    }

    // The table's index of the first shared string, and how many there are.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    bool tooLarge = false;

    void startElement(const Poco::XML::XMLString &, const Poco::XML::XMLString &localName,
                      const Poco::XML::XMLString &, const Poco::XML::Attributes &) override
    {
        if (tooLarge)
            return;
        // Drops text left from before this item, so that each string starts empty.
        if (localName == "si")
            m_runs.take();
        m_runs.start(localName);
    }
    void endElement(const Poco::XML::XMLString &, const Poco::XML::XMLString &localName,
                    const Poco::XML::XMLString &) override
    {
        if (tooLarge)
            return;
        m_runs.end(localName);
        if (localName != "si")
            return;
        if (count >= m_maxStrings) {
            tooLarge = true;
            return;
        }
        // An empty string is added as well: cells refer to strings by position, and skipping one
        // would shift all that follow.
        const std::uint32_t index = m_table.addText(m_runs.take());
        if (count++ == 0)
            first = index;
    }
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override
    {
        if (!tooLarge)
            m_runs.characters(ch, start, length);
    }

private:
    Table &m_table;
    std::uint64_t m_maxStrings;
    TextRuns m_runs;
};

// The column index of a cell reference such as "C12"; nothing when it has no
// column letters or more than three.
std::optional<std::size_t> columnOf(const std::string &reference)
{
    // Letters are digits of base 26 counted from 1. For "AB12", A gives 1, B gives 1 * 26 + 2 =
    // 28, the digit ends the loop and the result is 27.
    std::size_t column = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + std::size_t(c - 'A' + 1);
        ++letters;
    }
    // With more than three letters the computed number is never used, so it does not matter how
    // far it ran.
    if (letters == 0 || letters > 3)
        return std::nullopt;
    return column - 1;
}

// A worksheet's rows, into the table that holds the shared strings. Each
// cell held counts against the budget with the text it shows. Handlers never
// throw through the parser: a sheet past the budget sets tooLarge and the
// rest is ignored.
class SheetHandler : public Poco::XML::DefaultHandler
{
public:
    SheetHandler(Table &table, const SharedStringsHandler &shared, std::size_t maxRows, const Limits &limits)
        : m_table(table)
        , m_shared(shared)
        , m_maxRows(maxRows)
        , m_maxColumns(limits.maxColumns)
        , m_budget(limits.maxTextBytes, limits.maxCells)
    {
    }

    bool tooLarge = false;

    void startElement(const Poco::XML::XMLString &, const Poco::XML::XMLString &localName,
                      const Poco::XML::XMLString &, const Poco::XML::Attributes &attributes) override
    {
        if (done())
            return;
        if (localName == "row") {
            m_cells.clear();
            m_nextColumn = 0;
        } else if (localName == "c") {
            // A cell without a usable reference sits right after the one before it: following "C1"
            // (column 2) it gets column 3.
            m_column = columnOf(attribute(attributes, "r")).value_or(m_nextColumn);
            m_type = attribute(attributes, "t");
            // Both buffers are emptied, since a cell may hold its text in <v> or in inline <t>
            // runs.
            m_value.clear();
            m_runs.take();
        } else if (localName == "v") {
            m_inValue = true;
        } else {
            m_runs.start(localName);
        }
    }

    void endElement(const Poco::XML::XMLString &, const Poco::XML::XMLString &localName,
                    const Poco::XML::XMLString &) override
    {
        if (done())
            return;
        if (localName == "v") {
            m_inValue = false;
        } else if (localName == "c") {
            if (m_column < m_maxColumns)
                holdCell();
            // Moves on after empty cells and those past maxColumns too, so that later cells
            // without a reference keep their place.
            m_nextColumn = m_column + 1;
        } else if (localName == "row") {
            endRow();
        } else {
            m_runs.end(localName);
        }
    }

    void characters(const Poco::XML::XMLChar ch[], int start, int length) override
    {
        if (done())
            return;
        if (m_inValue)
            m_value.append(ch + start, std::size_t(length));
        else
            m_runs.characters(ch, start, length);
    }

private:
    // Counts the rows held in the table, so rows without text do not use up maxRows. Once true,
    // the remaining events are ignored.
    bool done() const { return tooLarge || (m_maxRows > 0 && m_table.size() >= m_maxRows); }

    // The table's text of the cell that ends: a shared string's own index,
    // else its text added; 0 when it shows nothing.
    std::uint32_t cellText()
    {
        if (m_type == "s") {
            try {
                const std::size_t index = std::stoul(m_value);
                // The shared strings lie one after another in the table: with first 1, string 4 is
                // text 5. An index past the last string shows nothing, and that includes "-1",
                // which wraps to a huge number.
                return index < m_shared.count ? m_shared.first + std::uint32_t(index) : 0;
            } catch (const std::exception &) {
                return 0;
            }
        }
        std::string text = m_type == "inlineStr" ? m_runs.take() : std::exchange(m_value, {});
        return text.empty() ? 0 : m_table.addText(std::move(text));
    }

    void holdCell()
    {
        const std::uint32_t text = cellText();
        // A shared string may itself be empty, so the text is looked at and not just its index.
        if (m_table.text(text).empty())
            return;
        // The length is charged for each cell, so a shared string shown by 100 cells counts 100
        // times although it is held once.
        if (!m_budget.take(m_table.text(text).size())) {
            tooLarge = true;
            return;
        }
        m_cells.emplace_back(m_column, text);
    }

    void endRow()
    {
        if (m_cells.empty())
            return;
        // With cells in A and D the width is 4 and two are held, so the gaps B and C take two more
        // cells from the budget.
        std::size_t width = 0;
        for (const auto &cell : m_cells)
            width = std::max(width, cell.first + 1);
        // The empty cells before the filled ones are held too.
        if (width > m_cells.size() && !m_budget.take(0, width - m_cells.size())) {
            tooLarge = true;
            return;
        }
        m_table.addRow(m_cells);
    }

    Table &m_table;
    const SharedStringsHandler &m_shared;
    std::size_t m_maxRows;
    std::size_t m_maxColumns;
    ReadBudget m_budget;
    std::vector<std::pair<std::size_t, std::uint32_t>> m_cells;
    std::size_t m_nextColumn = 0;
    std::size_t m_column = 0;
    std::string m_type;
    std::string m_value;
    bool m_inValue = false;
    TextRuns m_runs;
};

// A relationship target of xl/workbook.xml as an entry name.
std::string entryOfTarget(const std::string &target)
{
    // "/xl/a.xml" becomes "xl/a.xml", while "a.xml" and "./a.xml" are relative to the workbook's
    // folder and become "xl/a.xml". A ".." is kept, for isSafeEntryName to refuse.
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    std::string relative = target;
    while (relative.compare(0, 2, "./") == 0)
        relative.erase(0, 2);
    return "xl/" + relative;
}

} // namespace

const std::string &Table::Row::operator[](std::size_t column) const
{
    // Columns past the row's end fall back to text 0, the empty text.
    return m_table->m_texts[column < size() ? m_table->m_cells[m_begin + column] : 0];
}

// Text 0 exists from the start, so an index of 0 can mean an empty cell and added texts begin at
// 1.
Table::Table()
    : m_texts(1)
{
}

Table::Row Table::operator[](std::size_t row) const
{
    // A row begins where the one before it ends. The row must be below size(), and the Row points
    // into this table, so it must not outlive it.
    return Row(*this, row == 0 ? 0 : m_rowEnds[row - 1], m_rowEnds[row]);
}

std::uint32_t Table::addText(std::string text)
{
    // The vector may reallocate here, so references got from text() before this call must not be
    // used after it.
    m_texts.push_back(std::move(text));
    return std::uint32_t(m_texts.size() - 1);
}

void Table::addRow(const std::vector<std::pair<std::size_t, std::uint32_t>> &cells)
{
    // For columns 0 and 3 on a start of 10, the cells grow to 14; 10 and 13 get their texts, while
    // 11 and 12 stay 0.
    const std::size_t start = m_cells.size();
    for (const auto &[column, text] : cells) {
        if (start + column >= m_cells.size())
            m_cells.resize(start + column + 1, 0);
        m_cells[start + column] = text;
    }
    endRow();
}

bool looksLikeZip(const std::string &head)
{
    // The length is given explicitly to take exactly four bytes. A shorter head compares unequal,
    // so no size check is needed.
    return head.compare(0, 4, std::string("PK\x03\x04", 4)) == 0;
}

Table readFirstSheet(const std::string &path, std::size_t maxRows, const Limits &limits)
{
    Archive archive(path, limits);

    // These two names are the fallback, kept when the workbook or its relationships are absent or
    // name nothing else.
    std::string sheetEntry = archive.firstWorksheet();
    std::string sharedEntry = "xl/sharedStrings.xml";
    const auto workbook = archive.read("xl/workbook.xml");
    const auto relationships = archive.read("xl/_rels/workbook.xml.rels");
    if (workbook && relationships) {
        WorkbookHandler sheets;
        parsePart(*workbook, sheets);
        RelationshipsHandler targets;
        parsePart(*relationships, targets);
        const auto first = targets.targets.find(sheets.firstSheet);
        if (first != targets.targets.end())
            sheetEntry = entryOfTarget(first->second.first);
        for (const auto &[id, target] : targets.targets) {
            const std::string &type = target.second;
            if (type.size() >= 14 && type.compare(type.size() - 14, 14, "/sharedStrings") == 0)
                sharedEntry = entryOfTarget(target.first);
        }
    }
    if (sheetEntry.empty())
        refuse(ReadError::Fault::Unreadable);
    // Targets come from inside the file and were not among the entry names checked when the
    // archive was opened.
    if (!isSafeEntryName(sheetEntry) || !isSafeEntryName(sharedEntry))
        refuse(ReadError::Fault::Unsafe);

    Table table;
    // Must be filled before the sheet is parsed: SheetHandler keeps a reference to it and reads
    // first and count for each shared cell.
    SharedStringsHandler shared(table, limits.maxCells);
    if (const auto strings = archive.read(sharedEntry))
        parsePart(*strings, shared);
    // Without this check a cut-off string list would go on to the sheet, and later references
    // would show as empty cells.
    if (shared.tooLarge)
        refuse(ReadError::Fault::TooLarge);
    const auto sheet = archive.read(sheetEntry);
    if (!sheet)
        refuse(ReadError::Fault::Unreadable);
    SheetHandler rows(table, shared, maxRows, limits);
    parsePart(*sheet, rows);
    if (rows.tooLarge)
        refuse(ReadError::Fault::TooLarge);
    return table;
}

} // namespace Xlsx

} // namespace moorcell
