/*
 * Derives epoch seconds and local text from the virtual now, so overriding that one method moves
 * both readings together.
 */
#include "Clock.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>

namespace moorcell {

Poco::Timestamp Clock::now() const
{
    return Poco::Timestamp();
}

std::int64_t Clock::unixSeconds() const
{
    return now().epochTime();
}

std::string Clock::localDateTime() const
{
    return Poco::DateTimeFormatter::format(Poco::LocalDateTime(now()), "%Y-%m-%d %H:%M:%S");
}

} // namespace moorcell
