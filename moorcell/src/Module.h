#pragma once

namespace moorcell {

class GetRoutes;
class MethodRegistry;
class ServiceContext;

// What a module gets to hook itself into a starting service.
struct ModuleSetup
{
    MethodRegistry &methods;
    GetRoutes &routes;
    ServiceContext &context;
};

// A domain module (system, sites, servers, accounts, ...). Each module file in
// src/modules declares one static Module; every starting service installs all
// of them, in the order of their names:
//
//   namespace {
//   void install(ModuleSetup &setup) { setup.methods.registerMethod("web.search", ...); }
//   const Module sitesModule("sites", &install);
//   }
class Module
{
public:
    using Installer = void (*)(ModuleSetup &setup);

    Module(const char *name, Installer installer);

    static void installAll(ModuleSetup &setup);
};

} // namespace moorcell
