// A host of the service library that ends as soon as the service has answered
// "api.exit", while the service stops: loads the library as the application
// does, calls its "start", makes a few calls, sends "api.exit" and returns from main once the
// reply is read, its own end taking half a second. The port is MOORCELL_PORT;
// the data folder MOORCELL_DATA_DIR.
// Usage: library_exit_host LIBRARY
// Exit code 0 when the reply said code 0, 2 when something failed before.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// What the host does last, after the objects the library made have gone (an
// application's own end takes that long: its windows, its files): meanwhile
// the service's stop goes on.
struct SlowEnd
{
    ~SlowEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }
};

// Sends a form to the service on the connection and reads the whole reply
// (its head, then Content-Length bytes); "" when the connection failed.
std::string call(int fd, const char *port, const std::string &body)
{
    const std::string request = "POST /api_v1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::string(port)
                                + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t count = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return {};
        sent += std::size_t(count);
    }
    std::string reply;
    char buffer[4096];
    for (;;) {
        const std::size_t headEnd = reply.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t field = reply.find("Content-Length:");
            const std::size_t length = field < headEnd ? std::strtoul(reply.c_str() + field + 15, nullptr, 10) : 0;
            if (reply.size() >= headEnd + 4 + length)
                return reply;
        }
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            return {};
        reply.append(buffer, std::size_t(count));
    }
}

} // namespace

int main(int argc, char **argv)
{
    static SlowEnd slowEnd;
    const char *port = std::getenv("MOORCELL_PORT");
    if (argc < 2 || !port)
        return 2;
    void *library = ::dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    const auto start = reinterpret_cast<void (*)()>(::dlsym(library, "start"));
    if (!start)
        return 2;
    start(); // the port is bound when it returns

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 2;
    // Calls that set up the request threads' state (the sessions' crypto),
    // as the application's calls do, then the exit.
    if (call(fd, port, "method=api.init").empty())
        return 2;
    for (int i = 0; i < 32; ++i) {
        if (call(fd, port, "method=admin.auth&version=25.04.09").empty())
            return 2;
    }
    const std::string reply = call(fd, port, "method=api.exit");
    return reply.find("\"code\":0") != std::string::npos ? 0 : 2;
}
