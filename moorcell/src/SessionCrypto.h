#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace moorcell {

// The cryptography of sign-in and sessions (OpenSSL libcrypto).
namespace SessionCrypto {

// The form in which the service hands out values for the application to
// decrypt: AES-CBC with PKCS#7 padding; key = the UTF-8 bytes of keyText (16,
// 24 or 32 bytes: AES-128, -192 or -256); IV = its first 16 bytes; the plain
// text is two random throw-away characters of [A-Za-z0-9] followed by plain;
// the result is standard base64 with padding. Throws std::invalid_argument for
// a key text of another length or with non-ASCII characters in its IV part.
std::string encrypt(const std::string &keyText, const std::string &plain);

// encrypt for many values under one key: the key is set up once (a list
// reply encrypts one value per row).
class Encryptor
{
public:
    // Throws std::invalid_argument as encrypt does.
    explicit Encryptor(const std::string &keyText);
    ~Encryptor();
    Encryptor(const Encryptor &) = delete;
    Encryptor &operator=(const Encryptor &) = delete;

    std::string encrypt(std::string_view plain);

private:
    evp_cipher_ctx_st *m_context = nullptr;
    std::string m_iv;
    // Throw-away characters drawn ahead (more at a time as more values come).
    std::string m_throwAway;
    std::size_t m_throwAwayUsed = 0;
    // The blocks of the value being encrypted (kept for the next value's).
    std::string m_blocks;
};
// The inverse of encrypt (throw-away characters dropped); nothing when the text
// does not decrypt with the key.
std::optional<std::string> decrypt(const std::string &keyText, const std::string &base64Text);

// Bytes from the operating system's generator (RAND_bytes). Throws when it fails.
std::string randomBytes(std::size_t count);
// Lowercase hexadecimal of count random bytes.
std::string randomHex(std::size_t byteCount);
// count characters of [A-Za-z0-9], uniformly chosen.
std::string randomAlphanumeric(std::size_t count);
// count decimal digits, uniformly chosen.
std::string randomDigits(std::size_t count);

std::string toHex(const std::string &bytes);
// Standard base64 with padding and nothing else; nothing when the text is not.
std::optional<std::string> base64Decode(std::string_view text);
std::string sha256Hex(const std::string &bytes);
// PBKDF2-HMAC-SHA256, 32 bytes, as lowercase hexadecimal.
std::string pbkdf2Sha256Hex(const std::string &password, const std::string &salt, int iterations);
// Compares without leaking where the texts differ (lengths may leak).
bool equalConstantTime(const std::string &a, const std::string &b);

} // namespace SessionCrypto

} // namespace moorcell
