#pragma once

#include "ServiceKey.h"

#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace moorcell {

// Keeps the secrets the service must be able to hand back (SSH passwords,
// site administrator passwords) encrypted in the store: AES-128-GCM with a
// fresh random nonce per value, under a key of its own in the data folder
// (secret.key, mode 0600, made on first use). The store file alone therefore
// never reveals them. Replies hand them out encrypted with the caller's
// session key instead (SessionCrypto::encrypt).
class SecretBox
{
public:
    static constexpr const char *keyFileName = "secret.key";

    explicit SecretBox(const std::string &dataDir);

    bool isValid() const { return m_key.isValid(); }
    // The sealed form of plain ("" stays ""). Throws ApiError when the key
    // file is unusable, so that nothing is ever stored in clear.
    std::string seal(const std::string &plain) const;
    // The plain text of a sealed value; "" when it does not open (another
    // key, damaged text).
    std::string open(const std::string &sealed) const;

    // open for many values: the key is set up once (a list reply opens one
    // value per row). Valid while the box is.
    class Opener
    {
    public:
        explicit Opener(const SecretBox &box);
        ~Opener();
        Opener(const Opener &) = delete;
        Opener &operator=(const Opener &) = delete;

        std::string open(std::string_view sealed);

    private:
        evp_cipher_ctx_st *m_context = nullptr;
    };

private:
    ServiceKey m_key;
};

} // namespace moorcell
