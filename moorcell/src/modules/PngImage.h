#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

// A minimal PNG writer for the pictures the service makes itself (package
// covers): 8-bit RGB, no interlacing, one IDAT chunk compressed with zlib.
namespace PngImage {

struct Rgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// The PNG file of width x height pixels given row by row, 3 bytes per pixel.
// Throws std::invalid_argument when the sizes do not match.
std::string encode(int width, int height, const std::vector<std::uint8_t> &rgb);

// A cover: the base colour, a darker band across its lower third and a lighter
// square above it, whose place moves with variant (so that covers of one
// colour still differ).
std::string cover(int width, int height, Rgb base, int variant = 0);

} // namespace PngImage

} // namespace moorcell
