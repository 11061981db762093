/*
 * Writes a uniquely named file through a memory buffer and deletes it when its object is
 * destroyed. The order is create(), any number of write() calls, finish(), then readAll(): the
 * open descriptor marks the writing phase, and write() and readAll() throw in the wrong one.
 * Failed writes caused by a full disk become an ApiError, other system failures a runtime_error
 * with path and reason.
 */
#include "TempFile.h"

#include "ApiError.h"
#include "DataDirLock.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

namespace {

// Reads errno, so call it before anything else can change it.
std::runtime_error systemError(const std::string &what, const std::string &path)
{
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// A failed write: a full disk as the operator reads it, anything else as above.
[[noreturn]] void throwWriteError(const std::string &what, const std::string &path)
{
    if (isNoSpaceError(errno)) {
        // The path and system reason go to the log only; the ApiError carries the general message.
        std::cerr << "moorcell: " << what << " " << path << ": " << std::strerror(errno) << std::endl;
        throw ApiError(diskFullCode, diskFullMessage);
    }
    throw systemError(what, path);
}

std::string randomName()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string name = "tmp-";
    // Four words of 32 bits give 32 hex digits, the lowest four bits of each first: 0x1234abcd
    // becomes "dcba4321".
    for (int i = 0; i < 4; ++i) {
        const auto word = device();
        for (int shift = 0; shift < 32; shift += 4)
            name += digits[(word >> shift) & 0xF];
    }
    return name;
}

} // namespace

std::shared_ptr<TempFile> TempFile::create(const std::string &folder)
{
    makePrivateFolder(folder);
    for (int attempt = 0;; ++attempt) {
        const std::string path = folder + "/" + randomName();
        // O_EXCL makes an existing name fail with EEXIST instead of opening someone else's file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            return std::shared_ptr<TempFile>(new TempFile(path, fd));
        // Only a name collision is retried, up to nine tries in all; other errors end it at once.
        if (errno != EEXIST || attempt == 8)
            throwWriteError("cannot create file in", folder);
    }
}

TempFile::TempFile(std::string path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
{
}

// Without finish(), what is still buffered is simply dropped, as the file goes anyway.
TempFile::~TempFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    ::unlink(m_path.c_str());
}

void TempFile::write(const char *data, std::size_t size)
{
    if (m_fd < 0)
        throw std::runtime_error("file already finished: " + m_path);
    m_size += size;
    if (m_pending.size() + size < pendingLimit) {
        m_pending.append(data, size);
        return;
    }
    // Earlier bytes must reach the file before this block to keep their order. A block of
    // pendingLimit or more then skips the buffer.
    flush();
    if (size < pendingLimit)
        m_pending.assign(data, size);
    else
        writeOut(data, size);
}

void TempFile::finish()
{
    if (m_fd < 0)
        return;
    flush();
    // Cleared before closing, so the destructor does not close the same number again when close()
    // reports an error.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        throwWriteError("cannot write", m_path);
}

void TempFile::flush()
{
    writeOut(m_pending.data(), m_pending.size());
    m_pending.clear();
}

void TempFile::writeOut(const char *data, std::size_t size)
{
    // write() may take only part: if 4096 of 10000 bytes go out, the next round sends the
    // remaining 5904.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwWriteError("cannot write", m_path);
        }
        data += n;
        size -= std::size_t(n);
    }
}

std::string TempFile::readAll() const
{
    if (m_fd >= 0)
        throw std::runtime_error("file still being written: " + m_path);
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw systemError("cannot read", m_path);
    std::string content;
    content.resize(std::size_t(m_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the m_size bytes that write() counted.
        if (n <= 0) {
            // Built before close(), which could overwrite errno.
            const auto error = n < 0 ? systemError("cannot read", m_path)
                                     : std::runtime_error("file shorter than written: " + m_path);
            ::close(fd);
            throw error;
        }
        done += std::size_t(n);
    }
    ::close(fd);
    return content;
}

} // namespace moorcell
