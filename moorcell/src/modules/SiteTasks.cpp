#include "SiteTasks.h"

#include "Settings.h"
#include "Store.h"
#include "TaskRunner.h"

#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>

namespace moorcell {

using namespace Poco::Data::Keywords;

SiteTasks::SiteTasks(Store &store, Settings &settings, TaskRunner &runner)
    : m_store(store)
    , m_settings(settings)
    , m_runner(runner)
{
}

SiteTasks::~SiteTasks()
{
    if (m_ticker != 0)
        m_runner.cancel(m_ticker);
}

std::chrono::milliseconds SiteTasks::stepDuration() const
{
    Poco::Int64 value = 0;
    if (!Poco::NumberParser::tryParse64(Poco::trim(m_settings.text(stepSetting)), value) || value < 1)
        value = defaultStepMs;
    return std::chrono::milliseconds(value);
}

void SiteTasks::start(const std::vector<std::string> &steps, const std::vector<Plan> &plans)
{
    if (steps.empty() || plans.empty())
        return;
    const auto shared = std::make_shared<const std::vector<std::string>>(steps);
    const auto length = stepDuration();
    std::lock_guard lock(m_mutex);
    m_store.transaction([&](Poco::Data::Session &session) {
        for (const Plan &plan : plans) {
            SiteRecords::SiteProgress first;
            first.msg = steps.front();
            if (SiteRecords::updateSiteProgress(session, plan.siteId, first))
                m_running[plan.siteId] = Running{shared, 0, length, Clock::now() + length, plan.ending};
        }
    });
    // A shorter step than the ticker's interval gets a ticker of its own.
    const auto interval = std::clamp(length / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
    if (m_ticker != 0 && interval < m_tickInterval) {
        m_runner.cancel(m_ticker);
        m_ticker = 0;
    }
    if (m_ticker == 0)
        m_tickInterval = interval;
    updateTicker();
}

std::int64_t SiteTasks::stop(const std::vector<std::int64_t> &siteIds, const std::string &tip)
{
    if (siteIds.empty())
        return 0;
    std::lock_guard lock(m_mutex);
    for (const std::int64_t id : siteIds)
        m_running.erase(id);
    updateTicker();
    std::string ids = SiteRecords::idListJson(siteIds);
    std::string text = tip;
    return m_store.transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement update(session);
        update << "UPDATE web SET msg = '', tip = ? WHERE msg != '' AND id IN (SELECT value FROM json_each(?))",
            use(text), use(ids);
        return std::int64_t(update.execute());
    });
}

void SiteTasks::forget(const std::vector<std::int64_t> &siteIds)
{
    std::lock_guard lock(m_mutex);
    for (const std::int64_t id : siteIds)
        m_running.erase(id);
    updateTicker();
}

void SiteTasks::updateTicker()
{
    if (m_running.empty() && m_ticker != 0) {
        m_runner.cancel(m_ticker);
        m_ticker = 0;
    } else if (!m_running.empty() && m_ticker == 0) {
        const std::weak_ptr<SiteTasks> weak = weak_from_this();
        m_ticker = m_runner.every(m_tickInterval, [weak] {
            if (const auto tasks = weak.lock())
                tasks->tick();
        });
    }
}

void SiteTasks::tick()
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    if (std::none_of(m_running.begin(), m_running.end(), [now](const auto &entry) { return entry.second.due <= now; }))
        return;
    m_store.transaction([&](Poco::Data::Session &session) {
        for (auto entry = m_running.begin(); entry != m_running.end();) {
            Running &task = entry->second;
            if (task.due > now) {
                ++entry;
                continue;
            }
            ++task.step;
            const bool ended = task.step >= task.steps->size();
            SiteRecords::SiteProgress progress = ended ? task.ending : SiteRecords::SiteProgress{};
            progress.msg = ended ? std::string() : (*task.steps)[task.step];
            task.due = now + task.stepLength;
            if (!SiteRecords::updateSiteProgress(session, entry->first, progress) || ended)
                entry = m_running.erase(entry);
            else
                ++entry;
        }
    });
    updateTicker();
}

} // namespace moorcell
