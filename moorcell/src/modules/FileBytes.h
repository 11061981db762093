#pragma once

#include <string>

namespace moorcell {

// Writing whole contents to descriptors the service opened itself.
namespace FileBytes {

// Writes all of content to fd (retrying short writes and EINTR); false when
// the file takes no more.
bool writeAll(int fd, const std::string &content);

} // namespace FileBytes

} // namespace moorcell
