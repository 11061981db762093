/*
 * Turns a request to export a site into a stored row and a running text on the site, and later
 * into a gzip package. start() writes both in one transaction, and a repeating task on the runner
 * calls tick(), which hands each due row to finish(). m_pending holds the number of stored rows
 * and decides whether that task exists; it changes together with the task under m_mutex. finish()
 * looks at the site's text again, because the export may have been stopped between the two steps.
 */
#include "SiteExport.h"

#include "Clock.h"
#include "JsonReply.h"
#include "LocalPacks.h"
#include "ServiceContext.h"
#include "ServiceOptions.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "Store.h"
#include "TaskRunner.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/DeflatingStream.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr const char *failedTip = "站包生成失败，请重试";

// The package file: a gzip file with the manifest of the export.
std::string packContent(const SiteExports::Request &request)
{
    std::ostringstream compressed;
    {
        Poco::DeflatingOutputStream gzip(compressed, Poco::DeflatingStreamBuf::STREAM_GZIP);
        gzip << "name: " << request.name << "\nbase: " << request.base << "\nversion: " << request.version
             << "\nsite: " << request.domain << "\nweb_id: " << request.siteId << "\nexported: " << request.exported
             << "\nnonce: " << request.nonce << "\n";
        // Closing writes the last compressed block and the gzip trailer into compressed; text
        // taken before that would be a truncated file.
        gzip.close();
    }
    return compressed.str();
}

// The request as site_exports.request keeps it.
std::string requestJson(const SiteExports::Request &request)
{
    // The site's id is left out: the row's web_id holds it, and requestOf() gets it back as an
    // argument. A key added here must be added there too.
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("name", request.name);
    object->set("version", request.version);
    object->set("description", request.description);
    object->set("cover", request.cover);
    object->set("dep_name", request.depName);
    object->set("dep_site", request.depSite);
    object->set("base", request.base);
    object->set("domain", request.domain);
    object->set("exported", request.exported);
    object->set("nonce", request.nonce);
    return JsonReply::stringify(object);
}

// Nothing when the text is no such object.
std::optional<SiteExports::Request> requestOf(std::int64_t siteId, const std::string &json)
{
    const Poco::JSON::Object::Ptr object = JsonReply::parseObject(json);
    if (!object)
        return std::nullopt;
    try {
        // A missing key reads as empty text, so a row without one of the keys still gives a
        // request.
        const auto text = [&object](const char *key) { return object->optValue<std::string>(key, std::string()); };
        SiteExports::Request request;
        request.siteId = siteId;
        request.name = text("name");
        request.version = text("version");
        request.description = text("description");
        request.cover = text("cover");
        request.depName = text("dep_name");
        request.depSite = text("dep_site");
        request.base = text("base");
        request.domain = text("domain");
        request.exported = text("exported");
        request.nonce = text("nonce");
        return request;
    } catch (const Poco::Exception &) {
        return std::nullopt;
    }
}

} // namespace

SiteExports::SiteExports(ServiceContext &context)
    : m_context(context)
    , m_runner(context.tasks())
{
}

SiteExports::~SiteExports()
{
    if (m_ticker != 0)
        m_runner.cancel(m_ticker);
}

std::chrono::milliseconds SiteExports::length() const
{
    // Read from the settings on each call, so a change applies to the next export. Text that is no
    // number, zero and negative values all give the default.
    Poco::Int64 value = 0;
    if (!Poco::NumberParser::tryParse64(Poco::trim(m_context.settings().text(lengthSetting)), value) || value < 1)
        value = defaultLengthMs;
    return std::chrono::milliseconds(value);
}

std::int64_t SiteExports::nowMs() const
{
    return m_context.clock().now().epochMicroseconds() / 1000;
}

void SiteExports::resume()
{
    // Only due times too far ahead are pulled in, as after the clock was set back or the length
    // was shortened. With now 1000000 and a length of 3000, a row due at 1009000 moves to 1003000,
    // while one due at 1002000 stays.
    Poco::Int64 latest = nowMs() + length().count();
    std::lock_guard lock(m_mutex);
    try {
        m_context.store().transaction([&](Poco::Data::Session &session) {
            session << "UPDATE site_exports SET due_ms = ? WHERE due_ms > ?", use(latest), use(latest), now;
        });
    } catch (const std::exception &error) {
        // A full disk: the exports go on at the times they have.
        std::cerr << "moorcell: cannot plan the stored exports: " << error.what() << std::endl;
    }
    // The count starts at 0 in a new object, so without this read updateTicker() would see nothing
    // to do and the stored rows would wait for the next start().
    m_pending = m_context.store().read([](Poco::Data::Session &session) { return pendingIn(session); });
    updateTicker();
}

bool SiteExports::start(const Request &request)
{
    Request kept = request;
    kept.exported = m_context.clock().localDateTime();
    kept.nonce = SessionCrypto::randomHex(16);
    Poco::Int64 id = request.siteId;
    std::string text = runningText;
    std::string json = requestJson(kept);
    Poco::Int64 due = nowMs() + length().count();
    // Held across the transaction and the count, so that a tick() on another thread cannot recount
    // between them.
    std::lock_guard lock(m_mutex);
    const bool marked = m_context.store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement update(session);
        // Test and mark are one statement: of two starts for the same site only the first finds
        // "msg" empty, and the second updates no row.
        update << "UPDATE web SET msg = ? WHERE id = ? AND msg = ''", use(text), use(id);
        if (update.execute() == 0)
            return false;
        session << "INSERT OR REPLACE INTO site_exports (web_id, request, due_ms) VALUES (?, ?, ?)", use(id),
            use(json), use(due), now;
        return true;
    });
    // If the insert replaced a row, this counts one too many until tick() reads the true number
    // from the table. Too high a count only keeps the ticker running; too low a one could stop it
    // early.
    if (marked)
        ++m_pending;
    updateTicker();
    return marked;
}

std::int64_t SiteExports::pendingIn(Poco::Data::Session &session)
{
    Poco::Int64 count = 0;
    session << "SELECT COUNT(*) FROM site_exports", into(count), now;
    return count;
}

void SiteExports::updateTicker()
{
    // An m_ticker of 0 means that no ticker runs. It is reset after the cancel, so that a later
    // export can create a new one.
    if (m_pending == 0 && m_ticker != 0) {
        m_runner.cancel(m_ticker);
        m_ticker = 0;
    } else if (m_pending > 0 && m_ticker == 0) {
        // A quarter of the length, kept within 1 to 250 ms: 3000 gives 750 and so 250, 400 gives
        // 100, and 2 gives 0 and so 1. The interval stays as it is until the ticker is created
        // anew.
        const auto interval = std::clamp(length() / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
        // A shared pointer in the task would keep this object alive through its own ticker, and
        // the destructor would not run. The object must itself be held by a shared_ptr, or the
        // lock in the task finds nothing.
        const std::weak_ptr<SiteExports> weak = weak_from_this();
        m_ticker = m_runner.every(interval, [weak] {
            if (const auto exports = weak.lock())
                exports->tick();
        });
    }
}

void SiteExports::tick()
{
    Poco::Int64 current = nowMs();
    std::lock_guard lock(m_mutex);
    // If finish() throws, neither m_pending nor the ticker changes, so the exports are tried again
    // on the next tick.
    m_pending = m_context.store().transaction([&](Poco::Data::Session &session) {
        std::vector<Poco::Int64> ids;
        std::vector<std::string> requests;
        // The due rows are read completely before the loop, since finish() deletes from this same
        // table.
        session << "SELECT web_id, request FROM site_exports WHERE due_ms <= ? ORDER BY due_ms, web_id", use(current),
            into(ids), into(requests), now;
        for (std::size_t i = 0; i < ids.size(); ++i)
            finish(session, ids[i], requests[i]);
        return pendingIn(session);
    });
    updateTicker();
}

void SiteExports::finish(Poco::Data::Session &session, std::int64_t siteId, const std::string &stored)
{
    Poco::Int64 id = siteId;
    std::string text = runningText;
    const std::optional<Request> request = requestOf(siteId, stored);
    // An unreadable request leaves the cover empty, and the delete from static_files, which needs
    // a path under "/static/pack/", then matches nothing.
    std::string cover = request ? request->cover : std::string();
    int running = 0;
    session << "SELECT COUNT(*) FROM web WHERE id = ? AND msg = ?", use(id), use(text), into(running), now;
    // The row goes whether the export succeeds, fails or was stopped, so none of these is tried
    // again. Only an exception leaving this method keeps it.
    session << "DELETE FROM site_exports WHERE web_id = ?", use(id), now;
    if (running == 0) {
        // Stopped or deleted: no package, and its cover goes.
        session << "DELETE FROM static_files WHERE path = ? AND path LIKE '/static/pack/%'", use(cover), now;
        return;
    }
    std::string tip;
    try {
        if (!request)
            throw std::runtime_error("the stored export cannot be read");
        LocalPacks::Pack pack;
        pack.name = request->name;
        pack.fileName = request->name + ".zmo.gz";
        pack.version = request->version;
        pack.description = request->description;
        pack.image = request->cover;
        pack.depName = request->depName;
        pack.depSite = request->depSite;
        pack.base = request->base;
        pack.createTime = m_context.clock().unixSeconds();
        LocalPacks::add(m_context.store(), m_context.options().dataDir, pack, packContent(*request));
    } catch (const std::exception &error) {
        // A full disk ends nothing: the export is finished once there is room.
        if (Store::isDiskFull(error))
            throw;
        std::cerr << "moorcell: export of site " << siteId << " failed: " << error.what() << std::endl;
        tip = failedTip;
    }
    // An empty tip leaves the site's earlier tip in place; only a failure overwrites it. The tip
    // is bound twice because each "?" takes its own value.
    session << "UPDATE web SET msg = '', tip = CASE WHEN ? = '' THEN tip ELSE ? END WHERE id = ? AND msg = ?",
        use(tip), use(tip), use(id), use(text), now;
}

} // namespace moorcell
