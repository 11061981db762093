#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

// The folders of a site on its server as "host.file.search" shows them: a
// tree generated from the site's program ("app_base") and the path below
// its root, the same on every call.
namespace SiteFiles {

struct Entry
{
    std::string name;
    bool isDir = false;
    std::string upTime; // "YYYY-MM-DD HH:MM:SS", local time
    std::string size;   // "12.3 KB"
};

// The entries of the folder relative below the site's root ("" = the root
// itself; pieces joined by "/"), folders first, each part by name; nothing
// when the tree has no such folder. Times lie before baseTime (seconds).
std::optional<std::vector<Entry>> list(const std::string &program, const std::string &relative,
                                       std::int64_t baseTime);

// A byte count as the panel shows it: "512 B", "12.3 KB", "4.5 MB".
std::string sizeText(std::uint64_t bytes);

} // namespace SiteFiles

} // namespace moorcell
