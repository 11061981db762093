// The load WebSocket "/socket.host.system": the client opens it with a valid
// "access_token" in the query (refused with 401 otherwise), sends the
// server's "name" as its first text frame, and then gets every two seconds
// {"system": {"cpu": [percent], "mem": {"memRealUsed", "memTotal"} (MB),
// "load": {"one", "max"}, "bt_authed"}}, plus "logs" {"title", "content"}
// while the panel is being installed. The figures are simulated per server.
// The connection layer does the handshake and owns the socket; its hub
// thread asks the stream below for each frame. The socket closes when the
// client closes it, when its token no longer opens a session (1008) or when
// the service stops (1001).

#include "GetRoutes.h"
#include "JsonReply.h"
#include "Module.h"
#include "SecretBox.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "SiteRecords.h"
#include "http/SocketStream.h"

#include <Poco/JSON/Array.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace moorcell {

namespace {

constexpr const char *socketPath = "/socket.host.system";

class LoadStream : public SocketStream
{
public:
    explicit LoadStream(ServiceContext &context)
        : m_context(context)
        , m_secrets(context.options().dataDir)
    {
    }

    // The server is looked up once by its name; each frame reads it by id.
    void named(const std::string &name) override
    {
        m_name = name;
        if (name.empty())
            return;
        for (const HostRow &host : SiteRecords::searchHosts(m_context.store(), m_secrets, name)) {
            if (host.name == name) {
                m_hostId = host.id;
                return;
            }
        }
    }

    std::string frame() override { return statusMessage(m_tick++); }

private:
    std::string statusMessage(unsigned tick) const
    {
        Poco::JSON::Object::Ptr message = JsonReply::object();
        const std::optional<HostRow> host =
            m_hostId ? SiteRecords::findHost(m_context.store(), m_secrets, *m_hostId) : std::nullopt;
        if (!host) {
            Poco::JSON::Object::Ptr logs = JsonReply::object();
            logs->set("title", std::string("服务器不存在"));
            logs->set("content", "没有名为 " + m_name + " 的服务器");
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
    std::string m_name;
    std::optional<std::int64_t> m_hostId;
    unsigned m_tick = 0;
};

void install(ModuleSetup &setup)
{
    ServiceContext &context = setup.context;
    setup.routes.addSocket(socketPath, [&context] { return std::make_shared<LoadStream>(context); });
}

const Module loadSocketModule("loadsocket", &install);

} // namespace

} // namespace moorcell
