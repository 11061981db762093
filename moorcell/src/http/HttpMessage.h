#pragma once

#include "RequestBody.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moorcell {

class SocketStream;

// One request as the connection layer read it: the head, and the body once
// it is complete.
struct HttpRequest
{
    std::string method;
    // The request target as sent ("/api_v1", "/static/a.png?x=1").
    std::string target;
    // 0 for HTTP/1.0, 1 for HTTP/1.1.
    int minorVersion = 1;
    std::vector<std::pair<std::string, std::string>> headers;
    RequestBody body;

    // The first value of a header (name in any case), or nothing.
    std::optional<std::string> header(const std::string &name) const;
    // The connection stays open after the reply unless the client asked for
    // the opposite (HTTP/1.1: "Connection: close"; HTTP/1.0: no "keep-alive").
    bool wantsKeepAlive() const;
};

// One reply, handed from a worker to the connection layer, which writes it.
struct HttpResponse
{
    int status = 200;
    std::string contentType;
    // Further headers (Content-Length and Connection are added when written).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Closes the connection once the reply is written.
    bool close = false;
    // A reply to HEAD: the head only, with the body's length.
    bool headOnly = false;
    // Run (off the connection thread) once the reply is written, or once the
    // connection is gone.
    std::vector<std::function<void()>> afterSent;

    // A reply of status 101: the connection becomes a WebSocket fed by this
    // stream, for as long as the session of socketToken lasts.
    std::shared_ptr<SocketStream> socketStream;
    std::string socketToken;
};

// A JSON reply {"code": code, "msg": msg} with the given HTTP status.
HttpResponse jsonResponse(int httpStatus, int code, const std::string &msg, bool close = false);

// The head of a request: the request line and the header fields, up to and
// including the blank line. Nothing when it is malformed.
std::optional<HttpRequest> parseRequestHead(const char *data, std::size_t size);

// The bytes of a reply's head and body. keepAlive tells the client whether
// the connection stays open.
std::string serializeResponse(const HttpResponse &response, bool keepAlive, int requestMinorVersion);
// The head alone (up to and including the blank line); the body, unless
// headOnly, follows it as it is.
std::string serializeHead(const HttpResponse &response, bool keepAlive, int requestMinorVersion);

const char *reasonPhrase(int status);

// True when a list header ("keep-alive, Upgrade") holds member (in any case).
bool headerListHas(const std::string &value, const std::string &member);

// Case-insensitive comparison of ASCII texts (header names, host names).
bool equalsIgnoringCase(const std::string &a, const std::string &b);

} // namespace moorcell
