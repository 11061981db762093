/*
 * Runs queued jobs and timed tickers one after another on a single thread. Callers on other
 * threads change the job queue and the ticker list under one mutex and then wake the loop in
 * run(), which takes jobs first and otherwise the ticker that is due earliest. The mutex is
 * released while a job or poll executes, so these may call back into post(), whileBusy() or
 * cancel(). Tickers outlive stop(), so a later start() resumes them.
 */
#include "TaskRunner.h"

#include "ThreadName.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <iostream>

namespace moorcell {

TaskRunner::~TaskRunner()
{
    stop();
}

void TaskRunner::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] {
        nameThisThread("tasks");
        run();
    });
}

void TaskRunner::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return;
        // Only queued jobs are dropped: run() has already moved the one in progress out of the
        // queue.
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}

bool TaskRunner::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_stopping;
}

void TaskRunner::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

// The wrapper always reports work left, so such a ticker never rests.
int TaskRunner::every(Interval interval, Job job)
{
    return whileBusy(interval, [job = std::move(job)] {
        job();
        return true;
    });
}

int TaskRunner::whileBusy(Interval interval, Poll poll)
{
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTickerId++;
        m_tickers.push_back({id, interval, Clock::now() + interval, std::move(poll), {}});
    }
    m_wake.notify_all();
    return id;
}

void TaskRunner::wakeIdle()
{
    bool rested = false;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        for (Ticker &ticker : m_tickers) {
            // Set on running and waiting tickers too: a run that is just finding no work must not
            // put its ticker to rest after this wake.
            ticker.woken = true;
            if (ticker.resting) {
                ticker.resting = false;
                // A full interval from now, so a burst of wakes leads to one run, not one for
                // each.
                ticker.due = now + ticker.interval;
                rested = true;
            }
        }
    }
    if (rested)
        m_wake.notify_all();
}

// Does not wait for a run in progress, which finishes on its own copy of the poll.
void TaskRunner::cancel(int tickerId)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_tickers, [tickerId](const Ticker &ticker) { return ticker.id == tickerId; });
}

std::string TaskRunner::runGuarded(const Job &job)
{
    try {
        job();
        return {};
    } catch (const Poco::Exception &e) {
        return e.displayText();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void TaskRunner::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            const std::string failure = runGuarded(job);
            if (!failure.empty())
                std::cerr << "moorcell: background job failed: " << failure << std::endl;
            lock.lock();
            continue;
        }

        const auto now = Clock::now();
        Ticker *due = nullptr;
        for (Ticker &ticker : m_tickers) {
            if (!ticker.resting && (!due || ticker.due < due->due))
                due = &ticker;
        }
        if (due && due->due <= now) {
            // Counted from now, not from the missed time, so late runs are not made up: with a
            // 1000 ms interval, a run due at 5000 but started at 5300 is next due at 6300.
            due->due = now + due->interval;
            due->woken = false;
            const int id = due->id;
            // Copied, with the id, because the ticker may be erased or moved once the lock is
            // released.
            Poll poll = due->poll;
            lock.unlock();
            // A failing run is tried again on the next tick.
            bool busy = true;
            std::string failure = runGuarded([&poll, &busy] { busy = poll(); });
            lock.lock();
            // The ticker may have been cancelled meanwhile.
            const auto ticker = std::find_if(m_tickers.begin(), m_tickers.end(),
                                             [id](const Ticker &each) { return each.id == id; });
            if (ticker != m_tickers.end() && ticker->failure != failure) {
                if (!failure.empty())
                    std::cerr << "moorcell: background job failed: " << failure << std::endl;
                ticker->failure = std::move(failure);
            }
            // A poll that threw left busy true, so a failing ticker keeps its schedule.
            if (ticker != m_tickers.end() && !busy && !ticker->woken)
                ticker->resting = true;
            continue;
        }

        // No tickers, or all are resting: only a notification can bring work.
        if (!due) {
            m_wake.wait(lock);
        } else {
            // A copy: a ticker added while waiting may move the vector.
            const Clock::time_point wakeAt = due->due;
            m_wake.wait_until(lock, wakeAt);
        }
    }
}

} // namespace moorcell
