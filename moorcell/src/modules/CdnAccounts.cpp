/*
 * Keeps CDN accounts in the cdn_accounts table, sealing the API key with SecretBox before it is
 * written and opening it when a row is read, so callers handle the key itself. Both lookups share
 * one column list and rowsOf(), while saving and removing run in store transactions. A row becomes
 * JSON for replies through object().
 */
#include "CdnAccounts.h"

#include "JsonReply.h"
#include "SecretBox.h"
#include "Store.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace CdnAccounts {

namespace {

// rowsOf() reads these columns by position, so the order here and the indexes there must change
// together.
const std::string columns = "SELECT id, base, name, account, api_key, create_time, up_time FROM cdn_accounts";

std::vector<CdnAccountRow> rowsOf(const Poco::Data::RecordSet &rows, const SecretBox &secrets)
{
    std::vector<CdnAccountRow> result;
    for (std::size_t row = 0; row < rows.rowCount(); ++row) {
        CdnAccountRow account;
        account.id = integerAt(rows, 0, row);
        account.base = textAt(rows, 1, row);
        account.name = textAt(rows, 2, row);
        account.account = textAt(rows, 3, row);
        account.key = secrets.open(textAt(rows, 4, row));
        account.createTime = integerAt(rows, 5, row);
        account.upTime = integerAt(rows, 6, row);
        result.push_back(std::move(account));
    }
    return result;
}

} // namespace

std::vector<CdnAccountRow> search(Store &store, const SecretBox &secrets, const std::string &base)
{
    return store.read([&](Poco::Data::Session &session) {
        Poco::Data::Statement select(session);
        // An empty base makes the first condition true for every row and so lists all accounts.
        // The value is bound twice, once for each placeholder.
        select << columns + " WHERE ? = '' OR base = ? ORDER BY id";
        select.addBind(bind(base));
        select.addBind(bind(base));
        select.execute();
        return rowsOf(Poco::Data::RecordSet(select), secrets);
    });
}

std::optional<CdnAccountRow> find(Store &store, const SecretBox &secrets, std::int64_t id)
{
    return store.read([&](Poco::Data::Session &session) -> std::optional<CdnAccountRow> {
        Poco::Data::Statement select(session);
        select << columns + " WHERE id = ?";
        select.addBind(bind(Poco::Int64(id)));
        select.execute();
        auto rows = rowsOf(Poco::Data::RecordSet(select), secrets);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    });
}

// Returns the id of the saved row, or 0 when an update finds no row with the given id.
std::int64_t save(Store &store, const SecretBox &secrets, const CdnAccountRow &account)
{
    // use() binds by reference, so the fields of the const row are copied into variables that
    // outlive the statements.
    Poco::Int64 id = account.id;
    std::string base = account.base;
    std::string name = account.name;
    std::string login = account.account;
    std::string sealed = secrets.seal(account.key);
    Poco::Int64 createTime = account.createTime;
    Poco::Int64 upTime = account.upTime;
    return store.transaction([&](Poco::Data::Session &session) -> std::int64_t {
        // An id above 0 updates that row and leaves its create_time as it was, even if the caller
        // passed another; any other id inserts a new row.
        if (id > 0) {
            Poco::Data::Statement update(session);
            update << "UPDATE cdn_accounts SET base = ?, name = ?, account = ?, api_key = ?, up_time = ? WHERE id = ?",
                use(base), use(name), use(login), use(sealed), use(upTime), use(id);
            return update.execute() > 0 ? id : 0;
        }
        session << "INSERT INTO cdn_accounts (base, name, account, api_key, create_time, up_time) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
            use(base), use(name), use(login), use(sealed), use(createTime), use(upTime), now;
        Poco::Int64 newId = 0;
        // SQLite keeps the last row id per connection, so this has to run on the session that made
        // the insert.
        session << "SELECT last_insert_rowid()", into(newId), now;
        return newId;
    });
}

// False when no row had the id, judged by the number of rows deleted.
bool remove(Store &store, std::int64_t id)
{
    return store.transaction([&](Poco::Data::Session &session) {
        Poco::Int64 key = id;
        Poco::Data::Statement remove(session);
        remove << "DELETE FROM cdn_accounts WHERE id = ?", use(key);
        return remove.execute() > 0;
    });
}

std::string displayName(const std::string &base, const std::string &account)
{
    return base + "：" + account;
}

// The opened key is part of the result, next to the account under "api". The two times are left
// out.
Poco::JSON::Object::Ptr object(const CdnAccountRow &account)
{
    Poco::JSON::Object::Ptr api = JsonReply::object();
    api->set("account", account.account);
    api->set("key", account.key);
    Poco::JSON::Object::Ptr object = JsonReply::object();
    object->set("id", Poco::Int64(account.id));
    object->set("base", account.base);
    object->set("name", account.name);
    object->set("api", api);
    return object;
}

} // namespace CdnAccounts

} // namespace moorcell
