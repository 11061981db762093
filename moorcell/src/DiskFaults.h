#pragma once

#include <cstdint>

namespace moorcell {

// Test only: a full disk under the store. install() puts a thin layer over
// SQLite's own file system layer (as the default for every connection opened
// afterwards); while setFull(true) holds, every write of a store file fails
// as on a full disk (SQLITE_FULL), reads go on. Installed before the store
// opens, and only for a service run for tests (MOORCELL_TEST_ECHO=1).
namespace DiskFaults {

void install();
bool isInstalled();
void setFull(bool full);
bool isFull();
// Writes refused since the layer was installed.
std::int64_t refusedWrites();

} // namespace DiskFaults

} // namespace moorcell
