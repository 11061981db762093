#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moorcell {

// A fixed number of threads that run posted jobs in the order posted.
class WorkerPool
{
public:
    WorkerPool(std::string name, unsigned threads);
    ~WorkerPool();

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False (the job is dropped) once the pool stops.
    bool post(std::function<void()> job);
    // Runs the jobs already posted, then joins the threads. Further posts are
    // refused.
    void stop();

    unsigned size() const { return unsigned(m_threads.size()); }

private:
    void run();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace moorcell
