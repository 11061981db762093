#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace moorcell {

// A temporary file of the service's own: created empty in a private folder
// (makePrivateFolder) with a random name, mode 0600 and O_EXCL; written once, then
// read. The file is removed when the object goes, so share it through a
// shared_ptr to keep it while any owner needs it.
class TempFile
{
public:
    // Throws std::runtime_error when the folder or the file cannot be made;
    // ApiError(diskFullCode, diskFullMessage) when there is no room for it
    // (so do write and finish).
    static std::shared_ptr<TempFile> create(const std::string &folder);
    ~TempFile();

    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return m_path; }
    // Bytes written so far.
    std::uint64_t size() const { return m_size; }

    // Appends to the file (small writes are gathered); throws
    // std::runtime_error when the write fails.
    void write(const char *data, std::size_t size);
    // Ends writing: writes what is gathered and closes the file. Further
    // writes throw.
    void finish();
    // The whole content, once finished. Throws std::runtime_error when the file
    // cannot be read.
    std::string readAll() const;

private:
    static constexpr std::size_t pendingLimit = 64 * 1024;

    TempFile(std::string path, int fd);
    void flush();
    void writeOut(const char *data, std::size_t size);

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_pending;
};

} // namespace moorcell
