#pragma once

#include <Poco/Data/Session.h>

namespace moorcell {

// The migration step of site builds, server banners and Cloudflare accounts:
// the table of builds in progress (a deleted site takes its build and its
// preview picture along), the banners of the install page with their
// pictures and pages in static_files, and the accounts (keys sealed).
void applyInstallSchema(Poco::Data::Session &session);

} // namespace moorcell
