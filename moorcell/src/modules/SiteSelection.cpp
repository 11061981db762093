/*
 * Turns the selection fields of a batch request into concrete site ids. Reading the request and
 * looking the sites up are separate steps, so a caller can test isEmpty() before it calls
 * resolve(). Both ways of choosing go through SiteRecords::searchSiteIds(), so ticked ids are
 * matched against the stored sites instead of being returned as sent.
 */
#include "SiteSelection.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "RequestLists.h"

#include <Poco/String.h>

#include <algorithm>

namespace moorcell {

namespace {

constexpr int failureCode = -1;

} // namespace

SiteFilter siteListFilter(const ApiRequest &request)
{
    SiteFilter filter;
    filter.tap = Poco::trim(request.text("tap"));
    filter.gid = request.integer("gid", 0);
    filter.hostId = request.integer("host_id", 0);
    filter.keywords = request.values("keywords");
    return filter;
}

SiteSelection SiteSelection::fromRequest(const ApiRequest &request)
{
    SiteSelection selection;
    selection.filter = siteListFilter(request);
    selection.checkAll = request.flag("check_all", false);
    selection.checkIds = integerValues(request, "check_ids");
    selection.uncheckIds = integerValues(request, "uncheck_ids");
    return selection;
}

std::vector<std::int64_t> SiteSelection::resolve(Store &store) const
{
    if (isEmpty())
        throw ApiError(failureCode, "请先选择网站");
    std::vector<std::int64_t> ids;
    if (checkAll) {
        ids = SiteRecords::searchSiteIds(store, filter);
        std::erase_if(ids, [this](std::int64_t id) {
            return std::find(uncheckIds.begin(), uncheckIds.end(), id) != uncheckIds.end();
        });
    } else if (!checkIds.empty()) {
        // Only the ids: the list's filter does not narrow ticked sites.
        SiteFilter exact;
        exact.ids = checkIds;
        ids = SiteRecords::searchSiteIds(store, exact);
    }
    // Also reached when only "uncheck_ids" was sent: isEmpty() is then false, yet neither branch
    // fills ids.
    if (ids.empty())
        throw ApiError(failureCode, "所选网站不存在");
    return ids;
}

} // namespace moorcell
