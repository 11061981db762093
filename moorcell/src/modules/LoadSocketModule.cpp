// The load WebSocket "/socket.host.system": the client opens it with a valid
// "access_token" in the query (refused with 401 otherwise), sends the
// server's "name" as its first text frame, and then gets every two seconds
// {"system": {"cpu": [percent], "mem": {"memRealUsed", "memTotal"} (MB),
// "load": {"one", "max"}, "bt_authed"}}, plus "logs" {"title", "content"}
// while the panel is being installed. The figures are simulated per server.
// The socket closes when the client closes it or the service stops.

#include "GetRoutes.h"
#include "JsonReply.h"
#include "Module.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "SiteRecords.h"

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace moorcell {

namespace {

constexpr const char *socketPath = "/socket.host.system";
constexpr auto sendInterval = std::chrono::seconds(2);
const Poco::Timespan pollSlice(0, 200 * 1000);
constexpr int maxFrameSize = 4096;

class LoadSocketHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit LoadSocketHandler(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    void handleRequest(Poco::Net::HTTPServerRequest &request, Poco::Net::HTTPServerResponse &response) override
    {
        if (!isAuthorized(request)) {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED);
            response.setContentLength(0);
            response.send();
            return;
        }
        try {
            Poco::Net::WebSocket socket(request, response);
            serve(socket);
        } catch (const Poco::Net::WebSocketException &) {
            // Not a WebSocket handshake: Poco has answered it with 400.
        } catch (const Poco::Exception &) {
            // The connection broke; nothing is left to tell the client.
        }
    }

private:
    bool isAuthorized(const Poco::Net::HTTPServerRequest &request) const
    {
        try {
            for (const auto &[name, value] : Poco::URI(request.getURI()).getQueryParameters()) {
                if (name == "access_token" && !value.empty())
                    return m_context.resolveCaller(value).has_value();
            }
        } catch (const Poco::Exception &) {
        }
        return false;
    }

    // The next text frame, nothing when the client closed or the service stops.
    enum class Received { Text, Closed, Nothing };
    Received poll(Poco::Net::WebSocket &socket, std::string &text)
    {
        if (!socket.poll(pollSlice, Poco::Net::Socket::SELECT_READ))
            return Received::Nothing;
        char buffer[maxFrameSize];
        int flags = 0;
        const int length = socket.receiveFrame(buffer, sizeof buffer, flags);
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        if (length <= 0 && opcode != Poco::Net::WebSocket::FRAME_OP_TEXT)
            return Received::Closed;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE)
            return Received::Closed;
        if (opcode == Poco::Net::WebSocket::FRAME_OP_PING) {
            socket.sendFrame(buffer, length, int(Poco::Net::WebSocket::FRAME_FLAG_FIN) | int(Poco::Net::WebSocket::FRAME_OP_PONG));
            return Received::Nothing;
        }
        if (opcode != Poco::Net::WebSocket::FRAME_OP_TEXT)
            return Received::Nothing;
        text.assign(buffer, std::size_t(std::max(length, 0)));
        return Received::Text;
    }

    void serve(Poco::Net::WebSocket &socket)
    {
        std::string name;
        for (;;) {
            if (m_context.isStopping())
                return close(socket, Poco::Net::WebSocket::WS_ENDPOINT_GOING_AWAY);
            const Received received = poll(socket, name);
            if (received == Received::Closed)
                return close(socket, Poco::Net::WebSocket::WS_NORMAL_CLOSE);
            if (received == Received::Text)
                break;
        }
        auto next = std::chrono::steady_clock::now();
        unsigned tick = 0;
        for (;;) {
            if (m_context.isStopping())
                return close(socket, Poco::Net::WebSocket::WS_ENDPOINT_GOING_AWAY);
            if (std::chrono::steady_clock::now() >= next) {
                const std::string message = statusMessage(name, tick++);
                socket.sendFrame(message.data(), int(message.size()));
                next += sendInterval;
            }
            std::string ignored;
            if (poll(socket, ignored) == Received::Closed)
                return close(socket, Poco::Net::WebSocket::WS_NORMAL_CLOSE);
        }
    }

    static void close(Poco::Net::WebSocket &socket, Poco::Net::WebSocket::StatusCodes code)
    {
        try {
            socket.shutdown(Poco::UInt16(code));
        } catch (const Poco::Exception &) {
        }
    }

    std::optional<HostRow> hostNamed(const std::string &name) const
    {
        if (name.empty())
            return std::nullopt;
        for (const HostRow &host : SiteRecords::searchHosts(m_context.store(), m_secrets, name)) {
            if (host.name == name)
                return host;
        }
        return std::nullopt;
    }

    std::string statusMessage(const std::string &name, unsigned tick) const
    {
        Poco::JSON::Object::Ptr message = JsonReply::object();
        const auto host = hostNamed(name);
        if (!host) {
            Poco::JSON::Object::Ptr logs = JsonReply::object();
            logs->set("title", std::string("服务器不存在"));
            logs->set("content", "没有名为 " + name + " 的服务器");
            message->set("logs", logs);
            return JsonReply::stringify(message);
        }
        if (host->btStatus == 0) {
            Poco::JSON::Object::Ptr logs = JsonReply::object();
            logs->set("title", std::string("正在安装面板"));
            logs->set("content", "正在安装面板，第 " + std::to_string(tick + 1) + " 步，请稍候…");
            message->set("logs", logs);
        }
        // Figures that wander smoothly around a level of the server's own.
        const double seed = double(std::hash<std::string>{}(host->name) % 1000) / 1000.0;
        const double wave = std::sin(double(tick) / 3.0 + seed * 6.283);
        const unsigned jitter = static_cast<unsigned char>(SessionCrypto::randomBytes(1).front()) % 5;
        const double cpuPercent = std::clamp(10.0 + seed * 40.0 + wave * 8.0 + jitter, 0.0, 100.0);
        const double memTotal = std::round((host->mem > 0 ? host->mem : 2.0) * 1024.0);
        const double memUsed = std::round(memTotal * std::clamp(0.3 + seed * 0.4 + wave * 0.05, 0.05, 0.95));
        const double cores = double(host->cpu > 0 ? host->cpu : 1);
        Poco::JSON::Object::Ptr system = JsonReply::object();
        Poco::JSON::Array::Ptr cpu = JsonReply::array();
        cpu->add(std::round(cpuPercent * 10.0) / 10.0);
        cpu->add(Poco::Int64(cores));
        system->set("cpu", cpu);
        Poco::JSON::Object::Ptr mem = JsonReply::object();
        mem->set("memRealUsed", memUsed);
        mem->set("memTotal", memTotal);
        system->set("mem", mem);
        Poco::JSON::Object::Ptr load = JsonReply::object();
        load->set("one", std::round(cores * cpuPercent) / 100.0);
        load->set("max", cores * 2.0);
        system->set("load", load);
        system->set("bt_authed", host->panelName == "bt" && !host->btUsername.empty());
        message->set("system", system);
        return JsonReply::stringify(message);
    }

    ServiceContext &m_context;
    SecretBox m_secrets;
};

void install(ModuleSetup &setup)
{
    ServiceContext &context = setup.context;
    setup.routes.add(socketPath, [&context](const Poco::Net::HTTPServerRequest &) {
        return new LoadSocketHandler(context);
    });
}

const Module loadSocketModule("loadsocket", &install);

} // namespace

} // namespace moorcell
