// The GET route "/static/": files kept in the store (see StaticFiles.h).
// A path that names no stored file, ".." and encoded forms included, gets the
// JSON 404 of the router.

#include "StaticFiles.h"

#include "GetRoutes.h"
#include "Module.h"
#include "ServiceContext.h"
#include "Store.h"

#include <Poco/Data/LOB.h>

#include <stdexcept>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace StaticFiles {

// Stores the file under its full path, prefix included, and replaces an earlier one of that path.
// It runs on the caller's session, so it belongs to any transaction open there.
void put(Poco::Data::Session &session, const std::string &path, const std::string &contentType,
         const std::string &content)
{
    if (path.rfind(routePrefix, 0) != 0)
        throw std::invalid_argument("static file outside " + std::string(routePrefix) + ": " + path);
    // use() binds variables by reference and wants them non-const, hence the copies; "now" runs
    // the statement while they are still alive.
    std::string name = path;
    std::string type = contentType;
    Poco::Data::BLOB blob(reinterpret_cast<const unsigned char *>(content.data()), content.size());
    session << "INSERT OR REPLACE INTO static_files (path, content_type, content) VALUES (?, ?, ?)", use(name),
        use(type), use(blob), now;
}

std::optional<File> find(Store &store, const std::string &path)
{
    return store.withSession([&](Poco::Data::Session &session) -> std::optional<File> {
        std::string name = path;
        std::string type;
        Poco::Data::BLOB blob;
        Poco::Data::Statement select(session);
        select << "SELECT content_type, content FROM static_files WHERE path = ?", use(name), into(type), into(blob),
            limit(1);
        // The row count tells a missing path from a stored file.
        if (select.execute() == 0)
            return std::nullopt;
        return File{type, std::string(reinterpret_cast<const char *>(blob.rawContent()), blob.size())};
    });
}

} // namespace StaticFiles

namespace {

void install(ModuleSetup &setup)
{
    // The handler keeps a reference to the context after install returns, so the context must
    // outlive the routes.
    ServiceContext &context = setup.context;
    setup.routes.add(StaticFiles::routePrefix,
                     [&context](const HttpRequest &, const std::string &path) -> std::optional<HttpResponse> {
                         auto file = StaticFiles::find(context.store(), path);
                         if (!file)
                             return std::nullopt;
                         HttpResponse response;
                         response.contentType = file->contentType;
                         // A browser may keep its copy for an hour, so a file replaced through put
                         // can show its old content that long. With nosniff it goes by the stored
                         // content type, which therefore has to be right.
                         response.headers = {{"Cache-Control", "max-age=3600"}, {"X-Content-Type-Options", "nosniff"}};
                         response.body = std::move(file->content);
                         return response;
                     });
}

const Module staticFilesModule("static_files", &install);

} // namespace

} // namespace moorcell
