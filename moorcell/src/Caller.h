#pragma once

#include <cstdint>
#include <string>

namespace moorcell {

// Who sent a request: the session its "access_token" opened. Administrator id
// 0 is the setup session handed out while no administrator exists; its token
// stops counting as soon as the first administrator is added.
struct Caller
{
    std::int64_t adminId = 0;
    std::string token;
    // Key text of the values this session gets encrypted (user passwords,
    // private keys): 32 characters of [A-Za-z0-9].
    std::string sessionKey;

    bool isSetup() const { return adminId == 0; }
};

} // namespace moorcell
