#include "Service.h"

// The one export of the service library: starts the service with the settings
// of the environment and returns at once; the service serves from its own threads.
extern "C" __attribute__((visibility("default"))) void start()
{
    moorcell::startFromEnvironment();
}
