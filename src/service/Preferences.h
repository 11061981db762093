#pragma once

#include <QString>

#include <memory>
#include <optional>

// The preference store: text values under text keys, kept per user across runs.
// Values that hold a password go through the secret store, never through here.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<QString> text(const QString &key) const = 0;
    virtual void setText(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// The persistent store on QSettings (INI format). With an empty path it uses
// the per-user configuration file of the application.
std::unique_ptr<PreferenceStore> createSettingsPreferenceStore(const QString &filePath = {});
// A store that lives in memory only (tests).
std::unique_ptr<PreferenceStore> createMemoryPreferenceStore();

// The store of the run. Until one is installed, an in-memory store serves.
PreferenceStore &appPreferences();
void setAppPreferences(std::unique_ptr<PreferenceStore> store);
