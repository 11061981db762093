#include "GetRoutes.h"

namespace moorcell {

void GetRoutes::add(const std::string &path, Factory factory)
{
    m_routes.emplace_back(path, std::move(factory));
}

Poco::Net::HTTPRequestHandler *GetRoutes::create(const std::string &path,
                                                 const Poco::Net::HTTPServerRequest &request) const
{
    for (const auto &[route, factory] : m_routes) {
        const bool matches = route.back() == '/' ? path.rfind(route, 0) == 0 : path == route;
        if (!matches)
            continue;
        if (auto *handler = factory(request))
            return handler;
    }
    return nullptr;
}

} // namespace moorcell
