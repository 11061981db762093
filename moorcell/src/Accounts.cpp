/*
 * Keeps administrators, login sessions and password reset codes in the store. Lookups use read(),
 * checks that must hold together with a write use transaction(), and simple inserts and deletes
 * use withSession(). PBKDF2 runs outside these calls, so a login or password change that waits for
 * a hashing slot holds no store connection meanwhile. A token made by openSession comes back
 * through findSession or resolveCaller, which share lookUpSession. The login throttle lives in
 * memory only, and checkPassword neither asks nor updates it: that is left to the caller.
 */
#include "Accounts.h"

#include "ApiError.h"
#include "Clock.h"
#include "JsonReply.h"
#include "ServiceContext.h"
#include "SessionCrypto.h"
#include "SqlRows.h"
#include "Store.h"

#include <Poco/Data/Session.h>
#include <Poco/Path.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <semaphore>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace {

// Replies of the account methods other than "请先登录" use this code.
constexpr int failureCode = -1;

// The vectors are the columns of one SELECT, so they have equal length and index i means the same
// row in each. Only ids is measured.
std::vector<AdminRecord> toRecords(const std::vector<Poco::Int64> &ids, const std::vector<std::string> &names,
                                   const std::vector<std::string> &emails)
{
    std::vector<AdminRecord> records;
    for (std::size_t i = 0; i < ids.size(); ++i)
        records.push_back({std::int64_t(ids[i]), names[i], emails[i]});
    return records;
}

// issueResetCode stores this digest and checkResetCode computes it again, so a change of the
// format makes the pending codes fail.
std::string codeHash(const std::string &salt, const std::string &code)
{
    return SessionCrypto::sha256Hex(salt + ":" + code);
}

// How the store finds a session: its token is kept only as this digest.
std::string tokenDigest(const std::string &token)
{
    // Unsalted on purpose of lookup: the same token must give the same digest, because the SQL
    // finds the row by equality.
    return SessionCrypto::sha256Hex(token);
}

// Many logins at once must not take every core (and with them the answers to
// everything else): PBKDF2 runs in a few slots only.
std::counting_semaphore<> &hashingGate()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and shared by every
    // Accounts object in the process.
    static std::counting_semaphore<> gate(Accounts::hashingSlots());
    return gate;
}

// Blocks until a slot is free, so call it with no lock or store transaction held.
std::string pbkdf2(const std::string &password, const std::string &salt, int iterations)
{
    std::counting_semaphore<> &gate = hashingGate();
    gate.acquire();
    // Gives the slot back on an exception too; otherwise each throw would shrink the gate by one
    // until logins hang. It is created after acquire(), so it releases only what was taken.
    struct Release
    {
        std::counting_semaphore<> &gate;
        ~Release() { gate.release(); }
    } release{gate};
    return SessionCrypto::pbkdf2Sha256Hex(password, salt, iterations);
}

} // namespace

// Also tidies up: a lock that has run out is erased here. With a lock set at 1000, lockedUntil is
// 1600: 1599 is still locked, 1600 is free.
bool LoginThrottle::isLocked(const std::string &username, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(username);
    if (it == m_entries.end())
        return false;
    if (it->second.lockedUntil > now)
        return true;
    // Zero means the name was never locked. Such an entry holds failures below the limit and has
    // to stay, or the check before each login would reset the count.
    if (it->second.lockedUntil != 0) {
        // The lock has run out: a fresh count starts.
        m_entries.erase(it);
    }
    return false;
}

// Counts in a sliding window. Failures at 0, 100, 200, 300 and 599 make five and lock the name
// until 1199; with the last at 601 instead, the one at 0 has dropped out and four remain.
void LoginThrottle::recordFailure(const std::string &username, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    // Walking the whole map on each failure would be slow, so it happens only above this size.
    // Entries still in force survive, so the map can stay larger.
    if (m_entries.size() > 10000)
        prune(now);
    Entry &entry = m_entries[username];
    entry.failures.push_back(now);
    // Failures are appended in order of arrival, so trimming stops at the first one inside the
    // window.
    while (!entry.failures.empty() && entry.failures.front() <= now - window)
        entry.failures.pop_front();
    // From here the lock alone counts. With the list emptied, another lock takes maxFailures new
    // failures.
    if (int(entry.failures.size()) >= maxFailures) {
        entry.lockedUntil = now + lockSeconds;
        entry.failures.clear();
    }
}

// Drops a running lock as well as the counted failures.
void LoginThrottle::clear(const std::string &username)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(username);
}

// The caller holds m_mutex; locking it here again would deadlock, as std::mutex is not recursive.
void LoginThrottle::prune(std::int64_t now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const Entry &entry = it->second;
        // Stale needs both: no running lock and no failure inside the window. The last failure is
        // the newest, so it decides for the rest; the empty test comes first because back() on an
        // empty deque is undefined, and a lock leaves the deque empty.
        const bool stale = entry.lockedUntil <= now
                           && (entry.failures.empty() || entry.failures.back() <= now - window);
        // erase() invalidates the iterator and returns the next one, so the loop header must not
        // advance it.
        it = stale ? m_entries.erase(it) : std::next(it);
    }
}

// Keeps a reference, so the context must outlive this object. Its options are read here for the
// key file and the data directory and have to be final by now.
Accounts::Accounts(ServiceContext &context)
    : m_context(context)
    , m_serviceKey(ServiceKey::loadOrCreate(context.options().effectiveServiceKeyFile()))
    , m_secrets(context.options().dataDir)
{
}

// hardware_concurrency() may return 0 when the number is unknown. The cast to int comes before the
// subtraction, so 0 gives -1 and then 1 rather than a huge unsigned value; 8 threads give 7 slots.
int Accounts::hashingSlots()
{
    return std::max(1, int(std::thread::hardware_concurrency()) - 1);
}

std::int64_t Accounts::currentTime() const
{
    return m_context.clock().unixSeconds();
}

// Salt and iteration count are stored beside the hash, and checkPassword uses the stored count.
// Raising passwordIterations therefore affects new hashes only and leaves existing passwords
// valid.
Accounts::PasswordHash Accounts::hashPassword(const std::string &password)
{
    PasswordHash result;
    result.salt = SessionCrypto::randomHex(16);
    result.iterations = passwordIterations;
    result.hash = pbkdf2(password, result.salt, result.iterations);
    return result;
}

std::int64_t Accounts::adminCount()
{
    return m_context.store().read([](Poco::Data::Session &session) {
        Poco::Int64 count = 0;
        session << "SELECT COUNT(*) FROM admins", into(count), now;
        return std::int64_t(count);
    });
}

std::optional<AdminRecord> Accounts::findAdmin(std::int64_t id)
{
    return m_context.store().read([&](Poco::Data::Session &session) -> std::optional<AdminRecord> {
        // use() binds a reference to a non-const variable that must live until the statement runs,
        // hence the local copies of parameters in this and the other queries. Results go into
        // vectors because these simply stay empty when no row matches.
        Poco::Int64 key = id;
        std::vector<Poco::Int64> ids;
        std::vector<std::string> names;
        std::vector<std::string> emails;
        session << "SELECT id, username, email FROM admins WHERE id = ?", use(key), into(ids), into(names),
            into(emails), now;
        const auto records = toRecords(ids, names, emails);
        if (records.empty())
            return std::nullopt;
        return records.front();
    });
}

// The lowest id, since admins() sorts by id.
std::optional<AdminRecord> Accounts::firstAdmin()
{
    const auto all = admins();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::vector<AdminRecord> Accounts::admins()
{
    return m_context.store().read([](Poco::Data::Session &session) {
        std::vector<Poco::Int64> ids;
        std::vector<std::string> names;
        std::vector<std::string> emails;
        session << "SELECT id, username, email FROM admins ORDER BY id", into(ids), into(names), into(emails), now;
        return toRecords(ids, names, emails);
    });
}

// Writes row by row from the query into the reply without building AdminRecords. The column
// numbers 0 to 2 follow the order in the SELECT, so change both together.
void Accounts::writeAdmins(JsonReply::Writer &out, const std::string &sessionKey)
{
    SessionCrypto::Encryptor encryptor(sessionKey);
    m_context.store().read([&](Poco::Data::Session &session) {
        SqlRows rows(session, "SELECT id, username, email FROM admins ORDER BY id");
        JsonReply::writeRows(out, rows, [&](const SqlRows &row) {
            out.key("id");
            out.integer(row.integer(0));
            out.key("username");
            out.string(row.text(1));
            out.key("password");
            out.string(encryptor.encrypt({}));
            out.key("email");
            out.string(row.text(2));
        });
        return 0;
    });
}

std::optional<AdminRecord> Accounts::findAdminByName(const std::string &username)
{
    return m_context.store().read([&](Poco::Data::Session &session) -> std::optional<AdminRecord> {
        std::string name = username;
        std::vector<Poco::Int64> ids;
        std::vector<std::string> names;
        std::vector<std::string> emails;
        session << "SELECT id, username, email FROM admins WHERE username = ?", use(name), into(ids), into(names),
            into(emails), now;
        const auto records = toRecords(ids, names, emails);
        if (records.empty())
            return std::nullopt;
        return records.front();
    });
}

std::optional<AdminRecord> Accounts::checkPassword(const std::string &username, const std::string &password)
{
    struct Stored
    {
        AdminRecord record;
        std::string hash;
        std::string salt;
        int iterations = 0;
    };
    // Only the row is fetched inside the store call; the slow hash follows after the connection is
    // given back.
    const auto stored = m_context.store().read([&](Poco::Data::Session &session) -> std::optional<Stored> {
        std::string name = username;
        std::vector<Poco::Int64> ids;
        std::vector<std::string> names;
        std::vector<std::string> emails;
        std::vector<std::string> hashes;
        std::vector<std::string> salts;
        std::vector<int> iterations;
        session << "SELECT id, username, email, password_hash, salt, iterations FROM admins WHERE username = ?",
            use(name), into(ids), into(names), into(emails), into(hashes), into(salts), into(iterations), now;
        if (ids.empty())
            return std::nullopt;
        return Stored{{std::int64_t(ids[0]), names[0], emails[0]}, hashes[0], salts[0], iterations[0]};
    });

    if (!stored) {
        // The same work as for a real user, so that the time taken does not
        // tell which names exist.
        pbkdf2(password, "0000000000000000", passwordIterations);
        return std::nullopt;
    }
    // The row's own iteration count has to be used, since a hash made with another count would
    // never match.
    const std::string hash = pbkdf2(password, stored->salt, stored->iterations);
    // An ordinary comparison stops at the first difference, and its duration would tell how much
    // of the hash matched.
    if (!SessionCrypto::equalConstantTime(hash, stored->hash))
        return std::nullopt;
    return stored->record;
}

AdminRecord Accounts::addAdmin(const std::string &username, const std::string &password, const std::string &email,
                               bool onlyFirst)
{
    // Hashed before the transaction, as it may wait for a slot and would hold up other writers.
    const PasswordHash hashed = hashPassword(password);
    const std::int64_t created = currentTime();
    return m_context.store().transaction([&](Poco::Data::Session &session) {
        // Both checks share the transaction with the INSERT, so of two setup requests at once only
        // one can find the table empty, and a name cannot be taken between check and insert.
        Poco::Int64 count = 0;
        session << "SELECT COUNT(*) FROM admins", into(count), now;
        if (onlyFirst && count > 0)
            throw ApiError(notSignedInCode, notSignedInMessage);
        std::string name = username;
        Poco::Int64 taken = 0;
        session << "SELECT COUNT(*) FROM admins WHERE username = ?", use(name), into(taken), now;
        if (taken > 0)
            throw ApiError(failureCode, "用户名已存在");

        std::string hash = hashed.hash;
        std::string salt = hashed.salt;
        int iterations = hashed.iterations;
        std::string mail = email;
        Poco::Int64 createdAt = created;
        session << "INSERT INTO admins (username, password_hash, salt, iterations, email, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
            use(name), use(hash), use(salt), use(iterations), use(mail), use(createdAt), now;
        // last_insert_rowid() belongs to the connection, so it must be read on this session and
        // before any other insert.
        Poco::Int64 id = 0;
        session << "SELECT last_insert_rowid()", into(id), now;
        // The setup sessions end with the first administrator.
        session << "DELETE FROM sessions WHERE admin_id = 0", now;
        return AdminRecord{std::int64_t(id), username, email};
    });
}

AdminRecord Accounts::updateAdmin(std::int64_t id, const std::string &username, const std::string &password,
                                  const std::optional<std::string> &email, const std::string &keepToken)
{
    // Stays empty for an empty password, which then leaves the stored hash and the open sessions
    // alone.
    std::optional<PasswordHash> hashed;
    if (!password.empty())
        hashed = hashPassword(password);
    const AdminRecord record = m_context.store().transaction([&](Poco::Data::Session &session) {
        Poco::Int64 key = id;
        std::vector<std::string> emails;
        session << "SELECT email FROM admins WHERE id = ?", use(key), into(emails), now;
        if (emails.empty())
            throw ApiError(failureCode, "用户不存在");
        std::string name = username;
        Poco::Int64 taken = 0;
        // The user's own row is left out, so saving with an unchanged name is no conflict.
        session << "SELECT COUNT(*) FROM admins WHERE username = ? AND id <> ?", use(name), use(key), into(taken), now;
        if (taken > 0)
            throw ApiError(failureCode, "用户名已存在");

        // An unset email keeps the stored one, while an email set to an empty string replaces it.
        std::string mail = email.value_or(emails.front());
        session << "UPDATE admins SET username = ?, email = ? WHERE id = ?", use(name), use(mail), use(key), now;
        if (hashed)
            replacePassword(session, id, *hashed, keepToken);
        return AdminRecord{id, username, mail};
    });
    // Announced only after the transaction has returned, so whoever looks up a session in response
    // finds the rows already gone.
    if (hashed)
        m_context.sessionsEnded();
    return record;
}

// The empty keep token spares no session, not even the caller's. An unknown id matches no row and
// raises no error here, unlike in updateAdmin.
void Accounts::setPassword(std::int64_t id, const std::string &password)
{
    const PasswordHash hashed = hashPassword(password);
    m_context.store().transaction(
        [&](Poco::Data::Session &session) { replacePassword(session, id, hashed, std::string()); });
    m_context.sessionsEnded();
}

// Hash and sessions must change in one transaction; otherwise a failure between the two statements
// could leave sessions of the old password open.
void Accounts::replacePassword(Poco::Data::Session &session, std::int64_t id, const PasswordHash &hashed,
                               const std::string &keepToken)
{
    Poco::Int64 key = id;
    std::string hash = hashed.hash;
    std::string salt = hashed.salt;
    int iterations = hashed.iterations;
    session << "UPDATE admins SET password_hash = ?, salt = ?, iterations = ? WHERE id = ?", use(hash), use(salt),
        use(iterations), use(key), now;
    // Whoever held the old password is signed out.
    std::string kept = keepToken.empty() ? std::string() : tokenDigest(keepToken);
    // The column holds digests, so the kept token is compared as a digest too. Without one, kept
    // is empty, differs from every digest, and all sessions of the user go.
    session << "DELETE FROM sessions WHERE admin_id = ? AND token <> ?", use(key), use(kept), now;
}

// Housekeeping, run when a session or code is created. Lookups test expires_at themselves and do
// not depend on it; both sides agree that a row expiring at 1000 is dead at 1000.
void Accounts::removeExpired()
{
    m_context.store().withSession([&](Poco::Data::Session &session) {
        Poco::Int64 current = currentTime();
        session << "DELETE FROM sessions WHERE expires_at <= ?", use(current), now;
        session << "DELETE FROM reset_codes WHERE expires_at <= ?", use(current), now;
    });
}

// Does not check that adminId exists; 0 opens a setup session. The expiry is fixed at creation,
// and lookups do not extend it. The returned object carries the plain token and key, while the row
// gets the digest and the sealed key.
Session Accounts::openSession(std::int64_t adminId)
{
    removeExpired();
    Session opened;
    opened.token = SessionCrypto::randomHex(32);
    opened.adminId = adminId;
    opened.sessionKey = SessionCrypto::randomAlphanumeric(32);
    std::string key = m_secrets.seal(opened.sessionKey);
    m_context.store().withSession([&](Poco::Data::Session &session) {
        std::string token = tokenDigest(opened.token);
        Poco::Int64 admin = adminId;
        Poco::Int64 created = currentTime();
        Poco::Int64 expires = created + sessionSeconds;
        session << "INSERT INTO sessions (token, admin_id, session_key, created_at, expires_at) VALUES (?, ?, ?, ?, ?)",
            use(token), use(admin), use(key), use(created), use(expires), now;
    });
    return opened;
}

std::optional<Session> Accounts::findSession(const std::string &token)
{
    return lookUpSession(token, false);
}

std::optional<Caller> Accounts::resolveCaller(const std::string &token)
{
    const auto found = lookUpSession(token, true);
    if (!found)
        return std::nullopt;
    return Caller{found->adminId, found->token, found->sessionKey};
}

std::optional<Session> Accounts::lookUpSession(const std::string &token, bool ofCaller)
{
    if (token.empty())
        return std::nullopt;
    // One statement on a reading connection: every call resolves its token,
    // so this runs beside the writer and never waits for it. With ofCaller
    // the session must also still have its user: an existing administrator,
    // or none at all for a setup session.
    const auto found = m_context.store().read([&](Poco::Data::Session &session) -> std::optional<Session> {
        std::string key = tokenDigest(token);
        Poco::Int64 current = currentTime();
        // SQL gets the flag as a number: with 0 the first half of the OR is true and the user test
        // does not matter.
        int checkUser = ofCaller ? 1 : 0;
        std::vector<Poco::Int64> admins;
        std::vector<std::string> sessionKeys;
        // With ofCaller, a session of admin 7 yields no row once admin 7 is deleted, and a setup
        // session (admin_id 0) yields none as soon as any administrator exists.
        session << "SELECT admin_id, session_key FROM sessions WHERE token = ? AND expires_at > ? AND (? = 0 OR "
                   "CASE WHEN admin_id = 0 THEN NOT EXISTS (SELECT 1 FROM admins) "
                   "ELSE EXISTS (SELECT 1 FROM admins WHERE admins.id = sessions.admin_id) END)",
            use(key), use(current), use(checkUser), into(admins), into(sessionKeys), now;
        if (admins.empty())
            return std::nullopt;
        return Session{token, std::int64_t(admins.front()), sessionKeys.front()};
    });
    if (!found)
        return std::nullopt;
    // sessionKey is still sealed at this point and must not leave the function like that.
    Session opened = *found;
    // A key that no longer opens (the data key was replaced) ends the session.
    opened.sessionKey = m_secrets.open(found->sessionKey);
    if (opened.sessionKey.empty())
        return std::nullopt;
    return opened;
}

// Returns the plain code, which exists nowhere else: the row has only its salted hash. The
// username is not checked against the administrators here.
std::string Accounts::issueResetCode(const std::string &username)
{
    removeExpired();
    const std::string code = SessionCrypto::randomDigits(6);
    const std::string salt = SessionCrypto::randomHex(16);
    const std::int64_t current = currentTime();
    m_context.store().transaction([&](Poco::Data::Session &session) {
        std::string name = username;
        std::vector<Poco::Int64> created;
        session << "SELECT created_at FROM reset_codes WHERE username = ?", use(name), into(created), now;
        // With a code created at 1000, a request at 1049 is refused and one at 1050 passes. The
        // last condition covers a clock set back: the difference would be negative and refuse
        // requests until the clock caught up. Check and replacement share a transaction, so two
        // requests at once cannot both pass.
        if (!created.empty() && current - created.front() < resetResendSeconds && current >= created.front())
            throw ApiError(failureCode, "发送过于频繁，请稍后再试");
        std::string codeSalt = salt;
        std::string hash = codeHash(salt, code);
        Poco::Int64 createdAt = current;
        Poco::Int64 expires = current + resetCodeSeconds;
        // Replaces the user's row as a whole, so used and attempts start again at 0.
        session << "INSERT OR REPLACE INTO reset_codes (username, code_salt, code_hash, created_at, expires_at, used, "
                   "attempts) VALUES (?, ?, ?, ?, ?, 0, 0)",
            use(name), use(codeSalt), use(hash), use(createdAt), use(expires), now;
    });
    return code;
}

// Lookup, comparison and update form one transaction, so a code cannot be consumed twice by
// parallel requests and no wrong try is lost from the count.
bool Accounts::checkResetCode(const std::string &username, const std::string &code, bool consume)
{
    return m_context.store().transaction([&](Poco::Data::Session &session) {
        std::string name = username;
        Poco::Int64 current = currentTime();
        std::vector<std::string> salts;
        std::vector<std::string> hashes;
        session << "SELECT code_salt, code_hash FROM reset_codes WHERE username = ? AND used = 0 AND expires_at > ?",
            use(name), use(current), into(salts), into(hashes), now;
        // A missing, used up or expired code gives the same answer as a wrong one.
        if (salts.empty())
            return false;
        // Without consume a match changes nothing, so the code can be checked first and consumed
        // by a later call.
        if (SessionCrypto::equalConstantTime(codeHash(salts.front(), code), hashes.front())) {
            if (consume)
                session << "UPDATE reset_codes SET used = 1 WHERE username = ?", use(name), now;
            return true;
        }
        int limit = resetCodeAttempts;
        // SQL evaluates the right-hand sides with the old row, so attempts + 1 is the new count in
        // both places. With a limit of 5, a stored 3 becomes 4 and the code stays open; a stored 4
        // becomes 5 and ends it.
        session << "UPDATE reset_codes SET attempts = attempts + 1, "
                   "used = CASE WHEN attempts + 1 >= ? THEN 1 ELSE 0 END WHERE username = ?",
            use(limit), use(name), now;
        return false;
    });
}

// The creation time goes with the row, so the user can ask for a new code at once, without the
// resend wait.
void Accounts::dropResetCode(const std::string &username)
{
    m_context.store().withSession([&](Poco::Data::Session &session) {
        std::string name = username;
        session << "DELETE FROM reset_codes WHERE username = ?", use(name), now;
    });
}

// jsonLine must not contain a line break, since readers of the file take one line as one entry.
void Accounts::appendToOutbox(const std::string &jsonLine)
{
    Poco::Path path = Poco::Path::forDirectory(m_context.options().dataDir);
    path.setFileName(outboxFileName);
    const std::string file = path.toString();
    const std::string line = jsonLine + "\n";

    // Held until the end, so no other thread appends between partial writes. The cut after a
    // failure relies on this: it assumes that the last bytes of the file are this line's.
    std::lock_guard lock(m_outboxMutex);
    // The mode given here counts only when the file is created; fchmod sets it on a file that
    // already exists.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    // Remembers the error, since ftruncate and close may overwrite errno before it is reported.
    int failure = 0;
    // write() may take only part of the data or be interrupted by a signal; the loop goes on from
    // where it stopped.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so it is reported as no space left.
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    // With 40 of 100 bytes written to a file that had 1000, the end is now 1040 and the file is
    // cut back to 1000.
    if (done > 0 && done < line.size())
        ::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - off_t(done)); // no half line stays behind
    ::close(fd);
    if (isNoSpaceError(failure))
        throw ApiError(diskFullCode, diskFullMessage);
    if (failure != 0)
        throw std::runtime_error("cannot write " + file + ": " + std::strerror(failure));
}

} // namespace moorcell
