// The in-memory secret store (the stand-in tests install) and the list of
// preference keys that hold a password.

#include "service/SecretStore.h"

#include <QtTest>

// Checks the memory-backed store through the same asynchronous read, write and remove calls as the
// keychain one, then the process-wide store slot and the list of protected keys. QCoro::waitFor
// runs each task to its end, so a check sees the result of the step before it. The tests that need
// a store make their own and do not depend on one another.
class TestSecretStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memoryStore()
    {
        const auto store = createMemorySecretStore();
        QCOMPARE(QCoro::waitFor(store->read("bt_account")), std::nullopt);
        QVERIFY(QCoro::waitFor(store->write("bt_account", "{\"password\":\"p1\"}")));
        QCOMPARE(QCoro::waitFor(store->read("bt_account")), std::optional<QString>("{\"password\":\"p1\"}"));
        // The second write replaces the first value and the entry still reads as a set optional;
        // remove is what turns it back into nullopt.
        QVERIFY(QCoro::waitFor(store->write("bt_account", "")));
        QCOMPARE(QCoro::waitFor(store->read("bt_account")), std::optional<QString>(""));
        QVERIFY(QCoro::waitFor(store->remove("bt_account")));
        QCOMPARE(QCoro::waitFor(store->read("bt_account")), std::nullopt);
        // The key is already gone here, and a second remove still reports success.
        QVERIFY(QCoro::waitFor(store->remove("bt_account")));
    }

    void appSecretsCanBeReplaced()
    {
        setAppSecrets(createMemorySecretStore());
        QVERIFY(QCoro::waitFor(appSecrets().write("web_install_config", "v")));
        QCOMPARE(QCoro::waitFor(appSecrets().read("web_install_config")), std::optional<QString>("v"));
        // A fresh store holds nothing, so this shows that appSecrets() follows the replacement.
        setAppSecrets(createMemorySecretStore());
        QCOMPARE(QCoro::waitFor(appSecrets().read("web_install_config")), std::nullopt);
    }

    void protectedKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("bt_account") << "bt_account" << true;
        QTest::newRow("web_install_config") << "web_install_config" << true;
        QTest::newRow("access_token") << "access_token" << false;
        QTest::newRow("web_install_ssl") << "web_install_ssl" << false;
        // The lookup is case-sensitive.
        QTest::newRow("case differs") << "BT_ACCOUNT" << false;
    }

    void protectedKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, isProtected);
        QCOMPARE(isProtectedPreferenceKey(key), isProtected);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
