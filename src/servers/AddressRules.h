#pragma once

#include <QString>

// The address rules of servers and sites. Each rule must match the whole text
// as given (callers trim first) and is case-sensitive.

// Four numbers from 0 to 255 written with ASCII digits and separated by dots.
// A number written with a leading zero ("010", "00") is refused: some parsers
// read it as octal, so it would not name the address the operator meant.
bool isIPv4Address(const QString &text);

// One or more labels of 1 to 63 ASCII letters, digits, underscores or hyphens
// that neither begin nor end with a hyphen, each followed by a dot, then a last
// label of 2 to 6 ASCII letters or CJK ideographs (U+4E00 to U+9FA5).
bool isDomainName(const QString &text);

// The address of a server: an IPv4 address or a domain name.
bool isValidServerAddress(const QString &text);

// The domain of a site: a domain name as above whose first label may instead
// be the single character "*" (a wildcard domain).
bool isSiteDomainName(const QString &text);
