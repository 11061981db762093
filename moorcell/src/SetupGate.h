#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

namespace moorcell {

class ServiceContext;

// Lets server threads wait for the service's set-up (store, migrations,
// modules) when the server already listens while the set-up still runs.
// Thread-safe.
class SetupGate
{
public:
    // Back to waiting, for a new start.
    void reset();
    // The set-up is done: every waiter goes on with this context.
    void open(ServiceContext &context);
    // The set-up failed: every waiter goes on without a context. reason is
    // what the replies say.
    void fail(std::string reason);

    // Waits until the set-up is over. Returns the context, or null when the
    // set-up failed (failure() tells why).
    ServiceContext *wait() const;
    bool hasFailed() const;
    // Why the set-up failed, as the error replies say it (Chinese; the
    // detail is in the log).
    std::string failure() const;

private:
    enum class State { Waiting, Open, Failed };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    State m_state = State::Waiting;
    ServiceContext *m_context = nullptr;
    std::string m_failure;
};

} // namespace moorcell
