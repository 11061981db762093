#pragma once

#include <cstdint>

namespace moorcell {

// What one reading of an uploaded or dropped file may hold in memory: cells
// (fields, spreadsheet cells) and the text they show. A text that many cells
// show is held once, yet counted at every cell, because whatever uses the
// cells (a reply, an import) makes a copy of it for each. Every file reader
// counts against one: the spreadsheet readers (XLSX, CSV, the batch SQL
// workbook) refuse a file past it, the text-file import writes what it holds
// before it reads on.
class ReadBudget
{
public:
    // A reading that feeds the store.
    static constexpr std::uint64_t defaultTextBytes = std::uint64_t(256) << 20;
    static constexpr std::uint64_t defaultCells = 2000000;
    // A reading that is answered whole (a preview, a script).
    static constexpr std::uint64_t replyTextBytes = std::uint64_t(16) << 20;

    explicit ReadBudget(std::uint64_t textBytes = defaultTextBytes, std::uint64_t cells = defaultCells);

    // Counts cells that show textBytes of text together, when they fit;
    // false, counting nothing, when they do not.
    bool take(std::uint64_t textBytes, std::uint64_t cells = 1);
    // Gives back cells no longer held.
    void release(std::uint64_t textBytes, std::uint64_t cells);
    std::uint64_t textBytes() const { return m_textBytes; }
    std::uint64_t cells() const { return m_cells; }

private:
    std::uint64_t m_maxTextBytes;
    std::uint64_t m_maxCells;
    std::uint64_t m_textBytes = 0;
    std::uint64_t m_cells = 0;
};

} // namespace moorcell
