#pragma once

#include <Poco/Data/Session.h>

#include <functional>
#include <string>
#include <vector>

namespace moorcell {

// One step of the store's schema. Steps run in order, each once per data file,
// inside a transaction together with the new schema_version.
struct Migration
{
    int version;
    std::string description;
    std::function<void(Poco::Data::Session &)> apply;
};

// Every migration, ordered by version (1, 2, 3, ...). New ones go at the end.
const std::vector<Migration> &migrations();

// A migration step made of plain SQL statements, run one after the other.
std::function<void(Poco::Data::Session &)> sqlSteps(std::vector<std::string> statements);

} // namespace moorcell
