#pragma once

#include <memory>

namespace moorcell {

struct ModuleSetup;
class SiteTasks;

// The site codes the site list inserts into sites: "code.web.search"
// ("keywords" -> "code_list" of {"id", "name"}) and "code.web.insert" (the
// list's selection and "code_id": an insertion task on each site). Installed
// by the site list's module, whose tasks the insertions share.
void installSiteCodeMethods(ModuleSetup &setup, std::shared_ptr<SiteTasks> tasks);

} // namespace moorcell
