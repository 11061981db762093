// Test-only faults, honoured only with MOORCELL_TEST_ECHO=1:
//   setting "test.store_spare_pages" (--set test.store_spare_pages=N): from the
//   end of the set-up the store's file may grow by N pages only, so that later
//   writes fail as on a full disk.

#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"

#include <Poco/NumberParser.h>

#include <iostream>

namespace moorcell {

namespace {

void install(ModuleSetup &setup)
{
    if (!setup.context.options().testEcho)
        return;
    const auto pages = setup.context.settings().value("test.store_spare_pages");
    if (!pages)
        return;
    int count = 0;
    if (!Poco::NumberParser::tryParse(*pages, count) || count < 0) {
        std::cerr << "moorcell: test.store_spare_pages is not a page count: " << *pages << std::endl;
        return;
    }
    setup.context.store().limitGrowth(count);
}

// Named to come after the modules that write while they install.
const Module testFaultsModule("test_faults", &install);

} // namespace

} // namespace moorcell
