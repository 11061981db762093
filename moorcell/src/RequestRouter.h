#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace moorcell {

class GetRoutes;
class MethodRegistry;
class SetupGate;

// Picks the handler of a request: "/api_v1" for method calls, the GET routes
// of the modules, and a JSON 404 for everything else. A request that comes
// while the service is still being set up waits for the set-up; when the
// set-up failed, every request gets the internal error reply (code 500).
class RequestRouter : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    static constexpr const char *apiPath = "/api_v1";

    // methods and routes are filled by the set-up and read only once the gate is open.
    RequestRouter(const MethodRegistry &methods, const GetRoutes &routes, const SetupGate &gate);

    Poco::Net::HTTPRequestHandler *createRequestHandler(const Poco::Net::HTTPServerRequest &request) override;

private:
    const MethodRegistry &m_methods;
    const GetRoutes &m_routes;
    const SetupGate &m_gate;
};

} // namespace moorcell
