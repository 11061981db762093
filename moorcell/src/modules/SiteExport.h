#pragma once

#include <Poco/Data/Session.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace moorcell {

class ServiceContext;
class TaskRunner;

// Sites being exported as site packages ("web.export"): the site's "msg"
// shows the export while it runs; after the setting "site_export_ms"
// (default 3000) the package joins the local packages (LocalPacks) and the
// "msg" is emptied. An export whose site lost that "msg" meanwhile (its task
// was stopped) or is gone ends without a package. Exports are kept in the
// store (site_exports): after a restart each is due at most one length on;
// one whose end could not be written (a full disk) is finished again on the
// next tick, into the same package.
class SiteExports : public std::enable_shared_from_this<SiteExports>
{
public:
    static constexpr const char *lengthSetting = "site_export_ms";
    static constexpr std::int64_t defaultLengthMs = 3000;
    static constexpr const char *runningText = "正在生成站包";

    struct Request
    {
        std::int64_t siteId = 0;
        std::string name;
        std::string version;
        std::string description;
        std::string cover; // the address of the kept cover, "" = none
        std::string depName;
        std::string depSite;
        std::string base;     // the site's program
        std::string domain;   // the site's main domain
        // Set by start(): when it was asked for, and what makes the package
        // unique (the same request always gives the same package).
        std::string exported;
        std::string nonce;
    };

    explicit SiteExports(ServiceContext &context);
    ~SiteExports();

    SiteExports(const SiteExports &) = delete;
    SiteExports &operator=(const SiteExports &) = delete;

    // At start: the stored exports go on.
    void resume();
    // Marks the site and schedules its package. False when the site is gone
    // or already shows a task ("msg" not "").
    bool start(const Request &request);

private:
    std::chrono::milliseconds length() const;
    std::int64_t nowMs() const;
    void tick();
    // Inside the transaction of tick; the export's row goes with it.
    void finish(Poco::Data::Session &session, std::int64_t siteId, const std::string &stored);
    // With m_mutex held: the ticker runs while exports are stored.
    void updateTicker();
    static std::int64_t pendingIn(Poco::Data::Session &session);

    ServiceContext &m_context;
    // The runner outlives the context: the destructor cancels the ticker there.
    TaskRunner &m_runner;
    std::mutex m_mutex;
    std::int64_t m_pending = 0;
    int m_ticker = 0;
};

} // namespace moorcell
