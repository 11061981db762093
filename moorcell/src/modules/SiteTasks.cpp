/*
 * Moves sites through timed steps: start() stores one row per site in site_tasks, a repeating
 * ticker calls tick(), and tick() advances the rows that are due until the ending replaces the
 * last step. m_pending and m_firstDue mirror the table, so a tick with nothing due leaves it alone
 * and updateTicker() knows whether a ticker is needed. Both are set only after the transaction
 * that read them has returned, so a failed write leaves them as they were. m_mutex guards this
 * shared state between the callers and the runner.
 */
#include "SiteTasks.h"

#include "Clock.h"
#include "JsonReply.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"
#include "TaskRunner.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <iostream>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// The ending as kept in site_tasks.ending: only what it sets.
std::string endingJson(const SiteRecords::SiteProgress &ending)
{
    Poco::JSON::Object::Ptr object = JsonReply::object();
    if (ending.status)
        object->set("status", Poco::Int64(*ending.status));
    if (ending.ssl)
        object->set("ssl", *ending.ssl);
    if (ending.tip)
        object->set("tip", *ending.tip);
    return JsonReply::stringify(object);
}

SiteRecords::SiteProgress endingOf(const std::string &json)
{
    SiteRecords::SiteProgress ending;
    const Poco::JSON::Object::Ptr object = JsonReply::parseObject(json);
    if (!object)
        return ending;
    // The members are read in turn: a value that cannot be converted leaves the ones before it set
    // and the ones after it unset.
    try {
        if (object->has("status"))
            ending.status = object->getValue<Poco::Int64>("status");
        if (object->has("ssl"))
            ending.ssl = object->getValue<bool>("ssl");
        if (object->has("tip"))
            ending.tip = object->getValue<std::string>("tip");
    } catch (const Poco::Exception &) {
        // What could not be read is not set.
    }
    return ending;
}

std::vector<std::string> stepsOf(const std::string &json)
{
    std::vector<std::string> steps;
    if (const Poco::JSON::Array::Ptr list = JsonReply::parseArray(json)) {
        for (const Poco::Dynamic::Var &step : *list)
            steps.push_back(step.convert<std::string>());
    }
    return steps;
}

} // namespace

SiteTasks::SiteTasks(ServiceContext &context)
    : m_context(context)
    , m_runner(context.tasks())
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
    // Read anew on each call, so a changed setting applies from the next step on. Text that is no
    // number and values below 1 give defaultStepMs.
    if (!Poco::NumberParser::tryParse64(Poco::trim(m_context.settings().text(stepSetting)), value) || value < 1)
        value = defaultStepMs;
    return std::chrono::milliseconds(value);
}

std::int64_t SiteTasks::nowMs() const
{
    return m_context.clock().now().epochMicroseconds() / 1000;
}

void SiteTasks::resume()
{
    std::lock_guard lock(m_mutex);
    // A quarter of a step, held between 1 and 250 ms: a step of 3000 ms gives 750 and so 250, a
    // step of 40 ms gives 10.
    m_tickInterval = std::clamp(stepDuration() / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
    // Set before the attempt, because a failed settleResume() must leave it true: updateTicker()
    // then starts a ticker even with no task stored, and tick() tries again.
    m_resuming = true;
    try {
        settleResume();
    } catch (const std::exception &error) {
        std::cerr << "moorcell: cannot resume the site tasks yet: " << error.what() << std::endl;
        setPending(m_context.store().read([](Poco::Data::Session &session) { return pendingIn(session); }));
    }
    updateTicker();
}

void SiteTasks::settleResume()
{
    std::string tip = TaskRunner::interruptedMessage;
    // No step may end later than one step from now, for instance after the clock was set back.
    // With now 10000 and a step of 3000, a due_ms of 50000 becomes 13000, while 9000 stays and is
    // handled by the next tick.
    Poco::Int64 latest = nowMs() + stepDuration().count();
    setPending(m_context.store().transaction([&](Poco::Data::Session &session) {
        session << "UPDATE web SET msg = '', tip = ? WHERE msg != '' "
                   "AND id NOT IN (SELECT web_id FROM site_tasks) AND id NOT IN (SELECT web_id FROM site_builds) "
                   "AND id NOT IN (SELECT web_id FROM site_exports)",
            use(tip), now;
        session << "UPDATE site_tasks SET due_ms = ? WHERE due_ms > ?", use(latest), use(latest), now;
        return pendingIn(session);
    }));
    // Reached only once the transaction has succeeded; an exception skips it and keeps the retry
    // alive.
    m_resuming = false;
}

void SiteTasks::start(const std::vector<std::string> &steps, const std::vector<Plan> &plans)
{
    if (steps.empty() || plans.empty())
        return;
    Poco::JSON::Array::Ptr list = JsonReply::array();
    for (const std::string &step : steps)
        list->add(step);
    std::string stepsText = JsonReply::stringify(list);
    const auto length = stepDuration();
    // One due time for all plans, so the sites of a batch change step together.
    Poco::Int64 due = nowMs() + length.count();
    std::lock_guard lock(m_mutex);
    setPending(m_context.store().transaction([&](Poco::Data::Session &session) {
        for (const Plan &plan : plans) {
            SiteRecords::SiteProgress first;
            first.msg = steps.front();
            // A site whose progress was not updated gets no task row, and the other plans go on.
            if (!SiteRecords::updateSiteProgress(session, plan.siteId, first))
                continue;
            Poco::Int64 id = plan.siteId;
            std::string ending = endingJson(plan.ending);
            session << "INSERT OR REPLACE INTO site_tasks (web_id, steps, step, due_ms, ending) VALUES (?, ?, 0, ?, ?)",
                use(id), use(stepsText), use(due), use(ending), now;
        }
        return pendingIn(session);
    }));
    // A shorter step than the ticker's interval gets a ticker of its own.
    const auto interval = std::clamp(length / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
    if (m_ticker != 0 && interval < m_tickInterval) {
        m_runner.cancel(m_ticker);
        m_ticker = 0;
    }
    // m_tickInterval describes the ticker that runs, so it changes only when updateTicker() is
    // about to create a new one.
    if (m_ticker == 0)
        m_tickInterval = interval;
    updateTicker();
}

std::int64_t SiteTasks::stop(const std::vector<std::int64_t> &siteIds, const std::string &tip)
{
    if (siteIds.empty())
        return 0;
    std::lock_guard lock(m_mutex);
    std::string ids = SiteRecords::idListJson(siteIds);
    std::string text = tip;
    Pending pending;
    const std::int64_t stopped = m_context.store().transaction([&](Poco::Data::Session &session) {
        session << "DELETE FROM site_tasks WHERE web_id IN (SELECT value FROM json_each(?))", use(ids), now;
        // Read after the delete and inside the same transaction, but handed to setPending() only
        // after the commit.
        pending = pendingIn(session);
        Poco::Data::Statement update(session);
        // The condition on msg makes the row count the number of sites that showed work; an idle
        // site keeps its old tip.
        update << "UPDATE web SET msg = '', tip = ? WHERE msg != '' AND id IN (SELECT value FROM json_each(?))",
            use(text), use(ids);
        return std::int64_t(update.execute());
    });
    setPending(pending);
    updateTicker();
    return stopped;
}

SiteTasks::Pending SiteTasks::pendingIn(Poco::Data::Session &session)
{
    Poco::Int64 count = 0;
    Poco::Int64 firstDue = 0;
    // MIN over an empty table is NULL, which COALESCE turns into 0.
    session << "SELECT COUNT(*), COALESCE(MIN(due_ms), 0) FROM site_tasks", into(count), into(firstDue), now;
    return Pending{count, firstDue};
}

void SiteTasks::setPending(const Pending &pending)
{
    m_pending = pending.count;
    m_firstDue = pending.firstDue;
}

void SiteTasks::updateTicker()
{
    const bool wanted = m_pending > 0 || m_resuming;
    if (!wanted && m_ticker != 0) {
        m_runner.cancel(m_ticker);
        m_ticker = 0;
    } else if (wanted && m_ticker == 0) {
        // A shared_ptr here would let the runner keep the object alive, and the destructor that
        // cancels the ticker would not run. weak_from_this() needs an object owned by a
        // shared_ptr; otherwise the ticks do nothing.
        const std::weak_ptr<SiteTasks> weak = weak_from_this();
        m_ticker = m_runner.every(m_tickInterval, [weak] {
            if (const auto tasks = weak.lock())
                tasks->tick();
        });
    }
}

void SiteTasks::tick()
{
    Poco::Int64 current = nowMs();
    const Poco::Int64 next = current + stepDuration().count();
    std::lock_guard lock(m_mutex);
    // Comes before the due check because it can move due times closer and refreshes m_firstDue.
    if (m_resuming)
        settleResume();
    if (current < m_firstDue)
        return;
    setPending(m_context.store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        select << "SELECT web_id, steps, step, ending FROM site_tasks WHERE due_ms <= ? ORDER BY due_ms, web_id",
            use(current);
        select.execute();
        const Poco::Data::RecordSet rows(select);
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            Poco::Int64 id = integerAt(rows, 0, row);
            const std::vector<std::string> steps = stepsOf(textAt(rows, 1, row));
            // With two steps, a stored step 0 becomes 1 and shows the second text; the next time
            // it becomes 2, which ends the task. A row whose step list reads as empty ends at
            // once.
            Poco::Int64 step = integerAt(rows, 2, row) + 1;
            const bool ended = step >= Poco::Int64(steps.size());
            SiteRecords::SiteProgress progress = ended ? endingOf(textAt(rows, 3, row)) : SiteRecords::SiteProgress{};
            progress.msg = ended ? std::string() : steps[std::size_t(step)];
            if (!SiteRecords::updateSiteProgress(session, id, progress) || ended) {
                session << "DELETE FROM site_tasks WHERE web_id = ?", use(id), now;
            } else {
                // Counted from this tick and not from the old due time, so a late task shows its
                // next step for a full duration instead of skipping ahead.
                Poco::Int64 due = next;
                session << "UPDATE site_tasks SET step = ?, due_ms = ? WHERE web_id = ?", use(step), use(due),
                    use(id), now;
            }
        }
        return pendingIn(session);
    }));
    updateTicker();
}

} // namespace moorcell
