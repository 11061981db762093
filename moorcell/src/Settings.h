#pragma once

#include <optional>
#include <string>

namespace moorcell {

class Store;

// The service's key/value settings (table settings). Values are text; flags
// are stored as "true"/"false".
class Settings
{
public:
    explicit Settings(Store &store);

    std::optional<std::string> value(const std::string &key) const;
    std::string text(const std::string &key, const std::string &fallback = {}) const;
    // "true"/"1" and "false"/"0" (any case); anything else gives the fallback.
    bool flag(const std::string &key, bool fallback) const;

    void setValue(const std::string &key, const std::string &value);
    void setFlag(const std::string &key, bool value);
    void remove(const std::string &key);

private:
    Store &m_store;
};

} // namespace moorcell
