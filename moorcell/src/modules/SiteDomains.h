#pragma once

#include <string>
#include <vector>

namespace moorcell {

// The domains of a site as requests send them: one text, joined by ";".
namespace SiteDomains {

// The domains of the text, each trimmed, empty parts dropped, in order.
std::vector<std::string> split(const std::string &text);

// The site domain rule: one or more labels of 1 to 63 characters of A-Z, a-z,
// 0-9, "-" and "_", neither beginning nor ending with "-" (the first label may
// instead be "*"), each followed by "."; then a last label of 2 to 6 Latin
// letters or characters U+4E00 to U+9FA5.
bool isValid(const std::string &domain);

// A wildcard domain ("*." and the rest).
bool isWildcard(const std::string &domain);

// A domain under ".test" (any case): it never resolves, so no certificate can
// be issued for it.
bool isUnresolvable(const std::string &domain);

} // namespace SiteDomains

} // namespace moorcell
