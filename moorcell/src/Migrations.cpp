#include "Migrations.h"

#include <Poco/Data/Session.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

std::function<void(Poco::Data::Session &)> sqlSteps(std::vector<std::string> statements)
{
    return [statements = std::move(statements)](Poco::Data::Session &session) {
        for (const std::string &sql : statements)
            session << sql, now;
    };
}

const std::vector<Migration> &migrations()
{
    static const std::vector<Migration> list = {
        {1, "settings", sqlSteps({
             "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)",
         })},
    };
    return list;
}

} // namespace moorcell
