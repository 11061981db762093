#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

class ApiRequest;

// A list parameter arrives as the field repeated under its plain name; a
// missing field is the empty list. Entries with empty text (a null element)
// are skipped; any other entry that is not an integer is answered with
// ApiError 400 "参数格式错误：<name>".
std::vector<std::int64_t> integerValues(const ApiRequest &request, const std::string &name);

} // namespace moorcell
