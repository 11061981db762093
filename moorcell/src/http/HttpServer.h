#pragma once

#include "http/ConnectionLimits.h"
#include "http/HttpMessage.h"
#include "http/SocketHub.h"
#include "http/WorkerPool.h"

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace moorcell {

// The service's connection layer. One reactor thread (epoll, non-blocking
// sockets) accepts every connection, reads each request's head and body,
// refuses what must not be served (foreign Origin or Host: 403; no
// Content-Length on a POST, or a chunked body: 411; a body over the cap: 413;
// a head over 64 KiB: 431) and hands complete requests to the worker pool.
// The handler runs there and answers through its responder, from any
// thread. A plain reply on a kept-alive connection is written by the thread
// that answers (what the socket does not take at once goes to the reactor);
// the reactor writes every other reply. A reply of status 101 turns the
// connection into a WebSocket that the reactor reads (text, ping, close) and
// the socket hub feeds.
class HttpServer
{
public:
    using Responder = std::function<void(HttpResponse response)>;
    // Runs on a worker thread. Must answer every request exactly once (it may
    // hand the responder on to another thread).
    using Handler = std::function<void(HttpRequest &request, const Responder &respond)>;

    static constexpr unsigned workerThreads = 16;
    // Frames a WebSocket client sends may not exceed this (else close 1009).
    static constexpr std::size_t maxClientFrame = 4096;

    // socket is bound and listening; spoolDir holds the bodies too large to
    // keep in memory.
    HttpServer(Poco::Net::ServerSocket socket, std::string spoolDir, Handler handler);
    ~HttpServer();

    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    void start();
    // Stops accepting, finishes the requests taken (their replies are
    // written), closes WebSockets with 1001 and every connection. Not from a
    // worker or the reactor thread.
    void stop();

    void setLimits(const ConnectionLimits &limits);
    std::uint16_t port() const { return m_port; }
    WorkerPool &workers() { return m_workers; }
    // The small pool of the methods that hash a password.
    WorkerPool &hashing() { return m_hashing; }
    SocketHub &hub() { return m_hub; }

private:
    struct Connection;
    struct Wire;
    using Clock = std::chrono::steady_clock;

    void run();
    // The reactor's wait in ms until the next connection deadline (-1: none).
    int waitTimeout(Clock::time_point now) const;
    // When the connection is dropped unless something happens first; none
    // while nothing is due from it (a request being answered, an open socket
    // with nothing left to send).
    std::optional<Clock::time_point> deadlineOf(const Connection &connection) const;
    void post(std::function<void()> command);
    void runCommands();
    void acceptAll();
    void onEvent(Connection &connection, std::uint32_t events);
    void readFrom(Connection &connection);
    void advance(Connection &connection);
    bool takeHead(Connection &connection);
    void takeBody(Connection &connection);
    void dispatch(Connection &connection);
    void onReply(std::uint64_t id, HttpResponse response);
    // A reply the answering thread wrote itself: sent of its bytes went out
    // (or the connection failed: std::string::npos); rest from restFrom on is
    // what remains to be sent.
    void onWritten(std::uint64_t id, std::string rest, std::size_t restFrom, std::size_t sent);
    void refuse(Connection &connection, HttpResponse response);
    void readFrames(Connection &connection);
    void closeSocket(Connection &connection, std::uint16_t code);
    void sendSocketFrame(std::uint64_t id, std::string frame);
    void flush(Connection &connection);
    void onFlushed(Connection &connection);
    void linger(Connection &connection);
    void updateInterest(Connection &connection);
    void drop(Connection &connection);
    void sweep(Clock::time_point now);
    void runAfterSent(std::vector<std::function<void()>> actions);
    bool hostAllowed(const HttpRequest &request) const;

    Poco::Net::ServerSocket m_listener;
    const std::uint16_t m_port;
    const std::string m_spoolDir;
    Handler m_handler;

    std::atomic<std::int64_t> m_requestTimeoutMs;
    std::atomic<std::int64_t> m_keepAliveTimeoutMs;
    std::atomic<std::uint64_t> m_maxBodyBytes;

    WorkerPool m_workers;
    WorkerPool m_hashing;
    SocketHub m_hub;

    int m_epoll = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::mutex m_commandMutex;
    std::deque<std::function<void()>> m_commands;

    // Reactor thread only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    // Dropped this turn, removed at its end.
    std::vector<std::uint64_t> m_dropped;
    std::uint64_t m_nextId = 2;
    bool m_accepting = true;
    bool m_listenerPaused = false;
    bool m_shuttingDown = false;
    Clock::time_point m_shutdownDeadline;
    Clock::time_point m_lastSweep;
};

} // namespace moorcell
