#pragma once

#include "http/HttpServer.h"

#include <memory>
#include <string>

namespace moorcell {

class ApiRequest;
class MethodRegistry;
class ServiceContext;
class WorkerPool;
struct Method;

// POST /api_v1: reads the form (multipart/form-data or URL-encoded), checks
// the call, runs the method's handler and answers with its JSON reply. The
// methods that hash a password run on the hashing pool: the request thread
// hands them over and goes on. Every failure becomes a reply; nothing a
// client sends can take the server down.
class ApiRequestHandler
{
public:
    ApiRequestHandler(const MethodRegistry &methods, ServiceContext &context, WorkerPool &hashing,
                      const std::string &spoolDir);

    void handle(HttpRequest &request, const HttpServer::Responder &respond);

private:
    // The reply to the call, or nothing when the call may run.
    std::optional<HttpResponse> check(HttpRequest &request, std::shared_ptr<ApiRequest> &call, const Method *&entry);
    static HttpResponse run(const Method &entry, ApiRequest &call);

    const MethodRegistry &m_methods;
    ServiceContext &m_context;
    WorkerPool &m_hashing;
    const std::string &m_spoolDir;
};

} // namespace moorcell
