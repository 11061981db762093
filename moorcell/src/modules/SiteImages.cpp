/*
 * Recognises PNG, JPEG, GIF and WebP pictures by their leading bytes and reads the pixel size from
 * the header, without decoding the picture. read() loads a file under a size limit and passes its
 * bytes to identify(), which returns nothing for content it does not accept; read() turns that
 * into an ApiError.
 */
#include "SiteImages.h"

#include "ApiError.h"
#include "LocalFile.h"

#include <utility>

namespace moorcell {

namespace SiteImages {

namespace {

constexpr int failureCode = -1;

// Does not check the range: callers make sure that at + bytes lies within b. The bytes 01 2C give
// 300 here, and 2C 01 give 300 in littleEndian().
std::uint32_t bigEndian(const std::string &b, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return value;
}

std::uint32_t littleEndian(const std::string &b, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return value;
}

bool startsWith(const std::string &bytes, std::size_t at, const char *magic, std::size_t length)
{
    // The size is compared first because compare() throws when at lies beyond the end.
    return bytes.size() >= at + length && bytes.compare(at, length, magic, length) == 0;
}

// The frame size of the first start-of-frame segment.
std::optional<std::pair<std::int64_t, std::int64_t>> jpegSize(const std::string &b)
{
    // Starts behind the two bytes of the start-of-image marker, which identify() has already
    // matched.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field, so the next two bytes must not be read
        // as one.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes, so a value below 2 is malformed; otherwise 2 +
        // length leads to the next marker.
        const std::uint32_t length = bigEndian(b, at + 2, 2);
        if (length < 2)
            return std::nullopt;
        // C4, C8 and CC lie in the same range but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size())
                return std::nullopt;
            // Height comes before width in the file: FF C0 00 11 08 01 E0 02 80 gives 640 by 480.
            return std::make_pair(std::int64_t(bigEndian(b, at + 7, 2)), std::int64_t(bigEndian(b, at + 5, 2)));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> webpSize(const std::string &b)
{
    // Each field holds 14 bits of size below 2 bits of scaling, which the mask removes.
    if (startsWith(b, 12, "VP8 ", 4) && b.size() >= 30 && startsWith(b, 23, "\x9d\x01\x2a", 3))
        return std::make_pair(std::int64_t(littleEndian(b, 26, 2) & 0x3FFF),
                              std::int64_t(littleEndian(b, 28, 2) & 0x3FFF));
    if (startsWith(b, 12, "VP8L", 4) && b.size() >= 25 && static_cast<unsigned char>(b[20]) == 0x2F) {
        // Width and height are packed as 14 bits each and stored less one, hence the added 1.
        const std::uint32_t bits = littleEndian(b, 21, 4);
        return std::make_pair(std::int64_t((bits & 0x3FFF) + 1), std::int64_t(((bits >> 14) & 0x3FFF) + 1));
    }
    if (startsWith(b, 12, "VP8X", 4) && b.size() >= 30)
        return std::make_pair(std::int64_t(littleEndian(b, 24, 3) + 1), std::int64_t(littleEndian(b, 27, 3) + 1));
    return std::nullopt;
}

} // namespace

std::optional<Picture> identify(std::string bytes)
{
    Picture picture;
    std::optional<std::pair<std::int64_t, std::int64_t>> size;
    // 24 bytes reach to the end of the height: signature, chunk length, "IHDR", width and height.
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n", 8) && startsWith(bytes, 12, "IHDR", 4) && bytes.size() >= 24) {
        picture.contentType = "image/png";
        picture.extension = "png";
        size = std::make_pair(std::int64_t(bigEndian(bytes, 16, 4)), std::int64_t(bigEndian(bytes, 20, 4)));
    } else if (startsWith(bytes, 0, "\xFF\xD8\xFF", 3)) {
        picture.contentType = "image/jpeg";
        picture.extension = "jpg";
        size = jpegSize(bytes);
    } else if ((startsWith(bytes, 0, "GIF87a", 6) || startsWith(bytes, 0, "GIF89a", 6)) && bytes.size() >= 10) {
        picture.contentType = "image/gif";
        picture.extension = "gif";
        size = std::make_pair(std::int64_t(littleEndian(bytes, 6, 2)), std::int64_t(littleEndian(bytes, 8, 2)));
    } else if (startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4)) {
        picture.contentType = "image/webp";
        picture.extension = "webp";
        size = webpSize(bytes);
    }
    // Unknown formats, headers cut short and a width or height of 0 all end here.
    if (!size || size->first <= 0 || size->second <= 0)
        return std::nullopt;
    picture.width = size->first;
    picture.height = size->second;
    // Moved only now, since the size had to be read from bytes first.
    picture.bytes = std::move(bytes);
    return picture;
}

Picture read(const std::string &path)
{
    return read(path, ReadRules{maxBytes, "图片文件过大（最大 10 MB）"});
}

Picture read(const std::string &path, const ReadRules &rules)
{
    LocalFile file(path, "图片文件");
    auto picture = identify(file.readAll(rules.maxBytes, rules.tooLarge));
    if (!picture)
        throw ApiError(failureCode, "仅支持 PNG、JPG、GIF、WEBP 格式的图片");
    // Moves the picture out of the optional, so its bytes are not copied.
    return std::move(*picture);
}

} // namespace SiteImages

} // namespace moorcell
