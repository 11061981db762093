#include "Service.h"

// The one export of the service library: starts the service with the settings
// of the environment and returns at once. The port is bound when it returns;
// the store is set up on a thread of the service's own, and requests that come
// before that has finished wait for it. The service serves from its own threads.
extern "C" __attribute__((visibility("default"))) void start()
{
    moorcell::startFromEnvironment();
}
