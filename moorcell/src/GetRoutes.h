#pragma once

#include "http/HttpMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

class SocketStream;

// The GET routes of the server (images the service holds) and its WebSocket
// routes (the load socket). A route matches a path equal to its path, or
// below it when it ends with "/".
class GetRoutes
{
public:
    // Answers one request for the decoded path (on a worker thread); nothing
    // falls through to the next route (and finally to the JSON 404).
    using Factory = std::function<std::optional<HttpResponse>(const HttpRequest &request, const std::string &path)>;
    // Creates what feeds one accepted WebSocket.
    using SocketFactory = std::function<std::shared_ptr<SocketStream>()>;

    void add(const std::string &path, Factory factory);
    std::optional<HttpResponse> create(const std::string &path, const HttpRequest &request) const;

    // A WebSocket route: the client needs a valid "access_token" in the query.
    void addSocket(const std::string &path, SocketFactory factory);
    // The factory of the WebSocket route at path, or null.
    const SocketFactory *socketRoute(const std::string &path) const;

private:
    std::vector<std::pair<std::string, Factory>> m_routes;
    std::vector<std::pair<std::string, SocketFactory>> m_sockets;
};

} // namespace moorcell
