/*
 * Writes PNG files in memory and draws simple cover pictures with them. The cover function paints
 * a plain RGB buffer and hands it to encode, which checks the size, compresses the rows and writes
 * the signature followed by the header, data and end chunks in the order the format demands.
 * Everything is built in local buffers, so calls share no state.
 */
#include "PngImage.h"

#include <Poco/Checksum.h>
#include <Poco/DeflatingStream.h>

#include <sstream>
#include <stdexcept>

namespace moorcell::PngImage {

namespace {

// Most significant byte first, as PNG stores its integers: 300 becomes 00 00 01 2c.
void putUint32(std::string &out, std::uint32_t value)
{
    out.push_back(char((value >> 24) & 0xff));
    out.push_back(char((value >> 16) & 0xff));
    out.push_back(char((value >> 8) & 0xff));
    out.push_back(char(value & 0xff));
}

// length, type, data, CRC-32 over type and data
void putChunk(std::string &out, const char type[4], const std::string &data)
{
    // The length counts the data alone, so the empty IEND chunk has length 0 while its CRC still
    // runs over the four type bytes.
    putUint32(out, std::uint32_t(data.size()));
    std::string body(type, 4);
    body += data;
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(body.data(), static_cast<unsigned>(body.size()));
    out += body;
    putUint32(out, crc.checksum());
}

std::uint8_t scaled(std::uint8_t channel, int percent)
{
    // Widened to int before multiplying: 200 at 70 percent is 140. The cap matters only for a
    // percentage above 100.
    const int value = int(channel) * percent / 100;
    return std::uint8_t(value > 255 ? 255 : value);
}

std::uint8_t lightened(std::uint8_t channel)
{
    // Moves the channel 45 percent of the way to white, so it cannot pass 255: 100 becomes 100 +
    // 69 = 169.
    return std::uint8_t(channel + (255 - channel) * 45 / 100);
}

} // namespace

std::string encode(int width, int height, const std::vector<std::uint8_t> &rgb)
{
    // The factors are widened first, so that the product is not computed in int.
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
        throw std::invalid_argument("PNG size does not match the pixels");

    std::string header;
    putUint32(header, std::uint32_t(width));
    putUint32(header, std::uint32_t(height));
    header.push_back(char(8)); // bit depth
    header.push_back(char(2)); // colour type: RGB
    header.push_back(char(0)); // compression
    header.push_back(char(0)); // filter method
    header.push_back(char(0)); // no interlace

    std::ostringstream compressed;
    {
        Poco::DeflatingOutputStream deflate(compressed, Poco::DeflatingStreamBuf::STREAM_ZLIB, 9);
        const std::size_t rowBytes = std::size_t(width) * 3;
        for (int y = 0; y < height; ++y) {
            // Each row carries its own filter byte ahead of the pixels; a 2 x 2 picture deflates 2
            // * (1 + 6) = 14 bytes.
            deflate.put(char(0)); // filter type None
            deflate.write(reinterpret_cast<const char *>(rgb.data() + std::size_t(y) * rowBytes),
                          std::streamsize(rowBytes));
        }
        // Closing flushes the rest of the zlib stream and its checksum, so it must come before
        // compressed.str() is read.
        deflate.close();
    }

    std::string out("\x89PNG\r\n\x1a\n", 8);
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", compressed.str());
    putChunk(out, "IEND", std::string());
    return out;
}

std::string cover(int width, int height, Rgb base, int variant)
{
    // The sign is dropped so that the remainders below move the square right and down only; -3
    // draws the same picture as 3.
    variant = variant < 0 ? -variant : variant;
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 3);
    const int bandTop = height * 2 / 3;
    const int bandBottom = height * 5 / 6;
    const int block = height / 4;
    // Four places across and two down, so variant 8 repeats variant 0. At 300 x 240 the square is
    // 60 wide, and variant 5 puts it at x = 30 + 60 = 90, y = 40 + 40 = 80; it ends at 140, above
    // the band that starts at 160.
    const int blockLeft = width / 10 + (variant % 4) * (width / 5);
    const int blockTop = height / 6 + ((variant / 4) % 2) * (height / 6);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb pixel = base;
            if (y >= bandTop && y < bandBottom) {
                pixel = {scaled(base.r, 70), scaled(base.g, 70), scaled(base.b, 70)};
            } else if (x >= blockLeft && x < blockLeft + block && y >= blockTop && y < blockTop + block) {
                pixel = {lightened(base.r), lightened(base.g), lightened(base.b)};
            }
            std::uint8_t *at = pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            at[0] = pixel.r;
            at[1] = pixel.g;
            at[2] = pixel.b;
        }
    }
    return encode(width, height, pixels);
}

} // namespace moorcell::PngImage
