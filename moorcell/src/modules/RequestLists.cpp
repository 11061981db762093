/*
 * Turns the values of one request field into 64-bit integers, keeping their order and duplicates
 * and throwing at the first one that does not parse.
 */
#include "RequestLists.h"

#include "ApiError.h"
#include "ApiRequest.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>

namespace moorcell {

std::vector<std::int64_t> integerValues(const ApiRequest &request, const std::string &name)
{
    std::vector<std::int64_t> result;
    for (const std::string &value : request.values(name)) {
        // Trimming comes first, so an entry of blanks alone counts as empty.
        const std::string text = Poco::trim(value);
        if (text.empty())
            continue;
        Poco::Int64 parsed = 0;
        if (!Poco::NumberParser::tryParse64(text, parsed))
            throw ApiError(400, "参数格式错误：" + name);
        result.push_back(parsed);
    }
    return result;
}

} // namespace moorcell
