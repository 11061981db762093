#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moorcell {

// One background thread for work that outlives a request: jobs posted to run
// once, and tickers that run at a fixed interval (long-running tasks advance
// their status from a ticker). The thread sleeps until the next job or ticker
// is due; a ticker that reports no work left sleeps until wakeIdle(). Jobs run one at a time; an exception in a job is
// logged and does not stop the runner (a ticker that keeps failing the same
// way, as on a full disk, is logged once until it runs through again).
class TaskRunner
{
public:
    using Job = std::function<void()>;
    // A ticker's run; true while it has work left.
    using Poll = std::function<bool()>;
    using Interval = std::chrono::milliseconds;

    // What a task shows when a restart cut it off and it cannot go on.
    static constexpr const char *interruptedMessage = "任务因服务重启而中断，请重新执行";

    TaskRunner() = default;
    ~TaskRunner();

    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    void start();
    // Finishes the job in progress, drops the rest and joins the thread.
    void stop();
    bool isRunning() const;

    void post(Job job);
    // Runs job every interval, first after one interval. Returns an id for cancel().
    int every(Interval interval, Job job);
    // Runs poll every interval, first after one interval, while it reports
    // work left; once it reports none it rests until wakeIdle(). Returns an id
    // for cancel().
    int whileBusy(Interval interval, Poll poll);
    void cancel(int tickerId);
    // Something may have given the tickers work (the store committed): each
    // resting one runs again within its interval, and one running now does
    // not rest after this run.
    void wakeIdle();

private:
    using Clock = std::chrono::steady_clock;

    struct Ticker
    {
        int id;
        Interval interval;
        Clock::time_point due;
        Poll poll;
        // Reported no work left and nothing woke it since.
        bool resting = false;
        // Woken since its run began.
        bool woken = false;
        // The failure of its last run, "" when it ran through.
        std::string failure;
    };

    void run();
    // Runs the job; gives what it failed with ("" when it ran through).
    static std::string runGuarded(const Job &job);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Ticker> m_tickers;
    int m_nextTickerId = 1;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace moorcell
