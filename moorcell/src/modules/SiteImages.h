#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace moorcell {

// Pictures the operator hands the service by path (package covers): PNG,
// JPEG, GIF or WebP, told by their content, never by the file name.
namespace SiteImages {

inline constexpr std::int64_t maxBytes = std::int64_t(10) * 1024 * 1024;

struct Picture
{
    std::string contentType; // "image/png", "image/jpeg", "image/gif", "image/webp"
    std::string extension;   // "png", "jpg", "gif", "webp"
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string bytes;
};

// The kind and pixel size of the picture in bytes, from its header; nothing
// when it is none of the four kinds or its header is cut short.
std::optional<Picture> identify(std::string bytes);

// Reads the picture at path, a regular file of this machine (LocalFile: no
// symbolic link) of at most maxBytes. ApiError (code -1, Chinese message)
// when it is missing, a link, not a regular file, too large, unreadable or not
// a picture of the four kinds.
Picture read(const std::string &path);

// The same with a limit and the message for a larger file of the caller's.
struct ReadRules
{
    std::int64_t maxBytes = SiteImages::maxBytes;
    std::string tooLarge;
};
Picture read(const std::string &path, const ReadRules &rules);

} // namespace SiteImages

} // namespace moorcell
