// Test-only faults, honoured only with MOORCELL_TEST_ECHO=1:
//   setting "test.store_spare_pages" (--set test.store_spare_pages=N): from the
//   end of the set-up the store's file may grow by N pages only, so that later
//   writes fail as on a full disk;
//   "test.store.limit" "spare_pages" (N): the same from the call on, for a
//   test that signs in first.
//   setting "test.disk_full" (--set test.disk_full=1): from the end of the
//   set-up every write of the store's files fails as on a full disk
//   (DiskFaults), until "test.disk.full" says otherwise.
//   "test.disk.full": "full" (a flag; not sent: unchanged) -> "full",
//   "refused" (the writes refused so far).

#include "ApiRequest.h"
#include "DiskFaults.h"
#include "JsonReply.h"
#include "MethodRegistry.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"

#include <Poco/NumberParser.h>

#include <algorithm>
#include <iostream>

namespace moorcell {

namespace {

void install(ModuleSetup &setup)
{
    if (!setup.context.options().testEcho)
        return;
    setup.methods.registerMethod("test.disk.full", [](ApiRequest &request) {
        if (request.has("full"))
            DiskFaults::setFull(request.flag("full", false));
        Poco::JSON::Object::Ptr reply = JsonReply::object();
        reply->set("full", DiskFaults::isFull());
        reply->set("refused", Poco::Int64(DiskFaults::refusedWrites()));
        return reply;
    });
    DiskFaults::setFull(setup.context.settings().flag("test.disk_full", false));
    setup.methods.registerMethod("test.store.limit", [](ApiRequest &request) -> Poco::JSON::Object::Ptr {
        request.context().store().limitGrowth(int(std::max<std::int64_t>(0, request.integer("spare_pages", 0))));
        return nullptr;
    });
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
