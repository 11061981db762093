/*
 * Keeps two lists of routes, one for GET requests and one for WebSockets, and looks a path up in
 * the order the routes were added, so an earlier match goes first.
 */
#include "GetRoutes.h"

namespace moorcell {

namespace {

// A route must not be empty, as back() reads its last character. "/a/" matches "/a/b" and "/a/"
// itself, but not "/a".
bool matches(const std::string &route, const std::string &path)
{
    return route.back() == '/' ? path.rfind(route, 0) == 0 : path == route;
}

} // namespace

void GetRoutes::add(const std::string &path, Factory factory)
{
    m_routes.emplace_back(path, std::move(factory));
}

std::optional<HttpResponse> GetRoutes::create(const std::string &path, const HttpRequest &request) const
{
    for (const auto &[route, factory] : m_routes) {
        if (!matches(route, path))
            continue;
        if (auto response = factory(request, path))
            return response;
    }
    return std::nullopt;
}

void GetRoutes::addSocket(const std::string &path, SocketFactory factory)
{
    m_sockets.emplace_back(path, std::move(factory));
}

// The pointer leads into m_sockets, so a later addSocket may leave it dangling.
const GetRoutes::SocketFactory *GetRoutes::socketRoute(const std::string &path) const
{
    for (const auto &[route, factory] : m_sockets) {
        if (matches(route, path))
            return &factory;
    }
    return nullptr;
}

} // namespace moorcell
