#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Poco::Net {
class HTTPRequestHandler;
class HTTPServerRequest;
} // namespace Poco::Net

namespace moorcell {

// The GET routes of the server (images the service holds, the load WebSocket).
// A route matches a path equal to its path, or below it when it ends with "/".
class GetRoutes
{
public:
    // Creates the handler for one request; returning null falls through to the
    // next route (and finally to the JSON 404).
    using Factory = std::function<Poco::Net::HTTPRequestHandler *(const Poco::Net::HTTPServerRequest &)>;

    void add(const std::string &path, Factory factory);
    Poco::Net::HTTPRequestHandler *create(const std::string &path, const Poco::Net::HTTPServerRequest &request) const;

private:
    std::vector<std::pair<std::string, Factory>> m_routes;
};

} // namespace moorcell
