#pragma once

#include <cstdint>
#include <string>

namespace moorcell {

// The body of one HTTP request as the connection read it: small bodies stay in
// memory, larger ones are spooled to a file in the data folder's temporary
// folder (mode 0600). The connection owns the file and removes it once the
// request has been answered.
struct RequestBody
{
    // The body, when filePath is empty.
    std::string inMemory;
    // The spooled body, when not empty.
    std::string filePath;
    std::uint64_t size = 0;

    bool isSpooled() const { return !filePath.empty(); }
};

} // namespace moorcell
