/*
 * Turns the bytes of a request head into an HttpRequest and an HttpResponse into the bytes to
 * send, without touching a socket. The parser is strict: a line it does not understand makes the
 * whole head malformed, and the caller gets nothing rather than a half-filled request. Header
 * names keep the case they were sent in, so lookups compare without regard to case. The writer
 * adds the length and connection fields itself, from the body and from the caller's decision to
 * keep the connection open.
 */
#include "http/HttpMessage.h"

#include "JsonReply.h"

#include <algorithm>
#include <cctype>

namespace moorcell {

namespace {

// The parameter is an unsigned char because std::isalnum is undefined for negative values, which a
// plain char above 0x7F may have.
bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool headerListHas(const std::string &value, const std::string &member)
{
    // For "keep-alive, Upgrade" the first comma is at 10, so the pieces are [0, 10) and [11, 19),
    // each trimmed before it is compared. After the last piece start is 20, past the size of 19,
    // which ends the loop.
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        if (equalsIgnoringCase(trimmed(std::string_view(value).substr(start, comma - start)), member))
            return true;
        start = comma + 1;
    }
    return false;
}

std::optional<std::string> HttpRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

bool HttpRequest::wantsKeepAlive() const
{
    // HTTP/1.1 connections persist by default and HTTP/1.0 ones do not, so a missing header means
    // true for the former and false for the latter.
    const std::string connection = header("Connection").value_or("");
    if (minorVersion == 0)
        return headerListHas(connection, "keep-alive");
    return !headerListHas(connection, "close");
}

HttpResponse jsonResponse(int httpStatus, int code, const std::string &msg, bool close)
{
    HttpResponse response;
    response.status = httpStatus;
    response.contentType = "application/json; charset=utf-8";
    response.body = JsonReply::text(code, msg);
    response.close = close;
    return response;
}

std::optional<HttpRequest> parseRequestHead(const char *data, std::size_t size)
{
    std::string_view rest(data, size);
    // Empty lines before the request line are allowed.
    while (rest.size() >= 2 && rest.substr(0, 2) == "\r\n")
        rest.remove_prefix(2);

    // Cuts the next line off rest, without its CRLF. The views point into the caller's data, so
    // whatever goes into the request is copied to strings.
    auto nextLine = [&rest]() -> std::optional<std::string_view> {
        const std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        return line;
    };

    const auto requestLine = nextLine();
    if (!requestLine)
        return std::nullopt;
    HttpRequest request;
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the target "/a". Taking the
    // last space leaves any extra one inside the target, where the check below refuses it.
    const std::size_t firstSpace = requestLine->find(' ');
    const std::size_t lastSpace = requestLine->rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace == firstSpace)
        return std::nullopt;
    request.method = std::string(requestLine->substr(0, firstSpace));
    request.target = std::string(requestLine->substr(firstSpace + 1, lastSpace - firstSpace - 1));
    const std::string_view version = requestLine->substr(lastSpace + 1);
    if (version == "HTTP/1.1")
        request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        request.minorVersion = 0;
    else
        return std::nullopt;
    if (!std::all_of(request.method.begin(), request.method.end(), [](char c) { return isTokenChar(c); })
        || request.target.empty() || request.target.find_first_of(" \t") != std::string::npos)
        return std::nullopt;

    // Reads fields up to the blank line; data that ends before that line is malformed.
    for (;;) {
        const auto line = nextLine();
        if (!line)
            return std::nullopt;
        if (line->empty())
            break;
        const std::size_t colon = line->find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        const std::string_view name = line->substr(0, colon);
        // Folded lines and names with blanks are refused.
        if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(c); }))
            return std::nullopt;
        std::string value = trimmed(line->substr(colon + 1));
        // Lines are split at CRLF only, so a lone CR or LF can still be inside a value. The length
        // 3 is given because the NUL would otherwise end the literal.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return std::nullopt;
        request.headers.emplace_back(std::string(name), std::move(value));
    }
    return request;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

std::string serializeHead(const HttpResponse &response, bool keepAlive, int requestMinorVersion)
{
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // A switch of protocols has no body, so no Content-Length is written; the Upgrade and
    // Connection fields have to come from response.headers.
    if (response.status == 101) {
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        return out + "\r\n";
    }
    out += "Server: moorcell\r\n";
    if (!response.contentType.empty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    // The length is that of the body even when headOnly keeps the body from being sent, as a reply
    // to HEAD requires. The body must therefore still be in the response when the head is made.
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (!keepAlive)
        out += "Connection: close\r\n";
    else if (requestMinorVersion == 0)
        out += "Connection: Keep-Alive\r\n";
    out += "\r\n";
    return out;
}

std::string serializeResponse(const HttpResponse &response, bool keepAlive, int requestMinorVersion)
{
    std::string out = serializeHead(response, keepAlive, requestMinorVersion);
    // After a 101 head the next bytes on the connection are WebSocket frames, so a body would be
    // misread as one.
    if (response.status != 101 && !response.headOnly) {
        // One allocation for the whole reply, however large its body.
        out.reserve(out.size() + response.body.size());
        out += response.body;
    }
    return out;
}

} // namespace moorcell
