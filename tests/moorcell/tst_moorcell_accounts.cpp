// Sign-in, users and password reset of the reference service, over its real
// wire: what the application decrypts is decrypted here with OpenSSL directly.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace {

// The name is not ASCII on purpose of the checks below: it has to come through the form fields,
// the encrypted reply and the data file unchanged, and passwordsNeverReachTheDataFile() looks for
// its UTF-8 bytes there.
const QString firstName = QStringLiteral("管理员");
// The four passwords are distinctive texts because passwordsNeverReachTheDataFile() searches raw
// database bytes for them; a short or common word could turn up there by chance.
const QString firstPassword = QStringLiteral("Pw-first-7319");
const QString firstEmail = QStringLiteral("boss@example.com");
const QString secondPassword = QStringLiteral("Pw-second-4482");
const QString renamedPassword = QStringLiteral("Pw-renamed-5120");
const QString resetPassword = QStringLiteral("Pw-reset-9904");

using namespace MoorcellCalls;

// The permission bits of a file or folder (-1 when it is missing).
int modeOf(const QString &path)
{
    // A missing path gives -1, which no masked mode can equal, so a comparison with 0600 or 0700
    // fails for a file that was not created.
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100600 becomes 0600.
    return int(info.st_mode & 07777);
}

// A sign-in reply ("admin.auth", "admin.login") with "data" decrypted.
struct SignIn
{
    // signIn() overwrites this before its first return, so -999 marks a value that signIn() never
    // filled.
    int code = -999;
    QString msg;
    Map data;
    QString sessionKey; // the middle part of "uni_key"
    // Kept even when there are not three parts, so that a test can check the count; sessionKey is
    // filled for exactly three.
    QStringList uniParts;

    // The fallback -1 is neither 0 (login needed) nor 1 (session open), so a reply whose data
    // could not be decrypted or parsed passes for neither.
    int status() const { return int(data.integer(QStringLiteral("status"), -1)); }
    QString token() const { return data.text(QStringLiteral("access_token")); }
    Map admin() const { return data.map(QStringLiteral("admin")); }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and these build on one another
// through one running service. The setup token adds the first administrator, whose login fills
// m_token; user 2 is added, renamed and then locked; the password reset replaces m_token, which
// the restart test uses again. A test moved or run alone misses the state it starts from. The last
// two use services of their own.
class MoorcellAccountsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void keyFileIsCreatedPrivate();
    void setupSessionWhileNoAdministrator();
    void firstAdministratorEndsTheSetupSession();
    void loginRefusesWrongCredentials_data();
    void loginRefusesWrongCredentials();
    void loginOpensSessionThatAuthKeeps();
    void addingUsersNeedsSignInAndUniqueNames();
    void searchHandsOutNoPasswords();
    void updateRenamesAndSetsPassword();
    void repeatedFailuresLockTheName();
    void passwordResetByMailedCode();
    void wrongCodesUseUpTheCode();
    void passwordsNeverReachTheDataFile();
    void restartKeepsKeyAndSessions();
    void badKeyFileIsLeftAloneAndRefusesSignIn_data();
    void badKeyFileIsLeftAloneAndRefusesSignIn();
    void keyFileOptionWinsOverEnvironment();

private:
    // Use this for the two methods whose reply carries encrypted "data"; the other methods answer
    // in the clear and go through call() directly.
    SignIn signIn(const QString &method, const Fields &fields = {}, const QString &token = {});
    QString keyText() const;
    // Asked of the runner at each call, so the calls after the restart use the address it reports
    // then.
    QUrl url() const { return m_service.apiUrl(); }

    // Declared before m_service and so destroyed after it: the folder with the key file outlives
    // the runner that uses it.
    QTemporaryDir m_config;
    QString m_keyFile;
    MoorcellRunner m_service;
    // Opens the protected methods until the first administrator exists. Later tests send it again
    // as an example of a token that no longer counts.
    QString m_setupToken;
    QString m_token;      // of the first administrator
    // Belongs to m_token and must be replaced together with it, because
    // searchHandsOutNoPasswords() decrypts record fields with this key and not with the service
    // key.
    QString m_sessionKey; // of that session
};

void MoorcellAccountsTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Folders that do not exist yet: the service creates them.
    m_keyFile = m_config.filePath(QStringLiteral("cfg/tarnwick/service.key"));
    // Set before start(), since a process receives its environment when it is launched.
    m_service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_keyFile);
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    // keyText() reads m_keyFile without asking the service. If the service used another path, the
    // decryptions below would fail with no hint of the cause, so the path is settled here.
    QCOMPARE(m_service.serviceKeyFile(), m_keyFile);
    QCOMPARE(codeOf(call(url(), QStringLiteral("api.init"))), 0);
}

// Reads the file anew at each call, which lets restartKeepsKeyAndSessions() compare the key before
// and after. An unreadable file gives an empty text, which the pattern of 32 digits in the first
// test rejects.
QString MoorcellAccountsTest::keyText() const
{
    QFile file(m_keyFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

// Opens two layers with the same service key: "data" first, then the "uni_key" found inside it,
// whose middle part is the session key. Each failing step returns what is known so far, so a
// caller sees the code and message of a refusal and an empty status, token or key for the rest.
SignIn MoorcellAccountsTest::signIn(const QString &method, const Fields &fields, const QString &token)
{
    Fields all{{QStringLiteral("version"), QStringLiteral("25.04.09")}};
    all += fields;
    const Map reply = call(url(), method, all, token);
    SignIn result;
    result.code = codeOf(reply);
    result.msg = reply.text(QStringLiteral("msg"));
    // A refusal has nothing to decrypt; code and msg are already set for the caller.
    if (result.code != 0)
        return result;
    // When the decryption fails, code stays 0 but data is empty, so status() gives -1 and the
    // tests that compare it fail there.
    const auto text = decrypt(keyText(), reply.text(QStringLiteral("data")));
    if (!text)
        return result;
    result.data = Json::parseObject(*text).value_or(Map());
    const QString uni = result.data.text(QStringLiteral("uni_key"));
    // The service leaves "uni_key" empty when a login is needed, which is no failure: sessionKey
    // and uniParts then stay empty.
    if (!uni.isEmpty()) {
        // A failed decryption becomes an empty text, and splitting that gives one empty part, not
        // three, so no session key is taken from it.
        result.uniParts = decrypt(keyText(), uni).value_or(QString()).split(QLatin1Char('_'));
        if (result.uniParts.size() == 3)
            result.sessionKey = result.uniParts.at(1);
    }
    return result;
}

void MoorcellAccountsTest::keyFileIsCreatedPrivate()
{
    // Lowercase hexadecimal digits, 32 of them. The rows of
    // badKeyFileIsLeftAloneAndRefusesSignIn_data() break this same form by length and by letter
    // case.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(keyText()).hasMatch());
    QCOMPARE(modeOf(m_keyFile), 0600);
    // Both folders were missing before the start, so the inner one and "cfg" above it must each be
    // closed to group and others.
    QCOMPARE(modeOf(QFileInfo(m_keyFile).absolutePath()), 0700);
    QCOMPARE(modeOf(m_config.filePath(QStringLiteral("cfg"))), 0700);
    // No temporary file left beside it.
    QCOMPARE(QDir(QFileInfo(m_keyFile).absolutePath()).entryList(QDir::Files), QStringList{"service.key"});
}

void MoorcellAccountsTest::setupSessionWhileNoAdministrator()
{
    const SignIn first = signIn(QStringLiteral("admin.auth"));
    QCOMPARE(first.code, 0);
    // The order is compared as well. It is not alphabetical, so this holds only while Map keeps
    // the order of the keys.
    QCOMPARE(first.data.keys(), (QStringList{"version", "status", "access_token", "uni_key", "admin"}));
    QCOMPARE(first.data.text("version"), QStringLiteral("25.04.09"));
    QCOMPARE(first.status(), 1);
    // Id 0 means that nobody is signed in. The session is open all the same (status 1), which is
    // what sets this state apart from the one after the first administrator is added, where id 0
    // comes with status 0.
    QCOMPARE(first.admin(), (Map{{"id", 0}}));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32,}$")).match(first.token()).hasMatch(),
             qPrintable(first.token()));
    // Checked before the session key, which signIn() leaves empty for another number of parts.
    QCOMPARE(first.uniParts.size(), 3);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{32}$")).match(first.sessionKey).hasMatch());
    m_setupToken = first.token();

    // The setup token keeps its session; another start-up without one gets a new one.
    const SignIn again = signIn(QStringLiteral("admin.auth"), {}, m_setupToken);
    QCOMPARE(again.token(), m_setupToken);
    QCOMPARE(again.sessionKey, first.sessionKey);
    // Opening a second setup session does not end the first: m_setupToken is used again just
    // below.
    QVERIFY(signIn(QStringLiteral("admin.auth")).token() != m_setupToken);

    // The setup token opens the protected methods; nothing else does.
    const Map none = call(url(), QStringLiteral("admin.search"));
    // The code -2 means "sign in first", apart from the -1 of a refused login. A missing and an
    // unknown token get the same answer.
    QCOMPARE(codeOf(none), -2);
    QCOMPARE(none.text("msg"), QStringLiteral("请先登录"));
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.search"), {}, QStringLiteral("0123456789abcdef"))), -2);
    const Map list = call(url(), QStringLiteral("admin.search"), {}, m_setupToken);
    QCOMPARE(codeOf(list), 0);
    QVERIFY(list.list("admin_list").isEmpty());
    // Test methods stay open.
    QCOMPARE(codeOf(call(url(), QStringLiteral("test.echo"))), 0);

    // Sent without a token, yet the message speaks of the missing administrator and not of signing
    // in, so this method is open.
    const Map get = call(url(), QStringLiteral("admin.get"));
    QVERIFY(codeOf(get) != 0);
    QCOMPARE(get.text("msg"), QStringLiteral("尚未设置管理员"));
}

void MoorcellAccountsTest::firstAdministratorEndsTheSetupSession()
{
    const Map added = call(url(), QStringLiteral("admin.add"),
                           {{"username", firstName}, {"password", firstPassword}, {"email", firstEmail}}, m_setupToken);
    QCOMPARE(codeOf(added), 0);
    // The whole map is compared, so a password or any other extra entry in the reply would fail
    // the test. Id 1 is expected again after the login.
    QCOMPARE(added.map("admin"), (Map{{"id", 1}, {"username", firstName}, {"email", firstEmail}}));

    // Now a login is needed: the setup token counts no more.
    const SignIn after = signIn(QStringLiteral("admin.auth"), {}, m_setupToken);
    // An outdated token is no error for "admin.auth": the code is 0 and status 0 asks for a login.
    // A protected method answers the same token with -2.
    QCOMPARE(after.code, 0);
    QCOMPARE(after.status(), 0);
    QCOMPARE(after.token(), QString());
    QCOMPARE(after.data.text("uni_key"), QString());
    QCOMPARE(after.admin(), (Map{{"id", 0}}));
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.search"), {}, m_setupToken)), -2);

    // Without a signed-in user no further user can be added.
    const Fields another{{"username", "x"}, {"password", "y"}, {"email", ""}};
    // Both ways in are tried, with no token and with the old one. Had either added a user, the
    // next one would not get the id 2 that addingUsersNeedsSignInAndUniqueNames() expects.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.add"), another)), -2);
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.add"), another, m_setupToken)), -2);
}

void MoorcellAccountsTest::loginRefusesWrongCredentials_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // Two of these rows fail under firstName. Five failures lock a name, as
    // repeatedFailuresLockTheName() shows, so more rows with this name could lock it before the
    // login test that follows.
    QTest::newRow("wrong password") << firstName << QStringLiteral("nope");
    // Carries a password that is right for another user. The expected message is the same for each
    // row, so the reply does not tell whether a name exists.
    QTest::newRow("unknown user") << QStringLiteral("nobody") << firstPassword;
    QTest::newRow("empty password") << firstName << QString();
}

void MoorcellAccountsTest::loginRefusesWrongCredentials()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    const SignIn result = signIn(QStringLiteral("admin.login"), {{"username", username}, {"password", password}});
    QCOMPARE(result.code, -1);
    QCOMPARE(result.msg, QStringLiteral("用户名或密码错误"));
}

void MoorcellAccountsTest::loginOpensSessionThatAuthKeeps()
{
    const SignIn login = signIn(QStringLiteral("admin.login"), {{"username", firstName}, {"password", firstPassword}});
    QCOMPARE(login.code, 0);
    QCOMPARE(login.status(), 1);
    QCOMPARE(login.admin(), (Map{{"id", 1}, {"username", firstName}, {"email", firstEmail}}));
    QCOMPARE(login.sessionKey.size(), 32);
    QVERIFY(login.token() != m_setupToken);
    m_token = login.token();
    m_sessionKey = login.sessionKey;

    // Signing on with the token must return the same token and the same session key; with a new
    // key, fields encrypted for the session earlier could not be read.
    const SignIn auth = signIn(QStringLiteral("admin.auth"), {}, m_token);
    QCOMPARE(auth.status(), 1);
    QCOMPARE(auth.token(), m_token);
    QCOMPARE(auth.sessionKey, m_sessionKey);
    QCOMPARE(auth.admin().integer("id"), 1);
    // A token of nobody is a login again, not an error.
    QCOMPARE(signIn(QStringLiteral("admin.auth"), {}, QStringLiteral("ffff")).status(), 0);

    const Map role = call(url(), QStringLiteral("admin.role.get"), {}, m_token);
    QCOMPARE(codeOf(role), 0);
    QCOMPARE(role.map("role").value("opened"), QVariant(true));
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.role.get"))), -2);

    // The same open method as before, which now names the first administrator.
    const Map get = call(url(), QStringLiteral("admin.get"));
    QCOMPARE(codeOf(get), 0);
    QCOMPARE(get.map("admin").text("username"), firstName);
    // Asked without signing in, so the address is masked.
    QVERIFY(get.map("admin").text("email") != firstEmail);
    QVERIFY(get.map("admin").text("email").contains(QStringLiteral("***@")));
}

void MoorcellAccountsTest::addingUsersNeedsSignInAndUniqueNames()
{
    const Map added = call(url(), QStringLiteral("admin.add"),
                           {{"username", "second"}, {"password", secondPassword}, {"email", ""}}, m_token);
    QCOMPARE(codeOf(added), 0);
    // The update test addresses this user as admin_id "2".
    QCOMPARE(added.map("admin").integer("id"), 2);

    const Map taken = call(url(), QStringLiteral("admin.add"),
                           {{"username", "second"}, {"password", "other"}, {"email", ""}}, m_token);
    QVERIFY(codeOf(taken) != 0);
    QCOMPARE(taken.text("msg"), QStringLiteral("用户名已存在"));
    // Neither an empty name nor an empty password may create a user; the list of exactly two in
    // the next test confirms that nothing was stored.
    QVERIFY(codeOf(call(url(), QStringLiteral("admin.add"), {{"username", ""}, {"password", "p"}}, m_token)) != 0);
    QVERIFY(codeOf(call(url(), QStringLiteral("admin.add"), {{"username", "third"}, {"password", ""}}, m_token)) != 0);
}

void MoorcellAccountsTest::searchHandsOutNoPasswords()
{
    const Map reply = call(url(), QStringLiteral("admin.search"), {}, m_token);
    QCOMPARE(codeOf(reply), 0);
    const QVariantList list = reply.list("admin_list");
    QCOMPARE(list.size(), 2);
    for (const QVariant &item : list) {
        const Map record = toMap(item);
        QCOMPARE(record.keys(), (QStringList{"id", "username", "password", "email"}));
        // Encrypted for this session, and empty: hashes cannot be handed back.
        QCOMPARE(decrypt(m_sessionKey, record.text("password")), std::optional<QString>(QString()));
    }
    QCOMPARE(toMap(list.at(0)).text("username"), firstName);
}

void MoorcellAccountsTest::updateRenamesAndSetsPassword()
{
    // Returns the code alone, since only success (0) or refusal (-1) matters here. m_token is left
    // as it was and goes on signing the updates.
    const auto login = [this](const QString &name, const QString &password) {
        return signIn(QStringLiteral("admin.login"), {{"username", name}, {"password", password}}).code;
    };

    const Map renamed = call(url(), QStringLiteral("admin.update"),
                             {{"admin_id", "2"}, {"username", "second2"}, {"password", renamedPassword}, {"email", ""}},
                             m_token);
    QCOMPARE(codeOf(renamed), 0);
    QCOMPARE(login(QStringLiteral("second2"), renamedPassword), 0);
    // After the change the old password fails under the new name, and the new password fails under
    // the old name, so both parts of the update took effect.
    QCOMPARE(login(QStringLiteral("second2"), secondPassword), -1);
    QCOMPARE(login(QStringLiteral("second"), renamedPassword), -1);

    // An empty password keeps the old one.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.update"),
                         {{"admin_id", "2"}, {"username", "second3"}, {"password", ""}, {"email", ""}}, m_token)),
             0);
    QCOMPARE(login(QStringLiteral("second3"), renamedPassword), 0);

    // User 2 asks for the name of user 1. The refusal is the one "admin.add" gives for a name in
    // use.
    const Map clash = call(url(), QStringLiteral("admin.update"),
                           {{"admin_id", "2"}, {"username", firstName}, {"password", ""}, {"email", ""}}, m_token);
    QVERIFY(codeOf(clash) != 0);
    QCOMPARE(clash.text("msg"), QStringLiteral("用户名已存在"));
    const Map unknown = call(url(), QStringLiteral("admin.update"),
                             {{"admin_id", "99"}, {"username", "z"}, {"password", "z"}, {"email", ""}}, m_token);
    QVERIFY(codeOf(unknown) != 0);
    QVERIFY(!unknown.text("msg").isEmpty());
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.update"),
                         {{"admin_id", "2"}, {"username", "x"}, {"password", "y"}, {"email", ""}})),
             -2);
}

void MoorcellAccountsTest::repeatedFailuresLockTheName()
{
    const Fields wrong{{"username", "second3"}, {"password", "guess"}};
    // The five failures still get the ordinary message; the lock shows from the sixth attempt on.
    // The update test made no failed login as "second3", so the count starts here.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(signIn(QStringLiteral("admin.login"), wrong).msg, QStringLiteral("用户名或密码错误"));
    // Locked now, even for the right password.
    const SignIn locked = signIn(QStringLiteral("admin.login"), {{"username", "second3"}, {"password", renamedPassword}});
    QVERIFY(locked.code != 0);
    QCOMPARE(locked.msg, QStringLiteral("登录失败次数过多，请稍后再试"));
    // Other names are not affected.
    QCOMPARE(signIn(QStringLiteral("admin.login"), {{"username", firstName}, {"password", firstPassword}}).code, 0);
}

void MoorcellAccountsTest::passwordResetByMailedCode()
{
    const QString outbox = QDir(m_service.dataDir()).filePath(QStringLiteral("outbox.jsonl"));
    const Map unknown = call(url(), QStringLiteral("captcha.forget.send"), {{"username", "nobody"}});
    QVERIFY(codeOf(unknown) != 0);
    QCOMPARE(unknown.text("msg"), QStringLiteral("用户不存在"));
    // A refused request writes no message. This also shows that the outbox starts out missing,
    // which the count of lines below relies on.
    QVERIFY(!QFile::exists(outbox));

    const Map sent = call(url(), QStringLiteral("captcha.forget.send"), {{"username", firstName}});
    QCOMPARE(codeOf(sent), 0);
    // Two letters of the part before the @ stay visible: "boss" becomes "bo***". The one-letter
    // address in wrongCodesUseUpTheCode() becomes "c***".
    QCOMPARE(sent.text("to"), QStringLiteral("bo***@example.com"));
    // The file holds a usable reset code in plain text, so only the owner may read it.
    QCOMPARE(modeOf(outbox), 0600);
    QFile file(outbox);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting "{...}\n" gives the object and an empty rest, so 2 means exactly one message.
    QCOMPARE(lines.size(), 2); // one line and its line end
    const Map message = Json::parseObject(QString::fromUtf8(lines.first())).value_or(Map());
    QCOMPARE(message.text("to"), firstEmail);
    QVERIFY(!message.text("subject").isEmpty());
    QVERIFY(!message.text("time").isEmpty());
    const QString code = message.text("code");
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code).hasMatch());

    const Map again = call(url(), QStringLiteral("captcha.forget.send"), {{"username", firstName}});
    QCOMPARE(again.text("msg"), QStringLiteral("发送过于频繁，请稍后再试"));

    // The drawn code may itself be 000000; then 000001 is used, so the wrong code never equals the
    // right one.
    const QString wrongCode = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    const auto forget = [this](const QString &password, const QString &withCode) {
        return call(url(), QStringLiteral("admin.forget"),
                    {{"username", firstName}, {"password", password}, {"code", withCode}});
    };
    // One wrong try leaves the code usable, as the successful reset below shows.
    const Map wrong = forget(resetPassword, wrongCode);
    QVERIFY(codeOf(wrong) != 0);
    QCOMPARE(wrong.text("msg"), QStringLiteral("验证码错误或已过期"));
    // The right code without a password is refused and not used up.
    QCOMPARE(forget(QString(), code).text("msg"), QStringLiteral("请输入新密码"));

    QCOMPARE(codeOf(forget(resetPassword, code)), 0);
    // A code works once: the same code with another password now gets the message for a wrong or
    // expired one.
    QCOMPARE(forget(QStringLiteral("another"), code).text("msg"), QStringLiteral("验证码错误或已过期"));

    // Every session of the user ended; the new password works, the old not.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.search"), {}, m_token)), -2);
    QCOMPARE(signIn(QStringLiteral("admin.auth"), {}, m_token).status(), 0);
    QCOMPARE(signIn(QStringLiteral("admin.login"), {{"username", firstName}, {"password", firstPassword}}).code, -1);
    const SignIn login = signIn(QStringLiteral("admin.login"), {{"username", firstName}, {"password", resetPassword}});
    QCOMPARE(login.code, 0);
    // The reset ended the old session, so the shared token and key are renewed here for the tests
    // that follow.
    m_token = login.token();
    m_sessionKey = login.sessionKey;
}

void MoorcellAccountsTest::wrongCodesUseUpTheCode()
{
    // A six-digit code must not be open to guessing: five wrong tries end it.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.add"),
                         {{"username", "third"}, {"password", "Pw-third-1"}, {"email", "c@example.org"}}, m_token)),
             0);
    const Map sent = call(url(), QStringLiteral("captcha.forget.send"), {{"username", "third"}});
    QCOMPARE(codeOf(sent), 0);
    QCOMPARE(sent.text("to"), QStringLiteral("c***@example.org"));
    QFile file(QDir(m_service.dataDir()).filePath(QStringLiteral("outbox.jsonl")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimming removes the last line end, so last() is the newest message and not an empty text.
    // The message of the earlier test comes before it.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    const QString code = Json::parseObject(QString::fromUtf8(lines.last())).value_or(Map()).text("code");
    QCOMPARE(code.size(), 6);
    const QString wrongCode = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    // The replies are not looked at; what counts is that the right code is refused afterwards.
    for (int i = 0; i < 5; ++i)
        call(url(), QStringLiteral("admin.forget"), {{"username", "third"}, {"password", "x"}, {"code", wrongCode}});
    const Map late = call(url(), QStringLiteral("admin.forget"), {{"username", "third"}, {"password", "x"}, {"code", code}});
    QCOMPARE(late.text("msg"), QStringLiteral("验证码错误或已过期"));
}

void MoorcellAccountsTest::passwordsNeverReachTheDataFile()
{
    QByteArray stored;
    // SQLite can hold recent writes in the "-wal" file before they reach the main one, so both are
    // searched. A missing one is skipped, and the size check below catches the case that neither
    // could be read.
    for (const QString &name : {QStringLiteral("moorcell.db"), QStringLiteral("moorcell.db-wal")}) {
        QFile file(QDir(m_service.dataDir()).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            stored += file.readAll();
    }
    QVERIFY(stored.size() > 0);
    QVERIFY(stored.contains(firstName.toUtf8())); // the search does find what is there
    // Replaced passwords are searched for as well, because a database file can keep the bytes of
    // old rows.
    for (const QString &password : {firstPassword, secondPassword, renamedPassword, resetPassword})
        QVERIFY2(!stored.contains(password.toUtf8()), qPrintable(password));
    QVERIFY(!stored.contains(keyText().toLatin1()));
}

void MoorcellAccountsTest::restartKeepsKeyAndSessions()
{
    const QString key = keyText();
    m_service.stop();
    // The same runner starts again with the same key file, so a session that still opens was read
    // from what the service had stored, not from its memory.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(url(), QStringLiteral("api.init"))), 0);
    QCOMPARE(keyText(), key);

    const SignIn auth = signIn(QStringLiteral("admin.auth"), {}, m_token);
    QCOMPARE(auth.status(), 1);
    QCOMPARE(auth.sessionKey, m_sessionKey);
    QCOMPARE(auth.admin().text("username"), firstName);
}

void MoorcellAccountsTest::badKeyFileIsLeftAloneAndRefusesSignIn_data()
{
    QTest::addColumn<QByteArray>("content");
    // Sixteen digits, half the length of a key; the next row has the length but the wrong letter
    // case. The empty file must count as bad too, and not as missing, or the service would write a
    // new key into it.
    QTest::newRow("short") << QByteArray("0123456789abcdef");
    QTest::newRow("uppercase") << QByteArray("0123456789ABCDEF0123456789ABCDEF");
    QTest::newRow("empty") << QByteArray();
}

void MoorcellAccountsTest::badKeyFileIsLeftAloneAndRefusesSignIn()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("service.key"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // A service of its own, so the shared one keeps its good key.
    MoorcellRunner service;
    service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), path);
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    QCOMPARE(codeOf(call(service.apiUrl(), QStringLiteral("api.init"))), 0);
    for (const QString &method : {QStringLiteral("admin.auth"), QStringLiteral("admin.login")}) {
        // Called without signIn(), because with an unusable key there is nothing to decrypt; the
        // refusal must come in the clear, name the key and carry no "data".
        const Map reply = call(service.apiUrl(), method, {{"username", "a"}, {"password", "b"}});
        QVERIFY(codeOf(reply) != 0);
        QVERIFY2(reply.text("msg").contains(QStringLiteral("服务密钥")), qPrintable(reply.text("msg")));
        QVERIFY(!reply.contains("data"));
    }
    // Only signing in is refused; the service itself goes on answering.
    QCOMPARE(codeOf(call(service.apiUrl(), QStringLiteral("api.pid.get"))), 0);
    // Stopped before the file is read again, so a late write by the service would show in the
    // comparison too.
    service.stop();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void MoorcellAccountsTest::keyFileOptionWinsOverEnvironment()
{
    QTemporaryDir dir;
    const QString fromEnvironment = dir.filePath(QStringLiteral("env.key"));
    const QString fromOption = dir.filePath(QStringLiteral("option.key"));
    MoorcellRunner service;
    service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), fromEnvironment);
    service.addArguments({QStringLiteral("--key-file"), fromOption});
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    // Neither file existed. The one named by the option was created and the other was not, so the
    // environment value was not used at all.
    QVERIFY(QFile::exists(fromOption));
    QVERIFY(!QFile::exists(fromEnvironment));

    QFile file(fromOption);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString key = QString::fromLatin1(file.readAll());
    QCOMPARE(codeOf(call(service.apiUrl(), QStringLiteral("api.init"))), 0);
    const Map reply = call(service.apiUrl(), QStringLiteral("admin.auth"));
    QCOMPARE(codeOf(reply), 0);
    // Decrypting with the key from the option's file proves that this key is in use and was not
    // merely written. A new service has no administrator, hence status 1.
    const auto data = decrypt(key, reply.text(QStringLiteral("data")));
    QVERIFY(data);
    QCOMPARE(Json::parseObject(*data).value_or(Map()).integer("status"), 1);
}

// Runs the tests under a QCoreApplication, which gives the network calls their event loop without
// needing a display.
QTEST_GUILESS_MAIN(MoorcellAccountsTest)
#include "tst_moorcell_accounts.moc"
