#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// The store for preference values that hold a password (the panel account,
// the site administrator account). It keeps them in the protected store the
// operating system offers for one user's secrets; they never go into the
// preference store's settings file.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // The stored value; std::nullopt when there is none or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Stores (or replaces) a value; false when it could not be stored (no
    // keyring, a locked one, a refusal): the caller tells the operator.
    virtual QCoro::Task<bool> write(const QString &key, const QString &value) = 0;
    // Removes a value; true also when there was none.
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
};

// The system keychain (the secret service on Linux) under the service name
// "tarnwick". It never falls back to storing values as plain text.
std::unique_ptr<SecretStore> createKeychainSecretStore(const QString &serviceName = QStringLiteral("tarnwick"));
// A store that keeps values in memory only (tests). With refuseWrites every
// write fails and stores nothing, as with no keyring or a locked one.
std::unique_ptr<SecretStore> createMemorySecretStore(bool refuseWrites = false);

// The store of the run: the system keychain unless another one was installed.
// Replace it only while none of its operations is under way.
SecretStore &appSecrets();
void setAppSecrets(std::unique_ptr<SecretStore> store);

// The preference keys whose values hold a password and so belong in appSecrets():
// "bt_account" and "web_install_config".
bool isProtectedPreferenceKey(const QString &key);
