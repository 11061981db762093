#include "Store.h"

#include "DataDirLock.h"
#include "Migrations.h"
#include "ThreadName.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Path.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// A batch commits at the latest with this many transactions in it.
constexpr int maxBatch = 256;

// Runs one statement without preparing it through Poco (the savepoints of
// every transaction): errors throw as Poco's statements do.
void execute(Poco::Data::Session &session, const char *sql)
{
    sqlite3 *db = Poco::Data::SQLite::Utility::dbHandle(session);
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        Poco::Data::SQLite::Utility::throwException(db, result, sql);
}

std::string openFile(const std::string &dataDir)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        // SQLite counts the memory it uses under one process-wide mutex taken
        // by every allocation of every connection: with the readers running
        // beside the writer that mutex, not the store, set the pace. Nothing
        // here reads the counts. Refused (and harmless) when SQLite is
        // already in use in this process.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        Poco::Data::SQLite::Connector::registerConnector();
    });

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

    // The connection learns that the file is in WAL mode once it has read it.
    if (sqlite3_open_v2(m_path.c_str(), &m_checkpointDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK
        || sqlite3_exec(m_checkpointDb, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string problem = sqlite3_errmsg(m_checkpointDb);
        sqlite3_close(m_checkpointDb);
        throw std::runtime_error("cannot open " + m_path + ": " + problem);
    }
    // Replaces SQLite's own checkpoint at commit.
    sqlite3_wal_hook(Poco::Data::SQLite::Utility::dbHandle(m_session), &Store::onCommitted, this);
    m_checkpointer = std::thread([this] {
        nameThisThread("checkpoint");
        checkpointLoop();
    });
}

int Store::onCommitted(void *store, sqlite3 *, const char *, int frames)
{
    Store &self = *static_cast<Store *>(store);
    if (self.m_commitListener)
        self.m_commitListener();
    if (frames < checkpointFrames)
        return SQLITE_OK;
    {
        std::lock_guard lock(self.m_checkpointMutex);
        self.m_checkpointDue = true;
    }
    self.m_checkpointWake.notify_one();
    return SQLITE_OK;
}

void Store::checkpointLoop()
{
    for (;;) {
        {
            std::unique_lock lock(m_checkpointMutex);
            m_checkpointWake.wait(lock, [this] { return m_checkpointDue || m_closing; });
            if (m_closing)
                return;
            m_checkpointDue = false;
        }
        // Beside the writer and the readers: it copies what no reader still
        // needs from the log and leaves the rest to the next round.
        sqlite3_wal_checkpoint_v2(m_checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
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
    // Room for a whole long list (5,000 servers are about 2 MiB of pages):
    // the default 2 MiB cannot keep them beside the rest, and every such list
    // is read from the file again.
    *session << "PRAGMA cache_size=-8192", now;
}

Store::ReaderLease::~ReaderLease()
{
    std::lock_guard lock(store.m_readersMutex);
    store.m_idleReaders.push_back(std::move(session));
}

Store::Turn::Turn(Store &store)
    : m_store(store)
    , m_lock(store.m_mutex, std::defer_lock)
    , m_nested(t_holding > 0)
{
    if (m_nested) {
        m_lock.lock();
    } else {
        ++m_store.m_turnsWaiting;
        m_lock.lock();
        --m_store.m_turnsWaiting;
    }
    ++t_holding;
}

Store::Turn::~Turn()
{
    leave();
}

void Store::Turn::leave()
{
    if (!m_lock.owns_lock())
        return;
    --t_holding;
    m_lock.unlock();
}

void Store::Turn::begin()
{
    if (!m_nested) {
        if (!m_store.m_batch) {
            m_store.m_session.begin();
            m_store.m_batch = std::make_shared<Batch>();
        }
        m_batch = m_store.m_batch;
    }
    execute(m_store.m_session, "SAVEPOINT store_turn");
    m_stage = Stage::Begun;
}

void Store::Turn::finish()
{
    execute(m_store.m_session, "RELEASE store_turn");
    m_stage = Stage::Finished;
    if (m_nested)
        return;
    ++m_batch->pending;
    if (m_store.m_turnsWaiting > 0 && m_batch->pending < maxBatch) {
        // The next transaction joins the batch; the last one commits it.
        leave();
        std::unique_lock wait(m_batch->mutex);
        m_batch->settled.wait(wait, [this] { return m_batch->done; });
    } else {
        m_store.settleBatch();
    }
    if (m_batch->error)
        std::rethrow_exception(m_batch->error);
}

void Store::Turn::abandon()
{
    if (m_stage == Stage::Finished)
        return; // the batch has settled, with this call's changes in it
    Poco::Data::Session &session = m_store.m_session;
    bool undone = m_stage == Stage::Waiting;
    if (m_stage == Stage::Begun) {
        try {
            execute(session, "ROLLBACK TO store_turn");
            execute(session, "RELEASE store_turn");
            undone = true;
        } catch (...) {
        }
    }
    m_stage = Stage::Finished;
    if (m_nested) {
        // Inside a transaction its own failure handling follows.
        if (!undone && !m_store.m_batch)
            m_store.rollbackQuietly();
        return;
    }
    if (!m_store.m_batch)
        return;
    if (!undone || sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) != 0) {
        // SQLite has ended the transaction itself (a full disk does that):
        // the whole batch is gone.
        m_store.endBatch(std::current_exception());
        return;
    }
    if (m_store.m_turnsWaiting == 0)
        m_store.settleBatch();
}

void Store::settleBatch()
{
    if (!m_batch)
        return;
    if (m_batch->pending == 0) {
        // Nothing kept in it: the transactions that opened it failed.
        rollbackQuietly();
        m_batch.reset();
        return;
    }
    std::exception_ptr error;
    try {
        m_session.commit();
    } catch (...) {
        error = std::current_exception();
    }
    endBatch(error);
}

void Store::endBatch(std::exception_ptr error)
{
    if (error)
        rollbackQuietly();
    const std::shared_ptr<Batch> batch = std::move(m_batch);
    m_batch.reset();
    {
        std::lock_guard lock(batch->mutex);
        batch->done = true;
        batch->error = error;
    }
    batch->settled.notify_all();
}

Store::~Store()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_closing = true;
    }
    m_checkpointWake.notify_one();
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    sqlite3_close(m_checkpointDb);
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
    const Holding holding;
    int version = 0;
    m_session << "SELECT version FROM schema_version LIMIT 1", into(version), now;
    return version;
}

void Store::migrate()
{
    std::lock_guard lock(m_mutex);
    const Holding holding;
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

std::int64_t Store::lastInsertId(Poco::Data::Session &session)
{
    return sqlite3_last_insert_rowid(Poco::Data::SQLite::Utility::dbHandle(session));
}

bool Store::isDiskFull(const std::exception &error)
{
    if (dynamic_cast<const Poco::Data::SQLite::DatabaseFullException *>(&error))
        return true;
    const auto *reply = dynamic_cast<const ApiError *>(&error);
    return reply && reply->code() == diskFullCode && std::strcmp(reply->what(), diskFullMessage) == 0;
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
        if (sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(m_session)) == 0)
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
