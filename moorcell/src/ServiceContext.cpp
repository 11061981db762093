/*
 * Holds what the modules share and the callbacks that tie them to the service: the resolvers for
 * tokens, the exit handler and the listener for ended sessions. One mutex guards the four
 * callbacks. Each is copied under the lock and called after its release, so a slow callback holds
 * up nobody and may itself use this object without a deadlock.
 */
#include "ServiceContext.h"

namespace moorcell {

ServiceContext::ServiceContext(const ServiceOptions &options, Store &store, Settings &settings,
                               const Clock &clock, TaskRunner &tasks)
    : m_options(options)
    , m_store(store)
    , m_settings(settings)
    , m_clock(clock)
    , m_tasks(tasks)
{
}

void ServiceContext::requestExit()
{
    // The copy also keeps the callable alive if another thread replaces the handler during the
    // call.
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_exitHandler;
    }
    if (handler)
        handler();
}

void ServiceContext::setExitHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_exitHandler = std::move(handler);
}

void ServiceContext::setUserResolver(UserResolver resolver)
{
    std::lock_guard lock(m_mutex);
    m_userResolver = std::move(resolver);
}

Poco::JSON::Object::Ptr ServiceContext::resolveUser(const std::string &token) const
{
    UserResolver resolver;
    {
        std::lock_guard lock(m_mutex);
        resolver = m_userResolver;
    }
    // Unlike resolveCaller, this hands an empty token on to the resolver.
    return resolver ? resolver(token) : nullptr;
}

void ServiceContext::setCallerResolver(CallerResolver resolver)
{
    std::lock_guard lock(m_mutex);
    m_callerResolver = std::move(resolver);
}

std::optional<Caller> ServiceContext::resolveCaller(const std::string &token) const
{
    CallerResolver resolver;
    {
        std::lock_guard lock(m_mutex);
        resolver = m_callerResolver;
    }
    if (!resolver || token.empty())
        return std::nullopt;
    return resolver(token);
}

void ServiceContext::setSessionsEndedListener(std::function<void()> listener)
{
    std::lock_guard lock(m_mutex);
    m_sessionsEnded = std::move(listener);
}

void ServiceContext::sessionsEnded()
{
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_sessionsEnded;
    }
    // The service clears the listener when it stops, so an empty one is normal here.
    if (listener)
        listener();
}

} // namespace moorcell
