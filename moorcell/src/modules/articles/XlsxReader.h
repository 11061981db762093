#pragma once

#include "ReadBudget.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace moorcell {

// Reading the first worksheet of an XLSX workbook (Office Open XML), bounded
// so that a hostile file cannot make the service inflate or hold much: every
// entry's inflated size and the sum of all of them are capped (the bytes
// actually inflated count, not what the archive declares), what the cells
// hold and show counts against a ReadBudget, entry names that climb out of
// the archive or are absolute refuse the whole file, and a part with a
// document type declaration (the door to entity expansion and external
// entities) is refused before it is parsed.
namespace Xlsx {

// Rows of texts, as the writer (XlsxWriter) takes them.
using Rows = std::vector<std::vector<std::string>>;

// A workbook that cannot or may not be read; what() is a message for the
// operator.
class ReadError : public std::runtime_error
{
public:
    enum class Fault { Unreadable, TooLarge, Unsafe };

    explicit ReadError(const std::string &message, Fault fault = Fault::Unreadable)
        : std::runtime_error(message)
        , m_fault(fault)
    {
    }
    Fault fault() const { return m_fault; }

private:
    Fault m_fault;
};

// The rows a reading gives. Each cell refers to one of the reading's texts:
// a text that many cells show (a shared string) is held once, and an empty
// cell holds no text at all.
class Table
{
public:
    // One row: its cells from column A up to its last filled one.
    class Row
    {
    public:
        std::size_t size() const { return m_end - m_begin; }
        bool empty() const { return m_end == m_begin; }
        // The cell's text; "" beyond the row's end.
        const std::string &operator[](std::size_t column) const;

    private:
        friend class Table;
        Row(const Table &table, std::size_t begin, std::size_t end)
            : m_table(&table)
            , m_begin(begin)
            , m_end(end)
        {
        }
        const Table *m_table;
        std::size_t m_begin;
        std::size_t m_end;
    };

    Table();

    std::size_t size() const { return m_rowEnds.size(); }
    bool empty() const { return m_rowEnds.empty(); }
    Row operator[](std::size_t row) const;
    Row front() const { return (*this)[0]; }

    // Building, for the readers. A text held for the cells that show it.
    std::uint32_t addText(std::string text);
    const std::string &text(std::uint32_t index) const { return m_texts[index]; }
    // A cell of the row being built (text 0: empty). The cells added since
    // the last row end it as a row, or are dropped.
    void addCell(std::uint32_t text) { m_cells.push_back(text); }
    std::size_t pendingCells() const { return m_cells.size() - rowStart(); }
    void endRow() { m_rowEnds.push_back(m_cells.size()); }
    void dropRow() { m_cells.resize(rowStart()); }
    // A whole row of the cells (column, text), the later of two on one
    // column kept, columns between them empty.
    void addRow(const std::vector<std::pair<std::size_t, std::uint32_t>> &cells);

private:
    std::size_t rowStart() const { return m_rowEnds.empty() ? 0 : m_rowEnds.back(); }

    // m_texts[0] is the empty text.
    std::vector<std::string> m_texts;
    std::vector<std::uint32_t> m_cells;
    // Where each row's cells end in m_cells.
    std::vector<std::size_t> m_rowEnds;
};

struct Limits
{
    std::uint64_t maxEntryBytes = std::uint64_t(64) << 20;
    std::uint64_t maxTotalBytes = std::uint64_t(256) << 20;
    // The ReadBudget: text shown (a shared string at each cell that shows
    // it) and cells held, empty ones before a filled cell of a row included.
    // The shared strings may be as many again as maxCells.
    std::uint64_t maxTextBytes = ReadBudget::defaultTextBytes;
    std::uint64_t maxCells = ReadBudget::defaultCells;
    // Columns beyond this are left out.
    std::size_t maxColumns = 256;
};

// True when the bytes begin like a ZIP archive (local file header).
bool looksLikeZip(const std::string &head);

// The rows of the first worksheet of the workbook at path (the one
// xl/workbook.xml names first; without it sheet1.xml, else the first part
// in xl/worksheets/ by name), in sheet order, rows without any text left
// out; each row the texts of its cells from column A up to its last filled
// cell (shared and inline strings resolved, numbers as written). maxRows > 0
// stops after that many rows. Throws ReadError; past the limits
// "Excel文件内容过多，无法读取" (Fault::TooLarge).
Table readFirstSheet(const std::string &path, std::size_t maxRows = 0, const Limits &limits = {});

} // namespace Xlsx

} // namespace moorcell
