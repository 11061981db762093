/*
 * Reads and writes the settings table as text, running each operation as one statement inside
 * Store::withSession. text and flag build on value, and setFlag on setValue, so only value,
 * setValue and remove touch the database. Nothing is cached here.
 */
#include "Settings.h"

#include "Store.h"

#include <Poco/String.h>

#include <vector>

namespace moorcell {

using namespace Poco::Data::Keywords;

Settings::Settings(Store &store)
    : m_store(store)
{
}

std::optional<std::string> Settings::value(const std::string &key) const
{
    return m_store.withSession([&](Poco::Data::Session &session) -> std::optional<std::string> {
        // Poco's use needs a non-const variable, so the key is copied. The vector tells a missing
        // row, where it stays empty, from a stored empty text.
        std::string name = key;
        std::vector<std::string> values;
        session << "SELECT value FROM settings WHERE key = ?", use(name), into(values), now;
        if (values.empty())
            return std::nullopt;
        return values.front();
    });
}

std::string Settings::text(const std::string &key, const std::string &fallback) const
{
    return value(key).value_or(fallback);
}

bool Settings::flag(const std::string &key, bool fallback) const
{
    const auto stored = value(key);
    if (!stored)
        return fallback;
    // Surrounding spaces are ignored as well.
    const std::string text = Poco::toLower(Poco::trim(*stored));
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return fallback;
}

void Settings::setValue(const std::string &key, const std::string &value)
{
    m_store.withSession([&](Poco::Data::Session &session) {
        std::string name = key;
        std::string text = value;
        // Replacing relies on key being unique in the table; otherwise a second row would be
        // added.
        session << "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", use(name), use(text), now;
    });
}

void Settings::setFlag(const std::string &key, bool value)
{
    setValue(key, value ? "true" : "false");
}

void Settings::remove(const std::string &key)
{
    m_store.withSession([&](Poco::Data::Session &session) {
        std::string name = key;
        session << "DELETE FROM settings WHERE key = ?", use(name), now;
    });
}

} // namespace moorcell
