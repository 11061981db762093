#pragma once

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moorcell {

class SecretBox;
class Store;

// One CDN account (table cdn_accounts). key is the plain API key: it is
// sealed on the way into the store and opened on the way out (SecretBox).
struct CdnAccountRow
{
    std::int64_t id = 0;
    std::string base;
    std::string name;
    std::string account;
    std::string key;
    std::int64_t createTime = 0;
    std::int64_t upTime = 0;
};

// The CDN accounts in the store and their reply form. Every value is bound.
namespace CdnAccounts {

// The accounts of one CDN service ("" = every one), oldest first.
std::vector<CdnAccountRow> search(Store &store, const SecretBox &secrets, const std::string &base);
std::optional<CdnAccountRow> find(Store &store, const SecretBox &secrets, std::int64_t id);
// Inserts an account with id 0 and updates any other; gives its id, 0 when
// the id to update is not there.
std::int64_t save(Store &store, const SecretBox &secrets, const CdnAccountRow &account);
// False when there was no such account.
bool remove(Store &store, std::int64_t id);

// The name shown for an account without a name of its own.
std::string displayName(const std::string &base, const std::string &account);

// The reply form ("account_list" items, "account"): {"id", "base", "name",
// "api": {"account", "key"}}.
Poco::JSON::Object::Ptr object(const CdnAccountRow &account);

} // namespace CdnAccounts

} // namespace moorcell
