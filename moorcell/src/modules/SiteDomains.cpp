/*
 * Splits, checks and classifies the domain names of a request by plain text work, with no DNS
 * lookup and no state but one compiled pattern.
 */
#include "SiteDomains.h"

#include <Poco/RegularExpression.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

namespace moorcell {

namespace SiteDomains {

std::vector<std::string> split(const std::string &text)
{
    const Poco::StringTokenizer parts(text, ";", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    return std::vector<std::string>(parts.begin(), parts.end());
}

bool isValid(const std::string &domain)
{
    // Compiled once, on the first call. RE_DOLLAR_ENDONLY keeps "$" from matching before a final
    // newline, so "a.com\n" fails.
    static const Poco::RegularExpression rule(
        "^((?!-)([A-Za-z0-9_-]{1,63}|^[*])(?<!-)\\.)+[A-Za-z\\x{4e00}-\\x{9fa5}]{2,6}$",
        Poco::RegularExpression::RE_UTF8 | Poco::RegularExpression::RE_DOLLAR_ENDONLY);
    try {
        return rule.match(domain);
    } catch (const Poco::RegularExpressionException &) {
        return false; // not UTF-8
    }
}

bool isWildcard(const std::string &domain)
{
    return domain.rfind("*.", 0) == 0;
}

bool isUnresolvable(const std::string &domain)
{
    const std::string lower = Poco::toLower(domain);
    // ".test" alone has five characters and gives false; "a.TEST" gives true.
    return lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".test") == 0;
}

} // namespace SiteDomains

} // namespace moorcell
