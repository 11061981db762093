/*
 * Serves HTTP and WebSocket connections from one reactor thread built on epoll, while worker
 * threads run the handler. The reactor reads a head and a body, hands the request to a worker and
 * stops reading that connection until the reply is on its way out. Other threads reach connection
 * state by posting commands that name a connection by id, since it may be gone by the time they
 * run. The exception is Wire, through which a worker may write a plain reply directly. A dropped
 * connection stays in the map until the end of the turn, so references to it hold until then.
 */
#include "http/HttpServer.h"

#include "ApiError.h"
#include "JsonReply.h"
#include "TempFile.h"
#include "ThreadName.h"
#include "http/WebSocketFrames.h"

#include <Poco/Net/SocketImpl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <system_error>

namespace moorcell {

namespace {

// The reply to a request that failed before or outside its method.
HttpResponse failureResponse(const std::exception &error)
{
    // The HTTP status is 500 whatever the exception; the code and text inside the JSON tell one
    // failure from another.
    const ApiError reply = replyErrorOf(error);
    return jsonResponse(500, reply.code(), reply.what());
}

} // namespace

namespace {

// Connection ids share the epoll key space with these two values, so no connection may be given id
// 0 or 1.
constexpr std::uint64_t listenerKey = 0;
constexpr std::uint64_t wakeKey = 1;
// How long a closing connection may take to flush, and to let the client
// read what was written before the socket goes.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr auto shutdownTime = std::chrono::seconds(1);
// A WebSocket client that reads nothing is dropped once this much waits.
constexpr std::size_t maxSocketBacklog = 1 << 20;
constexpr auto sweepInterval = std::chrono::milliseconds(50);

const std::string malformedMessage = "请求格式错误";

std::optional<std::uint64_t> parseLength(const std::string &text)
{
    // Nineteen digits give at most 9999999999999999999, which fits in 64 bits, so std::stoull
    // cannot throw for range. Signs and blanks are refused, though std::stoull itself would accept
    // them.
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    return std::stoull(text);
}

} // namespace

// The socket of a connection as the threads that answer requests see it.
// The thread that answers a request may write the reply itself; the reactor
// closes the socket only under the mutex, so such a write never reaches a
// descriptor that was closed (and perhaps reused) meanwhile.
struct HttpServer::Wire
{
    std::mutex mutex;
    int fd = -1;

    // Sends head then body, what the socket takes without waiting: how many
    // bytes of the two went out, or std::string::npos when the connection
    // failed or is gone.
    std::size_t send(std::string_view head, std::string_view body)
    {
        // Held for the whole write, so that close waits until the descriptor is no longer in use.
        // The wait is short because the send does not block.
        std::lock_guard lock(mutex);
        if (fd < 0)
            return std::string::npos;
        const std::size_t total = head.size() + body.size();
        std::size_t sent = 0;
        while (sent < total) {
            iovec parts[2];
            std::size_t count = 0;
            if (sent < head.size())
                parts[count++] = {const_cast<char *>(head.data()) + sent, head.size() - sent};
            // With a head of 100 bytes and a body of 50, sent = 120 gives bodyFrom = 20 and only
            // the body's last 30 bytes are offered. While sent is below 100, both parts go out in
            // one call.
            const std::size_t bodyFrom = sent > head.size() ? sent - head.size() : 0;
            if (bodyFrom < body.size())
                parts[count++] = {const_cast<char *>(body.data()) + bodyFrom, body.size() - bodyFrom};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = count;
            // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default
            // ends the process.
            const ssize_t written = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                // A full socket is no failure: the count so far is returned and the caller
                // arranges for the rest.
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                return std::string::npos;
            }
            sent += std::size_t(written);
        }
        return sent;
    }

    void close()
    {
        std::lock_guard lock(mutex);
        ::close(fd);
        fd = -1;
    }
};

// What the reactor knows of one connection. Its fields belong to the reactor thread and have no
// lock; only the Wire is shared with the thread that answers.
struct HttpServer::Connection
{
    // A request goes Head, Body, Waiting (with a worker), Writing, then back to Head on a
    // kept-alive connection. Socket follows a 101 reply. Linger follows the last byte written on a
    // connection that is to close, and what is still read then is thrown away.
    enum class State { Head, Body, Waiting, Writing, Socket, Linger };

    std::uint64_t id = 0;
    int fd = -1;
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    State state = State::Head;
    bool closed = false;
    // The events now registered with epoll, kept so that updateInterest can skip a system call
    // that would change nothing.
    std::uint32_t interest = 0;

    // Bytes read but not yet used. They may already hold the start of the next request while the
    // present one is being answered.
    std::string in;
    std::string out;
    // How much of out has been sent. Data is unsent while outPos < out.size().
    std::size_t outPos = 0;
    Clock::time_point lastRead;
    Clock::time_point lastWrite;
    // When the last reply was fully written, or the connection was accepted.
    Clock::time_point idleSince;
    Clock::time_point lingerUntil;

    // The request being read, then answered.
    HttpRequest request;
    std::uint64_t bodyLeft = 0;
    // A body too large for memory; the file goes with the last owner.
    std::shared_ptr<TempFile> spool;
    bool keepAlive = true;
    int minorVersion = 1;
    bool headRequest = false;
    bool closeAfterWrite = false;
    std::vector<std::function<void()>> afterSent;

    // WebSocket: a message in fragments, and whether a close frame went out.
    std::string fragments;
    bool inFragments = false;
    bool closing = false;
};

// The port is read from the bound socket, so hostAllowed compares with the one really in use. The
// default limits hold until setLimits is called. The hashing pool leaves one processor free: 8
// give 7 threads, while 1, or 0 for an unknown number, still gives 1.
HttpServer::HttpServer(Poco::Net::ServerSocket socket, std::string spoolDir, Handler handler)
    : m_listener(std::move(socket))
    , m_port(m_listener.address().port())
    , m_spoolDir(std::move(spoolDir))
    , m_handler(std::move(handler))
    , m_requestTimeoutMs(ConnectionLimits().requestTimeout.count())
    , m_keepAliveTimeoutMs(ConnectionLimits().keepAliveTimeout.count())
    , m_maxBodyBytes(ConnectionLimits().maxBodyBytes)
    , m_workers("request", workerThreads)
    , m_hashing("hashing", std::max(2u, std::thread::hardware_concurrency()) - 1)
{
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::setLimits(const ConnectionLimits &limits)
{
    // The reactor reads these values while another thread sets them, hence the load() calls in
    // deadlineOf.
    m_requestTimeoutMs = limits.requestTimeout.count();
    m_keepAliveTimeoutMs = limits.keepAliveTimeout.count();
    m_maxBodyBytes = limits.maxBodyBytes;
    // The reactor may sleep until a deadline of the limits before: it
    // reckons its wait again.
    if (m_thread.joinable())
        post([] {});
}

// Sets up epoll, the wake descriptor and the hub before the reactor thread starts. Commands the
// hub posts in between wait in the queue and are run on the reactor's first wake. Throws
// std::system_error, with no thread started, when a descriptor cannot be made.
void HttpServer::start()
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "epoll");
    // acceptAll accepts until the queue is empty; on a blocking listener its last call would hold
    // up the reactor.
    m_listener.setBlocking(false);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = listenerKey;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener.impl()->sockfd(), &event);
    event.data.u64 = wakeKey;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &event);

    // The hub's callbacks only post, so they may come from a thread other than the reactor's.
    m_hub.start([this](std::uint64_t id, std::string frame) { sendSocketFrame(id, std::move(frame)); },
                [this](std::uint64_t id, std::uint16_t code) {
                    post([this, id, code] {
                        const auto it = m_connections.find(id);
                        if (it != m_connections.end() && !it->second->closed)
                            closeSocket(*it->second, code);
                    });
                });
    m_thread = std::thread([this] {
        nameThisThread("reactor");
        run();
    });
}

// Shuts down in stages: no new connections, then the hub and the pools, then the connections.
// Commands run in the order they were posted, so replies posted before the pools have stopped are
// handled before the shutdown command below. Must not be called on the reactor thread, which it
// joins.
void HttpServer::stop()
{
    // The reactor is not running, either because start was not called or because an earlier stop
    // has joined it. The pools exist from construction on and still have to be stopped.
    if (!m_thread.joinable()) {
        m_hub.stop();
        m_workers.stop();
        m_hashing.stop();
        return;
    }
    post([this] {
        // Also keeps sweep from adding the listener to epoll again once it is closed.
        m_accepting = false;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listener.impl()->sockfd(), nullptr);
        m_listener.close();
    });
    m_hub.stop();
    // The requests taken are answered before the connections go.
    m_workers.stop();
    m_hashing.stop();
    post([this] {
        m_shuttingDown = true;
        m_shutdownDeadline = Clock::now() + shutdownTime;
        for (auto &[id, connection] : m_connections) {
            Connection &c = *connection;
            if (c.closed)
                continue;
            // WebSocket clients get a close frame and connections with nothing unsent go at once.
            // Those still writing have until the deadline.
            if (c.state == Connection::State::Socket)
                closeSocket(c, WebSocketFrames::GoingAway);
            else if (c.out.size() == c.outPos)
                drop(c);
        }
    });
    // The reactor uses both descriptors until it ends, so they are closed only after the join.
    m_thread.join();
    ::close(m_epoll);
    ::close(m_wakeFd);
    m_epoll = m_wakeFd = -1;
}

void HttpServer::post(std::function<void()> command)
{
    bool wake = false;
    {
        // A push onto an empty queue writes to the wake descriptor. The reactor reads that
        // descriptor before it swaps the queue out, so a command pushed after the swap finds the
        // queue empty and wakes it again; no command is left waiting.
        std::lock_guard lock(m_commandMutex);
        // Commands already waiting have woken the reactor.
        wake = m_commands.empty();
        m_commands.push_back(std::move(command));
    }
    if (!wake)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
}

void HttpServer::runCommands()
{
    // The commands run outside the lock, because many of them post or take other locks. What they
    // post themselves waits for the next turn.
    std::deque<std::function<void()>> commands;
    {
        std::lock_guard lock(m_commandMutex);
        commands.swap(m_commands);
    }
    for (auto &command : commands)
        command();
}

void HttpServer::run()
{
    epoll_event events[256];
    m_lastSweep = Clock::now();
    int timeout = waitTimeout(m_lastSweep);
    // One turn handles events, then commands, then deadlines, and last erases what was dropped.
    // Erasing earlier would leave dangling references in callers such as readFrom, which look at
    // the connection again after a call that may have dropped it.
    for (;;) {
        const int count = ::epoll_wait(m_epoll, events, 256, timeout);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == listenerKey) {
                acceptAll();
            } else if (key == wakeKey) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto read = ::read(m_wakeFd, &value, sizeof value);
            } else {
                // An event collected earlier in this turn may name a connection that has been
                // dropped since, so the id is looked up again.
                const auto it = m_connections.find(key);
                if (it != m_connections.end() && !it->second->closed)
                    onEvent(*it->second, events[i].events);
            }
        }
        runCommands();
        const auto now = Clock::now();
        if (now - m_lastSweep >= sweepInterval) {
            m_lastSweep = now;
            sweep(now);
        }
        for (const std::uint64_t id : m_dropped)
            m_connections.erase(id);
        m_dropped.clear();
        // After activity the next turn comes soon anyway: the exact time-out
        // (a look at every connection) only once all is quiet.
        timeout = count > 0 ? int(sweepInterval.count()) : waitTimeout(now);
        if (m_shuttingDown && (now >= m_shutdownDeadline || std::all_of(m_connections.begin(), m_connections.end(), [](const auto &entry) {
                                   return entry.second->outPos >= entry.second->out.size();
                               })))
            break;
    }
    for (auto &[id, connection] : m_connections)
        drop(*connection);
    m_connections.clear();
}

// An idle service sleeps until the first connection deadline (a kept-alive
// connection's time-out, a stalled request or reader, the end of a linger)
// or until something happens; the sweep that acts on a deadline runs at most
// every sweepInterval, and deadlines within sweepInterval of the first are
// met together.
int HttpServer::waitTimeout(Clock::time_point now) const
{
    // A paused listener is added back by sweep, so the reactor has to wake soon even when no
    // connection has a deadline.
    if (m_shuttingDown || m_listenerPaused)
        return int(sweepInterval.count());
    std::optional<Clock::time_point> next;
    for (const auto &[id, connection] : m_connections) {
        if (connection->closed)
            continue;
        if (const auto deadline = deadlineOf(*connection); deadline && (!next || *deadline < *next))
            next = deadline;
    }
    if (!next)
        return -1;
    // Deadlines close to the first one (the connections of one burst of
    // calls) are met by the same wake, a little late rather than one by one.
    Clock::time_point last = *next;
    // With deadlines at 5000, 5030 and 5100 ms, the first is 5000 and the limit 5050, so last
    // becomes 5030. One wake then serves the first two, and the third gets its own.
    for (const auto &[id, connection] : m_connections) {
        if (connection->closed)
            continue;
        if (const auto deadline = deadlineOf(*connection); deadline && *deadline <= *next + sweepInterval)
            last = std::max(last, *deadline);
    }
    const auto due = std::max(last, m_lastSweep + sweepInterval);
    // Rounded up: a wake just before the deadline would find nothing due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    // A deadline already past gives 0. A wait too long for an int is cut short, which costs one
    // early wake after which the time is reckoned again.
    return int(std::clamp<std::int64_t>(wait.count(), 0, std::numeric_limits<int>::max()));
}

// The moment at which sweep drops the connection, or nothing while it may wait without limit.
// waitTimeout uses the same rule, so the reactor wakes for the deadlines that sweep acts on.
std::optional<HttpServer::Clock::time_point> HttpServer::deadlineOf(const Connection &c) const
{
    const auto requestTimeout = std::chrono::milliseconds(m_requestTimeoutMs.load());
    const auto keepAliveTimeout = std::chrono::milliseconds(m_keepAliveTimeoutMs.load());
    switch (c.state) {
    case Connection::State::Head:
        // Idle time counts from the end of the last reply, not from the last read. If a request
        // read at 0 ms is answered at 8000 ms, a 5000 ms time-out ends at 13000; counted from the
        // read it would have passed before the answer.
        return c.in.empty() ? std::max(c.idleSince, c.lastRead) + keepAliveTimeout : c.lastRead + requestTimeout;
    case Connection::State::Body:
        return c.lastRead + requestTimeout;
    case Connection::State::Linger:
        return c.lingerUntil;
    case Connection::State::Waiting:
        // The client has sent its whole request, and the handler may take as long as it needs.
        return std::nullopt;
    case Connection::State::Writing:
    case Connection::State::Socket:
        // A reader that stalls is measured from the last progress in writing, so a long reply to a
        // slow but steady client is not cut off.
        if (c.outPos < c.out.size())
            return c.lastWrite + requestTimeout;
        return std::nullopt;
    }
    return std::nullopt;
}

void HttpServer::acceptAll()
{
    if (!m_accepting)
        return;
    for (;;) {
        const int fd = ::accept4(m_listener.impl()->sockfd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // The listener is level-triggered: left in epoll, it would report the waiting
            // connection again at once and the loop would spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop listening for a moment (see sweep).
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listener.impl()->sockfd(), nullptr);
                m_listenerPaused = true;
            }
            return;
        }
        // Replies are small and answered at once: without TCP_NODELAY every
        // small reply on a kept-alive connection waits out the peer's delayed ACK.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->id = m_nextId++;
        connection->fd = fd;
        connection->wire->fd = fd;
        connection->lastRead = connection->lastWrite = connection->idleSince = Clock::now();
        connection->interest = EPOLLIN | EPOLLRDHUP;
        epoll_event event{};
        event.events = connection->interest;
        event.data.u64 = connection->id;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            continue;
        }
        m_connections.emplace(connection->id, std::move(connection));
    }
}

void HttpServer::onEvent(Connection &connection, std::uint32_t events)
{
    // epoll reports these two even when the interest is 0, so a broken connection is noticed while
    // its request is with a worker.
    if (events & (EPOLLERR | EPOLLHUP)) {
        drop(connection);
        return;
    }
    if (events & EPOLLOUT)
        flush(connection);
    // The flush above may have dropped the connection.
    if (!connection.closed && (events & (EPOLLIN | EPOLLRDHUP)))
        readFrom(connection);
}

void HttpServer::readFrom(Connection &connection)
{
    char buffer[64 * 1024];
    // A few reads a turn, so that one fast sender does not hold up the others.
    for (int turn = 0; turn < 8 && !connection.closed; ++turn) {
        const ssize_t count = ::recv(connection.fd, buffer, sizeof buffer, 0);
        // The client has closed its sending side. The connection goes at once, even if a reply is
        // still due.
        if (count == 0) {
            drop(connection);
            return;
        }
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(connection);
            break;
        }
        connection.lastRead = Clock::now();
        // The bytes are read only to empty the socket. lingerUntil is fixed, so a client that
        // keeps sending does not prolong the wait.
        if (connection.state == Connection::State::Linger)
            continue;
        connection.in.append(buffer, std::size_t(count));
        // This call may change the state, answer or drop the connection, so the loop looks at both
        // again afterwards.
        advance(connection);
        // A request taken, or a reply being written: read no further for now.
        if (connection.state == Connection::State::Waiting || connection.state == Connection::State::Writing
            || connection.closed)
            break;
    }
}

// Moves the connection on with what it has read.
void HttpServer::advance(Connection &connection)
{
    // Several steps may follow from one read: a small request has its head and body taken in two
    // passes and ends in Waiting. A request without a body passes through Body too, where takeBody
    // dispatches it at once.
    while (!connection.closed) {
        switch (connection.state) {
        case Connection::State::Head:
            if (!takeHead(connection))
                return;
            break;
        case Connection::State::Body:
            takeBody(connection);
            if (connection.state == Connection::State::Body)
                return;
            break;
        case Connection::State::Socket:
            readFrames(connection);
            return;
        case Connection::State::Linger:
            connection.in.clear();
            return;
        case Connection::State::Waiting:
        case Connection::State::Writing:
            return;
        }
    }
}

// Takes a request's head when it is complete. False when more is needed or
// the request was refused.
bool HttpServer::takeHead(Connection &connection)
{
    const std::size_t end = connection.in.find("\r\n\r\n");
    // The limit includes the blank line: a terminator found at 65532 makes a head of exactly 65536
    // bytes, which is accepted, and one at 65533 is refused. Without a terminator, the head is
    // refused as soon as more than 65536 bytes have gathered.
    if (end == std::string::npos || end + 4 > ConnectionLimits::maxHeadBytes) {
        if (end != std::string::npos || connection.in.size() > ConnectionLimits::maxHeadBytes)
            refuse(connection, jsonResponse(431, 431, "请求头过大"));
        return false;
    }
    auto request = parseRequestHead(connection.in.data(), end + 4);
    connection.in.erase(0, end + 4);
    if (!request) {
        refuse(connection, jsonResponse(400, 400, malformedMessage));
        return false;
    }
    if (!hostAllowed(*request)) {
        refuse(connection, jsonResponse(403, 403, "拒绝访问"));
        return false;
    }

    std::optional<std::uint64_t> length;
    bool lengthValid = true;
    for (const auto &[name, value] : request->headers) {
        // Only a body of announced length can be read here. A chunked one would be taken for the
        // next request.
        if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            refuse(connection, jsonResponse(411, 411, "请求需要 Content-Length"));
            return false;
        }
        if (equalsIgnoringCase(name, "Content-Length")) {
            const auto parsed = parseLength(value);
            // A repeated Content-Length is accepted when the values agree. With 5 and then 7 the
            // flag turns false and stays so, because two lengths leave it open where the body
            // ends.
            lengthValid = lengthValid && parsed && (!length || *length == *parsed);
            length = parsed;
        }
    }
    if (!lengthValid) {
        refuse(connection, jsonResponse(400, 400, malformedMessage));
        return false;
    }
    // A POST has to state its length, even if it is 0. Other methods without one are taken to have
    // no body.
    if (!length && request->method == "POST") {
        refuse(connection, jsonResponse(411, 411, "请求需要 Content-Length"));
        return false;
    }
    const std::uint64_t size = length.value_or(0);
    if (size > m_maxBodyBytes) {
        refuse(connection, jsonResponse(413, 413, "请求体过大"));
        return false;
    }

    connection.keepAlive = request->wantsKeepAlive();
    connection.minorVersion = request->minorVersion;
    connection.headRequest = request->method == "HEAD";
    connection.request = std::move(*request);
    connection.request.body.size = size;
    connection.bodyLeft = size;
    // The size is known before the first byte of the body, so the choice between file and memory
    // is made once. It also bounds the reserve below to 1 MiB, whatever length the client
    // announces.
    if (size > ConnectionLimits::maxInMemoryBody) {
        try {
            connection.spool = TempFile::create(m_spoolDir);
        } catch (const std::exception &e) {
            std::cerr << "moorcell: cannot spool a request body: " << e.what() << std::endl;
            refuse(connection, failureResponse(e));
            return false;
        }
        connection.request.body.filePath = connection.spool->path();
    } else {
        connection.request.body.inMemory.reserve(std::size_t(size));
    }
    const auto expect = connection.request.header("Expect");
    // Such a client holds its body back until it gets this line. It is sent after the checks
    // above, so a refused request gets its final status without the body being sent. The state is
    // still Head here, so onFlushed does not take this for the end of a reply.
    if (size > 0 && expect && equalsIgnoringCase(*expect, "100-continue")) {
        connection.out += "HTTP/1.1 100 Continue\r\n\r\n";
        flush(connection);
    }
    connection.state = Connection::State::Body;
    return true;
}

void HttpServer::takeBody(Connection &connection)
{
    // With 100 bytes left and 130 in the buffer, 100 are taken and the other 30 stay as the start
    // of the next request. onFlushed comes back to them after the reply.
    const std::size_t count = std::size_t(std::min<std::uint64_t>(connection.bodyLeft, connection.in.size()));
    if (count > 0) {
        if (connection.spool) {
            try {
                connection.spool->write(connection.in.data(), count);
            } catch (const std::exception &e) {
                std::cerr << "moorcell: cannot spool a request body: " << e.what() << std::endl;
                refuse(connection, failureResponse(e));
                return;
            }
        } else {
            connection.request.body.inMemory.append(connection.in, 0, count);
        }
        connection.in.erase(0, count);
        connection.bodyLeft -= count;
    }
    if (connection.bodyLeft == 0)
        dispatch(connection);
}

// Hands the complete request to a worker, together with a responder that brings the reply back. On
// return the connection is in Waiting, or has been refused or dropped.
void HttpServer::dispatch(Connection &connection)
{
    if (connection.spool) {
        try {
            // The gathered bytes have to be in the file before the handler opens it by its path.
            connection.spool->finish();
        } catch (const std::exception &e) {
            std::cerr << "moorcell: cannot spool a request body: " << e.what() << std::endl;
            refuse(connection, failureResponse(e));
            return;
        }
    }
    connection.state = Connection::State::Waiting;
    // Reading stops while the request is with a worker. What the client sends meanwhile stays in
    // the socket's buffer, which in the end slows the client down instead of filling memory here.
    updateInterest(connection);
    // Shared, because std::function requires a callable that can be copied.
    auto request = std::make_shared<HttpRequest>(std::move(connection.request));
    connection.request = HttpRequest();
    const std::uint64_t id = connection.id;
    // A plain reply on a connection that stays open is written by the thread
    // that made it, unless something is still on its way out before it.
    std::shared_ptr<Wire> wire;
    if (connection.keepAlive && connection.outPos == connection.out.size())
        wire = connection.wire;
    // The responder keeps the spooled body until the request is answered.
    Responder respond = [this, id, spool = connection.spool, wire, minorVersion = connection.minorVersion,
                         headRequest = connection.headRequest](HttpResponse response) {
        // The direct write is only for replies that need nothing more than to be sent. A 101
        // changes the state, a close has to linger and afterSent has to wait for the last byte, so
        // these go through onReply.
        if (wire && response.status != 101 && !response.close && response.afterSent.empty()) {
            response.headOnly = response.headOnly || headRequest;
            // Made before the body is moved out, since Content-Length comes from the body's size.
            std::string head = serializeHead(response, true, minorVersion);
            std::string body = response.headOnly ? std::string() : std::move(response.body);
            const std::size_t sent = wire->send(head, body);
            // What the socket did not take goes out from the reactor: the
            // body itself (a large list), not a copy, once the head is out.
            std::string rest;
            // Take a head of 120 bytes and a body of 1000. With sent = 700 the body is passed on
            // with restFrom = 580. With sent = 50 the rest is the last 70 bytes of the head plus
            // the body, from 0. With everything sent restFrom is 1000, and flush finds nothing to
            // do but finish.
            std::size_t restFrom = 0;
            if (sent != std::string::npos && sent >= head.size()) {
                rest = std::move(body);
                restFrom = sent - head.size();
            } else if (sent != std::string::npos) {
                rest = head.substr(sent) + body;
            }
            post([this, id, rest = std::move(rest), restFrom, sent]() mutable {
                onWritten(id, std::move(rest), restFrom, sent);
            });
            return;
        }
        post([this, id, response = std::move(response)]() mutable { onReply(id, std::move(response)); });
    };
    const bool posted = m_workers.post([this, request, respond = std::move(respond)] {
        try {
            m_handler(*request, respond);
        } catch (const std::exception &e) {
            std::cerr << "moorcell: request failed: " << e.what() << std::endl;
            respond(failureResponse(e));
        }
    });
    // The pool did not take the request, so no reply will come and the connection would stay in
    // Waiting, which has no deadline.
    if (!posted)
        drop(connection);
}

void HttpServer::onReply(std::uint64_t id, HttpResponse response)
{
    const auto it = m_connections.find(id);
    // No one is left to read the reply, but its afterSent actions still have to run, as
    // HttpResponse promises.
    if (it == m_connections.end() || it->second->closed || it->second->state != Connection::State::Waiting) {
        runAfterSent(std::move(response.afterSent));
        return;
    }
    Connection &connection = *it->second;
    connection.spool.reset();
    if (response.status == 101 && response.socketStream) {
        connection.out += serializeResponse(response, true, 1);
        connection.state = Connection::State::Socket;
        // The state is set and the hub told before the flush. If the flush fails, drop sees Socket
        // and reports the end of a connection the hub already knows.
        m_hub.opened(id, std::move(response.socketToken), std::move(response.socketStream));
        flush(connection);
        if (!connection.closed) {
            updateInterest(connection);
            // Looks at once for frames that came while reading was off.
            readFrom(connection);
        }
        return;
    }
    // The reply to HEAD is its head only, whoever made it.
    response.headOnly = response.headOnly || connection.headRequest;
    const bool keepAlive = connection.keepAlive && !response.close && !m_shuttingDown;
    connection.out += serializeResponse(response, keepAlive, connection.minorVersion);
    connection.closeAfterWrite = !keepAlive;
    // Stored before the flush, which may write everything and run them at once. If the connection
    // breaks instead, drop runs them.
    connection.afterSent = std::move(response.afterSent);
    connection.state = Connection::State::Writing;
    // A complete flush may already have moved on to Linger or to the next request, so
    // updateInterest goes by the state as it is now, not by Writing.
    flush(connection);
    if (!connection.closed)
        updateInterest(connection);
}

// The reactor's part after a worker has written through the Wire: queues what the socket did not
// take, or, with nothing left, moves on to the next request. A reply to a connection that is gone
// is ignored.
void HttpServer::onWritten(std::uint64_t id, std::string rest, std::size_t restFrom, std::size_t sent)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second->closed || it->second->state != Connection::State::Waiting)
        return;
    Connection &connection = *it->second;
    connection.spool.reset();
    if (sent == std::string::npos) {
        drop(connection);
        return;
    }
    // Taking the string over spares a copy of a large body; restFrom marks what has been sent of
    // it.
    if (connection.out.empty()) {
        connection.out = std::move(rest);
        connection.outPos = restFrom;
    } else {
        connection.out.append(rest, restFrom);
    }
    // The head already told the client that the connection stays open, but during a shutdown it is
    // closed all the same.
    connection.closeAfterWrite = m_shuttingDown;
    connection.state = Connection::State::Writing;
    // The worker's own write did not touch lastWrite. Left at an old value, it could put the
    // deadline of a slow reader in the past.
    connection.lastWrite = Clock::now();
    flush(connection);
    if (!connection.closed)
        updateInterest(connection);
}

// Answers at once and closes: the rest of the request is not read.
void HttpServer::refuse(Connection &connection, HttpResponse response)
{
    // The file and the partial request go now, and unread input is discarded, because it can no
    // longer be told where the next request would begin.
    connection.spool.reset();
    connection.request = HttpRequest();
    connection.in.clear();
    connection.out += serializeResponse(response, false, 1);
    connection.closeAfterWrite = true;
    connection.state = Connection::State::Writing;
    flush(connection);
    if (!connection.closed)
        updateInterest(connection);
}

void HttpServer::readFrames(Connection &connection)
{
    using namespace WebSocketFrames;
    while (!connection.closed && !connection.closing) {
        Frame frame;
        // The loop relies on this call to take the frame it returns out of the buffer, and to
        // leave an incomplete one there for the next read.
        const ReadResult result = readClientFrame(connection.in, maxClientFrame, frame);
        if (result == ReadResult::Incomplete)
            return;
        if (result == ReadResult::TooBig)
            return closeSocket(connection, MessageTooBig);
        if (result == ReadResult::Malformed)
            return closeSocket(connection, ProtocolError);
        switch (frame.opcode) {
        case Ping:
            connection.out += encode(Pong, frame.payload);
            flush(connection);
            break;
        case Pong:
            break;
        case Close:
            return closeSocket(connection, NormalClose);
        case Text:
        case Binary:
        case Continuation:
            // A continuation is valid only inside a message, and a new message only outside one.
            // Ping and Pong do not come here, so they may arrive between fragments without
            // disturbing them.
            if ((frame.opcode == Continuation) != connection.inFragments)
                return closeSocket(connection, ProtocolError);
            if (frame.opcode != Continuation)
                connection.fragments = frame.opcode == Text ? std::string() : std::string(1, '\0');
            connection.fragments += frame.payload;
            connection.inFragments = !frame.final;
            // The limit holds for the joined message, not just for one frame. The extra byte
            // leaves room for the NUL that marks a binary message.
            if (connection.fragments.size() > maxClientFrame + 1)
                return closeSocket(connection, MessageTooBig);
            // Binary messages are marked with a leading NUL and ignored.
            if (frame.final && (connection.fragments.empty() || connection.fragments.front() != '\0'))
                m_hub.received(connection.id, connection.fragments);
            break;
        default:
            return closeSocket(connection, ProtocolError);
        }
    }
}

void HttpServer::closeSocket(Connection &connection, std::uint16_t code)
{
    if (connection.closing)
        return;
    // Set first: from here on no frame is read and sendSocketFrame queues nothing, so the close
    // frame is the last thing sent. Frames already in out still go before it.
    connection.closing = true;
    connection.in.clear();
    m_hub.closed(connection.id);
    connection.out += WebSocketFrames::closeFrame(WebSocketFrames::CloseCode(code));
    connection.closeAfterWrite = true;
    flush(connection);
    if (!connection.closed)
        updateInterest(connection);
}

void HttpServer::sendSocketFrame(std::uint64_t id, std::string frame)
{
    post([this, id, frame = std::move(frame)] {
        const auto it = m_connections.find(id);
        if (it == m_connections.end() || it->second->closed || it->second->closing
            || it->second->state != Connection::State::Socket)
            return;
        Connection &connection = *it->second;
        // Checked before the frame is added, so a single frame may take the backlog past 1 MiB;
        // the next one then drops the client if it still has not read.
        if (connection.out.size() - connection.outPos > maxSocketBacklog) {
            drop(connection);
            return;
        }
        connection.out += frame;
        flush(connection);
        if (!connection.closed)
            updateInterest(connection);
    });
}

// Sends what the socket takes. With nothing unsent it goes straight to onFlushed, which onWritten
// relies on. On return the connection may be closed or in another state, so callers check closed.
// If data is left, it takes EPOLLOUT, set by updateInterest, to go on.
void HttpServer::flush(Connection &connection)
{
    while (connection.outPos < connection.out.size()) {
        const ssize_t count = ::send(connection.fd, connection.out.data() + connection.outPos,
                                     connection.out.size() - connection.outPos, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            drop(connection);
            return;
        }
        connection.outPos += std::size_t(count);
        connection.lastWrite = Clock::now();
    }
    connection.out.clear();
    connection.outPos = 0;
    onFlushed(connection);
}

void HttpServer::onFlushed(Connection &connection)
{
    // Emptied before they are handed on, so that a later drop does not run them a second time.
    if (!connection.afterSent.empty())
        runAfterSent(std::exchange(connection.afterSent, {}));
    if (connection.closeAfterWrite) {
        connection.closeAfterWrite = false;
        linger(connection);
        return;
    }
    if (connection.state == Connection::State::Writing) {
        // The state has to be Head before advance runs, or the next request, already in the
        // buffer, would not be looked at. The recursion stays shallow, since dispatch leaves the
        // answer to a worker.
        connection.state = Connection::State::Head;
        connection.idleSince = Clock::now();
        connection.request = HttpRequest();
        updateInterest(connection);
        // A request that came meanwhile.
        advance(connection);
    }
}

// Everything is written: shut the sending side and let the client read it
// before the socket goes (a close with unread input would reset it).
void HttpServer::linger(Connection &connection)
{
    // The reactor is about to end and does not wait for clients to finish reading.
    if (m_shuttingDown) {
        drop(connection);
        return;
    }
    ::shutdown(connection.fd, SHUT_WR);
    connection.state = Connection::State::Linger;
    connection.in.clear();
    connection.lingerUntil = Clock::now() + lingerTime;
    updateInterest(connection);
}

void HttpServer::updateInterest(Connection &connection)
{
    if (connection.closed)
        return;
    // Writing is asked for only while data is unsent: a socket with free room is ready at all
    // times and would wake the loop without pause.
    const bool writing = connection.outPos < connection.out.size();
    std::uint32_t interest = writing ? EPOLLOUT : 0;
    switch (connection.state) {
    case Connection::State::Head:
    case Connection::State::Body:
    case Connection::State::Socket:
    case Connection::State::Linger:
        interest |= EPOLLIN | EPOLLRDHUP;
        break;
    case Connection::State::Waiting:
    case Connection::State::Writing:
        break;
    }
    if (connection.interest == interest)
        return;
    epoll_event event{};
    event.events = interest;
    event.data.u64 = connection.id;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.fd, &event);
    connection.interest = interest;
}

// Ends a connection from any state; a second call does nothing. The object itself stays until run
// erases it at the end of the turn, so callers may still read closed.
void HttpServer::drop(Connection &connection)
{
    if (connection.closed)
        return;
    connection.closed = true;
    if (connection.state == Connection::State::Socket)
        m_hub.closed(connection.id);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection.fd, nullptr);
    // Waits for a worker that is writing through the Wire. After this its send finds fd at -1 and
    // reports the connection as gone.
    connection.wire->close();
    connection.fd = -1;
    m_dropped.push_back(connection.id);
    connection.spool.reset();
    if (!connection.afterSent.empty())
        runAfterSent(std::exchange(connection.afterSent, {}));
}

void HttpServer::sweep(Clock::time_point now)
{
    // Tries the listener again after a pause. If descriptors are still short, acceptAll pauses it
    // once more.
    if (m_listenerPaused && m_accepting) {
        m_listenerPaused = false;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = listenerKey;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listener.impl()->sockfd(), &event);
    }
    for (auto &[id, connection] : m_connections) {
        Connection &c = *connection;
        if (c.closed)
            continue;
        if (const auto deadline = deadlineOf(c); deadline && now >= *deadline)
            drop(c);
    }
}

void HttpServer::runAfterSent(std::vector<std::function<void()>> actions)
{
    if (actions.empty())
        return;
    // The actions run on a worker, so a slow one does not hold up the reactor. Exceptions are
    // caught one by one, so that a failing action does not keep the later ones from running.
    m_workers.post([actions = std::move(actions)] {
        for (const auto &action : actions) {
            try {
                action();
            } catch (const std::exception &e) {
                std::cerr << "moorcell: after-reply action failed: " << e.what() << std::endl;
            }
        }
    });
}

bool HttpServer::hostAllowed(const HttpRequest &request) const
{
    const std::string port = std::to_string(m_port);
    const auto host = request.header("Host");
    if (!host || !(*host == "127.0.0.1:" + port || equalsIgnoringCase(*host, "localhost:" + port)))
        return false;
    // Browsers send Origin with cross-site requests, so one that is present has to be the
    // service's own. Clients that are not browsers usually leave it out, which is allowed.
    const auto origin = request.header("Origin");
    return !origin || *origin == "http://127.0.0.1:" + port || equalsIgnoringCase(*origin, "http://localhost:" + port);
}

} // namespace moorcell
