#pragma once

#include <Poco/Data/Session.h>

namespace moorcell {

// The migration step of sites, site groups, servers, the package catalogue and
// the local packages: creates their tables, the default group (id 1,
// "默认分组") and the seed catalogue (three site programs, four categories of
// online packages) with generated covers in static_files.
void applySiteSchema(Poco::Data::Session &session);

} // namespace moorcell
