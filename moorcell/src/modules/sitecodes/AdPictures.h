#pragma once

#include <cstdint>
#include <string>

namespace moorcell {

class Store;

// Ad pictures the operator drops on the site code editor ("image.url.get"):
// read from a path of this machine, kept in the store and served under
// /static/ad/ in place of a public address.
namespace AdPictures {

inline constexpr std::int64_t maxBytes = std::int64_t(5) * 1024 * 1024;
inline constexpr const char *pathPrefix = "/static/ad/";

// Reads the picture at path: an absolute path to a regular file (a symbolic
// link as its last part is refused), at most maxBytes, a PNG, JPEG, GIF or
// WebP picture by its content. Keeps it (one copy per content) and returns
// the path it is served at. ApiError (-1, Chinese message) otherwise.
std::string keep(Store &store, const std::string &path);

} // namespace AdPictures

} // namespace moorcell
