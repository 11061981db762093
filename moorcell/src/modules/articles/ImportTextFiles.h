#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace moorcell {

// Reading the ".txt" files the local operator dropped: files, and the files in
// dropped folders and their sub-folders. Symbolic links are never followed
// (neither a dropped one nor one inside a folder), only regular files are
// read, and the size of a file and the number of files are capped.
namespace ImportTextFiles {

inline constexpr std::uint64_t maxFileBytes = std::uint64_t(5) << 20;
inline constexpr std::size_t maxFiles = 5000;
// Files and folders looked at, read or not.
inline constexpr std::size_t maxEntries = 50000;
inline constexpr int maxDepth = 16;

struct TextFile
{
    // The file name without ".txt".
    std::string title;
    // The text as UTF-8.
    std::string text;
};

struct Result
{
    // How many files were read and handed on.
    std::size_t read = 0;
    // What was not read: "<name>（<reason>）", the name as the operator sees it
    // (a dropped item's name, followed inside a folder by its path there).
    std::vector<std::string> skipped;
    // True when a cap on the number of files or entries stopped the reading.
    bool truncated = false;
};

// Reads the files one at a time, handing each to take as it is read, in
// order: only one file's text is held here at a time.
Result read(const std::vector<std::string> &paths, const std::function<void(TextFile &&)> &take);

} // namespace ImportTextFiles

} // namespace moorcell
