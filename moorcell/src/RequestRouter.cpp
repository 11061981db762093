#include "RequestRouter.h"

#include "ApiRequestHandler.h"
#include "GetRoutes.h"
#include "SetupGate.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/URI.h>

namespace moorcell {

RequestRouter::RequestRouter(const MethodRegistry &methods, const GetRoutes &routes, const SetupGate &gate)
    : m_methods(methods)
    , m_routes(routes)
    , m_gate(gate)
{
}

Poco::Net::HTTPRequestHandler *RequestRouter::createRequestHandler(const Poco::Net::HTTPServerRequest &request)
{
    std::string path;
    try {
        path = Poco::URI(request.getURI()).getPath();
    } catch (const Poco::Exception &) {
        return new JsonErrorHandler(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, 400, "请求格式错误");
    }

    ServiceContext *context = m_gate.wait();
    if (!context) {
        // Method calls get the reply of any other internal error (HTTP 200,
        // code 500); other paths an HTTP 500 with the same JSON.
        const int httpStatus = path == apiPath ? Poco::Net::HTTPResponse::HTTP_OK
                                               : Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
        return new JsonErrorHandler(httpStatus, 500, "服务内部错误：" + m_gate.failure());
    }

    if (path == apiPath)
        return new ApiRequestHandler(m_methods, *context);

    const std::string &method = request.getMethod();
    if (method == Poco::Net::HTTPRequest::HTTP_GET || method == Poco::Net::HTTPRequest::HTTP_HEAD) {
        if (auto *handler = m_routes.create(path, request))
            return handler;
    }
    return new JsonErrorHandler(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, 404, "未找到：" + path);
}

} // namespace moorcell
