/*
 * Two stores share one interface: one writes to an INI file through QSettings, the other keeps
 * values in a hash that goes when the store does. Callers reach the current store through
 * appPreferences(), which reads a single static slot. That slot starts with a memory store, so
 * values outlive the run only after setAppPreferences() has installed a settings store. Installing
 * destroys the previous store together with its values, so a reference taken earlier must not be
 * used after that call.
 */
#include "service/Preferences.h"

#include <QHash>
#include <QSettings>

namespace {

class SettingsStore final : public PreferenceStore
{
public:
    explicit SettingsStore(const QString &filePath)
        : m_settings(filePath.isEmpty() ? new QSettings(QSettings::IniFormat, QSettings::UserScope,
                                                        QStringLiteral("tarnwick"), QStringLiteral("tarnwick"))
                                        : new QSettings(filePath, QSettings::IniFormat))
    {
    }

    std::optional<QString> text(const QString &key) const override
    {
        // The prefix puts the entries in the INI group "prefs": key "theme" is kept as
        // "prefs/theme". Reading, writing and removing must all use the same prefix.
        const QString k = QStringLiteral("prefs/") + key;
        if (!m_settings->contains(k))
            return std::nullopt;
        return m_settings->value(k).toString();
    }

    // A write that changes nothing is left out: writing the file waits for
    // the disk (its lock file and the file itself are synced), and the
    // start-up stores the same access token at every start.
    void setText(const QString &key, const QString &value) override
    {
        // An absent key gives std::nullopt, which equals no string, so the first write of a key
        // goes through even when the text is empty.
        if (text(key) == value)
            return;
        m_settings->setValue(QStringLiteral("prefs/") + key, value);
        m_settings->sync();
    }

    void remove(const QString &key) override
    {
        const QString k = QStringLiteral("prefs/") + key;
        if (!m_settings->contains(k))
            return;
        m_settings->remove(k);
        m_settings->sync();
    }

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryStore final : public PreferenceStore
{
public:
    std::optional<QString> text(const QString &key) const override
    {
        auto it = m_values.constFind(key);
        if (it == m_values.cend())
            return std::nullopt;
        return *it;
    }
    void setText(const QString &key, const QString &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }

private:
    QHash<QString, QString> m_values;
};

std::unique_ptr<PreferenceStore> &storeSlot()
{
    static std::unique_ptr<PreferenceStore> store = createMemoryPreferenceStore();
    return store;
}

} // namespace

std::unique_ptr<PreferenceStore> createSettingsPreferenceStore(const QString &filePath)
{
    return std::make_unique<SettingsStore>(filePath);
}

std::unique_ptr<PreferenceStore> createMemoryPreferenceStore()
{
    return std::make_unique<MemoryStore>();
}

PreferenceStore &appPreferences()
{
    return *storeSlot();
}

void setAppPreferences(std::unique_ptr<PreferenceStore> store)
{
    storeSlot() = std::move(store);
}
