#pragma once

#include "SiteRecords.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace moorcell {

class ServiceContext;
class TaskRunner;

// Simulated work on sites (HTTPS, code insertion, domain replacement, SQL and
// TDK runs) that the site list follows through each site's "msg": a task
// shows the texts of its steps in turn, one step lasting the setting
// "site_task_step_ms" (default 3000), then writes its ending ("msg" "" and
// whatever else the ending sets). A site runs one such task at a time: a new
// one replaces the old.
//
// Tasks are kept in the store (site_tasks) and go on after a restart from the
// step they had reached, whose end is then at most one step away. A step whose
// write fails (a full disk) is written again on the next tick. One instance
// serves the service (the site list, the site tools and the site codes).
class SiteTasks : public std::enable_shared_from_this<SiteTasks>
{
public:
    static constexpr const char *stepSetting = "site_task_step_ms";
    static constexpr std::int64_t defaultStepMs = 3000;

    struct Plan
    {
        std::int64_t siteId = 0;
        // "msg" is ignored: a task always ends with "".
        SiteRecords::SiteProgress ending;
    };

    explicit SiteTasks(ServiceContext &context);
    ~SiteTasks();

    SiteTasks(const SiteTasks &) = delete;
    SiteTasks &operator=(const SiteTasks &) = delete;

    // At start, before any other work runs: the stored tasks go on, and a
    // site that shows a "msg" that no stored work (a task, a build, an
    // export) will ever end gets "msg" "" and TaskRunner::interruptedMessage
    // as its tip. What a full disk keeps from being written then is written
    // on a later tick.
    void resume();
    // Starts the steps (at least one) on every planned site; the first step's
    // text is on the sites when this returns.
    void start(const std::vector<std::string> &steps, const std::vector<Plan> &plans);
    // Ends what runs on the sites, a task of this kind or any other work that
    // shows a "msg": the sites with a "msg" get "msg" "" and the tip. Returns
    // how many sites that were.
    std::int64_t stop(const std::vector<std::int64_t> &siteIds, const std::string &tip);

private:
    std::chrono::milliseconds stepDuration() const;
    std::int64_t nowMs() const;
    // With m_mutex held: what resume() writes.
    void settleResume();
    // Runs on the task runner while tasks exist.
    void tick();
    // With m_mutex held: the ticker runs when tasks exist (or resume() is
    // still to be written) and only then.
    void updateTicker();
    // How many tasks are stored and when the first is due; kept once what
    // was read is committed.
    struct Pending
    {
        std::int64_t count = 0;
        std::int64_t firstDue = 0;
    };
    static Pending pendingIn(Poco::Data::Session &session);
    // With m_mutex held.
    void setPending(const Pending &pending);

    ServiceContext &m_context;
    // The runner outlives the context: the destructor cancels the ticker there.
    TaskRunner &m_runner;
    std::mutex m_mutex;
    std::int64_t m_pending = 0;
    std::int64_t m_firstDue = 0;
    bool m_resuming = false;
    std::chrono::milliseconds m_tickInterval{0};
    int m_ticker = 0;
};

} // namespace moorcell
