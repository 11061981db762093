/*
 * Each public method changes the shared entries or flags under one mutex, and most then wake the
 * hub's thread. That thread loops in run(): under the lock it collects the sockets that have
 * something due, then releases it and works through the list. For each item it checks the token
 * first, then passes on the name, then builds and sends the frame. Token checks, stream calls and
 * the functions given to start() therefore run without the mutex held.
 */
#include "http/SocketHub.h"

#include "ThreadName.h"
#include "http/SocketStream.h"
#include "http/WebSocketFrames.h"

#include <iostream>
#include <utility>
#include <vector>

namespace moorcell {

SocketHub::SocketHub(std::chrono::milliseconds interval)
    : m_interval(interval)
{
}

SocketHub::~SocketHub()
{
    stop();
}

void SocketHub::start(SendFrame send, CloseSocket close)
{
    std::lock_guard lock(m_mutex);
    // A second call while the thread runs changes nothing, so run() can use m_send and m_close
    // without the lock. After stop() has joined, the hub can be started again.
    if (m_thread.joinable())
        return;
    m_send = std::move(send);
    m_close = std::move(close);
    m_stopping = false;
    m_thread = std::thread([this] {
        nameThisThread("sockets");
        run();
    });
}

void SocketHub::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined with the mutex released, because run() needs it to return from its wait and see
    // m_stopping.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

void SocketHub::setTokenCheck(TokenCheck check)
{
    std::lock_guard lock(m_mutex);
    m_tokenCheck = std::move(check);
}

void SocketHub::opened(std::uint64_t socket, std::string token, std::shared_ptr<SocketStream> stream)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // A socket not yet named comes due as well; its token is then checked but no frame is
        // sent.
        m_entries[socket] = Entry{std::move(token), std::move(stream), std::nullopt, false,
                                  std::chrono::steady_clock::now() + m_interval};
    }
    // The hub may be resting with no socket open.
    m_wake.notify_all();
}

void SocketHub::received(std::uint64_t socket, const std::string &text)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(socket);
        // Only the first text frame names the server.
        if (it == m_entries.end() || it->second.named || it->second.pendingName)
            return;
        // Only stored here, as the stream may be called on the hub's thread only.
        it->second.pendingName = text;
    }
    m_wake.notify_all();
}

void SocketHub::closed(std::uint64_t socket)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(socket);
}

void SocketHub::sessionsEnded()
{
    {
        std::lock_guard lock(m_mutex);
        m_recheck = true;
    }
    m_wake.notify_all();
}

std::size_t SocketHub::socketCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void SocketHub::run()
{
    // A copy of what one socket needs this round. The shared stream stays alive even if closed()
    // erases the entry meanwhile.
    struct Work
    {
        std::uint64_t socket;
        std::string token;
        std::shared_ptr<SocketStream> stream;
        std::optional<std::string> name;
        bool frame;
    };
    using Clock = std::chrono::steady_clock;

    for (;;) {
        std::vector<Work> work;
        TokenCheck tokenCheck;
        {
            std::unique_lock lock(m_mutex);
            // With no socket open nothing is due: rest until one opens.
            std::optional<Clock::time_point> earliest;
            for (const auto &[socket, entry] : m_entries) {
                const auto due = entry.pendingName ? Clock::now() : entry.due;
                earliest = earliest ? std::min(*earliest, due) : due;
            }
            // The flags are tested before waiting, since a notify sent while the thread was busy
            // is lost. An early wake does no harm: the round just finds nothing due.
            if (!m_stopping && !m_recheck) {
                if (earliest)
                    m_wake.wait_until(lock, *earliest);
                else
                    m_wake.wait(lock);
            }
            if (m_stopping)
                return;
            const auto now = Clock::now();
            const bool recheck = std::exchange(m_recheck, false);
            for (auto &[socket, entry] : m_entries) {
                if (entry.pendingName) {
                    work.push_back({socket, entry.token, entry.stream, std::move(entry.pendingName), true});
                    // A moved-from optional still holds a value, so without the reset the next
                    // round would name the stream again.
                    entry.pendingName.reset();
                    entry.named = true;
                    entry.due = now + m_interval;
                } else if (entry.due <= now) {
                    work.push_back({socket, entry.token, entry.stream, std::nullopt, entry.named});
                    // Counting from the old due time avoids drift: with 2 s, due at 10 and run at
                    // 10.1 gives 12. Run at 15, 12 is already past, so it becomes 15 and missed
                    // intervals do not pile up.
                    entry.due = std::max(entry.due + m_interval, now);
                } else if (recheck) {
                    work.push_back({socket, entry.token, entry.stream, std::nullopt, false});
                }
            }
            tokenCheck = m_tokenCheck;
        }

        // Many sockets share a session: each token is checked once a round.
        std::map<std::string, bool> validTokens;
        for (Work &item : work) {
            auto known = validTokens.find(item.token);
            if (known == validTokens.end()) {
                bool valid = true;
                try {
                    valid = !tokenCheck || tokenCheck(item.token);
                } catch (const std::exception &e) {
                    std::cerr << "moorcell: socket token check failed: " << e.what() << std::endl;
                }
                known = validTokens.emplace(item.token, valid).first;
            }
            if (!known->second) {
                // closed() takes the mutex itself, so this must stay outside the locked block.
                // Erasing the entry keeps later rounds from picking the socket up again.
                m_close(item.socket, WebSocketFrames::PolicyViolation);
                closed(item.socket);
                continue;
            }
            try {
                if (item.name)
                    item.stream->named(*item.name);
                if (item.frame)
                    m_send(item.socket, WebSocketFrames::encode(WebSocketFrames::Text, item.stream->frame()));
            } catch (const std::exception &e) {
                std::cerr << "moorcell: socket frame failed: " << e.what() << std::endl;
            }
        }
    }
}

} // namespace moorcell
