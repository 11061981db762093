#pragma once

#include <cstdint>
#include <string>

namespace moorcell {

class Store;

// Adding a package to the packages kept on this machine ("app.pack.search")
// from content the service made itself (a site exported as a package): the
// file goes to packs/<md5>.zmo.gz (PackFiles), complete before it appears
// there, and its record to app_packs.
namespace LocalPacks {

struct Pack
{
    std::string name;
    std::string fileName;
    std::string version;
    std::string description;
    std::string image; // the address of the cover ("" = none)
    std::string depName;
    std::string depSite;
    std::string base;
    std::int64_t createTime = 0;
};

// Stores content as a new local package and gives its md5. Throws ApiError
// (500) when the file cannot be written; an existing package of the same
// content keeps its record and gets the new one's fields.
std::string add(Store &store, const std::string &dataDir, const Pack &pack, const std::string &content);

} // namespace LocalPacks

} // namespace moorcell
