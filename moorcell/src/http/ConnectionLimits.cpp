/*
 * Turns the service's settings into the limits of the connection layer. A setting that is absent,
 * not a number or zero leaves the default in place instead of raising an error.
 */
#include "http/ConnectionLimits.h"

#include "Settings.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>

namespace moorcell {

namespace {

// A positive number, or nothing.
std::optional<Poco::UInt64> positiveSetting(const Settings &settings, const std::string &key)
{
    const auto text = settings.value(key);
    Poco::UInt64 value = 0;
    if (!text || !Poco::NumberParser::tryParseUnsigned64(Poco::trim(*text), value) || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

ConnectionLimits ConnectionLimits::fromSettings(const Settings &settings)
{
    ConnectionLimits limits;
    if (const auto value = positiveSetting(settings, "request_timeout_ms"))
        limits.requestTimeout = std::chrono::milliseconds(*value);
    if (const auto value = positiveSetting(settings, "keepalive_timeout_ms"))
        limits.keepAliveTimeout = std::chrono::milliseconds(*value);
    // The bound keeps the shift to bytes within 64 bits: a value below 2^40 gives less than 2^60.
    // A setting of 600 becomes 600 << 20 = 629145600 bytes.
    if (const auto value = positiveSetting(settings, "max_body_mb"); value && *value < (Poco::UInt64(1) << 40))
        limits.maxBodyBytes = *value << 20;
    return limits;
}

} // namespace moorcell
