/*
 * Reads the service key from its file, or makes a new random one when the file does not exist. A
 * new key is written in full under a temporary name and then given its real name, so that
 * processes starting together settle on one key and none reads half of it. A file that exists but
 * cannot be read or holds something else is never replaced. Failures end up as text in the
 * returned object's m_problem, standard exceptions included.
 */
#include "ServiceKey.h"

#include "SessionCrypto.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

namespace {

std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// mkdir -p, each folder it creates with mode 0700.
bool makeFolders(const std::string &folder, std::string &problem)
{
    if (folder.empty())
        return true;
    struct stat info = {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        problem = folder + " is not a folder";
        return false;
    }
    // The search starts before the last character, so a trailing slash does not count: "/a/b/"
    // gives the parent "/a". A slash at position 0 ends the recursion, since the root needs no
    // creating.
    const auto slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash), problem))
        return false;
    // EEXIST is fine: another process may have made the folder since the stat above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = systemError("cannot create " + folder);
        return false;
    }
    return true;
}

enum class ReadResult { Missing, Read, Failed };

ReadResult readFile(const std::string &path, std::string &content, std::string &problem)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that is not there counts as Missing and leads to a new key. Any other error,
        // such as a denied permission, must stay Failed, or an existing key could be taken for
        // absent.
        if (errno == ENOENT)
            return ReadResult::Missing;
        problem = systemError("cannot read " + path);
        return ReadResult::Failed;
    }
    struct stat info = {};
    // The mask 077 covers all rights of group and others. A match only warns; the key is still
    // read and used.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        std::cerr << "moorcell: warning: the service key file " << path
                  << " can be read by other users; it should have mode 0600" << std::endl;
    content.clear();
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = systemError("cannot read " + path);
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        content.append(buffer, std::size_t(n));
        // Bounds the memory used when the path names some large file: with 256 bytes a read,
        // content ends at 4352 bytes at most.
        if (content.size() > 4096)
            break;
    }
    ::close(fd);
    return ReadResult::Read;
}

bool writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the next round goes on from done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Writes a new key next to path and links it into place; false with problem
// set when that failed. exists is set when another writer was first.
bool createKeyFile(const std::string &path, const std::string &key, bool &exists, std::string &problem)
{
    // The function also returns true when exists is set, and then key is not what the file holds.
    // Callers have to look at exists before they use key.
    exists = false;
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0) {
        problem = systemError("cannot create a file next to " + path);
        return false;
    }
    // The data is synced before the file gets its real name, so that a crash does not leave an
    // empty or partial key under path.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        problem = systemError("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    // link() never replaces an existing file: a key another process wrote in
    // the meantime wins.
    if (::link(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) {
            exists = true;
        } else {
            // File systems without hard links: rename, unless the key appeared.
            struct stat info = {};
            // rename would replace an existing file, so path is looked at first.
            if (::stat(path.c_str(), &info) == 0) {
                exists = true;
            } else if (::rename(temporary.c_str(), path.c_str()) == 0) {
                // The temporary name is gone after the rename, so there is nothing to unlink.
                return true;
            } else {
                problem = systemError("cannot create " + path);
                ::unlink(temporary.c_str());
                return false;
            }
        }
    }
    ::unlink(temporary.c_str());
    return true;
}

bool isSpace(char c)
{
    return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

bool ServiceKey::isWellFormed(const std::string &text)
{
    if (text.size() != length)
        return false;
    for (const char c : text) {
        // Capital A to F are refused, so a key has just one accepted spelling.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

ServiceKey ServiceKey::loadOrCreate(const std::string &path)
{
    ServiceKey key;
    key.m_path = path;
    try {
        if (path.empty()) {
            key.m_problem = "no service key file";
            return key;
        }
        // The second round is for a lost race: round one finds no file, fails to link its own key
        // because another process was faster, and round two reads the winner's. If the file has
        // vanished again by then and that round loses too, the loop gives up.
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string content;
            switch (readFile(path, content, key.m_problem)) {
            case ReadResult::Read:
                // White space around the key is tolerated (a key written with echo).
                content = trimmed(content);
                if (isWellFormed(content)) {
                    key.m_key = content;
                    key.m_problem.clear();
                } else {
                    key.m_problem = "the service key file " + path
                                    + " does not hold 32 lowercase hexadecimal characters; it is left unchanged";
                }
                // A malformed key ends the search here, with m_problem set and no attempt to
                // create another.
                return key;
            case ReadResult::Failed:
                return key;
            case ReadResult::Missing:
                break;
            }

            const auto slash = path.find_last_of('/');
            if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), key.m_problem))
                return key;
            // Two hexadecimal digits stand for one byte, so 32 characters take 16 random bytes.
            const std::string fresh = SessionCrypto::randomHex(length / 2);
            bool exists = false;
            if (!createKeyFile(path, fresh, exists, key.m_problem))
                return key;
            if (!exists) {
                key.m_key = fresh;
                key.m_created = true;
                return key;
            }
            // Another process created the key first: read that one.
        }
        key.m_problem = "cannot settle the service key file " + path;
    } catch (const std::exception &e) {
        // Clearing the key keeps a result with a problem from carrying a key as well.
        key.m_key.clear();
        key.m_problem = std::string("service key: ") + e.what();
    }
    return key;
}

} // namespace moorcell
