#pragma once

#include <Poco/Timestamp.h>

#include <cstdint>
#include <string>

namespace moorcell {

// The service's time source. Everything that stamps or schedules asks the clock,
// so that time can be steered in one place.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual Poco::Timestamp now() const;
    std::int64_t unixSeconds() const;
    // Local time as "YYYY-MM-DD HH:MM:SS".
    std::string localDateTime() const;
};

} // namespace moorcell
