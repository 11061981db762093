/*
 * Gathers modules while the static Module objects are being constructed, and later runs their
 * installers against one ModuleSetup.
 */
#include "Module.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace moorcell {

namespace {

std::vector<std::pair<std::string, Module::Installer>> &modules()
{
    // Created on first use, so a Module constructed earlier from another source file still finds a
    // live list.
    static std::vector<std::pair<std::string, Module::Installer>> list;
    return list;
}

} // namespace

Module::Module(const char *name, Installer installer)
{
    modules().emplace_back(name, installer);
}

void Module::installAll(ModuleSetup &setup)
{
    auto ordered = modules();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : ordered)
        entry.second(setup);
}

} // namespace moorcell
