#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace moorcell {

class SocketStream;

// The thread that feeds the open WebSockets: it asks each socket's stream
// for a frame at every interval once the client has named what it watches,
// and checks the socket's session token before each frame and whenever
// sessions end. A token that no longer opens a session closes the socket with
// 1008. The connection layer tells the hub what happens on the sockets and
// gets the frames and closes back through the functions given to start().
class SocketHub
{
public:
    using SendFrame = std::function<void(std::uint64_t socket, std::string frame)>;
    using CloseSocket = std::function<void(std::uint64_t socket, std::uint16_t code)>;
    using TokenCheck = std::function<bool(const std::string &token)>;

    explicit SocketHub(std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~SocketHub();

    SocketHub(const SocketHub &) = delete;
    SocketHub &operator=(const SocketHub &) = delete;

    void start(SendFrame send, CloseSocket close);
    void stop();

    // Without a check, every token counts as valid.
    void setTokenCheck(TokenCheck check);

    void opened(std::uint64_t socket, std::string token, std::shared_ptr<SocketStream> stream);
    void received(std::uint64_t socket, const std::string &text);
    void closed(std::uint64_t socket);
    // Checks every socket's token at once (logout, password change).
    void sessionsEnded();

    std::size_t socketCount() const;

private:
    struct Entry
    {
        std::string token;
        std::shared_ptr<SocketStream> stream;
        std::optional<std::string> pendingName;
        bool named = false;
        std::chrono::steady_clock::time_point due;
    };

    void run();

    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, Entry> m_entries;
    bool m_recheck = false;
    bool m_stopping = false;
    TokenCheck m_tokenCheck;
    SendFrame m_send;
    CloseSocket m_close;
    std::thread m_thread;
};

} // namespace moorcell
