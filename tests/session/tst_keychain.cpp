// The secret store on the system keychain, against a real secret service
// (ctest runs this test through run_with_keyring.sh): values are read back,
// replaced and removed, and never land in a settings file.

#include "service/Preferences.h"
#include "service/SecretStore.h"

#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString Account = QStringLiteral("{\"host\":\"10.0.0.8\",\"username\":\"root\",\"password\":\"S3cr3t-口令-1\"}");
const QString Replaced = QStringLiteral("{\"host\":\"10.0.0.8\",\"username\":\"root\",\"password\":\"Second-口令-2\"}");
} // namespace

class TestKeychain final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    std::unique_ptr<SecretStore> m_store;

    // Every file under the temporary configuration folder that contains the text.
    QStringList filesContaining(const QString &text) const
    {
        QStringList hits;
        QDirIterator it(m_config.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                hits << file.fileName();
        }
        return hits;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus with a secret service: run through run_with_keyring.sh");
        QVERIFY(m_config.isValid());
        // Whatever would go into a settings file goes into the temporary folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QCoreApplication::setOrganizationName("tarnwick");
        QCoreApplication::setApplicationName("tarnwick");
        setAppPreferences(createSettingsPreferenceStore(m_config.filePath("prefs.ini")));
        appPreferences().setText("access_token", "tok");
        // A service name of this run only, so that nothing meets an earlier value.
        m_store = createKeychainSecretStore(QStringLiteral("tarnwick-test-%1").arg(QCoreApplication::applicationPid()));
    }

    void cleanupTestCase()
    {
        if (m_store)
            QCoro::waitFor(m_store->remove("bt_account"));
    }

    void missingValue()
    {
        QCOMPARE(QCoro::waitFor(m_store->read("bt_account")), std::nullopt);
        // Removing what is not there is no failure.
        QVERIFY(QCoro::waitFor(m_store->remove("bt_account")));
    }

    void writeReadOverwriteRemove()
    {
        QVERIFY(QCoro::waitFor(m_store->write("bt_account", Account)));
        QCOMPARE(QCoro::waitFor(m_store->read("bt_account")), std::optional<QString>(Account));

        // Another store object of the same service sees the same value.
        const auto other = createKeychainSecretStore(QStringLiteral("tarnwick-test-%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(QCoro::waitFor(other->read("bt_account")), std::optional<QString>(Account));
        // Another service name does not.
        const auto foreign = createKeychainSecretStore(QStringLiteral("tarnwick-other-%1").arg(QCoreApplication::applicationPid()));
        QCOMPARE(QCoro::waitFor(foreign->read("bt_account")), std::nullopt);

        QVERIFY(QCoro::waitFor(m_store->write("bt_account", Replaced)));
        QCOMPARE(QCoro::waitFor(m_store->read("bt_account")), std::optional<QString>(Replaced));

        QVERIFY(QCoro::waitFor(m_store->remove("bt_account")));
        QCOMPARE(QCoro::waitFor(m_store->read("bt_account")), std::nullopt);
    }

    void nothingLandsInTheSettingsFile()
    {
        QVERIFY(QCoro::waitFor(m_store->write("web_install_config", Account)));
        QVERIFY(QCoro::waitFor(m_store->write("bt_account", Replaced)));

        // The preference store's file was written (the token) and holds no password.
        QSettings prefs(m_config.filePath("prefs.ini"), QSettings::IniFormat);
        QCOMPARE(prefs.value("prefs/access_token").toString(), QStringLiteral("tok"));
        QVERIFY(!prefs.contains("prefs/bt_account"));
        QVERIFY(!prefs.contains("prefs/web_install_config"));
        QVERIFY(!appPreferences().text("bt_account"));
        QCOMPARE(filesContaining("S3cr3t"), QStringList());
        QCOMPARE(filesContaining("Second"), QStringList());

        QVERIFY(QCoro::waitFor(m_store->remove("web_install_config")));
        QVERIFY(QCoro::waitFor(m_store->remove("bt_account")));
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
