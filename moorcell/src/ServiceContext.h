#pragma once

#include "Caller.h"
#include "ServiceOptions.h"

#include <Poco/JSON/Object.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace moorcell {

class Clock;
class Settings;
class Store;
class TaskRunner;

// What every method handler and module reaches: the store, the settings, the
// clock, the background runner and the life of the service.
class ServiceContext
{
public:
    // Gives the user record (an object with at least "id") for a session token,
    // or null when the token belongs to nobody.
    using UserResolver = std::function<Poco::JSON::Object::Ptr(const std::string &token)>;
    // Gives the session a token opens, or nothing when the token is unknown,
    // expired or no longer valid.
    using CallerResolver = std::function<std::optional<Caller>(const std::string &token)>;

    ServiceContext(const ServiceOptions &options, Store &store, Settings &settings, const Clock &clock,
                   TaskRunner &tasks);

    const ServiceOptions &options() const { return m_options; }
    Store &store() const { return m_store; }
    Settings &settings() const { return m_settings; }
    const Clock &clock() const { return m_clock; }
    TaskRunner &tasks() const { return m_tasks; }

    // True once "api.init" has been answered since this start.
    bool isInitialized() const { return m_initialized; }
    void markInitialized() { m_initialized = true; }

    // True once the service has begun to stop: handlers that keep a
    // connection open (the load WebSocket) end it then.
    bool isStopping() const { return m_stopping; }
    void markStopping() { m_stopping = true; }

    // Asks the owner of the service to stop it (the program exits). Called
    // after the reply to "api.exit" has been written.
    void requestExit();
    void setExitHandler(std::function<void()> handler);

    // The accounts module installs the resolver; without one no token resolves.
    void setUserResolver(UserResolver resolver);
    Poco::JSON::Object::Ptr resolveUser(const std::string &token) const;
    // Installed by the accounts module too; without one no token is valid.
    void setCallerResolver(CallerResolver resolver);
    std::optional<Caller> resolveCaller(const std::string &token) const;

    // Sessions ended (logout, password change): connections that outlive a
    // request (the load WebSocket) check their token again at once. Listeners
    // run on the thread that ended the sessions and must not block.
    void setSessionsEndedListener(std::function<void()> listener);
    void sessionsEnded();

private:
    ServiceOptions m_options;
    Store &m_store;
    Settings &m_settings;
    const Clock &m_clock;
    TaskRunner &m_tasks;
    std::atomic<bool> m_initialized = false;
    std::atomic<bool> m_stopping = false;

    mutable std::mutex m_mutex;
    std::function<void()> m_exitHandler;
    UserResolver m_userResolver;
    CallerResolver m_callerResolver;
    std::function<void()> m_sessionsEnded;
};

} // namespace moorcell
