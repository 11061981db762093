#include "Store.h"

#include "DataDirLock.h"
#include "Migrations.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Path.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

std::string openFile(const std::string &dataDir)
{
    static std::once_flag registered;
    std::call_once(registered, [] { Poco::Data::SQLite::Connector::registerConnector(); });

    makePrivateFolder(dataDir);
    Poco::Path path = Poco::Path::forDirectory(dataDir);
    path.setFileName(Store::fileName);
    const std::string file = path.toString();
    // Created here with mode 0600 (whatever the umask): SQLite gives the -wal
    // and -shm files it makes the mode of this one.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
    for (const char *companion : {"-wal", "-shm"})
        ::chmod((file + companion).c_str(), 0600);
    return file;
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
    m_session << "PRAGMA secure_delete=ON", now;
    migrate();
}

thread_local int Store::t_holding = 0;

Store::ReaderLease::ReaderLease(Store &owner)
    : store(owner)
{
    {
        std::lock_guard lock(store.m_readersMutex);
        if (!store.m_idleReaders.empty()) {
            session = std::move(store.m_idleReaders.back());
            store.m_idleReaders.pop_back();
            return;
        }
    }
    session = std::make_unique<Poco::Data::Session>("SQLite", store.m_path);
    int busyTimeout = 0;
    *session << "PRAGMA busy_timeout=5000", into(busyTimeout), now;
    *session << "PRAGMA query_only=ON", now;
}

Store::ReaderLease::~ReaderLease()
{
    std::lock_guard lock(store.m_readersMutex);
    store.m_idleReaders.push_back(std::move(session));
}

Store::~Store()
{
    {
        std::lock_guard lock(m_readersMutex);
        for (auto &reader : m_idleReaders) {
            try {
                reader->close();
            } catch (...) {
            }
        }
        m_idleReaders.clear();
    }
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

    const std::string dataDir = Poco::Path(m_path).parent().toString();
    bool migrated = false;
    for (const Migration &step : steps) {
        if (step.version <= current)
            continue;
        transaction([&](Poco::Data::Session &session) {
            if (step.applyInFolder)
                step.applyInFolder(session, dataDir);
            else
                step.apply(session);
            int version = step.version;
            session << "UPDATE schema_version SET version = ?", use(version), now;
        });
        migrated = true;
    }
    // What the steps replaced must not stay behind in the write-ahead log.
    if (migrated)
        m_session << "PRAGMA wal_checkpoint(TRUNCATE)", now;
}

void Store::limitGrowth(int pages)
{
    std::lock_guard lock(m_mutex);
    Poco::Int64 count = 0;
    m_session << "PRAGMA page_count", into(count), now;
    Poco::Int64 limit = count + pages;
    Poco::Int64 applied = 0;
    m_session << "PRAGMA max_page_count = " + std::to_string(limit), into(applied), now;
}

void Store::rollbackQuietly()
{
    try {
        if (m_session.isTransaction())
            m_session.rollback();
    } catch (...) {
        // SQLite has already ended the transaction (a full disk does that).
    }
}

void Store::rethrowCurrent()
{
    try {
        throw;
    } catch (const Poco::Data::SQLite::DatabaseFullException &) {
        throw ApiError(diskFullCode, diskFullMessage);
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
