/*
 * Reads, writes and removes secrets as coroutines, either in the system keychain or in a hash in
 * memory. A keychain operation builds a job of its own, gives it the key and any text, and awaits
 * runJob(), whose error code it turns into a value or a bool. The store in use sits in one static
 * slot that appSecrets() fills on demand.
 */
#include "service/SecretStore.h"

#include <QHash>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

// Runs one keychain job to its end; the caller owns the job. The wait is set
// up before the job starts, so a job that finishes at once is not missed.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job *job)
{
    // The calling coroutine holds the job in a unique_ptr. Automatic deletion would give it a
    // second owner and could free it before error() is read.
    job->setAutoDelete(false);
    // Without a usable keychain the job then ends with an error, which write() reports as false.
    job->setInsecureFallback(false);
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    co_return job->error();
}

class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(QString serviceName) : m_serviceName(std::move(serviceName)) {}

    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        const auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_serviceName);
        job->setKey(key);
        // Any error ends here, a missing entry as well as a locked keychain, so the caller cannot
        // tell these cases apart.
        if (co_await runJob(job.get()) != QKeychain::NoError)
            co_return std::nullopt;
        co_return job->textData();
    }

    QCoro::Task<bool> write(const QString &key, const QString &value) override
    {
        const auto job = std::make_unique<QKeychain::WritePasswordJob>(m_serviceName);
        job->setKey(key);
        job->setTextData(value);
        const QKeychain::Error error = co_await runJob(job.get());
        co_return error == QKeychain::NoError;
    }

    QCoro::Task<bool> remove(const QString &key) override
    {
        const auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_serviceName);
        job->setKey(key);
        const QKeychain::Error error = co_await runJob(job.get());
        // A missing entry counts as success because the key is absent afterwards either way;
        // removing a key twice gives true both times.
        co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    }

private:
    QString m_serviceName;
};

class MemorySecretStore final : public SecretStore
{
public:
    explicit MemorySecretStore(bool refuseWrites) : m_refuseWrites(refuseWrites) {}

    // Nothing in this class suspends, and a QCoro task starts running at the call, so the result
    // is ready when the call returns.
    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        auto it = m_values.constFind(key);
        if (it == m_values.cend())
            co_return std::nullopt;
        co_return *it;
    }

    QCoro::Task<bool> write(const QString &key, const QString &value) override
    {
        // The flag is fixed for the life of the store, so a refusing store stays empty and read()
        // finds nothing in it.
        if (m_refuseWrites)
            co_return false;
        m_values.insert(key, value);
        co_return true;
    }

    QCoro::Task<bool> remove(const QString &key) override
    {
        m_values.remove(key);
        co_return true;
    }

private:
    bool m_refuseWrites;
    QHash<QString, QString> m_values;
};

std::unique_ptr<SecretStore> &storeSlot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

} // namespace

std::unique_ptr<SecretStore> createKeychainSecretStore(const QString &serviceName)
{
    return std::make_unique<KeychainSecretStore>(serviceName);
}

std::unique_ptr<SecretStore> createMemorySecretStore(bool refuseWrites)
{
    return std::make_unique<MemorySecretStore>(refuseWrites);
}

SecretStore &appSecrets()
{
    std::unique_ptr<SecretStore> &store = storeSlot();
    // The slot is empty before the first use and also after setAppSecrets() was given null; both
    // cases create the keychain store here.
    if (!store)
        store = createKeychainSecretStore();
    return *store;
}

void setAppSecrets(std::unique_ptr<SecretStore> store)
{
    storeSlot() = std::move(store);
}

bool isProtectedPreferenceKey(const QString &key)
{
    return key == QLatin1String("bt_account") || key == QLatin1String("web_install_config");
}
