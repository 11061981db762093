#include "Service.h"

#include "Module.h"
#include "RequestRouter.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"

#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <csignal>
#include <iostream>
#include <thread>

namespace moorcell {

namespace {

// Replies are small and answered at once: without TCP_NODELAY every small
// reply on a kept-alive connection waits out the peer's delayed ACK.
class NoDelayFilter : public Poco::Net::TCPServerConnectionFilter
{
public:
    bool accept(const Poco::Net::StreamSocket &socket) override
    {
        try {
            Poco::Net::StreamSocket(socket).setNoDelay(true);
        } catch (const Poco::Exception &) {
        }
        return true;
    }
};

} // namespace

Service::Service(ServiceOptions options)
    : m_options(std::move(options))
{
}

Service::~Service()
{
    stop();
}

void Service::setExitHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_exitHandler = std::move(handler);
    if (m_context)
        m_context->setExitHandler(m_exitHandler);
}

void Service::start()
{
    std::lock_guard lock(m_mutex);
    if (m_server)
        return;
    try {
        m_store = std::make_unique<Store>(m_options.dataDir);
        m_settings = std::make_unique<Settings>(*m_store);
        for (const auto &[key, value] : m_options.presetSettings)
            m_settings->setValue(key, value);
        m_context = std::make_unique<ServiceContext>(m_options, *m_store, *m_settings, m_clock, m_tasks);
        m_context->setExitHandler(m_exitHandler);

        m_methods = MethodRegistry();
        m_routes = GetRoutes();
        ModuleSetup setup{m_methods, m_routes, *m_context};
        Module::installAll(setup);

        m_socket = Poco::Net::ServerSocket();
        // Address reuse lets a restart bind at once; port reuse stays off so
        // that a second service cannot share the port.
        m_socket.bind(Poco::Net::SocketAddress(m_options.host, m_options.port), true, false);
        m_socket.listen(128);

        auto params = Poco::AutoPtr<Poco::Net::HTTPServerParams>(new Poco::Net::HTTPServerParams);
        params->setMaxThreads(32);
        params->setMaxQueued(256);
        params->setKeepAlive(true);
        params->setServerName("moorcell");
        m_pool = std::make_unique<Poco::ThreadPool>(2, 32, 60);
        m_server = std::make_unique<Poco::Net::HTTPServer>(new RequestRouter(m_methods, m_routes, *m_context),
                                                           *m_pool, m_socket, params);
        m_server->setConnectionFilter(new NoDelayFilter);
        m_tasks.start();
        m_server->start();
    } catch (...) {
        m_server.reset();
        m_socket.close();
        m_pool.reset();
        m_tasks.stop();
        m_context.reset();
        m_settings.reset();
        m_store.reset();
        throw;
    }
}

void Service::stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_server)
        return;
    m_context->markStopping();
    m_server->stopAll(false);
    m_server.reset();
    m_socket.close();
    m_pool->joinAll();
    m_pool.reset();
    m_tasks.stop();
    m_context.reset();
    m_settings.reset();
    m_store.reset();
}

bool Service::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_server != nullptr;
}

std::uint16_t Service::port() const
{
    std::lock_guard lock(m_mutex);
    return m_server ? m_socket.address().port() : 0;
}

ServiceContext &Service::context() const
{
    return *m_context;
}

namespace {

std::mutex g_libraryMutex;
Service *g_libraryService = nullptr;

// A client that hangs up while a reply is written must not end the host process.
void ignoreBrokenPipes()
{
    struct sigaction current = {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

void startFromEnvironment()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_libraryService)
        return;

    ServiceOptions options;
    if (const auto error = ServiceOptions::fromEnvironment(options)) {
        std::cerr << "moorcell: " << *error << std::endl;
        return;
    }
    ignoreBrokenPipes();

    auto service = std::make_unique<Service>(options);
    Service *running = service.get();
    // The stop runs on a thread of its own: the server cannot stop itself from
    // one of its connection threads.
    service->setExitHandler([running] {
        std::thread([running] {
            std::lock_guard lock(g_libraryMutex);
            if (g_libraryService != running)
                return;
            g_libraryService = nullptr;
            running->stop();
            delete running;
        }).detach();
    });
    try {
        service->start();
    } catch (const Poco::Exception &e) {
        std::cerr << "moorcell: cannot start: " << e.displayText() << std::endl;
        return;
    } catch (const std::exception &e) {
        std::cerr << "moorcell: cannot start: " << e.what() << std::endl;
        return;
    }
    g_libraryService = service.release();
}

} // namespace moorcell
