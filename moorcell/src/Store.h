#pragma once

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>

#include <cstdint>

#include <mutex>
#include <string>
#include <type_traits>

namespace moorcell {

// The service's one SQLite file. A single session serves every thread; access
// is serialised by a recursive mutex, so code that holds the session may call
// helpers (such as Settings) that take it again.
//
// Every statement binds its values with Poco::Data::Keywords::use/into; no SQL
// text is ever built from request data.
class Store
{
public:
    static constexpr const char *fileName = "moorcell.db";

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
        return f(m_session);
    }

    // Runs f(session) in one transaction: committed when f returns, rolled back
    // when it throws (the exception goes on).
    template<typename F>
    auto transaction(F &&f)
    {
        std::lock_guard lock(m_mutex);
        m_session.begin();
        try {
            if constexpr (std::is_void_v<decltype(f(m_session))>) {
                f(m_session);
                m_session.commit();
            } else {
                auto result = f(m_session);
                m_session.commit();
                return result;
            }
        } catch (...) {
            if (m_session.isTransaction())
                m_session.rollback();
            throw;
        }
    }

private:
    void migrate();

    std::string m_path;
    std::recursive_mutex m_mutex;
    Poco::Data::Session m_session;
};

// A cell of a query's result; NULL reads as "", 0 and 0.0.
std::string textAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);
std::int64_t integerAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);
double realAt(const Poco::Data::RecordSet &rows, std::size_t column, std::size_t row);

} // namespace moorcell
