/*
 * Builds the list of a server's panel sites on demand and answers paged searches and id lookups
 * from it. Rows of the web table come first, then a set computed from the host id and a count
 * alone. Both search and find walk this same combined list, so an id seen on a page is found again
 * while the caller passes the same count and the table is unchanged. Nothing is kept between
 * calls.
 */
#include "PanelSites.h"

#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/String.h>

#include <algorithm>
#include <set>

namespace moorcell {

namespace PanelSites {

namespace {

using namespace Poco::Data::Keywords;

// The sites in the store on the server (their main domain as the panel's
// name), leaving out those whose name is already among the generated ones
// (an imported generated site stays the generated site).
std::vector<PanelSite> builtSites(Store &store, std::int64_t hostId, const std::vector<PanelSite> &generatedSites)
{
    // Both sides of the comparison are lowered, so a stored "BT3-Site1.example.net" still counts
    // as the generated "bt3-site1.example.net".
    std::set<std::string> taken;
    for (const PanelSite &site : generatedSites)
        taken.insert(Poco::toLower(site.name));
    return store.read([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // A site without a first domain reads as '' through COALESCE; it has no name to list and
        // is dropped below.
        select << "SELECT id, COALESCE(json_extract(domain, '$[0]'), ''), path FROM web WHERE host_id = ?"
                  " ORDER BY id";
        select.addBind(bind(Poco::Int64(hostId)));
        select.execute();
        const Poco::Data::RecordSet rows(select);
        std::vector<PanelSite> result;
        for (std::size_t row = 0; row < rows.rowCount(); ++row) {
            PanelSite site{integerAt(rows, 0, row), textAt(rows, 1, row), textAt(rows, 2, row)};
            if (!site.name.empty() && !taken.contains(Poco::toLower(site.name)))
                result.push_back(std::move(site));
        }
        return result;
    });
}

std::vector<PanelSite> allSites(Store &store, std::int64_t hostId, std::int64_t count)
{
    const std::vector<PanelSite> made = generated(hostId, count);
    std::vector<PanelSite> sites = builtSites(store, hostId, made);
    // Appending keeps the whole list in id order as long as the ids of the web table stay below
    // generatedIdBase.
    sites.insert(sites.end(), made.begin(), made.end());
    return sites;
}

} // namespace

std::vector<PanelSite> generated(std::int64_t hostId, std::int64_t count)
{
    std::vector<PanelSite> sites;
    // For host 3 and n = 2 this gives id 1000002 and the name "bt3-site2.example.net". A count of
    // zero or less gives an empty list.
    for (std::int64_t n = 1; n <= count; ++n) {
        PanelSite site;
        site.id = generatedIdBase + n;
        site.name = "bt" + std::to_string(hostId) + "-site" + std::to_string(n) + ".example.net";
        site.path = "/www/wwwroot/" + site.name;
        sites.push_back(std::move(site));
    }
    return sites;
}

Page search(Store &store, std::int64_t hostId, std::int64_t count, const std::string &keyword, std::int64_t page)
{
    const std::string wanted = Poco::toLower(keyword);
    std::vector<PanelSite> matching;
    for (PanelSite &site : allSites(store, hostId, count)) {
        if (wanted.empty() || Poco::toLower(site.name).find(wanted) != std::string::npos)
            matching.push_back(std::move(site));
    }
    Page result;
    result.total = std::int64_t(matching.size());
    if (page < 1)
        page = 1;
    // The page is compared before it is multiplied, so a huge page number cannot overflow the
    // product. With 250 matches, pages 1 to 3 pass; with 200, page 3 passes too but starts at 200
    // and adds nothing. A page past the end still reports the total.
    if (page - 1 < result.total / pageSize + 1) {
        const auto first = std::size_t((page - 1) * pageSize);
        for (std::size_t i = first; i < matching.size() && i < first + std::size_t(pageSize); ++i)
            result.sites.push_back(matching[i]);
    }
    return result;
}

std::optional<PanelSite> find(Store &store, std::int64_t hostId, std::int64_t count, std::int64_t id)
{
    // The list is a temporary of this loop, so the match can be moved out of it.
    for (PanelSite &site : allSites(store, hostId, count)) {
        if (site.id == id)
            return std::move(site);
    }
    return std::nullopt;
}

} // namespace PanelSites

} // namespace moorcell
