/*
 * Jobs wait in m_jobs under m_mutex, and each thread loops in run(), taking one from the front and
 * executing it with the lock released. Stopping only raises m_stopping and wakes the threads; they
 * leave when the queue is empty, so jobs accepted earlier still run.
 */
#include "http/WorkerPool.h"

#include "ThreadName.h"

#include <iostream>

namespace moorcell {

WorkerPool::WorkerPool(std::string name, unsigned threads)
    : m_name(std::move(name))
{
    for (unsigned i = 0; i < std::max(1u, threads); ++i)
        m_threads.emplace_back([this] {
            nameThisThread(m_name);
            run();
        });
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads) {
        if (!thread.joinable())
            continue;
        // A job that stops its own pool leaves its thread to end by itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tests the queue rather than m_stopping: a stopping pool keeps handing out jobs until
            // none are left.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // An exception leaving the thread's function would call std::terminate, so a failed job is
        // logged and the thread carries on.
        try {
            job();
        } catch (const std::exception &e) {
            std::cerr << "moorcell: " << m_name << " job failed: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "moorcell: " << m_name << " job failed" << std::endl;
        }
    }
}

} // namespace moorcell
