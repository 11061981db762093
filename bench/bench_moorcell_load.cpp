// Load benchmark of moorcell: API latency while hundreds of load sockets stay
// open.
//
// Starts the moorcell program (MOORCELL_PROGRAM) on a free port of 127.0.0.1
// with a temporary data folder holding its service key file, signs in a first
// administrator and seeds servers. Then it opens the load sockets
// ("/socket.host.system"), each naming a seeded server, and keeps them open
// throughout, all read on one thread with poll so that they never back up.
// For every level of concurrent clients (one thread and one keep-alive
// connection each), every client alternates "host.search" (a short keyword
// that matches about a dozen seeded servers) and "host.add" (a new server each
// time) for the given time. A request gets 20 s for its whole exchange;
// requests that got no reply by then or failed at transport level are
// "unanswered". Every wait is bounded and the program stops by itself; the
// service is stopped at the end (terminate, then kill after a time-out).
// Between levels, unmeasured, the servers a level added are deleted again, so
// that every level starts from the same store.
//
// Per level and method it prints the requests, the unanswered ones (and how
// many of those timed out), the error replies, p50 and p99 latency of the
// answered requests, and answers per second over the level's whole time
// (including the wait for the last replies).
//
// Usage: bench_moorcell_load [--levels 8,32,128] [--seconds 10] [--sockets 300] [--servers 300]
//                            [--only host.search|host.add]
// (--only: every client sends that method alone, to tell the two apart.)
//
// Bounds: no unanswered request and no error reply at any level; p99 at the
// largest level under 10 times p99 at the smallest; the service's resident
// memory after the run within 50 MiB of before; every load socket still open
// at the end and still getting its frames. Exit code 0 when every bound is
// met, 1 when one is missed, 2 when the service could not be set up.

#include "service/Decryption.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto replyTimeout = 20s;
constexpr auto socketsOpenTimeout = 20s;
// After a transport failure a client pauses this long before it tries again,
// so that a refused connection does not turn into a busy loop.
constexpr auto failurePause = 50ms;
// The service sends a frame every 2 s; a socket silent for longer than this
// has stalled.
constexpr auto staleAfter = 6s;
constexpr std::size_t maxHeaderBytes = 64 * 1024;
constexpr std::size_t maxBodyBytes = 64 * 1024 * 1024;
constexpr std::uint64_t maxFrameBytes = 1024 * 1024;
constexpr double maxP99Ratio = 10.0;
constexpr double maxMemoryGrowthMiB = 50.0;

constexpr const char *adminName = "bench";
constexpr const char *adminPassword = "Pw-bench-5150";
constexpr const char *hostPassword = "Ssh-bench-2207";

enum Operation { Search, Add, OperationCount };
const char *const operationNames[OperationCount] = {"host.search", "host.add"};

struct Options
{
    std::vector<int> levels{8, 32, 128};
    int seconds = 10;
    int sockets = 300;
    int servers = 300;
    std::optional<Operation> only; // none: the clients alternate both
};

std::optional<int> boundedNumber(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments.at(i);
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString value = arguments.at(++i);
        if (name == QLatin1String("--levels")) {
            options.levels.clear();
            for (const QString &piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const auto level = boundedNumber(piece, 1, 512);
                if (!level)
                    return std::nullopt;
                options.levels.push_back(*level);
            }
            if (options.levels.empty())
                return std::nullopt;
        } else if (name == QLatin1String("--only")) {
            const auto known = std::find(std::begin(operationNames), std::end(operationNames), value.toStdString());
            if (known == std::end(operationNames))
                return std::nullopt;
            options.only = Operation(known - std::begin(operationNames));
        } else if (const auto number = boundedNumber(value, 0, 5000); !number) {
            return std::nullopt;
        } else if (name == QLatin1String("--seconds") && *number >= 1 && *number <= 600) {
            options.seconds = *number;
        } else if (name == QLatin1String("--sockets") && *number <= 1000) {
            options.sockets = *number;
        } else if (name == QLatin1String("--servers") && *number >= 1) {
            options.servers = *number;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// --- sockets ---------------------------------------------------------------

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 60000));
}

// A non-blocking TCP socket connecting to 127.0.0.1:port; -1 on failure.
int startConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool connectFailed(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of a header in a response head ("" when missing), name in lower case.
std::string headerValue(const std::string &head, const std::string &name)
{
    const std::string lower = lowered(head);
    std::size_t pos = lower.find("\r\n" + name + ":");
    if (pos == std::string::npos)
        return {};
    pos += name.size() + 3;
    const std::size_t end = lower.find("\r\n", pos);
    std::string value = lower.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

struct HttpReply
{
    int status = 0;
    std::string body;
    bool close = false;
};

// One HTTP/1.1 keep-alive connection of a client, every operation bounded by
// a deadline.
class HttpConnection
{
public:
    explicit HttpConnection(quint16 port)
        : m_port(port)
    {
    }
    ~HttpConnection() { close(); }
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // Sends the request (connecting first when needed) and reads the whole
    // reply; nullopt when that did not complete by the deadline or the
    // connection failed (the connection is closed then). A kept-alive
    // connection that the service had closed before any of the reply came is
    // replaced once, as the application's client does.
    std::optional<HttpReply> exchange(const std::string &request, Clock::time_point deadline)
    {
        const bool reused = m_fd >= 0;
        if (!reused && !connect(deadline)) {
            close();
            return std::nullopt;
        }
        m_replyStarted = false;
        std::optional<HttpReply> reply;
        if (sendAll(request, deadline))
            reply = readReply(deadline);
        if (!reply || reply->close)
            close();
        if (!reply && reused && !m_replyStarted && Clock::now() < deadline)
            return exchange(request, deadline);
        return reply;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_buffer.clear();
    }

private:
    bool wait(short events, Clock::time_point deadline) const
    {
        pollfd entry{m_fd, events, 0};
        for (;;) {
            const int ready = ::poll(&entry, 1, remainingMs(deadline));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    bool connect(Clock::time_point deadline)
    {
        m_fd = startConnect(m_port);
        return m_fd >= 0 && wait(POLLOUT, deadline) && !connectFailed(m_fd);
    }

    bool sendAll(const std::string &data, Clock::time_point deadline) const
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += std::size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN && wait(POLLOUT, deadline))
                continue;
            else
                return false;
        }
        return true;
    }

    // Reads more into the buffer: false at the end of the stream, on an
    // error or at the deadline.
    bool fill(Clock::time_point deadline)
    {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, std::size_t(n));
                m_replyStarted = true;
                return true;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN || !wait(POLLIN, deadline))
                return false;
        }
    }

    // The next line (without CRLF) taken from the buffer.
    std::optional<std::string> takeLine(Clock::time_point deadline)
    {
        std::size_t end;
        while ((end = m_buffer.find("\r\n")) == std::string::npos) {
            if (m_buffer.size() > maxHeaderBytes || !fill(deadline))
                return std::nullopt;
        }
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 2);
        return line;
    }

    bool takeBytes(std::size_t count, std::string &into, Clock::time_point deadline)
    {
        while (m_buffer.size() < count) {
            if (!fill(deadline))
                return false;
        }
        into.append(m_buffer, 0, count);
        m_buffer.erase(0, count);
        return true;
    }

    std::optional<HttpReply> readReply(Clock::time_point deadline)
    {
        std::size_t headEnd;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (m_buffer.size() > maxHeaderBytes || !fill(deadline))
                return std::nullopt;
        }
        const std::string head = m_buffer.substr(0, headEnd + 2);
        m_buffer.erase(0, headEnd + 4);
        if (head.compare(0, 5, "HTTP/") != 0 || head.size() < 12)
            return std::nullopt;
        HttpReply reply;
        reply.status = std::atoi(head.c_str() + 9);
        const std::string connection = headerValue(head, "connection");
        reply.close = connection == "close" || (head.compare(0, 8, "HTTP/1.0") == 0 && connection != "keep-alive");

        if (headerValue(head, "transfer-encoding").find("chunked") != std::string::npos) {
            for (;;) {
                const auto sizeLine = takeLine(deadline);
                if (!sizeLine)
                    return std::nullopt;
                const std::size_t size = std::strtoul(sizeLine->c_str(), nullptr, 16);
                if (size == 0)
                    break;
                std::string end;
                if (reply.body.size() + size > maxBodyBytes || !takeBytes(size, reply.body, deadline)
                    || !takeBytes(2, end, deadline))
                    return std::nullopt;
            }
            for (;;) { // trailers up to the empty line
                const auto line = takeLine(deadline);
                if (!line)
                    return std::nullopt;
                if (line->empty())
                    break;
            }
        } else if (const std::string length = headerValue(head, "content-length"); !length.empty()) {
            const std::size_t size = std::strtoul(length.c_str(), nullptr, 10);
            if (size > maxBodyBytes || !takeBytes(size, reply.body, deadline))
                return std::nullopt;
        } else {
            while (fill(deadline)) {
                if (m_buffer.size() > maxBodyBytes)
                    return std::nullopt;
            }
            if (Clock::now() >= deadline)
                return std::nullopt;
            reply.body = std::move(m_buffer);
            m_buffer.clear();
            reply.close = true;
        }
        return reply;
    }

    quint16 m_port;
    int m_fd = -1;
    std::string m_buffer;
    bool m_replyStarted = false;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A POST of multipart/form-data to "/api_v1", as the application sends it.
std::string apiRequest(quint16 port, const FormFields &fields)
{
    Poco::Net::HTMLForm form(Poco::Net::HTMLForm::ENCODING_MULTIPART);
    for (const auto &[name, value] : fields)
        form.add(name, value);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api_v1", Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost("127.0.0.1", port);
    request.setKeepAlive(true);
    request.set("Accept-Encoding", "identity");
    form.prepareSubmit(request, Poco::Net::HTMLForm::OPT_USE_CONTENT_LENGTH);
    std::ostringstream out;
    request.write(out);
    form.write(out);
    return out.str();
}

// --- load sockets ------------------------------------------------------------

// The load sockets, all driven by one thread with poll: connect, handshake,
// the server's name as the first text frame, then every frame is read as it
// comes (and a ping answered) until the socket ends or stop() is called.
class LoadSockets
{
public:
    struct Figures
    {
        int opened = 0;  // completed the handshake (ever)
        int open = 0;    // open now
        int refused = 0; // failed before the handshake completed
        int ended = 0;   // opened, then ended (closed by the service or broken)
        int stale = 0;   // open, but no frame for staleAfter
        long long frames = 0;
    };

    ~LoadSockets() { stop(); }

    void start(quint16 port, const std::string &token, const std::vector<std::string> &names, int count)
    {
        const std::string path = "/socket.host.system?access_token="
                                 + QUrl::toPercentEncoding(QString::fromStdString(token)).toStdString();
        for (int i = 0; i < count; ++i) {
            Socket socket;
            socket.name = names.at(std::size_t(i) % names.size());
            socket.out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                         + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
            socket.fd = startConnect(port);
            socket.state = socket.fd >= 0 ? State::Connecting : State::Ended;
            socket.failed = socket.fd < 0;
            m_sockets.push_back(std::move(socket));
        }
        m_thread = std::thread([this] { run(); });
    }

    // Closes every socket (a close frame first) and ends the thread.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stopping = true;
        m_thread.join();
        for (Socket &socket : m_sockets) {
            if (socket.state == State::Open) {
                const std::string frame = maskedFrame(0x8, std::string("\x03\xe8", 2));
                ::send(socket.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            end(socket, false);
        }
    }

    // Waits until every socket has opened or failed, at most until the deadline.
    bool waitUntilSettled(Clock::time_point deadline) const
    {
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(m_mutex);
                if (std::none_of(m_sockets.begin(), m_sockets.end(), [](const Socket &s) {
                        return s.state == State::Connecting || s.state == State::Handshake;
                    }))
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    Figures figures() const
    {
        std::lock_guard lock(m_mutex);
        Figures figures;
        const auto now = Clock::now();
        for (const Socket &socket : m_sockets) {
            figures.opened += socket.opened ? 1 : 0;
            figures.refused += socket.failed && !socket.opened ? 1 : 0;
            figures.ended += socket.opened && socket.state == State::Ended ? 1 : 0;
            figures.frames += socket.frames;
            if (socket.state == State::Open) {
                ++figures.open;
                if (now - socket.lastFrame > staleAfter)
                    ++figures.stale;
            }
        }
        return figures;
    }

private:
    enum class State { Connecting, Handshake, Open, Ended };
    struct Socket
    {
        int fd = -1;
        State state = State::Ended;
        std::string name;
        std::string in;
        std::string out;
        bool opened = false;
        bool failed = false;
        long long frames = 0;
        Clock::time_point lastFrame;
    };

    static std::string maskedFrame(int opcode, const std::string &payload)
    {
        std::string frame;
        frame += char(0x80 | opcode);
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else {
            frame += char(0x80 | 126);
            frame += char((payload.size() >> 8) & 0xff);
            frame += char(payload.size() & 0xff);
        }
        const unsigned char mask[4] = {0x5a, 0x13, 0xc7, 0x2e};
        frame.append(reinterpret_cast<const char *>(mask), 4);
        for (std::size_t i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        return frame;
    }

    static void end(Socket &socket, bool failed)
    {
        if (socket.fd >= 0)
            ::close(socket.fd);
        socket.fd = -1;
        socket.state = State::Ended;
        socket.failed = socket.failed || failed;
        socket.in.clear();
        socket.out.clear();
    }

    void run()
    {
        std::vector<pollfd> entries;
        std::vector<std::size_t> indexes;
        while (!m_stopping) {
            entries.clear();
            indexes.clear();
            {
                std::lock_guard lock(m_mutex);
                for (std::size_t i = 0; i < m_sockets.size(); ++i) {
                    const Socket &socket = m_sockets[i];
                    if (socket.state == State::Ended)
                        continue;
                    short events = socket.state == State::Connecting ? POLLOUT : POLLIN;
                    if (!socket.out.empty() && socket.state != State::Connecting)
                        events |= POLLOUT;
                    entries.push_back(pollfd{socket.fd, events, 0});
                    indexes.push_back(i);
                }
            }
            if (entries.empty()) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            const int ready = ::poll(entries.data(), entries.size(), 100);
            if (ready <= 0)
                continue;
            std::lock_guard lock(m_mutex);
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (entries[k].revents != 0)
                    serve(m_sockets[indexes[k]], entries[k].revents);
            }
        }
    }

    void serve(Socket &socket, short revents)
    {
        if (socket.state == State::Connecting) {
            if (connectFailed(socket.fd))
                return end(socket, true);
            socket.state = State::Handshake;
        }
        if (!socket.out.empty() && (revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::send(socket.fd, socket.out.data(), socket.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return end(socket, true);
            if (n > 0)
                socket.out.erase(0, std::size_t(n));
        }
        if (!(revents & (POLLIN | POLLERR | POLLHUP)))
            return;
        char chunk[16384];
        const ssize_t n = ::recv(socket.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0)
            return end(socket, true);
        socket.in.append(chunk, std::size_t(n));
        if (socket.state == State::Handshake) {
            const std::size_t headEnd = socket.in.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                if (socket.in.size() > maxHeaderBytes)
                    end(socket, true);
                return;
            }
            if (socket.in.compare(0, 12, "HTTP/1.1 101") != 0)
                return end(socket, true);
            socket.in.erase(0, headEnd + 4);
            socket.state = State::Open;
            socket.opened = true;
            socket.lastFrame = Clock::now();
            socket.out += maskedFrame(0x1, socket.name);
        }
        readFrames(socket);
    }

    void readFrames(Socket &socket)
    {
        for (;;) {
            const std::string &in = socket.in;
            if (in.size() < 2)
                return;
            const auto byte = [&in](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(in[i])); };
            const bool fin = byte(0) & 0x80;
            const int opcode = int(byte(0) & 0x0f);
            const bool masked = byte(1) & 0x80;
            std::uint64_t length = byte(1) & 0x7f;
            std::size_t headSize = 2;
            if (length == 126) {
                if (in.size() < 4)
                    return;
                length = (byte(2) << 8) | byte(3);
                headSize = 4;
            } else if (length == 127) {
                if (in.size() < 10)
                    return;
                length = 0;
                for (std::size_t i = 2; i < 10; ++i)
                    length = (length << 8) | byte(i);
                headSize = 10;
            }
            if (length > maxFrameBytes)
                return end(socket, true);
            const std::size_t maskOffset = headSize;
            headSize += masked ? 4 : 0;
            if (in.size() < headSize + length)
                return;
            std::string payload = in.substr(headSize, std::size_t(length));
            if (masked) {
                for (std::size_t i = 0; i < payload.size(); ++i)
                    payload[i] = char(payload[i] ^ in[maskOffset + i % 4]);
            }
            socket.in.erase(0, headSize + std::size_t(length));
            if (opcode == 0x8) { // close: answer it, the socket has ended
                const std::string reply = maskedFrame(0x8, payload.substr(0, 2));
                ::send(socket.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                return end(socket, true);
            }
            if (opcode == 0x9)
                socket.out += maskedFrame(0xA, payload);
            else if (fin && (opcode == 0x1 || opcode == 0x0)) {
                ++socket.frames;
                socket.lastFrame = Clock::now();
            }
        }
    }

    mutable std::mutex m_mutex;
    std::vector<Socket> m_sockets;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

// --- the run -------------------------------------------------------------------

// Resident memory of a process in MiB (VmRSS), -1 when unknown.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// CPU time (user and system) of a process in seconds, -1 when unknown.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After the command's closing parenthesis: state is the first field, utime the 12th, stime the 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// The machine's load average over the last minute (the figures depend on it).
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

// The address of the n-th server: seeded ones in 10.20.0.0/16, added ones in 172.16.0.0/12.
std::string seededName(int n)
{
    return "10.20." + std::to_string(n / 100) + "." + std::to_string(n % 100 + 1);
}

std::string addedName(long long n)
{
    return "172." + std::to_string(16 + (n >> 16) % 16) + "." + std::to_string((n >> 8) & 0xff) + "."
           + std::to_string(n & 0xff);
}

FormFields serverForm(const std::string &name, const std::string &alias)
{
    return {{"name", name},           {"port", "22"},         {"user", "root"},
            {"password", hostPassword},  {"ssh_id", "0"},        {"alias", alias},
            {"panel_name", "installed"}, {"bt_username", ""},    {"fail2ban_status", "false"}};
}

struct Tally
{
    long long requests = 0;
    long long unanswered = 0;
    long long timedOut = 0; // of the unanswered: no reply within replyTimeout
    long long errors = 0;   // answered, but not with code 0
    std::vector<double> latenciesMs; // of the answered requests
    std::vector<long long> addedIds; // servers the level added, removed before the next one

    void merge(const Tally &other)
    {
        requests += other.requests;
        unanswered += other.unanswered;
        timedOut += other.timedOut;
        errors += other.errors;
        latenciesMs.insert(latenciesMs.end(), other.latenciesMs.begin(), other.latenciesMs.end());
        addedIds.insert(addedIds.end(), other.addedIds.begin(), other.addedIds.end());
    }
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    const std::size_t index = std::min(values.size() - 1, std::size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

int replyCode(const std::string &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    return document.object().value(QLatin1String("code")).toInt(-999);
}

// The id of the server a "host.add" reply hands back, or 0.
long long addedHostId(const std::string &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    const QJsonValue id = document.object().value(QLatin1String("host")).toObject().value(QLatin1String("id"));
    return id.isString() ? id.toString().toLongLong() : static_cast<long long>(id.toDouble());
}

// One client: its own connection, alternating search and add until the end.
void runClient(quint16 port, const std::string &token, const Options &options, int client,
               std::atomic<long long> &addedCounter, Clock::time_point end, Tally *tallies)
{
    const int servers = options.servers;
    HttpConnection connection(port);
    for (long long i = client; Clock::now() < end; ++i) {
        const Operation operation = options.only.value_or(i % 2 == 0 ? Search : Add);
        FormFields fields;
        if (operation == Search) {
            // "10.20.<block>.<digit>" matches about a dozen seeded servers.
            const int block = int(i / 2 % ((servers + 99) / 100));
            fields = {{"method", "host.search"},
                      {"keyword", "10.20." + std::to_string(block) + "." + std::to_string(i / 2 % 9 + 1)}};
        } else {
            fields = serverForm(addedName(addedCounter++), "压测新增");
            fields.insert(fields.begin(), {"method", "host.add"});
        }
        fields.emplace_back("access_token", token);
        const std::string request = apiRequest(port, fields);

        Tally &tally = tallies[operation];
        ++tally.requests;
        const auto started = Clock::now();
        const auto reply = connection.exchange(request, started + replyTimeout);
        if (!reply) {
            ++tally.unanswered;
            if (Clock::now() >= started + replyTimeout)
                ++tally.timedOut;
            std::this_thread::sleep_for(failurePause);
            continue;
        }
        tally.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (reply->status != 200 || replyCode(reply->body) != 0)
            ++tally.errors;
        else if (operation == Add)
            tally.addedIds.push_back(addedHostId(reply->body));
    }
}

// Removes the servers a level added (not measured), so that every level
// starts from the same store: "host.search" scans the table, and a table that
// grew by each earlier level would make the later levels slower for that
// reason alone. Returns how many could not be removed.
long long removeAdded(quint16 port, const std::string &token, const std::vector<long long> &ids)
{
    constexpr int workers = 8;
    std::atomic<std::size_t> next = 0;
    std::atomic<long long> failed = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            HttpConnection connection(port);
            for (std::size_t i = next++; i < ids.size(); i = next++) {
                const FormFields fields = {{"method", "host.delete"},
                                           {"host_id", std::to_string(ids[i])},
                                           {"access_token", token}};
                const auto reply = connection.exchange(apiRequest(port, fields), Clock::now() + replyTimeout);
                if (!reply || replyCode(reply->body) != 0)
                    ++failed;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return failed;
}

struct LevelResult
{
    int clients = 0;
    double seconds = 0;
    double serviceCpuSeconds = 0;
    Tally tallies[OperationCount];
    Tally total;
};

LevelResult runLevel(quint16 port, qint64 pid, const std::string &token, const Options &options, int clients,
                     std::atomic<long long> &addedCounter)
{
    const double cpuBefore = cpuSeconds(pid);
    LevelResult result;
    result.clients = clients;
    std::vector<std::array<Tally, OperationCount>> perClient(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    std::latch ready(clients + 1);
    Clock::time_point end;
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            ready.arrive_and_wait(); // end is set before the last arrival
            runClient(port, token, options, c, addedCounter, end, perClient[std::size_t(c)].data());
        });
    }
    end = Clock::now() + std::chrono::seconds(options.seconds);
    ready.arrive_and_wait();
    for (std::thread &thread : threads)
        thread.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpuAfter = cpuSeconds(pid);
    result.serviceCpuSeconds = cpuBefore < 0 || cpuAfter < 0 ? -1 : cpuAfter - cpuBefore;
    for (const auto &tallies : perClient) {
        for (int op = 0; op < OperationCount; ++op) {
            result.tallies[op].merge(tallies[std::size_t(op)]);
            result.total.merge(tallies[std::size_t(op)]);
        }
    }
    return result;
}

void printLevel(const LevelResult &result, const Options &options, const LoadSockets::Figures &sockets)
{
    const std::string mix = options.only ? std::string(operationNames[*options.only]) + " only"
                                         : std::string("host.search and host.add alternating per client");
    std::printf("\n%d clients, %.1f s (%s)\n", result.clients, result.seconds, mix.c_str());
    std::printf("  %-12s %9s %11s %10s %7s %9s %9s %9s\n", "method", "requests", "unanswered", "timed out",
                "errors", "p50 ms", "p99 ms", "answers/s");
    const auto milliseconds = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, value < 0 ? "-" : "%.2f", value);
        return std::string(text);
    };
    const auto row = [&](const char *name, const Tally &tally) {
        std::printf("  %-12s %9lld %11lld %10lld %7lld %9s %9s %9.1f\n", name, tally.requests, tally.unanswered,
                    tally.timedOut, tally.errors, milliseconds(percentile(tally.latenciesMs, 0.50)).c_str(),
                    milliseconds(percentile(tally.latenciesMs, 0.99)).c_str(),
                    double(tally.latenciesMs.size()) / result.seconds);
    };
    for (int op = 0; op < OperationCount; ++op)
        row(operationNames[op], result.tallies[op]);
    row("all", result.total);
    if (result.serviceCpuSeconds >= 0)
        std::printf("  service CPU %.1f s (%.2f cores); ", result.serviceCpuSeconds,
                    result.serviceCpuSeconds / result.seconds);
    else
        std::printf("  service CPU unknown (the service has ended); ");
    std::printf("load sockets open: %d, frames so far: %lld; machine load %s\n", sockets.open, sockets.frames,
                loadAverage().constData());
    std::fflush(stdout);
}

struct Setup
{
    std::string token;
    std::vector<std::string> serverNames;
};

// api.init, the first administrator, its sign-in and the seeded servers; an
// error text on failure.
std::optional<Setup> setUp(const MoorcellRunner &service, int servers, QString &error)
{
    using namespace MoorcellCalls;
    const QUrl url = service.apiUrl();
    if (const int code = codeOf(call(url, QStringLiteral("api.init"))); code != 0) {
        error = QStringLiteral("api.init answered %1").arg(code);
        return std::nullopt;
    }
    const Fields version{{"version", "25.04.09"}};
    const Map setup = decryptReplyData(call(url, QStringLiteral("admin.auth"), version), -1, QStringLiteral("no data"));
    const Fields admin{{"username", adminName}, {"password", adminPassword}, {"email", ""}};
    if (const int code = codeOf(call(url, QStringLiteral("admin.add"), admin,
                                     setup.text(QStringLiteral("access_token"))));
        code != 0) {
        error = QStringLiteral("admin.add answered %1").arg(code);
        return std::nullopt;
    }
    const Map login = decryptReplyData(
        call(url, QStringLiteral("admin.login"), version + Fields{{"username", adminName}, {"password", adminPassword}}),
        -1, QStringLiteral("no data"));
    Setup result;
    result.token = login.text(QStringLiteral("access_token")).toStdString();
    if (codeOf(login) != 0 || result.token.empty()) {
        error = QStringLiteral("admin.login answered %1 %2").arg(codeOf(login)).arg(login.text(QStringLiteral("msg")));
        return std::nullopt;
    }
    for (int n = 0; n < servers; ++n) {
        const std::string name = seededName(n);
        Fields form;
        for (const auto &[field, value] : serverForm(name, "压测服务器"))
            form.append({QString::fromStdString(field), QString::fromStdString(value)});
        const Map added = call(url, QStringLiteral("host.add"), form, QString::fromStdString(result.token));
        if (codeOf(added) != 0) {
            error = QStringLiteral("host.add of %1 answered %2 %3")
                        .arg(QString::fromStdString(name))
                        .arg(codeOf(added))
                        .arg(added.text(QStringLiteral("msg")));
            return std::nullopt;
        }
        result.serverNames.push_back(name);
    }
    return result;
}

// Enough descriptors for the sockets and the clients.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto parsed = parseOptions(app.arguments());
    if (!parsed) {
        std::fprintf(stderr, "usage: bench_moorcell_load [--levels 8,32,128] [--seconds 10] [--sockets 300] "
                             "[--servers 300] [--only host.search|host.add]\n");
        return 2;
    }
    const Options options = *parsed;
    raiseDescriptorLimit();

    MoorcellRunner service;
    // The key file in the temporary data folder, never the operator's own.
    service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), QString());
    if (!service.start()) {
        std::fprintf(stderr, "moorcell did not start: %s\n", qPrintable(service.errorText()));
        return 2;
    }
    qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(service.serviceKeyFile()));
    ServiceKey::forget();
    const quint16 port = service.port();
    const qint64 pid = service.pid();
    std::printf("moorcell %s on 127.0.0.1:%d (pid %lld)\n", MOORCELL_PROGRAM, port, pid);

    QElapsedTimer clock;
    clock.start();
    QString error;
    const auto setup = setUp(service, options.servers, error);
    if (!setup) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("seeded %d servers in %.1f s; resident memory %.1f MiB\n", options.servers, clock.elapsed() / 1000.0,
                residentMiB(pid));

    LoadSockets sockets;
    clock.restart();
    sockets.start(port, setup->token, setup->serverNames, options.sockets);
    const bool settled = sockets.waitUntilSettled(Clock::now() + socketsOpenTimeout);
    const LoadSockets::Figures opened = sockets.figures();
    std::printf("load sockets: %d of %d open after %.1f s, %d refused%s\n", opened.open, options.sockets,
                clock.elapsed() / 1000.0, opened.refused, settled ? "" : ", the rest still waiting for the handshake");
    const double memoryBefore = residentMiB(pid);
    std::printf("resident memory before the run: %.1f MiB\n", memoryBefore);
    std::fflush(stdout);

    std::atomic<long long> addedCounter = 0;
    std::vector<LevelResult> results;
    const long long framesBefore = sockets.figures().frames;
    clock.restart();
    for (const int clients : options.levels) {
        results.push_back(runLevel(port, pid, setup->token, options, clients, addedCounter));
        printLevel(results.back(), options, sockets.figures());
        const std::vector<long long> &added = results.back().total.addedIds;
        const long long left = removeAdded(port, setup->token, added);
        std::printf("  removed the %zu servers the level added (%lld could not be removed)\n",
                    added.size() - std::size_t(left), left);
        std::fflush(stdout);
    }
    const double runSeconds = clock.elapsed() / 1000.0;
    const LoadSockets::Figures atEnd = sockets.figures();
    const double memoryAfter = residentMiB(pid);
    const bool serviceRan = !service.waitForExit(0);
    sockets.stop();
    service.stop();

    // The bounds.
    std::vector<std::string> missed;
    std::printf("\nsummary\n");
    if (!serviceRan) {
        if (service.exitStatus() == QProcess::CrashExit)
            std::printf("  moorcell ended during the run (killed by signal %d)\n", service.exitCode());
        else
            std::printf("  moorcell ended during the run (exit code %d)\n", service.exitCode());
        missed.push_back("service ended");
    }
    long long unanswered = 0, errors = 0;
    for (const LevelResult &result : results) {
        unanswered += result.total.unanswered;
        errors += result.total.errors;
    }
    std::printf("  unanswered requests: %lld, error replies: %lld (bound: none)\n", unanswered, errors);
    if (unanswered > 0)
        missed.push_back("unanswered requests");
    if (errors > 0)
        missed.push_back("error replies");

    const auto smallest = std::min_element(results.begin(), results.end(),
                                           [](const auto &a, const auto &b) { return a.clients < b.clients; });
    const auto largest = std::max_element(results.begin(), results.end(),
                                          [](const auto &a, const auto &b) { return a.clients < b.clients; });
    const double p99Low = percentile(smallest->total.latenciesMs, 0.99);
    const double p99High = percentile(largest->total.latenciesMs, 0.99);
    if (p99Low > 0 && p99High > 0) {
        const double ratio = p99High / p99Low;
        std::printf("  p99@%d / p99@%d: %.2f (bound: under %.0f)\n", largest->clients, smallest->clients, ratio,
                    maxP99Ratio);
        if (ratio >= maxP99Ratio)
            missed.push_back("p99 ratio");
    } else {
        std::printf("  p99@%d / p99@%d: no figure (a level got no answer)\n", largest->clients, smallest->clients);
        missed.push_back("p99 ratio");
    }

    const double growth = memoryAfter - memoryBefore;
    if (memoryBefore >= 0 && memoryAfter >= 0) {
        std::printf("  resident memory: %.1f MiB before, %.1f MiB after, %+.1f MiB (bound: within %.0f MiB)\n",
                    memoryBefore, memoryAfter, growth, maxMemoryGrowthMiB);
    } else {
        std::printf("  resident memory: unknown (bound: within %.0f MiB)\n", maxMemoryGrowthMiB);
    }
    if (memoryBefore < 0 || memoryAfter < 0 || growth > maxMemoryGrowthMiB)
        missed.push_back("resident memory");

    const long long framesDuringRun = atEnd.frames - framesBefore;
    const double expectedFrames = double(options.sockets) * runSeconds / 2.0;
    std::printf("  load sockets at the end: %d of %d open, %d ended after opening, %d stalled (no frame for %lld s); "
                "%lld frames received, %lld during the run (about %.0f expected)\n",
                atEnd.open, options.sockets, atEnd.ended, atEnd.stale, (long long)std::chrono::seconds(staleAfter).count(),
                atEnd.frames, framesDuringRun, expectedFrames);
    if (atEnd.open < options.sockets || atEnd.stale > 0)
        missed.push_back("load sockets");

    if (missed.empty()) {
        std::printf("\nresult: every bound met\n");
        return 0;
    }
    std::string list;
    for (const std::string &name : missed)
        list += (list.empty() ? "" : ", ") + name;
    std::printf("\nresult: BOUNDS MISSED: %s\n", list.c_str());
    return 1;
}
