// Decryption of the values the service hands out encrypted, the service key
// setting and the session key taken from "uni_key".

#include "support/TestCrypto.h"

#include "service/Decryption.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"

#include <QSignalSpy>
#include <QtTest>

using namespace TestCrypto;

namespace {
// A session key of 16 characters selects AES-128, one of 24 AES-192.
const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");
const QString SessionKey24 = QStringLiteral("abcdefghijklmnopqrstuvwx");
} // namespace

// The tests work on process-wide state: the session values and the service key, which is kept once
// it has been read. init() therefore resets the session and sets up a new key file before each
// test and each data row. decryptText() reports no errors; it returns its input unchanged when it
// cannot decrypt, so most failure cases compare the result with the cipher text itself.
class TestDecryption final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServiceKeyFile> m_key;

private Q_SLOTS:
    void init()
    {
        resetSession();
        m_key = std::make_unique<ServiceKeyFile>();
    }

    void cleanup() { m_key.reset(); }

    void decrypt_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "=" : the input unchanged

        const QString key = QString::fromLatin1(TestServiceKey);
        const QString json = QStringLiteral("{\"status\":1,\"名\":\"管理员\"}");
        QTest::newRow("good data") << encrypt(json) << json;
        // Plain texts carry two throw-away characters that decryption drops. Here nothing else is
        // inside, so the result is empty, which differs from a failure that returns the input.
        QTest::newRow("two characters only") << encrypt(QString()) << QString();
        QTest::newRow("non-ASCII throw-away characters") << encrypt(QStringLiteral("abc"), key, QStringLiteral("中文"))
                                                         << QStringLiteral("abc");
        // The emoji is a surrogate pair, so these two characters take three QChars. Dropping two
        // QChars instead of two characters would spoil the text.
        QTest::newRow("throw-away character outside the BMP")
            << encrypt(QStringLiteral("abc"), key, QStringLiteral("\U0001F600x")) << QStringLiteral("abc");
        QTest::newRow("empty") << QString() << QStringLiteral("=");
        QTest::newRow("bad base64") << QStringLiteral("@@not base64@@") << QStringLiteral("=");
        // Valid base64, but it decodes to 10 bytes, which is not a multiple of the AES block size
        // of 16.
        QTest::newRow("base64 of a partial block") << QString::fromLatin1(QByteArray("0123456789").toBase64())
                                                   << QStringLiteral("=");
        QTest::newRow("non-ASCII text") << QStringLiteral("中文") << QStringLiteral("=");
        // A full block encrypted without padding. Its last plain byte is 'A', which is 65 and
        // cannot be a padding length for blocks of 16.
        QTest::newRow("bad padding")
            << QString::fromLatin1(aesCbcEncrypt(QByteArray(16, 'A'), key.toUtf8(), key.left(16).toUtf8(), false).toBase64())
            << QStringLiteral("=");
        QTest::newRow("other key") << encrypt(QStringLiteral("secret"), QStringLiteral("fedcba9876543210fedcba9876543210"))
                                   << QStringLiteral("=");
        // The bytes 0xff and 0xfe never occur in UTF-8. Decryption itself works here, so only a
        // check of the decoded text can reject the value; "xy" takes the place of the throw-away
        // characters.
        QTest::newRow("non-UTF-8 plain text") << encryptBytes(QByteArray("xy\xff\xfe\x80zz")) << QStringLiteral("=");
    }

    void decrypt()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The marker "=" stands for the input itself, which keeps an expected empty text distinct
        // from a failure.
        QCOMPARE(decryptText(input), expected == QLatin1String("=") ? input : expected);
    }

    void sessionKeyFlag_data()
    {
        QTest::addColumn<QString>("sessionKey");
        QTest::addColumn<QString>("encryptKey");
        QTest::addColumn<bool>("decrypts");
        QTest::newRow("16 characters, AES-128") << SessionKey16 << SessionKey16 << true;
        QTest::newRow("24 characters, AES-192") << SessionKey24 << SessionKey24 << true;
        QTest::newRow("32 characters, AES-256") << QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUV")
                                                << QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUV") << true;
        // The service would not hand out such keys; the value must still come back as it was.
        QTest::newRow("20 characters: wrong key length") << QStringLiteral("abcdefghijklmnopqrst") << SessionKey16 << false;
        QTest::newRow("shorter than 16") << QStringLiteral("short") << SessionKey16 << false;
        // Without a session key the value comes back unchanged; the service key is not tried in
        // its place.
        QTest::newRow("no session") << QString() << SessionKey16 << false;
        // The length that counts is that of the UTF-8 bytes. The two Chinese characters take three
        // bytes each, so the 16 characters do not give a 16-byte key.
        QTest::newRow("16 characters but 18 bytes") << QStringLiteral("密钥abcdefghijklmn") << SessionKey16 << false;
    }

    void sessionKeyFlag()
    {
        QFETCH(QString, sessionKey);
        QFETCH(QString, encryptKey);
        QFETCH(bool, decrypts);
        setSessionKey(sessionKey);
        const QString cipher = encrypt(QStringLiteral("pa$$wörd"), encryptKey);
        // An empty cipher text would let the rows that expect the input back pass without testing
        // anything.
        QVERIFY(!cipher.isEmpty());
        QCOMPARE(decryptText(cipher, true), decrypts ? QStringLiteral("pa$$wörd") : cipher);
        // The flag chooses the key: the service key does not open a session value.
        if (decrypts)
            QCOMPARE(decryptText(cipher, false), cipher);
    }

    void serviceKeySetting_data()
    {
        QTest::addColumn<QString>("fileContent"); // "" : no file
        QTest::addColumn<bool>("decrypts");
        QTest::newRow("valid key with a line end") << QString::fromLatin1(TestServiceKey) << true;
        QTest::newRow("missing file") << QString() << false;
        // Only lower-case hex digits are accepted. The file is refused, not converted to lower
        // case.
        QTest::newRow("upper-case hex") << QString::fromLatin1(TestServiceKey).toUpper() << false;
        QTest::newRow("31 characters") << QString::fromLatin1(TestServiceKey).left(31) << false;
        // The length is right and only the last character is wrong, so every position has to be
        // checked.
        QTest::newRow("not hex") << QStringLiteral("0123456789abcdef0123456789abcdeg") << false;
    }

    void serviceKeySetting()
    {
        QFETCH(QString, fileContent);
        QFETCH(bool, decrypts);
        m_key->write(fileContent);
        // The text is encrypted with the key that a careless reader would take from the file: 31
        // characters are filled up with '0' to 32, and upper case stays upper case. If such
        // content were accepted, the text would decrypt and the row would fail. Without a file the
        // usual test key is used.
        const QString cipher = encrypt(QStringLiteral("数据"), fileContent.isEmpty() ? QString::fromLatin1(TestServiceKey) : fileContent.left(32).leftJustified(32, u'0'));
        QCOMPARE(decryptText(cipher), decrypts ? QStringLiteral("数据") : cipher);
    }

    void serviceKeyIsReadOnceValidAndAgainWhileMissing()
    {
        m_key->write(QString());
        const QString cipher = encrypt(QStringLiteral("ok"));
        // The failed read must not be remembered, or the key written below would never be found.
        QCOMPARE(decryptText(cipher), cipher);
        QCOMPARE(ServiceKey::text(), QString());

        // The service writes its key later: the next decryption finds it.
        QFile file(m_key->path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TestServiceKey);
        file.close();
        QCOMPARE(decryptText(cipher), QStringLiteral("ok"));

        // Once read, the key is kept even when the file goes away.
        QVERIFY(QFile::remove(m_key->path()));
        QCOMPARE(decryptText(cipher), QStringLiteral("ok"));
    }

    void keyFilePath()
    {
        QCOMPARE(ServiceKey::filePath(), m_key->path());
        // Both variables are saved first because the paths below depend on them and later tests
        // find their key file through the first one.
        const QByteArray saved = qgetenv("TARNWICK_SERVICE_KEY_FILE");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("TARNWICK_SERVICE_KEY_FILE");
        qputenv("XDG_CONFIG_HOME", "/tmp/cfg-home");
        QCOMPARE(ServiceKey::filePath(), QStringLiteral("/tmp/cfg-home/tarnwick/service.key"));
        qunsetenv("XDG_CONFIG_HOME");
        // Without either variable the path falls back to .config in the home folder.
        QCOMPARE(ServiceKey::filePath(), QDir::homePath() + QStringLiteral("/.config/tarnwick/service.key"));
        if (!savedConfig.isEmpty())
            qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("TARNWICK_SERVICE_KEY_FILE", saved);
    }

    void extractSessionKey_data()
    {
        QTest::addColumn<QString>("uniPlain");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("key");
        // The text is split at '_' and the middle part is the key, here the 16 characters between
        // "17" and the number.
        QTest::newRow("three parts") << QStringLiteral("17_") + SessionKey16 + QStringLiteral("_1744156800") << true << SessionKey16;
        QTest::newRow("two parts") << QStringLiteral("17_") + SessionKey16 << false << QStringLiteral("before");
        // Exactly three parts are required; a longer text is refused even though its second part
        // would be a usable key.
        QTest::newRow("four parts") << QStringLiteral("17_") + SessionKey16 + QStringLiteral("_x_y") << false << QStringLiteral("before");
        QTest::newRow("one part") << SessionKey16 << false << QStringLiteral("before");
    }

    void extractSessionKey()
    {
        QFETCH(QString, uniPlain);
        QFETCH(bool, ok);
        QFETCH(QString, key);
        // A known earlier key shows that a failed extraction leaves the session key as it was. The
        // spy is created after this line, so this change is not counted.
        setSessionKey(QStringLiteral("before"));
        QSignalSpy changed(&sessionEvents(), &SessionEvents::sessionKeyChanged);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::extractSessionKey(encrypt(uniPlain)), ok);
        QCOMPARE(sessionKey(), key);
        QCOMPARE(changed.count(), ok ? 1 : 0);
    }

    void sessionEventsFireOnChangesOnly()
    {
        QSignalSpy admin(&sessionEvents(), &SessionEvents::currentAdminChanged);
        QSignalSpy key(&sessionEvents(), &SessionEvents::sessionKeyChanged);
        QSignalSpy config(&sessionEvents(), &SessionEvents::serviceConfigChanged);
        // Both values equal those left by resetSession() in init(), so neither setter may emit a
        // signal.
        setCurrentAdmin(Map{{"id", 0}});
        setSessionKey(QString());
        QCOMPARE(admin.count(), 0);
        QCOMPARE(key.count(), 0);
        setCurrentAdmin(Map{{"id", 7}, {"username", "ops"}});
        setSessionKey(SessionKey16);
        setServiceConfig(Map{{"open_article", true}});
        // An equal map set a second time is no change, so the config count stays at 1.
        setServiceConfig(Map{{"open_article", true}});
        QCOMPARE(admin.count(), 1);
        QCOMPARE(key.count(), 1);
        QCOMPARE(config.count(), 1);
        setServiceConfig(Map{{"open_article", false}});
        QCOMPARE(config.count(), 2);
        // The reset puts back admin id 0 and an empty key. Both differ from the current values, so
        // each signal fires a second time.
        resetSession();
        QCOMPARE(admin.count(), 2);
        QCOMPARE(key.count(), 2);
    }

    void sessionStartsEmpty()
    {
        // No admin is a map with id 0, not an empty map. The parentheses keep the comma inside the
        // braces from splitting the macro arguments.
        QCOMPARE(currentAdmin(), (Map{{"id", 0}}));
        QCOMPARE(sessionKey(), QString());
        QCOMPARE(startupState().status, false);
        QCOMPARE(startupState().time, 0);
        QCOMPARE(selectedMenuIndex(), 0);
        QCOMPARE(selectedSubMenuIndex(), 0);
        QCOMPARE(appVersion(), QStringLiteral("25.04.09"));
    }
};

QTEST_GUILESS_MAIN(TestDecryption)
#include "tst_decryption.moc"
