#pragma once

#include "Clock.h"
#include "GetRoutes.h"
#include "MethodRegistry.h"
#include "ServiceOptions.h"
#include "SetupGate.h"
#include "TaskRunner.h"

#include <Poco/Net/ServerSocket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace moorcell {

class HttpServer;
class RequestRouter;
class DataDirLock;
class ServiceContext;
class Settings;
class Store;

// One running service: the store, the modules' methods and routes, the
// connection layer (HttpServer) on the loopback address and the background
// runner.
class Service
{
public:
    explicit Service(ServiceOptions options);
    ~Service();

    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Called (from a worker thread) once the reply to "api.exit" is out. The
    // handler must not stop the service on that thread; it hands the stop over.
    void setExitHandler(std::function<void()> handler);

    // Sets the service up (opens the store, runs the migrations, installs the
    // modules, which create the service key) and starts listening. Returns
    // when the service is ready. Throws on failure.
    void start();
    // Starts listening and returns at once; the set-up runs on a thread of its
    // own. A request that comes before the set-up has finished waits for it;
    // when the set-up fails, the failure is logged and every request gets the
    // internal error reply (code 500). Throws when the port cannot be bound.
    void startInBackground();
    // Waits for the set-up of the running service. True when it succeeded.
    bool waitUntilSetUp() const;
    // True when the set-up of startInBackground failed.
    bool setUpFailed() const;
    // Stops accepting, lets requests in progress finish, then closes everything
    // (after a set-up still running has finished). Must not be called from a
    // server thread.
    void stop();

    bool isRunning() const;
    // The bound port (useful with port 0).
    std::uint16_t port() const;
    // Only once the service is set up.
    ServiceContext &context() const;

private:
    void setUp();
    void runSetUp();
    void listen();
    void applyConnectionSettings(ServiceContext &context);
    void tearDown();

    ServiceOptions m_options;

    // Guards the exit handler and the hand-over of the set-up's objects
    // (the set-up thread never takes m_mutex: stop() holds it while joining).
    mutable std::mutex m_exitMutex;
    std::function<void()> m_exitHandler;

    mutable std::mutex m_mutex;
    Clock m_clock;
    TaskRunner m_tasks;
    // Held from the start to the stop: one service per data folder.
    std::unique_ptr<DataDirLock> m_dataLock;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServiceContext> m_context;
    MethodRegistry m_methods;
    GetRoutes m_routes;
    Poco::Net::ServerSocket m_socket;
    std::unique_ptr<RequestRouter> m_router;
    std::unique_ptr<HttpServer> m_server;
    SetupGate m_gate;
    std::thread m_setupThread;
};

// Starts one service in the background with the settings of the environment
// (the library's "start"): binds the port, sets the service up on a thread of
// its own and returns without waiting for that. Does nothing when it already
// runs; "api.exit" stops it and a later call starts a new one, as it does
// when the set-up failed. Errors go to stderr.
void startFromEnvironment();

} // namespace moorcell
