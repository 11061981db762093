#pragma once

namespace moorcell {
// Starts the service in the background with settings from the environment.
void startFromEnvironment();
} // namespace moorcell
