#pragma once

#include "ApiError.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>

#include <cstdint>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace moorcell {

// The service's one SQLite file. A single session serves every thread; access
// is serialised by a recursive mutex, so code that holds the session may call
// helpers (such as Settings) that take it again.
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
class Store
{
public:
    static constexpr const char *fileName = "moorcell.db";
    static constexpr int diskFullCode = 500;
    static constexpr const char *diskFullMessage = "磁盘空间不足";

    // Opens (creating when missing) dataDir/moorcell.db, turns on WAL and runs
    // the migrations the file has not seen yet. Throws on failure.
    explicit Store(const std::string &dataDir);
    ~Store();

    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    const std::string &path() const { return m_path; }
    int schemaVersion();

    // Runs f(session) under the store's lock and returns its result.
    template<typename F>
    auto withSession(F &&f)
    {
        std::lock_guard lock(m_mutex);
        const Holding holding;
        try {
            return f(m_session);
        } catch (...) {
            rethrowCurrent();
        }
    }

    // Runs f(session) in one transaction: committed when f returns, rolled back
    // when it throws. The first exception goes on, never one of the rollback
    // (after a full disk SQLite may have ended the transaction itself).
    template<typename F>
    auto transaction(F &&f)
    {
        std::lock_guard lock(m_mutex);
        const Holding holding;
        try {
            m_session.begin();
            if constexpr (std::is_void_v<decltype(f(m_session))>) {
                f(m_session);
                m_session.commit();
            } else {
                auto result = f(m_session);
                m_session.commit();
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            rethrowCurrent();
        }
    }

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

    void migrate();
    void rollbackQuietly();
    // Rethrows the exception being handled, a full disk as ApiError.
    [[noreturn]] static void rethrowCurrent();

    std::string m_path;
    std::recursive_mutex m_mutex;
    Poco::Data::Session m_session;
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Poco::Data::Session>> m_idleReaders;
};

// A cell of a query's result; NULL reads as "", 0 and 0.0.
std::string textAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);
std::int64_t integerAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);
double realAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);

} // namespace moorcell
