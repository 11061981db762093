#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace moorcell {

class ServiceContext;

// Sites being exported as site packages ("web.export"): the site's "msg"
// shows the export while it runs; after the setting "site_export_ms"
// (default 3000) the package joins the local packages (LocalPacks) and the
// "msg" is emptied. An export whose site lost that "msg" meanwhile (its task
// was stopped) or is gone ends without a package. Exports live as long as
// the service runs.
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
    };

    explicit SiteExports(ServiceContext &context);
    ~SiteExports();

    SiteExports(const SiteExports &) = delete;
    SiteExports &operator=(const SiteExports &) = delete;

    // Marks the site and schedules its package. False when the site is gone
    // or already shows a task ("msg" not "").
    bool start(const Request &request);

private:
    using Clock = std::chrono::steady_clock;

    struct Pending
    {
        Request request;
        Clock::time_point due;
    };

    std::chrono::milliseconds length() const;
    void tick();
    void finish(const Request &request);
    // With m_mutex held.
    void updateTicker();

    ServiceContext &m_context;
    std::mutex m_mutex;
    std::map<std::int64_t, Pending> m_pending;
    int m_ticker = 0;
};

} // namespace moorcell
