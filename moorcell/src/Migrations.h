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
    // Instead of apply, for a step that converts rows in C++ with what the data
    // folder holds (its at-rest key): gets the folder too.
    std::function<void(Poco::Data::Session &, const std::string &dataDir)> applyInFolder = {};
};

// Every migration, ordered by version (1, 2, 3, ...). New ones go at the end.
const std::vector<Migration> &migrations();

// A migration step made of plain SQL statements, run one after the other.
std::function<void(Poco::Data::Session &)> sqlSteps(std::vector<std::string> statements);

} // namespace moorcell
