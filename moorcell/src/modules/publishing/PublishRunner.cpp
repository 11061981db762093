/*
 * Moves publish tasks from waiting to published or failed, in small steps made by advance(). The
 * state lives in the publish_tasks rows, not in the object: with status 0, a due_time of 0 means
 * unplanned, a due_time with an empty msg means planned, and publishingMessage in msg means
 * started. A step finishes, then starts, then plans, each in its own transaction, so a task passes
 * at most one stage per step and its started state can be seen between two steps. Planning turns a
 * task's daily schedule into a time on the local clock.
 */
#include "PublishRunner.h"

#include "Clock.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"
#include "modules/articles/ArticleRecords.h"
#include "modules/articles/ModelWork.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/JSON/Parser.h>
#include <Poco/LocalDateTime.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <regex>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr std::int64_t defaultStepMs = 1000;
constexpr std::int64_t daySeconds = 24 * 3600;
// Bounds each stage of a step, so a long queue is worked off over many short transactions.
constexpr int tasksPerStep = 100;

std::int64_t settingMs(const Settings &settings)
{
    // Text that is no number gives the default, while a number out of range is pulled to the
    // nearest bound: "0" becomes 5 and "90000" becomes 60000.
    Poco::Int64 value = defaultStepMs;
    if (!Poco::NumberParser::tryParse64(Poco::trim(settings.text(PublishRunner::stepSetting)), value))
        return defaultStepMs;
    return std::clamp<Poco::Int64>(value, 5, 60000);
}

// Seconds since midnight of "H:MM"/"HH:MM", or -1.
int clockSeconds(const std::string &text)
{
    // Both groups hold one or two digits, so stoi cannot fail below. "8:30" gives 8 * 3600 + 30 *
    // 60 = 30600, and "24:00" gives -1.
    static const std::regex pattern("^([01]?\\d|2[0-3]):([0-5]\\d)$");
    std::smatch match;
    if (!std::regex_match(text, match, pattern))
        return -1;
    return std::stoi(match[1].str()) * 3600 + std::stoi(match[2].str()) * 60;
}

// The local midnight that begins the day of t.
std::int64_t dayStart(std::int64_t t)
{
    const std::time_t time = std::time_t(t);
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time holds at midnight, which can differ from whether it
    // holds at t.
    local.tm_isdst = -1;
    return std::int64_t(std::mktime(&local));
}

// The daily schedule of a task when it is on and valid.
struct Schedule
{
    // Both ends are seconds since local midnight, and the minute named by end still belongs to the
    // window.
    int start = 0;
    int end = 0;
    // Seconds between two tasks of one batch and site, at least 60.
    std::int64_t every = 0;
    std::int64_t most = 0;
};

// Text that is no JSON object, a schedule that is not open and one with unusable values all give
// nullopt. planTasks then makes the task due at once.
std::optional<Schedule> scheduleOf(const std::string &text)
{
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(text);
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr))
            return std::nullopt;
        const auto cron = parsed.extract<Poco::JSON::Object::Ptr>();
        if (!cron->has("open") || !cron->get("open").convert<bool>())
            return std::nullopt;
        Schedule schedule;
        schedule.start = clockSeconds(cron->optValue<std::string>("start_time", "00:00"));
        schedule.end = clockSeconds(cron->optValue<std::string>("end_time", "23:59"));
        // Minutes are rounded before they become seconds: 2.5 gives 3 and so 180, while 0.4 gives
        // 0 and is turned down below.
        schedule.every = std::int64_t(std::llround(cron->has("every") ? cron->get("every").convert<double>() : 3) * 60);
        schedule.most = cron->has("max") ? std::int64_t(cron->get("max").convert<double>()) : 10;
        // The window has to lie within one day: 22:00 to 06:00 gives 79200 and 21600 and counts as
        // no schedule. A -1 from clockSeconds fails here too, for either end.
        if (schedule.start < 0 || schedule.end <= schedule.start || schedule.every < 60 || schedule.most < 1)
            return std::nullopt;
        return schedule;
    } catch (const Poco::Exception &) {
        return std::nullopt;
    }
}

} // namespace

PublishRunner::PublishRunner(ServiceContext &context)
    : m_context(context)
    , m_stepMs(settingMs(context.settings()))
{
}

std::string PublishRunner::localIso(std::int64_t seconds)
{
    return Poco::DateTimeFormatter::format(Poco::LocalDateTime(Poco::Timestamp::fromEpochTime(std::time_t(seconds))),
                                           "%Y-%m-%dT%H:%M:%S");
}

bool PublishRunner::advance()
{
    // Read once, so that the three stages compare and store the same time.
    const std::int64_t moment = m_context.clock().unixSeconds();
    const int pending = m_context.store().read([](Poco::Data::Session &session) {
        int count = 0;
        session << "SELECT COUNT(*) FROM publish_tasks WHERE status = 0", into(count), now;
        return count;
    });
    if (pending == 0)
        return false;
    finishStartedTasks(moment);
    startDueTasks(moment);
    planTasks(moment);
    // Also true when this step ended the last task; the next call then finds none waiting and
    // returns false.
    return true;
}

void PublishRunner::planTasks(std::int64_t moment)
{
    m_context.store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // Id order matters: each task is spaced after those planned before it, whose new due_time
        // the queries below already see in this transaction.
        select << "SELECT id, batch_id, web_id, schedule FROM publish_tasks WHERE status = 0 AND due_time = 0 "
                  "ORDER BY id LIMIT "
                      + std::to_string(tasksPerStep);
        select.execute();
        const Poco::Data::RecordSet rows(select);
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            Poco::Int64 id = integerAt(rows, 0, row);
            Poco::Int64 batch = integerAt(rows, 1, row);
            Poco::Int64 site = integerAt(rows, 2, row);
            Poco::Int64 due = moment;
            if (const std::optional<Schedule> schedule = scheduleOf(textAt(rows, 3, row))) {
                Poco::Int64 last = 0;
                // Tasks of every status count here, so published and failed ones still keep their
                // distance from the next.
                session << "SELECT COALESCE(MAX(due_time), 0) FROM publish_tasks WHERE batch_id = ? AND web_id = ?",
                    use(batch), use(site), into(last), now;
                // Without an earlier task, or when its gap has already passed, the task is due
                // now. The loop below may still push it later.
                due = last > 0 ? std::max<std::int64_t>(moment, last + schedule->every) : moment;
                // A day at least opens a slot; a year of full days is as far as it looks.
                for (int turn = 0; turn < 800; ++turn) {
                    const std::int64_t day = dayStart(due);
                    // 25 hours after midnight lies in the next day even when a clock change makes
                    // this day 23 or 25 hours long; dayStart then goes back to its midnight.
                    const std::int64_t next = dayStart(day + daySeconds + 3600) + schedule->start;
                    if (due - day < schedule->start) {
                        due = day + schedule->start;
                        continue;
                    }
                    // The 59 seconds keep the whole last minute open. With a window of 09:00 to
                    // 18:00 and a gap of 30 minutes, a task after one at 17:50 falls on 18:20,
                    // which is 66000 against 64859, and moves to 09:00 the next day.
                    if (due - day > schedule->end + 59) {
                        due = next;
                        continue;
                    }
                    Poco::Int64 from = day;
                    Poco::Int64 to = day + daySeconds;
                    int planned = 0;
                    session << "SELECT COUNT(*) FROM publish_tasks WHERE batch_id = ? AND web_id = ? "
                               "AND due_time >= ? AND due_time < ?",
                        use(batch), use(site), use(from), use(to), into(planned), now;
                    // A full day sends the task to the next opening, where the window and the
                    // count are tested again.
                    if (planned >= schedule->most) {
                        due = next;
                        continue;
                    }
                    break;
                }
            }
            std::string sendTime = localIso(due);
            session << "UPDATE publish_tasks SET due_time = ?, send_time = ? WHERE id = ?", use(due), use(sendTime),
                use(id), now;
        }
    });
}

void PublishRunner::startDueTasks(std::int64_t moment)
{
    Poco::Int64 current = moment;
    std::string message = publishingMessage;
    m_context.store().transaction([&](Poco::Data::Session &session) {
        // The empty msg keeps started tasks from being picked twice, and due_time > 0 leaves out
        // the unplanned ones. The limit sits in a subquery because SQLite accepts LIMIT on an
        // UPDATE only when built with that option.
        session << "UPDATE publish_tasks SET msg = ? WHERE id IN (SELECT id FROM publish_tasks WHERE status = 0 "
                   "AND due_time > 0 AND due_time <= ? AND msg = '' ORDER BY due_time, id LIMIT "
                       + std::to_string(tasksPerStep) + ")",
            use(message), use(current), now;
    });
}

void PublishRunner::finishStartedTasks(std::int64_t moment)
{
    std::string message = publishingMessage;
    m_context.store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // The left joins keep tasks whose site or article is gone, so that they can fail with a
        // message. Columns 3 and 4 tell a missing row from an empty one, which COALESCE would
        // otherwise make look alike.
        select << "SELECT t.id, t.article_id, t.web_id, w.id IS NOT NULL, a.id IS NOT NULL, COALESCE(a.title, ''), "
                  "COALESCE(a.content, '') FROM publish_tasks AS t LEFT JOIN web AS w ON w.id = t.web_id "
                  "LEFT JOIN articles AS a ON a.id = t.article_id WHERE t.status = 0 AND t.msg = ? ORDER BY t.id LIMIT "
                      + std::to_string(tasksPerStep);
        select.addBind(bind(message));
        select.execute();
        const Poco::Data::RecordSet rows(select);
        std::vector<std::int64_t> sites;
        Poco::Int64 stamp = moment;
        std::string sendTime = localIso(moment);
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            Poco::Int64 id = integerAt(rows, 0, row);
            Poco::Int64 article = integerAt(rows, 1, row);
            // Noted before the checks, so that the sites of failed tasks are refreshed as well.
            sites.push_back(integerAt(rows, 2, row));
            std::string failure;
            // The first failing check gives the message, so existence is tested before the title
            // and the text.
            if (integerAt(rows, 3, row) == 0)
                failure = "error: 网站不存在或已被删除";
            else if (integerAt(rows, 4, row) == 0)
                failure = "error: 文章不存在或已被删除";
            else if (Poco::trim(textAt(rows, 5, row)).empty())
                failure = "error: 文章标题为空，无法发布";
            else if (ModelWork::plainText(textAt(rows, 6, row)).empty())
                failure = "error: 文章内容为空，无法发布";
            if (!failure.empty()) {
                session << "UPDATE publish_tasks SET status = -1, msg = ? WHERE id = ?", use(failure), use(id), now;
                continue;
            }
            std::string done = doneMessage;
            session << "UPDATE publish_tasks SET status = 1, msg = ?, send_time = ? WHERE id = ?", use(done),
                use(sendTime), use(id), now;
            session << "UPDATE articles SET status = 2, update_time = ? WHERE id = ?", use(stamp), use(article), now;
        }
        ArticleRecords::refreshRemain(session, sites);
    });
}

} // namespace moorcell
