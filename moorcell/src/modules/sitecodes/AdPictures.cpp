#include "AdPictures.h"

#include "ApiError.h"
#include "SessionCrypto.h"
#include "Store.h"
#include "modules/SiteImages.h"
#include "modules/StaticFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace moorcell {

namespace AdPictures {

namespace {

constexpr int failureCode = -1;
constexpr const char *tooLarge = "图片不能超过5MB";
// O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOFOLLOW: the
// path's last part is never a link to somewhere else.
constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

std::string readPicture(const std::string &path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        throw ApiError(failureCode, "请拖拽本机的图片文件");
    const int fd = ::open(path.c_str(), openFlags);
    if (fd < 0) {
        if (errno == ELOOP)
            throw ApiError(failureCode, "不支持符号链接，请拖拽图片文件本身");
        throw ApiError(failureCode, errno == ENOENT || errno == ENOTDIR ? "图片文件不存在" : "无法读取图片文件");
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw ApiError(failureCode, "图片不是普通文件");
    if (info.st_size > maxBytes)
        throw ApiError(failureCode, tooLarge);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ApiError(failureCode, "无法读取图片文件");
        if (got == 0)
            break;
        bytes.append(buffer.data(), std::size_t(got));
        // The file may grow while it is read.
        if (std::int64_t(bytes.size()) > maxBytes)
            throw ApiError(failureCode, tooLarge);
    }
    return bytes;
}

} // namespace

std::string keep(Store &store, const std::string &path)
{
    auto picture = SiteImages::identify(readPicture(path));
    if (!picture)
        throw ApiError(failureCode, "仅支持PNG、JPEG、GIF或WebP格式的图片");
    // Named by content: the same picture dropped again is kept once.
    const std::string served =
        pathPrefix + SessionCrypto::sha256Hex(picture->bytes).substr(0, 32) + "." + picture->extension;
    store.transaction([&](Poco::Data::Session &session) {
        StaticFiles::put(session, served, picture->contentType, picture->bytes);
    });
    return served;
}

} // namespace AdPictures

} // namespace moorcell
