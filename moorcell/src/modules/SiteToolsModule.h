#pragma once

#include <memory>

namespace moorcell {

struct ModuleSetup;
class SiteTasks;

// The site tools: a panel's sites and their import, package export, batch SQL
// and TDK, the sites' folders. Installed by the site list's module, whose
// site tasks the SQL and TDK runs share.
void installSiteToolMethods(ModuleSetup &setup, std::shared_ptr<SiteTasks> tasks);

} // namespace moorcell
