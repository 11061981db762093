/*
 * Claims a data folder by locking a file inside it, and closes the folder to other users. The
 * constructor goes in a fixed order: folder, lock file, lock, modes of the contents, process id.
 * The lock alone decides who holds the folder; the id in the file merely lets a refused service
 * name the holder in its error.
 */
#include "DataDirLock.h"

#include "ApiError.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

namespace {

// Reads errno, so it must be called before another system call can change it.
std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

std::string lockPath(const std::string &dataDir)
{
    return (std::filesystem::path(dataDir) / DataDirLock::fileName).string();
}

// The process id the holder wrote into the lock file; empty when unreadable.
std::string holderOf(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
    if (n <= 0)
        return {};
    std::string text(buffer, std::size_t(n));
    // Drops the line end the holder wrote: "4711\n" becomes "4711".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

void makePrivateFolder(const std::string &folder)
{
    if (folder.empty())
        throw std::runtime_error("no data folder");
    struct stat info = {};
    if (::stat(folder.c_str(), &info) != 0) {
        // Missing parents are made first, by recursion: for "data/x/y" with only "data" present,
        // "data/x" is created, then "data/x/y". "data" keeps its mode, as the recursion enters
        // missing folders only.
        const std::string parent = std::filesystem::path(folder).lexically_normal().parent_path().string();
        if (!parent.empty() && parent != folder && ::stat(parent.c_str(), &info) != 0)
            makePrivateFolder(parent);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            // Saved at once, since building the message may change errno.
            const int failure = errno;
            const std::string message = systemError("cannot create " + folder);
            if (!isNoSpaceError(failure))
                throw std::runtime_error(message);
            std::cerr << "moorcell: " << message << std::endl;
            throw ApiError(diskFullCode, diskFullMessage);
        }
    } else if (!S_ISDIR(info.st_mode)) {
        throw std::runtime_error(folder + " is not a folder");
    }
    // mkdir's mode goes through the umask, and an existing folder keeps its own.
    if (::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error(systemError("cannot make " + folder + " private"));
}

void makeContentsPrivate(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // An error in the walk itself ends the loop and is logged; a failed mode change is ignored, so
    // one stubborn entry does not stop the rest. A folder gets its mode before the increment
    // descends into it.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Reports a link as a link, which then matches neither branch below.
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        std::error_code ignored;
        if (fs::is_directory(status))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, ignored);
        else if (fs::is_regular_file(status))
            fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                            ignored);
    }
    if (error)
        std::cerr << "moorcell: cannot check the modes in " << folder << ": " << error.message() << std::endl;
}

DataDirLock::DataDirLock(const std::string &dataDir)
{
    makePrivateFolder(dataDir);
    const std::string path = lockPath(dataDir);
    // There is no O_TRUNC, because a refused service must not wipe the holder's id. O_CLOEXEC
    // matters for the lock too: an executed child that inherited the descriptor would keep it
    // held.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        throw std::runtime_error(systemError("cannot open " + path));
    ::fchmod(m_fd, 0600);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        // The id is read before the descriptor is closed. It can be empty, as the holder writes it
        // only after tightening the contents.
        const std::string holder = reason == EWOULDBLOCK ? holderOf(m_fd) : std::string();
        ::close(m_fd);
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here.
        m_fd = -1;
        if (reason != EWOULDBLOCK) {
            errno = reason;
            throw std::runtime_error(systemError("cannot lock " + path));
        }
        throw DataDirInUse("the data folder " + dataDir + " is in use by another moorcell"
                           + (holder.empty() ? std::string() : " (process " + holder + ")"));
    }
    // Only the holder gets here: everything it finds becomes private.
    makeContentsPrivate(dataDir);
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first removes the tail of a longer, older id. A failure is only logged, since the
    // lock is already held.
    if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        std::cerr << "moorcell: " << systemError("cannot write " + path) << std::endl;
}

DataDirLock::~DataDirLock()
{
    // Closing the only descriptor of the open file releases the lock; the file
    // stays, so that no second holder can lock an unlinked copy.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace moorcell
