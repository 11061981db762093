/*
 * Builds the paths of package files under the data folder and decides whether a given path is one
 * of them, testing its text first and the disk only when the text fits.
 */
#include "PackFiles.h"

#include <Poco/Path.h>

#include <sys/stat.h>

namespace moorcell {

namespace PackFiles {

namespace {

constexpr const char *catalogueFolder = "catalogue/";

// Lowercase hex only, so an md5 in capitals is refused. The length test (32 + 7 = 39 characters)
// comes first and keeps the loop inside the string.
bool isMd5Name(const std::string &name)
{
    const std::string suffix = marker;
    if (name.size() != 32 + suffix.size() || name.compare(32, std::string::npos, suffix) != 0)
        return false;
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

std::string packsDir(const std::string &dataDir)
{
    Poco::Path dir = Poco::Path::forDirectory(dataDir);
    dir.pushDirectory("packs");
    return dir.toString();
}

std::string localPack(const std::string &dataDir, const std::string &md5)
{
    return packsDir(dataDir) + md5 + marker;
}

std::string cataloguePack(const std::string &dataDir, const std::string &md5)
{
    return packsDir(dataDir) + catalogueFolder + md5 + marker;
}

bool isKeptPack(const std::string &dataDir, const std::string &path)
{
    const std::string dir = packsDir(dataDir);
    if (path.rfind(dir, 0) != 0)
        return false;
    std::string name = path.substr(dir.size());
    if (name.rfind(catalogueFolder, 0) == 0)
        name.erase(0, std::string(catalogueFolder).size());
    // At most one catalogue folder has been stripped, so any slash or ".." still left fails here.
    if (!isMd5Name(name))
        return false;
    struct stat info = {};
    // lstat does not follow links, so a symbolic link under a valid name is refused.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace PackFiles

} // namespace moorcell
