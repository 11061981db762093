/*
 * Opens a file by its path and accepts it only when fstat on the open descriptor reports a regular
 * file, so the check concerns the very file that is read later. The object then owns the
 * descriptor: readAll reads on from its current offset, the destructor closes it, and release
 * gives it away.
 */
#include "LocalFile.h"

#include "ApiError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace moorcell {

namespace {

constexpr int failureCode = -1;

} // namespace

LocalFile::LocalFile(const std::string &path, const std::string &what)
    : m_what(what)
{
    // A NUL would end the path early: another file than the one named.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        throw ApiError(failureCode, "请选择" + what);
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (m_fd < 0) {
        // With O_NOFOLLOW, a symbolic link as the last part of the path makes open fail with
        // ELOOP.
        if (errno == ELOOP)
            throw ApiError(failureCode, "不支持符号链接，请选择" + what + "本身");
        throw ApiError(failureCode, errno == ENOENT || errno == ENOTDIR ? what + "不存在" : "无法读取" + what);
    }
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_fd);
        throw ApiError(failureCode, what + "不是普通文件");
    }
    m_size = info.st_size;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

LocalFile::~LocalFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string LocalFile::readAll(std::int64_t maxBytes, const std::string &tooLarge)
{
    if (m_size > maxBytes)
        throw ApiError(failureCode, tooLarge);
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ApiError(failureCode, "无法读取" + m_what);
        if (got == 0)
            return bytes;
        bytes.append(buffer.data(), std::size_t(got));
        // The size taken at opening cannot show later growth, so the bytes read are counted too;
        // at most one buffer (64 KiB) beyond maxBytes is held.
        if (std::int64_t(bytes.size()) > maxBytes)
            throw ApiError(failureCode, tooLarge);
    }
}

int LocalFile::release()
{
    // The -1 left behind makes the destructor skip its close.
    return std::exchange(m_fd, -1);
}

} // namespace moorcell
