#pragma once

#include "SiteRecords.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace moorcell {

class Settings;
class Store;
class TaskRunner;

// Simulated work on sites (HTTPS, code insertion, domain replacement) that
// the site list follows through each site's "msg": a task shows the texts of
// its steps in turn, one step lasting the setting "site_task_step_ms"
// (default 3000), then writes its ending ("msg" "" and whatever else the
// ending sets). A site runs one such task at a time: a new one replaces the
// old. Tasks live as long as the service runs.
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

    SiteTasks(Store &store, Settings &settings, TaskRunner &runner);
    ~SiteTasks();

    SiteTasks(const SiteTasks &) = delete;
    SiteTasks &operator=(const SiteTasks &) = delete;

    // Starts the steps (at least one) on every planned site; the first step's
    // text is on the sites when this returns.
    void start(const std::vector<std::string> &steps, const std::vector<Plan> &plans);
    // Ends what runs on the sites, a task of this kind or any other work that
    // shows a "msg": the sites with a "msg" get "msg" "" and the tip. Returns
    // how many sites that were.
    std::int64_t stop(const std::vector<std::int64_t> &siteIds, const std::string &tip);
    // Drops the tasks of the sites without writing anything (the sites are
    // going away).
    void forget(const std::vector<std::int64_t> &siteIds);

private:
    using Clock = std::chrono::steady_clock;

    struct Running
    {
        std::shared_ptr<const std::vector<std::string>> steps;
        std::size_t step = 0;
        std::chrono::milliseconds stepLength{0};
        Clock::time_point due;
        SiteRecords::SiteProgress ending;
    };

    std::chrono::milliseconds stepDuration() const;
    // Runs on the task runner while tasks exist.
    void tick();
    // With m_mutex held: the ticker runs when tasks exist and only then.
    void updateTicker();

    Store &m_store;
    Settings &m_settings;
    TaskRunner &m_runner;
    std::mutex m_mutex;
    std::map<std::int64_t, Running> m_running;
    std::chrono::milliseconds m_tickInterval{0};
    int m_ticker = 0;
};

} // namespace moorcell
