#pragma once

#include <chrono>
#include <cstdint>

namespace moorcell {

class Settings;

// The limits of the connection layer. Defaults until the service is set up;
// then read from the settings "request_timeout_ms", "keepalive_timeout_ms"
// and "max_body_mb".
struct ConnectionLimits
{
    // A request whose head or body stays incomplete with no byte for this long
    // is dropped.
    std::chrono::milliseconds requestTimeout{10000};
    // An idle kept-alive connection is closed after this long.
    std::chrono::milliseconds keepAliveTimeout{5000};
    // A longer body is refused with 413 before it is read.
    std::uint64_t maxBodyBytes = std::uint64_t(600) << 20;

    // The head of a request (request line and header fields) may not exceed this.
    static constexpr std::size_t maxHeadBytes = 64 * 1024;
    // Bodies up to this size stay in memory; larger ones are spooled to a file.
    static constexpr std::uint64_t maxInMemoryBody = std::uint64_t(1) << 20;

    // The defaults, with every setting that holds a usable number applied.
    static ConnectionLimits fromSettings(const Settings &settings);
};

} // namespace moorcell
