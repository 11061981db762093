/*
 * Keeps running totals of text bytes and cells under two fixed limits; a request is counted in
 * full or not at all.
 */
#include "ReadBudget.h"

#include <algorithm>

namespace moorcell {

ReadBudget::ReadBudget(std::uint64_t textBytes, std::uint64_t cells)
    : m_maxTextBytes(textBytes)
    , m_maxCells(cells)
{
}

bool ReadBudget::take(std::uint64_t textBytes, std::uint64_t cells)
{
    // Comparing with the room left cannot wrap around, while adding first could; the totals never
    // exceed their limits.
    if (textBytes > m_maxTextBytes - m_textBytes || cells > m_maxCells - m_cells)
        return false;
    m_textBytes += textBytes;
    m_cells += cells;
    return true;
}

void ReadBudget::release(std::uint64_t textBytes, std::uint64_t cells)
{
    m_textBytes -= std::min(textBytes, m_textBytes);
    m_cells -= std::min(cells, m_cells);
}

} // namespace moorcell
