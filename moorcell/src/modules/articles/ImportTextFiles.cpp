/*
 * Collects text files from dropped paths, walking folders depth first and passing each decoded
 * file to a callback. Every item is opened first and judged by its descriptor, so the checks and
 * the reading concern the same file. One reader object serves all paths, so the caps on files and
 * entries hold for the whole drop. Once a cap sets the truncated flag, the remaining items are
 * closed unread; other refusals are noted with a reason and the walk goes on.
 */
#include "ImportTextFiles.h"

#include "ImportReading.h"

#include <Poco/String.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

namespace ImportTextFiles {

namespace {

// O_NOFOLLOW makes open fail when the last path component is a symbolic link. O_NONBLOCK keeps the
// open of a named pipe without a writer from hanging before its type can be checked.
constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Closes a descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, perhaps after it had been reused.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The suffix matches in any letter case. A name that is just ".txt" fails, so the title cut from
// an accepted name has at least one byte.
bool endsWithTxt(const std::string &name)
{
    return name.size() > 4 && Poco::icompare(name.substr(name.size() - 4), ".txt") == 0;
}

class Reader
{
public:
    explicit Reader(const std::function<void(TextFile &&)> &take)
        : m_take(take)
    {
    }

    Result result;

    // Reads the item opened (or not) from a dropped path or a folder entry.
    void visit(int fd, const std::string &name, const std::string &shown, int depth)
    {
        // Takes ownership of fd, so this early exit must close it. With maxEntries 50000, the
        // 50001st item sets the flag.
        if (result.truncated || ++m_visited > maxEntries) {
            result.truncated = true;
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            // ELOOP or EMLINK, depending on the system, is how open reports a link refused by
            // O_NOFOLLOW.
            skip(shown, errno == ELOOP || errno == EMLINK ? "符号链接，未读取" : "无法打开");
            return;
        }
        const Descriptor owned(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            skip(shown, "无法读取");
        } else if (S_ISDIR(info.st_mode)) {
            // Dropped items have depth 0 and each folder adds one. A folder at depth 15 is still
            // walked and its files are read, but a folder at depth 16 is skipped.
            if (depth >= maxDepth)
                skip(shown, "文件夹层级过深");
            else
                walk(fd, shown, depth + 1);
        } else if (!S_ISREG(info.st_mode)) {
            skip(shown, "不是普通文件");
        } else if (!endsWithTxt(name)) {
            skip(shown, "不是txt文件");
        } else if (std::uint64_t(info.st_size) > maxFileBytes) {
            // A file of exactly 5242880 bytes is still read.
            skip(shown, "超过5MB");
        } else if (result.read >= maxFiles) {
            // Set only when a further file would qualify, so a drop of exactly maxFiles files is
            // not reported as truncated.
            result.truncated = true;
        } else {
            readFile(fd, std::uint64_t(info.st_size), name, shown);
        }
    }

private:
    const std::function<void(TextFile &&)> &m_take;
    std::size_t m_visited = 0;

    void skip(const std::string &shown, const std::string &reason) { result.skipped.push_back(shown + "（" + reason + "）"); }

    void walk(int folder, const std::string &shown, int depth)
    {
        // closedir closes the descriptor it was given, while folder is still needed for openat
        // below; hence the duplicate.
        const int listFd = ::dup(folder);
        DIR *dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            skip(shown, "无法读取文件夹");
            return;
        }
        // The names are gathered and the directory stream closed before any entry is visited, so
        // nested folders do not each hold a stream open. Sorting then gives a fixed order, which
        // readdir does not promise.
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            // Without this check each remaining name would be opened just to be closed again.
            if (result.truncated)
                return;
            // Opened relative to the folder's descriptor, so renaming a parent folder meanwhile
            // does not redirect the walk.
            visit(::openat(folder, name.c_str(), openFlags), name, shown + "/" + name, depth);
        }
    }

    // Reads at most the size fstat gave: what is appended later is ignored, and a file that shrank
    // yields a shorter text.
    void readFile(int fd, std::uint64_t size, const std::string &name, const std::string &shown)
    {
        std::string bytes(std::size_t(size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        bytes.resize(done);
        auto text = ImportReading::decodeText(std::move(bytes));
        // File names may be in GB18030 too, so the title is decoded like the text. Cutting four
        // bytes relies on endsWithTxt having accepted the name.
        auto title = ImportReading::decodeText(name.substr(0, name.size() - 4));
        if (!text || !title) {
            skip(shown, "不是文本文件");
            return;
        }
        // Trimming serves only this test; the text is handed on with its white space.
        if (Poco::trim(*text).empty()) {
            skip(shown, "内容为空");
            return;
        }
        ++result.read;
        m_take({std::move(*title), std::move(*text)});
    }
};

} // namespace

Result read(const std::vector<std::string> &paths, const std::function<void(TextFile &&)> &take)
{
    Reader reader(take);
    for (const std::string &given : paths) {
        const std::filesystem::path path = std::filesystem::path(given).lexically_normal();
        std::string name = path.filename().string();
        // "/a/b/" has an empty filename, so the name comes from its parent path: "b".
        if (name.empty())
            name = path.parent_path().filename().string();
        const std::string shown = name.empty() ? given : name;
        // A NUL would end the path early in open, which would then reach another file than the one
        // shown.
        if (!path.is_absolute() || given.find('\0') != std::string::npos) {
            reader.result.skipped.push_back(shown + "（路径无效）");
            continue;
        }
        std::string opened = path.string();
        // With a slash at the end, the system would follow a link to a folder in spite of
        // O_NOFOLLOW. The root "/" is kept.
        while (opened.size() > 1 && opened.back() == '/')
            opened.pop_back();
        reader.visit(::open(opened.c_str(), openFlags), name, shown, 0);
    }
    return std::move(reader.result);
}

} // namespace ImportTextFiles

} // namespace moorcell
