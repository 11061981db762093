#pragma once

#include "ApiRequest.h"
#include "RequestBody.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace moorcell {

// A form the service refuses: answered with code() and what() (code 400).
class FormError : public std::runtime_error
{
public:
    FormError(int code, const std::string &message)
        : std::runtime_error(message)
        , m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code;
};

struct ParsedForm
{
    // Every text field in the order sent ("method" and "access_token" included).
    ParamList fields;
    // Every file part, its content in a temporary file that goes with the last
    // FileUpload copy.
    std::vector<FileUpload> files;
};

namespace FormLimits {
inline constexpr int maxFields = 10000;
// The text fields of one form together, names and values (file parts do not
// count): no method takes more.
inline constexpr std::uint64_t maxTextBytes = std::uint64_t(16) << 20;
inline const char *const tooManyFields = "请求字段过多";
inline const char *const tooMuchText = "请求体过大";
inline const char *const invalidText = "请求包含无效字符";
inline const char *const malformed = "请求格式错误";
} // namespace FormLimits

// Valid UTF-8 without NUL: no overlong forms, surrogates, code points above
// U+10FFFF, stray or missing continuation bytes.
bool isCleanText(std::string_view text);

// Reads a multipart/form-data or application/x-www-form-urlencoded body in one
// pass, in time linear in its size. File parts stream to temporary files in
// spoolDir (never held whole in memory). Throws FormError: 400 "请求格式错误"
// for a malformed body or another content type, 400 "请求字段过多" beyond
// FormLimits::maxFields fields (file parts count), 413 "请求体过大" beyond
// FormLimits::maxTextBytes of text fields (read no further than that), 400
// "请求包含无效字符" for a field name, value or file name that is not valid
// UTF-8 or holds a NUL.
// Multipart: a part with a "filename" parameter is a file part (also when the
// name is empty); a file part without a Content-Type (or with one that is not
// valid UTF-8) is "application/octet-stream".
// Part header lines may end in LF alone; the line break before a boundary must
// be CRLF; a boundary followed on its line by anything but spaces, tabs or "--"
// is content. The preamble and the epilogue are ignored.
ParsedForm parseForm(const std::string &contentType, const RequestBody &body, const std::string &spoolDir);

} // namespace moorcell
