#pragma once

#include "Clock.h"
#include "GetRoutes.h"
#include "MethodRegistry.h"
#include "ServiceOptions.h"
#include "TaskRunner.h"

#include <Poco/Net/ServerSocket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
}
} // namespace Poco

namespace moorcell {

class ServiceContext;
class Settings;
class Store;

// One running service: the store, the modules' methods and routes, the HTTP
// server on the loopback address and the background runner.
class Service
{
public:
    explicit Service(ServiceOptions options);
    ~Service();

    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Called (from a server thread) once the reply to "api.exit" is out. The
    // handler must not stop the service on that thread; it hands the stop over.
    void setExitHandler(std::function<void()> handler);

    // Opens the store, installs the modules and starts listening. Returns when
    // the port is bound and the server accepts. Throws on failure.
    void start();
    // Stops accepting, lets requests in progress finish, then closes everything.
    // Must not be called from a server thread.
    void stop();

    bool isRunning() const;
    // The bound port (useful with port 0).
    std::uint16_t port() const;
    ServiceContext &context() const;

private:
    ServiceOptions m_options;
    std::function<void()> m_exitHandler;

    mutable std::mutex m_mutex;
    Clock m_clock;
    TaskRunner m_tasks;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServiceContext> m_context;
    MethodRegistry m_methods;
    GetRoutes m_routes;
    Poco::Net::ServerSocket m_socket;
    std::unique_ptr<Poco::ThreadPool> m_pool;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
};

// Starts one service in the background with the settings of the environment
// (the library's "start"). Does nothing when it already runs; "api.exit" stops
// it and a later call starts a new one. Errors go to stderr.
void startFromEnvironment();

} // namespace moorcell
