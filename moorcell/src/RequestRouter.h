#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace moorcell {

class GetRoutes;
class MethodRegistry;
class ServiceContext;

// Picks the handler of a request: "/api_v1" for method calls, the GET routes
// of the modules, and a JSON 404 for everything else.
class RequestRouter : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    static constexpr const char *apiPath = "/api_v1";

    RequestRouter(const MethodRegistry &methods, const GetRoutes &routes, ServiceContext &context);

    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &request) override;

private:
    const MethodRegistry &m_methods;
    const GetRoutes &m_routes;
    ServiceContext &m_context;
};

} // namespace moorcell
