#pragma once

#include <cstdint>
#include <string>

namespace moorcell {

// A file of this machine that the operator names by its path (a picture, a
// package, a workbook), open for reading. Every method that reads such a
// path opens it here: only an absolute path to a regular file, never through
// a symbolic link as its last part (the name shown is the name read), and
// never waiting for a writer of a named pipe.
class LocalFile
{
public:
    // Opens path. ApiError (code -1) with a Chinese message about `what`
    // (such as "图片文件") when the path is empty or not absolute, names
    // nothing, is a symbolic link, is no regular file or cannot be read.
    LocalFile(const std::string &path, const std::string &what);
    ~LocalFile();

    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;

    int fd() const { return m_fd; }
    // The size when it was opened.
    std::int64_t size() const { return m_size; }

    // The content from where reading stands, at most maxBytes (the file may
    // grow while it is read): beyond that ApiError (code -1, tooLarge).
    std::string readAll(std::int64_t maxBytes, const std::string &tooLarge);

    // Hands the descriptor over; the caller closes it.
    int release();

private:
    std::string m_what;
    int m_fd = -1;
    std::int64_t m_size = 0;
};

} // namespace moorcell
