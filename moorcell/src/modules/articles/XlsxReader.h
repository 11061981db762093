#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace moorcell {

// Reading the first worksheet of an XLSX workbook (Office Open XML), bounded
// so that a hostile file cannot make the service inflate or hold much: every
// entry's inflated size and the sum of all of them are capped (the bytes
// actually inflated count, not what the archive declares), entry names that
// climb out of the archive or are absolute refuse the whole file, and a part
// with a document type declaration (the door to entity expansion and external
// entities) is refused before it is parsed.
namespace Xlsx {

using Rows = std::vector<std::vector<std::string>>;

// A workbook that cannot or may not be read; what() is a message for the
// operator.
class ReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Limits
{
    std::uint64_t maxEntryBytes = std::uint64_t(64) << 20;
    std::uint64_t maxTotalBytes = std::uint64_t(256) << 20;
    // Cells held at once, empty ones before a filled cell of a row included.
    std::uint64_t maxCells = 2000000;
    // Columns beyond this are left out.
    std::size_t maxColumns = 256;
};

// True when the bytes begin like a ZIP archive (local file header).
bool looksLikeZip(const std::string &head);

// The rows of the first worksheet of the workbook at path, in sheet order,
// rows without any text left out; each row the texts of its cells from
// column A up to its last filled cell (shared and inline strings resolved,
// numbers as written). maxRows > 0 stops after that many rows. Throws
// ReadError.
Rows readFirstSheet(const std::string &path, std::size_t maxRows = 0, const Limits &limits = {});

} // namespace Xlsx

} // namespace moorcell
