#include "SiteExport.h"

#include "Clock.h"
#include "LocalPacks.h"
#include "ServiceContext.h"
#include "ServiceOptions.h"
#include "SessionCrypto.h"
#include "Settings.h"
#include "Store.h"
#include "TaskRunner.h"

#include <Poco/Data/Statement.h>
#include <Poco/DeflatingStream.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

constexpr const char *failedTip = "站包生成失败，请重试";

// The package file: a gzip file with the manifest of the export.
std::string packContent(const SiteExports::Request &request, const std::string &stamp)
{
    std::ostringstream compressed;
    {
        Poco::DeflatingOutputStream gzip(compressed, Poco::DeflatingStreamBuf::STREAM_GZIP);
        gzip << "name: " << request.name << "\nbase: " << request.base << "\nversion: " << request.version
             << "\nsite: " << request.domain << "\nweb_id: " << request.siteId << "\nexported: " << stamp
             << "\nnonce: " << SessionCrypto::randomHex(16) << "\n";
        gzip.close();
    }
    return compressed.str();
}

} // namespace

SiteExports::SiteExports(ServiceContext &context)
    : m_context(context)
{
}

SiteExports::~SiteExports()
{
    if (m_ticker != 0)
        m_context.tasks().cancel(m_ticker);
}

std::chrono::milliseconds SiteExports::length() const
{
    Poco::Int64 value = 0;
    if (!Poco::NumberParser::tryParse64(Poco::trim(m_context.settings().text(lengthSetting)), value) || value < 1)
        value = defaultLengthMs;
    return std::chrono::milliseconds(value);
}

bool SiteExports::start(const Request &request)
{
    std::lock_guard lock(m_mutex);
    Poco::Int64 id = request.siteId;
    std::string text = runningText;
    const bool marked = m_context.store().transaction([&](Poco::Data::Session &session) {
        Poco::Data::Statement update(session);
        update << "UPDATE web SET msg = ? WHERE id = ? AND msg = ''", use(text), use(id);
        return update.execute() > 0;
    });
    if (!marked)
        return false;
    m_pending[request.siteId] = Pending{request, Clock::now() + length()};
    updateTicker();
    return true;
}

void SiteExports::updateTicker()
{
    if (m_pending.empty() && m_ticker != 0) {
        m_context.tasks().cancel(m_ticker);
        m_ticker = 0;
    } else if (!m_pending.empty() && m_ticker == 0) {
        const auto interval = std::clamp(length() / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
        const std::weak_ptr<SiteExports> weak = weak_from_this();
        m_ticker = m_context.tasks().every(interval, [weak] {
            if (const auto exports = weak.lock())
                exports->tick();
        });
    }
}

void SiteExports::tick()
{
    std::vector<Request> due;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        for (auto entry = m_pending.begin(); entry != m_pending.end();) {
            if (entry->second.due <= now) {
                due.push_back(entry->second.request);
                entry = m_pending.erase(entry);
            } else {
                ++entry;
            }
        }
        updateTicker();
    }
    for (const Request &request : due)
        finish(request);
}

void SiteExports::finish(const Request &request)
{
    Store &store = m_context.store();
    Poco::Int64 id = request.siteId;
    std::string text = runningText;
    std::string cover = request.cover;
    int running = 0;
    store.read([&](Poco::Data::Session &session) {
        session << "SELECT COUNT(*) FROM web WHERE id = ? AND msg = ?", use(id), use(text), into(running), now;
    });
    if (running == 0) {
        // Stopped or deleted: no package, and its cover goes.
        store.withSession([&](Poco::Data::Session &session) {
            session << "DELETE FROM static_files WHERE path = ? AND path LIKE '/static/pack/%'", use(cover), now;
        });
        return;
    }
    std::string tip;
    try {
        LocalPacks::Pack pack;
        pack.name = request.name;
        pack.fileName = request.name + ".zmo.gz";
        pack.version = request.version;
        pack.description = request.description;
        pack.image = request.cover;
        pack.depName = request.depName;
        pack.depSite = request.depSite;
        pack.base = request.base;
        pack.createTime = m_context.clock().unixSeconds();
        LocalPacks::add(store, m_context.options().dataDir, pack,
                        packContent(request, m_context.clock().localDateTime()));
    } catch (const std::exception &error) {
        std::cerr << "moorcell: export of site " << request.siteId << " failed: " << error.what() << std::endl;
        tip = failedTip;
    }
    store.withSession([&](Poco::Data::Session &session) {
        session << "UPDATE web SET msg = '', tip = CASE WHEN ? = '' THEN tip ELSE ? END WHERE id = ? AND msg = ?",
            use(tip), use(tip), use(id), use(text), now;
    });
}

} // namespace moorcell
