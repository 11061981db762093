#pragma once

#include <string>

namespace moorcell {

// The key shared by the service and the application: 32 lowercase hexadecimal
// characters in a file only its user may read. The service encrypts what it
// hands out at sign-in with it; the application decrypts with the same file.
class ServiceKey
{
public:
    static constexpr std::size_t length = 32;

    // Reads the key file, creating it with a new random key when it is missing
    // (missing folders 0700, the file 0600, written to a temporary file and
    // linked into place, so that a key is never half written nor replaced).
    // A file that exists but does not hold a key is left alone: the result is
    // then invalid and problem() tells why. Never throws.
    static ServiceKey loadOrCreate(const std::string &path);

    // 32 lowercase hexadecimal characters.
    static bool isWellFormed(const std::string &text);

    bool isValid() const { return !m_key.empty(); }
    // The key text; empty when invalid. Never log it.
    const std::string &text() const { return m_key; }
    const std::string &path() const { return m_path; }
    // Why the key is not usable (for the log; never contains the key).
    const std::string &problem() const { return m_problem; }
    // True when this load wrote the file.
    bool wasCreated() const { return m_created; }

private:
    std::string m_path;
    std::string m_key;
    std::string m_problem;
    bool m_created = false;
};

} // namespace moorcell
