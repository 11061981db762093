/*
 * Holds threads at wait until another thread calls open or fail, passing the outcome through
 * fields guarded by one mutex; the context is only pointed to, so it must outlive its use by the
 * waiters.
 */
#include "SetupGate.h"

namespace moorcell {

void SetupGate::reset()
{
    std::lock_guard lock(m_mutex);
    m_state = State::Waiting;
    m_context = nullptr;
    m_failure.clear();
}

void SetupGate::open(ServiceContext &context)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Open;
        m_context = &context;
    }
    m_changed.notify_all();
}

void SetupGate::fail(std::string reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Failed;
        m_context = nullptr;
        m_failure = std::move(reason);
    }
    m_changed.notify_all();
}

ServiceContext *SetupGate::wait() const
{
    std::unique_lock lock(m_mutex);
    // The test covers an outcome set before this call as well as spurious wake-ups.
    m_changed.wait(lock, [this] { return m_state != State::Waiting; });
    return m_context;
}

bool SetupGate::hasFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Failed;
}

std::string SetupGate::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

} // namespace moorcell
