#pragma once

#include <Poco/Data/Session.h>

#include <optional>
#include <string>

namespace moorcell {

class Store;

// Files the service serves by GET under "/static/" (package covers): kept in
// the store's table static_files and found by their exact path, so no request
// path ever reaches the file system.
namespace StaticFiles {

inline constexpr const char *routePrefix = "/static/";

struct File
{
    std::string contentType;
    std::string content;
};

// Stores (or replaces) the file served at path, which starts with routePrefix.
void put(Poco::Data::Session &session, const std::string &path, const std::string &contentType,
         const std::string &content);
// The file at exactly that path, or nothing.
std::optional<File> find(Store &store, const std::string &path);

} // namespace StaticFiles

} // namespace moorcell
