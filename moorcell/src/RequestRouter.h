#pragma once

#include "GetRoutes.h"
#include "http/HttpServer.h"

#include <string>

namespace moorcell {

class MethodRegistry;
class ServiceContext;
class SetupGate;
class WorkerPool;

// Answers every request the connection layer takes (on a worker thread):
// "/api_v1" for method calls, the WebSocket handshake of the socket routes,
// the GET routes of the modules, and a JSON 404 for everything else. A
// request that comes while the service is still being set up waits for the
// set-up; when the set-up failed, every request gets the internal error reply
// (code 500).
class RequestRouter
{
public:
    static constexpr const char *apiPath = "/api_v1";

    // methods and routes are filled by the set-up and read only once the gate
    // is open. hashing runs the methods that hash a password; spoolDir holds
    // the temporary files of uploads.
    RequestRouter(const MethodRegistry &methods, const GetRoutes &routes, const SetupGate &gate, WorkerPool &hashing,
                  std::string spoolDir);

    void handle(HttpRequest &request, const HttpServer::Responder &respond) const;

private:
    HttpResponse openSocket(const HttpRequest &request, const std::string &query, ServiceContext &context,
                            const GetRoutes::SocketFactory &factory) const;

    const MethodRegistry &m_methods;
    const GetRoutes &m_routes;
    const SetupGate &m_gate;
    WorkerPool &m_hashing;
    const std::string m_spoolDir;
};

} // namespace moorcell
