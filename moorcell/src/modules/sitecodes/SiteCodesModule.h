#pragma once

#include <memory>

namespace moorcell {

struct ModuleSetup;
class SiteTasks;

// The site codes (ads, scripts and file replacements placed on sites) and
// which sites carry them: "code.web.search", "code.web.get", "code.web.save",
// "code.web.delete", "code.web.relation", "code.web.remove", the site list's
// "code.web.insert" and the editor's "image.url.get". Installed by the site
// list's module, whose site tasks the work on the sites shares.
void installSiteCodeMethods(ModuleSetup &setup, std::shared_ptr<SiteTasks> tasks);

} // namespace moorcell
