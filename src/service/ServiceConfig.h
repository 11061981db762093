#pragma once

#include "service/Map.h"

// The "config" map of the last "api.init" reply, kept for the run. Empty until
// the first call of the run reaches the service; replaced as a whole.
const Map &serviceConfig();
void setServiceConfig(const Map &config);
