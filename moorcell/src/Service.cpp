#include "Service.h"

#include "ApiError.h"
#include "DataDirLock.h"
#include "DiskFaults.h"
#include "Migrations.h"
#include "Module.h"
#include "RequestRouter.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"
#include "ThreadName.h"
#include "http/HttpServer.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Net/SocketAddress.h>

#include <openssl/crypto.h>

#include <malloc.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

namespace moorcell {

namespace {

// What the replies say of a start that failed (the cause goes to the log).
constexpr const char *startFailedMessage = "服务启动失败";

// <dataDir>/tmp, for request bodies and uploads too large for memory: made
// private to the user, emptied of what an earlier run left. A folder that
// cannot be made is logged; the service still answers (large bodies then fail).
std::string prepareSpoolDir(const std::string &dataDir)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(dataDir) / "tmp";
    std::error_code error;
    fs::create_directories(dir, error);
    if (!error)
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
        std::cerr << "moorcell: cannot make " << dir.string() << ": " << error.message() << std::endl;
        return dir.string();
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, error))
        fs::remove_all(entry.path(), error);
    return dir.string();
}

} // namespace

Service::Service(ServiceOptions options)
    : m_options(std::move(options))
{
    // Blocks of 1 MiB and more (request texts, file contents, replies) are
    // mapped on their own and go back to the system as soon as they are
    // freed. Left to itself, the allocator raises that threshold after each
    // large block, and what the request threads freed stays in their arenas.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

Service::~Service()
{
    stop();
}

void Service::setExitHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_exitMutex);
    m_exitHandler = std::move(handler);
    if (m_context)
        m_context->setExitHandler(m_exitHandler);
}

void Service::start()
{
    std::lock_guard lock(m_mutex);
    if (m_server)
        return;
    m_gate.reset();
    try {
        m_dataLock = std::make_unique<DataDirLock>(m_options.dataDir);
        setUp();
        m_gate.open(*m_context);
        listen();
    } catch (...) {
        tearDown();
        throw;
    }
}

void Service::startInBackground()
{
    std::lock_guard lock(m_mutex);
    if (m_server)
        return;
    m_gate.reset();
    try {
        try {
            m_dataLock = std::make_unique<DataDirLock>(m_options.dataDir);
        } catch (const DataDirInUse &) {
            throw;
        } catch (const std::exception &) {
            // A folder that cannot be made fails the set-up, which every request then hears of.
        }
        listen();
        m_setupThread = std::thread([this] {
            nameThisThread("setup");
            runSetUp();
        });
    } catch (...) {
        // Nothing sets the service up: requests already waiting get the error reply.
        m_gate.fail(startFailedMessage);
        tearDown();
        throw;
    }
}

bool Service::waitUntilSetUp() const
{
    return m_gate.wait() != nullptr;
}

bool Service::setUpFailed() const
{
    return m_gate.hasFailed();
}

void Service::setUp()
{
    if (!m_dataLock)
        m_dataLock = std::make_unique<DataDirLock>(m_options.dataDir);
    if (m_options.testSetupDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.testSetupDelayMs));

    // A test may fill the disk under the store (TestFaultsModule).
    if (m_options.testEcho)
        DiskFaults::install();
    auto store = std::make_unique<Store>(m_options.dataDir);
    // What a request writes may give a resting ticker work.
    store->setCommitListener([this] { m_tasks.wakeIdle(); });
    auto settings = std::make_unique<Settings>(*store);
    for (const auto &[key, value] : m_options.presetSettings)
        settings->setValue(key, value);
    auto context = std::make_unique<ServiceContext>(m_options, *store, *settings, m_clock, m_tasks);
    {
        std::lock_guard lock(m_exitMutex);
        context->setExitHandler(m_exitHandler);
        m_store = std::move(store);
        m_settings = std::move(settings);
        m_context = std::move(context);
    }

    m_methods = MethodRegistry();
    m_routes = GetRoutes();
    ModuleSetup setup{m_methods, m_routes, *m_context};
    Module::installAll(setup);
    m_tasks.start();
}

void Service::runSetUp()
{
    std::string failure;
    // What the replies say meanwhile: a full disk as such, anything else only
    // that the start failed (the detail goes to the log).
    std::string told = startFailedMessage;
    try {
        setUp();
        m_gate.open(*m_context);
        return;
    } catch (const ApiError &e) {
        failure = told = e.what();
    } catch (const Poco::Exception &e) {
        failure = e.displayText();
    } catch (const std::exception &e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    std::cerr << "moorcell: cannot set up the service: " << failure << std::endl;
    m_tasks.stop();
    {
        std::lock_guard lock(m_exitMutex);
        m_context.reset();
        m_settings.reset();
        m_store.reset();
    }
    m_gate.fail(told);
}

void Service::listen()
{
    m_socket = Poco::Net::ServerSocket();
    // Address reuse lets a restart bind at once; port reuse stays off so
    // that a second service cannot share the port.
    m_socket.bind(Poco::Net::SocketAddress(m_options.host, m_options.port), true, false);
    m_socket.listen(1024);

    const std::string spoolDir = prepareSpoolDir(m_options.dataDir);
    m_server = std::make_unique<HttpServer>(m_socket, spoolDir,
                                            [this](HttpRequest &request, const HttpServer::Responder &respond) {
                                                m_router->handle(request, respond);
                                            });
    m_router = std::make_unique<RequestRouter>(m_methods, m_routes, m_gate, m_server->hashing(), spoolDir);
    // The limits and the session checks come from the set-up; a service still
    // being set up starts with the defaults.
    if (m_context) {
        applyConnectionSettings(*m_context);
    } else {
        m_server->workers().post([this] {
            if (ServiceContext *context = m_gate.wait())
                applyConnectionSettings(*context);
        });
    }
    m_server->start();
}

void Service::applyConnectionSettings(ServiceContext &context)
{
    HttpServer &server = *m_server;
    try {
        server.setLimits(ConnectionLimits::fromSettings(context.settings()));
    } catch (const std::exception &e) {
        std::cerr << "moorcell: cannot read the connection limits: " << e.what() << std::endl;
    }
    server.hub().setTokenCheck(
        [&context](const std::string &token) { return context.resolveCaller(token).has_value(); });
    context.setSessionsEndedListener([&server] { server.hub().sessionsEnded(); });
}

// Under m_mutex. Also undoes a start that failed half way.
void Service::tearDown()
{
    if (m_setupThread.joinable())
        m_setupThread.join();
    if (m_context) {
        m_context->markStopping();
        m_context->setSessionsEndedListener({});
    }
    if (m_server) {
        m_server->stop();
        m_server.reset();
    }
    m_router.reset();
    m_socket.close();
    m_tasks.stop();
    std::lock_guard lock(m_exitMutex);
    m_context.reset();
    m_settings.reset();
    m_store.reset();
    m_dataLock.reset();
}

void Service::stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_server)
        return;
    tearDown();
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

// A client that hangs up while a reply is written must not end the host
// process, nor a file that reaches the size limit (its write fails and is
// reported as a full disk).
void ignoreWriteSignals()
{
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(signal, SIG_IGN);
    }
}

// When the host process ends while the library's service runs (its set-up,
// its requests) or stops (after "api.exit", on a thread of its own), the exit
// waits for that stop, or stops the service itself, before the objects the
// service uses are destroyed: a request thread that ends later would free its
// share of OpenSSL's state after OpenSSL's own end. Those objects are
// destroyed in the reverse order of their creation: whatever the service
// creates on first use (OpenSSL's state, the SQLite connector, the migration
// list) is created here first, so that it goes only after this stop.
struct StopAtExit
{
    StopAtExit()
    {
        OPENSSL_init_crypto(0, nullptr);
        Poco::Data::SQLite::Connector::registerConnector();
        migrations();
    }

    ~StopAtExit()
    {
        std::lock_guard lock(g_libraryMutex);
        if (!g_libraryService)
            return;
        g_libraryService->waitUntilSetUp();
        g_libraryService->stop();
        delete g_libraryService;
        g_libraryService = nullptr;
    }
};

} // namespace

void startFromEnvironment()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_libraryService) {
        if (!g_libraryService->setUpFailed())
            return;
        // A service that could not be set up only answers errors: start anew.
        Service *failed = g_libraryService;
        g_libraryService = nullptr;
        failed->stop();
        delete failed;
    }

    ServiceOptions options;
    if (const auto error = ServiceOptions::fromEnvironment(options)) {
        std::cerr << "moorcell: " << *error << std::endl;
        return;
    }
    ignoreWriteSignals();
    static StopAtExit stopAtExit;

    auto service = std::make_unique<Service>(options);
    Service *running = service.get();
    // The stop runs on a thread of its own: the server cannot stop itself from
    // one of its worker threads.
    service->setExitHandler([running] {
        std::thread([running] {
            nameThisThread("stop");
            std::lock_guard lock(g_libraryMutex);
            if (g_libraryService != running)
                return;
            g_libraryService = nullptr;
            running->stop();
            delete running;
        }).detach();
    });
    try {
        service->startInBackground();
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
