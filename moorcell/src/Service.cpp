#include "Service.h"

namespace moorcell {
void startFromEnvironment() {}
} // namespace moorcell
