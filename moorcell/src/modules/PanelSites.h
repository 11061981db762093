#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

class Store;

// The sites a server's panel holds, as "host.web.search" lists them: the
// sites moorcell built or imported on the server (the panel's id of such a
// site is its own id) and a generated set that stands for sites made on the
// panel by other means, the same on every call. The size of that set is the
// setting "panel_site_count" (default 12).
namespace PanelSites {

inline constexpr const char *countSetting = "panel_site_count";
inline constexpr std::int64_t defaultCount = 12;
inline constexpr std::int64_t pageSize = 100;
// The panel's ids of the generated sites start above this one.
inline constexpr std::int64_t generatedIdBase = 1000000;

struct PanelSite
{
    std::int64_t id = 0;
    std::string name;
    std::string path;
};

struct Page
{
    std::vector<PanelSite> sites;
    std::int64_t total = 0;
};

// The generated sites of a server, in id order.
std::vector<PanelSite> generated(std::int64_t hostId, std::int64_t count);

// One page (from 1, pageSize sites) of the server's panel sites whose name
// contains keyword (any ASCII case; "" = all), in id order.
Page search(Store &store, std::int64_t hostId, std::int64_t count, const std::string &keyword, std::int64_t page);

// The panel site of that id on the server, or nothing.
std::optional<PanelSite> find(Store &store, std::int64_t hostId, std::int64_t count, std::int64_t id);

} // namespace PanelSites

} // namespace moorcell
