#include "Store.h"

#include "Migrations.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <stdexcept>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

std::string openFile(const std::string &dataDir)
{
    static std::once_flag registered;
    std::call_once(registered, [] { Poco::Data::SQLite::Connector::registerConnector(); });

    Poco::File(dataDir).createDirectories();
    Poco::Path path = Poco::Path::forDirectory(dataDir);
    path.setFileName(Store::fileName);
    return path.toString();
}

} // namespace

Store::Store(const std::string &dataDir)
    : m_path(openFile(dataDir))
    , m_session("SQLite", m_path)
{
    std::string journalMode;
    m_session << "PRAGMA journal_mode=WAL", into(journalMode), now;
    int busyTimeout = 0;
    m_session << "PRAGMA busy_timeout=5000", into(busyTimeout), now;
    m_session << "PRAGMA foreign_keys=ON", now;
    migrate();
}

Store::~Store()
{
    std::lock_guard lock(m_mutex);
    try {
        m_session.close();
    } catch (...) {
    }
}

int Store::schemaVersion()
{
    std::lock_guard lock(m_mutex);
    int version = 0;
    m_session << "SELECT version FROM schema_version LIMIT 1", into(version), now;
    return version;
}

void Store::migrate()
{
    std::lock_guard lock(m_mutex);
    m_session << "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", now;
    int rows = 0;
    m_session << "SELECT COUNT(*) FROM schema_version", into(rows), now;
    if (rows == 0)
        m_session << "INSERT INTO schema_version (version) VALUES (0)", now;

    const int current = schemaVersion();
    const auto &steps = migrations();
    if (!steps.empty() && current > steps.back().version)
        throw std::runtime_error("the data file " + m_path + " has schema version "
                                 + std::to_string(current) + ", newer than this service knows");

    for (const Migration &step : steps) {
        if (step.version <= current)
            continue;
        transaction([&](Poco::Data::Session &session) {
            step.apply(session);
            int version = step.version;
            session << "UPDATE schema_version SET version = ?", use(version), now;
        });
    }
}

std::string textAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row)
{
    const Poco::Dynamic::Var value = rows.value(column, row);
    return value.isEmpty() ? std::string() : value.convert<std::string>();
}

std::int64_t integerAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row)
{
    const Poco::Dynamic::Var value = rows.value(column, row);
    return value.isEmpty() ? 0 : value.convert<Poco::Int64>();
}

double realAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row)
{
    const Poco::Dynamic::Var value = rows.value(column, row);
    return value.isEmpty() ? 0.0 : value.convert<double>();
}

} // namespace moorcell
