#pragma once

#include <stdexcept>
#include <string>

namespace moorcell {

// Another service (in this process or another) holds the data folder.
class DataDirInUse : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One service per data folder: an exclusive lock (flock) on
// <dataDir>/moorcell.lock, held while the object lives. Taking it first makes
// the folder private: the folder is created 0700 when missing and what it
// holds is given owner-only modes (folders 0700, files 0600), whatever the
// umask, without changing the process umask.
class DataDirLock
{
public:
    static constexpr const char *fileName = "moorcell.lock";

    // Throws DataDirInUse when the folder is held, std::runtime_error when the
    // folder or the lock file cannot be made.
    explicit DataDirLock(const std::string &dataDir);
    ~DataDirLock();

    DataDirLock(const DataDirLock &) = delete;
    DataDirLock &operator=(const DataDirLock &) = delete;

private:
    int m_fd = -1;
};

// Creates folder and its missing parents (each new one 0700) and gives folder
// itself mode 0700. Throws ApiError(diskFullCode, diskFullMessage) when there
// is no room for a new folder, std::runtime_error on another failure.
void makePrivateFolder(const std::string &folder);
// Gives everything under folder owner-only modes: folders 0700, files 0600.
// Symbolic links are left alone and not followed.
void makeContentsPrivate(const std::string &folder);

} // namespace moorcell
