#pragma once

#include "Caller.h"
#include "ServiceKey.h"
#include "modules/SecretBox.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Poco::Data {
class Session;
}

namespace moorcell {

class ServiceContext;

namespace JsonReply {
class Writer;
}

// A user as the service hands it out: never with a password or hash.
struct AdminRecord
{
    std::int64_t id = 0;
    std::string username;
    std::string email;
};

// An open session: its token and the key of what it gets encrypted. The store
// keeps only the token's SHA-256 digest and the key sealed (SecretBox): the
// token itself exists only in the reply that hands it out and in requests.
struct Session
{
    std::string token;
    std::int64_t adminId = 0;
    std::string sessionKey;
};

// Counts failed logins per username: after maxFailures within window seconds
// the name is locked for lockSeconds, whatever password comes.
class LoginThrottle
{
public:
    static constexpr int maxFailures = 5;
    static constexpr std::int64_t window = 10 * 60;
    static constexpr std::int64_t lockSeconds = 10 * 60;

    bool isLocked(const std::string &username, std::int64_t now);
    void recordFailure(const std::string &username, std::int64_t now);
    void clear(const std::string &username);

private:
    struct Entry
    {
        std::deque<std::int64_t> failures;
        std::int64_t lockedUntil = 0;
    };
    void prune(std::int64_t now);

    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

// The accounts of one service: administrators, sessions and password reset
// codes in the store, the service key, and the login throttle.
//
// Password hashing (PBKDF2, for hashing and for checking) runs at most
// hashingSlots() at once in the process; further callers wait for a slot.
class Accounts
{
public:
    static constexpr int passwordIterations = 600000;
    static constexpr std::int64_t sessionSeconds = 30 * 24 * 60 * 60;
    static constexpr std::int64_t resetCodeSeconds = 10 * 60;
    // A little under the application's 60-second countdown, whose one-second
    // ticks may run slightly early, so a resend after the countdown is never refused.
    static constexpr std::int64_t resetResendSeconds = 50;
    static constexpr int resetCodeAttempts = 5;
    static constexpr const char *outboxFileName = "outbox.jsonl";

    explicit Accounts(ServiceContext &context);

    // max(1, hardware threads - 1).
    static int hashingSlots();

    const ServiceKey &serviceKey() const { return m_serviceKey; }
    LoginThrottle &throttle() { return m_throttle; }
    std::int64_t currentTime() const;

    // Administrators.
    std::int64_t adminCount();
    std::optional<AdminRecord> findAdmin(std::int64_t id);
    std::optional<AdminRecord> findAdminByName(const std::string &username);
    std::optional<AdminRecord> firstAdmin();
    std::vector<AdminRecord> admins();
    // The same list written as "admin.search" answers it, each with an empty
    // password encrypted under sessionKey (only hashes are kept).
    void writeAdmins(JsonReply::Writer &out, const std::string &sessionKey);
    // The user when the password is right. Takes as long for an unknown name.
    std::optional<AdminRecord> checkPassword(const std::string &username, const std::string &password);
    // Adds a user; ApiError "用户名已存在" when the name is taken. With
    // onlyFirst set, refuses (ApiError -2) when an administrator exists by then.
    AdminRecord addAdmin(const std::string &username, const std::string &password, const std::string &email,
                         bool onlyFirst);
    // Renames; a non-empty password replaces the old one and ends every
    // session of the user but the one of keepToken (the changer's own); an
    // email that is set replaces the old one. ApiError for an unknown id or a
    // taken name.
    AdminRecord updateAdmin(std::int64_t id, const std::string &username, const std::string &password,
                            const std::optional<std::string> &email, const std::string &keepToken);
    // Replaces the password and ends every session of the user.
    void setPassword(std::int64_t id, const std::string &password);

    // Sessions.
    Session openSession(std::int64_t adminId);
    // The unexpired session of the token (setup sessions too), or nothing.
    std::optional<Session> findSession(const std::string &token);
    // The caller of a token: a session of an existing user, or a setup session
    // while no administrator exists.
    std::optional<Caller> resolveCaller(const std::string &token);

    // Password reset. issueResetCode replaces the pending code of the user and
    // returns the new one; ApiError when the last one is younger than
    // resetResendSeconds.
    std::string issueResetCode(const std::string &username);
    // True when code is the user's pending, unexpired, unused code; with consume
    // set the code is used up in the same step. A wrong code counts against the
    // pending one, which ends after resetCodeAttempts wrong tries.
    bool checkResetCode(const std::string &username, const std::string &code, bool consume);
    // Forgets the user's pending code (it could not be sent).
    void dropResetCode(const std::string &username);
    // Appends one JSON line to <data dir>/outbox.jsonl (mode 0600).
    void appendToOutbox(const std::string &jsonLine);

private:
    struct PasswordHash
    {
        std::string hash;
        std::string salt;
        int iterations = 0;
    };
    static PasswordHash hashPassword(const std::string &password);
    // The unexpired session of the token; with ofCaller only while its user
    // exists (see resolveCaller).
    std::optional<Session> lookUpSession(const std::string &token, bool ofCaller);
    void removeExpired();
    // Within a transaction: stores the new hash and ends the user's sessions
    // but keepToken's.
    static void replacePassword(Poco::Data::Session &session, std::int64_t id, const PasswordHash &hashed,
                                const std::string &keepToken);

    ServiceContext &m_context;
    ServiceKey m_serviceKey;
    SecretBox m_secrets;
    LoginThrottle m_throttle;
    std::mutex m_outboxMutex;
};

} // namespace moorcell
