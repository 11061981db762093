#pragma once

#include <string>

namespace moorcell {

// Where moorcell keeps site package files in its data folder: a local package
// as packs/<md5>.zmo.gz, a package of the site programs or the online
// catalogue, once fetched, as packs/catalogue/<md5>.zmo.gz. File names come
// from stored md5 values only, never from a request.
namespace PackFiles {

inline constexpr const char *marker = ".zmo.gz";

// <data dir>/packs/ (ends with '/').
std::string packsDir(const std::string &dataDir);
std::string localPack(const std::string &dataDir, const std::string &md5);
std::string cataloguePack(const std::string &dataDir, const std::string &md5);

// True when path is exactly the path of a package file moorcell keeps (local
// or fetched) and that file is there as a regular file.
bool isKeptPack(const std::string &dataDir, const std::string &path);

} // namespace PackFiles

} // namespace moorcell
