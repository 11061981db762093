/*
 * Turns one request into one reply through the responder. The target is split into path and query,
 * then the thread waits at the gate, because the set-up may still be filling the methods and
 * routes that are read afterwards. Once the gate is open, the path selects method calls first,
 * then a socket route, then a GET route. A socket request passes its session check and handshake
 * check before a stream is made for it.
 */
#include "RequestRouter.h"

#include "ApiError.h"
#include "ApiRequestHandler.h"
#include "GetRoutes.h"
#include "ServiceContext.h"
#include "SetupGate.h"
#include "http/WebSocketFrames.h"

#include <Poco/URI.h>

#include <iostream>

namespace moorcell {

RequestRouter::RequestRouter(const MethodRegistry &methods, const GetRoutes &routes, const SetupGate &gate,
                             WorkerPool &hashing, std::string spoolDir)
    : m_methods(methods)
    , m_routes(routes)
    , m_gate(gate)
    , m_hashing(hashing)
    , m_spoolDir(std::move(spoolDir))
{
}

void RequestRouter::handle(HttpRequest &request, const HttpServer::Responder &respond) const
{
    std::string path;
    std::string query;
    try {
        const Poco::URI uri(request.target);
        path = uri.getPath();
        query = uri.getRawQuery();
    } catch (const Poco::Exception &) {
        // Answered ahead of the gate, so a malformed target gets its 400 at once even while the
        // set-up is running.
        return respond(jsonResponse(400, 400, "请求格式错误"));
    }

    ServiceContext *context = m_gate.wait();
    if (!context) {
        // Method calls get the reply of any other internal error (HTTP 200,
        // code 500); other paths an HTTP 500 with the same JSON.
        return respond(jsonResponse(path == apiPath ? 200 : 500, 500, std::string(internalErrorMessage) + "：" + m_gate.failure()));
    }

    if (path == apiPath)
        return ApiRequestHandler(m_methods, *context, m_hashing, m_spoolDir).handle(request, respond);

    if (request.method == "GET" || request.method == "HEAD") {
        // A HEAD on a socket path fails this test and goes on to the ordinary routes below.
        if (const auto *factory = m_routes.socketRoute(path); factory && request.method == "GET")
            return respond(openSocket(request, query, *context, *factory));
        if (auto response = m_routes.create(path, request))
            return respond(std::move(*response));
    }
    respond(jsonResponse(404, 404, "未找到：" + path));
}

// The handshake of a WebSocket route: the query's "access_token" must open a
// session (else 401), the request must be a WebSocket upgrade (else 400).
HttpResponse RequestRouter::openSocket(const HttpRequest &request, const std::string &query, ServiceContext &context,
                                       const GetRoutes::SocketFactory &factory) const
{
    std::string token;
    try {
        // The slash only makes the raw query a parsable URI, so that the parameters come out
        // decoded. The first match wins: "access_token=a&access_token=b" gives "a". A query that
        // cannot be parsed leaves the token empty, which ends in the 401.
        for (const auto &[name, value] : Poco::URI("/?" + query).getQueryParameters()) {
            if (name == "access_token") {
                token = value;
                break;
            }
        }
    } catch (const Poco::Exception &) {
    }
    bool authorized = false;
    try {
        // An exception from the resolver leaves authorized false, so a check that could not be
        // made refuses the connection.
        authorized = !token.empty() && context.resolveCaller(token).has_value();
    } catch (const std::exception &e) {
        std::cerr << "moorcell: token check failed: " << e.what() << std::endl;
    }
    if (!authorized) {
        HttpResponse refused;
        refused.status = 401;
        return refused;
    }

    const auto key = request.header("Sec-WebSocket-Key");
    // Connection may hold a list such as "keep-alive, Upgrade", hence the search in it; the
    // version has to be exactly 13.
    if (!headerListHas(request.header("Upgrade").value_or(""), "websocket")
        || !headerListHas(request.header("Connection").value_or(""), "upgrade") || !key || key->empty()
        || request.header("Sec-WebSocket-Version").value_or("") != "13")
        return jsonResponse(400, 400, "请求格式错误");

    HttpResponse accepted;
    accepted.status = 101;
    accepted.headers = {{"Upgrade", "websocket"},
                        {"Connection", "Upgrade"},
                        {"Sec-WebSocket-Accept", WebSocketFrames::acceptKey(*key)}};
    accepted.socketStream = factory();
    accepted.socketToken = token;
    return accepted;
}

} // namespace moorcell
