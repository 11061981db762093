#pragma once

#include "SiteRecords.h"

#include <cstdint>
#include <vector>

namespace moorcell {

class ApiRequest;
class Store;

// The list filter a request sends: "tap", "gid", "host_id" (empty or 0: no
// filter) and "keywords" (repeated; empty entries match everything).
SiteFilter siteListFilter(const ApiRequest &request);

// The sites a batch method of the site list acts on: with "check_all" every
// site of the list filter except "uncheck_ids", otherwise exactly
// "check_ids".
struct SiteSelection
{
    SiteFilter filter;
    bool checkAll = false;
    std::vector<std::int64_t> checkIds;
    std::vector<std::int64_t> uncheckIds;

    static SiteSelection fromRequest(const ApiRequest &request);

    // Nothing chosen: "check_all" off and no ids either way.
    bool isEmpty() const { return !checkAll && checkIds.empty() && uncheckIds.empty(); }

    // The ids of the existing sites chosen, in id order. ApiError when
    // nothing is chosen or none of the chosen sites exists.
    std::vector<std::int64_t> resolve(Store &store) const;
};

} // namespace moorcell
