#pragma once

#include "ApiError.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace moorcell {

// The service's one SQLite file. A single session serves every thread; access
// is serialised by a recursive mutex, so code that holds the session may call
// helpers (such as Settings) that take it again.
//
// Transactions of several threads share one commit (group commit): a
// transaction runs under the lock inside a savepoint of the open batch; when
// no other transaction waits for the lock, it commits the batch (one write of
// the log and one sync for all of them), else it leaves the lock to the next
// one and waits until its batch is committed. Each transaction() returns
// only once its changes are committed, and fails when its batch failed to
// commit; a transaction that throws undoes only its own changes.
//
// Every statement binds its values with Poco::Data::Keywords::use/into; no SQL
// text is ever built from request data.
//
// The file and its -wal and -shm companions have mode 0600 (SQLite gives its
// companions the mode of the file, which is created here before SQLite opens
// it). Deleted content is overwritten (secure_delete), so that what a row held
// before does not linger in the file.
//
// A write that fails because the disk (or the file's size limit) is full
// throws ApiError(500, diskFullMessage) from withSession and transaction.
//
// The write-ahead log is copied into the file (checkpointed) by a thread of
// the store's own, on a connection of its own, once a commit has left at
// least checkpointFrames pages in it: no commit waits for that copy.
class Store
{
public:
    static constexpr const char *fileName = "moorcell.db";
    static constexpr int diskFullCode = moorcell::diskFullCode;
    static constexpr const char *diskFullMessage = moorcell::diskFullMessage;
    static constexpr int checkpointFrames = 1000;

    // Opens (creating when missing) dataDir/moorcell.db, turns on WAL and runs
    // the migrations the file has not seen yet. Throws on failure.
    explicit Store(const std::string &dataDir);
    ~Store();

    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const std::string &path() const { return m_path; }
    // Called after each commit that wrote something, on the committing
    // thread. Set before the store is shared.
    void setCommitListener(std::function<void()> listener) { m_commitListener = std::move(listener); }
    int schemaVersion();

    // Runs f(session) under the store's lock and returns its result. What f
    // writes outside a transaction is committed statement by statement, after
    // the batch of transactions that was open (if any).
    template<typename F>
    auto withSession(F &&f)
    {
        std::lock_guard lock(m_mutex);
        const Holding holding;
        if (t_holding == 1)
            settleBatch();
        try {
            return f(m_session);
        } catch (...) {
            rethrowCurrent();
        }
    }

    // Runs f(session) in one transaction: committed when f returns (together
    // with the transactions of other threads that came meanwhile), rolled back
    // when it throws. The first exception goes on, never one of the rollback
    // (after a full disk SQLite may have ended the transaction itself). Inside
    // withSession or another transaction it is a savepoint of the one open.
    template<typename F>
    auto transaction(F &&f)
    {
        Turn turn(*this);
        try {
            turn.begin();
            if constexpr (std::is_void_v<decltype(f(m_session))>) {
                f(m_session);
                turn.finish();
            } else {
                auto result = f(m_session);
                turn.finish();
                return result;
            }
        } catch (...) {
            turn.abandon();
            rethrowCurrent();
        }
    }

    // The row id of the last row the session inserted (inside the
    // transaction that inserted it).
    static std::int64_t lastInsertId(Poco::Data::Session &session);

    // True for the error of a write that failed on a full disk (as
    // withSession and transaction throw it, or as SQLite reported it).
    static bool isDiskFull(const std::exception &error);

    // Test only: the file may grow by at most this many pages from now on, so
    // that the writes after that fail as on a full disk.
    void limitGrowth(int pages);

    // Runs f(session) on a connection of its own that only reads, beside
    // other readers and beside the writer (the file is in WAL mode), and
    // returns its result. For queries that need no transaction: a reader sees
    // what was committed when its statement began. A thread that holds the
    // store (inside withSession or transaction) reads through that instead,
    // so that it sees its own changes.
    template<typename F>
    auto read(F &&f)
    {
        if (t_holding > 0)
            return withSession(std::forward<F>(f));
        const ReaderLease lease(*this);
        try {
            return f(*lease.session);
        } catch (...) {
            rethrowCurrent();
        }
    }

private:
    // How deep the current thread is inside withSession/transaction.
    static thread_local int t_holding;
    struct Holding
    {
        Holding() { ++t_holding; }
        ~Holding() { --t_holding; }
        Holding(const Holding &) = delete;
        Holding &operator=(const Holding &) = delete;
    };
    // One reading connection, taken from the idle ones (or opened) and given back.
    struct ReaderLease
    {
        explicit ReaderLease(Store &store);
        ~ReaderLease();
        ReaderLease(const ReaderLease &) = delete;
        ReaderLease &operator=(const ReaderLease &) = delete;
        Store &store;
        std::unique_ptr<Poco::Data::Session> session;
    };

    // The transactions that will be committed together, and how that went.
    struct Batch
    {
        int pending = 0; // finished transactions waiting for the commit
        std::mutex mutex;
        std::condition_variable settled;
        bool done = false;
        std::exception_ptr error; // the commit failed or the batch was lost
    };
    // One transaction() call: its place in the batch (or, nested, a savepoint).
    class Turn
    {
    public:
        explicit Turn(Store &store);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        // Opens the batch when none is open and sets this call's savepoint.
        void begin();
        // Keeps this call's changes; returns once they are committed.
        void finish();
        // Undoes this call's changes (the rest of the batch goes on). In the
        // handler of the exception that ends the call.
        void abandon();

    private:
        enum class Stage { Waiting, Begun, Finished };
        void leave();
        Store &m_store;
        std::unique_lock<std::recursive_mutex> m_lock;
        const bool m_nested;
        Stage m_stage = Stage::Waiting;
        std::shared_ptr<Batch> m_batch;
    };

    // Under the lock: commits the open batch when one has transactions
    // waiting, else lets it go; failures go to the batch's transactions.
    void settleBatch();
    // Under the lock: the batch ended with error (nullptr: committed).
    void endBatch(std::exception_ptr error);
    void migrate();
    void rollbackQuietly();
    // After each commit of the writer: wakes the checkpointer when the log
    // has grown enough.
    static int onCommitted(void *store, sqlite3 *db, const char *name, int frames);
    void checkpointLoop();
    // Rethrows the exception being handled, a full disk as ApiError.
    [[noreturn]] static void rethrowCurrent();

    std::string m_path;
    std::function<void()> m_commitListener;
    std::recursive_mutex m_mutex;
    Poco::Data::Session m_session;
    // Transactions waiting for the lock (they will join the open batch).
    std::atomic<int> m_turnsWaiting = 0;
    // The batch being filled; null when no transaction is open. Under m_mutex.
    std::shared_ptr<Batch> m_batch;
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Poco::Data::Session>> m_idleReaders;

    sqlite3 *m_checkpointDb = nullptr;
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWake;
    bool m_checkpointDue = false;
    bool m_closing = false;
    std::thread m_checkpointer;
};

// A cell of a query's result; NULL reads as "", 0 and 0.0.
std::string textAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);
std::int64_t integerAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);
double realAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);

} // namespace moorcell
