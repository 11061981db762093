/*
 * Writes a string to a descriptor piece by piece, advancing by what each write accepts; a failure
 * can leave the first part already written.
 */
#include "FileBytes.h"

#include <cerrno>
#include <unistd.h>

namespace moorcell {

namespace FileBytes {

bool writeAll(int fd, const std::string &content)
{
    for (std::size_t at = 0; at < content.size();) {
        const ssize_t put = ::write(fd, content.data() + at, content.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += std::size_t(put);
    }
    return true;
}

} // namespace FileBytes

} // namespace moorcell
