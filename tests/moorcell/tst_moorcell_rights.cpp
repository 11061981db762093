// Who may change which user, what a password change does to sessions, what
// the data folder keeps and how (tokens, session keys, file modes), and how the
// service holds up: a full disk, a second service on the same folder, many
// logins at once.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

using namespace MoorcellCalls;

// What the test believes the service holds for one account. updateRights() and the password test
// change these values together with the service, because login() and recordOf() sign in with
// whatever stands here.
struct User
{
    QString name;
    QString password;
    QString email;
};

// A sign-in with what "data" carries decrypted.
struct SignIn
{
    // The same value that codeOf() gives for a call nobody answered, as the check on the second
    // service's port relies on.
    int code = -999;
    QString msg;
    // Stays -1 when the reply carries no readable "data". The service's own values here are 1 for
    // a live session and 0 for a token without one.
    int status = -1;
    QString token;
    QString sessionKey; // the middle part of "uni_key"
};

// Uses lstat, so a symbolic link is judged by itself and not by its target. The -1 of a failed
// call equals no real mode, so a comparison with 0700 or 0600 then fails.
int modeOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky: a folder's
    // 040700 becomes 0700, while a setgid folder would give 02700 and not pass as 0700.
    return int(info.st_mode & 07777);
}

// moorcell.db and its write-ahead log, as bytes.
QByteArray storeBytes(const QString &dataDir)
{
    // Both files are needed: in write-ahead mode a fresh commit may stand in the log alone until a
    // checkpoint copies it over. A file that cannot be opened adds nothing, so callers that check
    // for absence first look for something known to be there.
    QByteArray bytes;
    for (const QString &name : {QStringLiteral("moorcell.db"), QStringLiteral("moorcell.db-wal")}) {
        QFile file(QDir(dataDir).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

// Plain SQL on a data file while no service has it open, to lay out what an
// earlier version left: libsqlite3 is loaded at run time.
bool runSql(const QString &file, const QByteArray &sql)
{
    // Returns false when the library is not installed, which fails the calling test with no
    // further detail.
    void *library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    // The function pointers below point into the library, so it is unloaded only when the function
    // returns, after the last call through them.
    auto close = qScopeGuard([library] { ::dlclose(library); });
    using Open = int (*)(const char *, void **);
    using Exec = int (*)(void *, const char *, void *, void *, char **);
    using Close = int (*)(void *);
    const auto open = reinterpret_cast<Open>(::dlsym(library, "sqlite3_open"));
    const auto exec = reinterpret_cast<Exec>(::dlsym(library, "sqlite3_exec"));
    const auto closeDb = reinterpret_cast<Close>(::dlsym(library, "sqlite3_close"));
    void *db = nullptr;
    // The order matters: the pointers are tested before open is called through one of them.
    if (!open || !exec || !closeDb || open(QFile::encodeName(file).constData(), &db) != 0)
        return false;
    // sqlite3_exec runs several statements separated by semicolons and stops at the first that
    // fails, so one string can carry both updates of the session test.
    const bool done = exec(db, sql.constData(), nullptr, nullptr, nullptr) == 0;
    closeDb(db);
    return done;
}

} // namespace

// The tests share m_service and m_users and run in the order declared, so a password changed in
// one test is the one the next test signs in with. Tests that need a special folder, a full store
// or a rewritten database start a service of their own and leave the shared one alone.
class MoorcellRightsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void updateRights_data();
    void updateRights();
    void passwordChangeEndsTheOtherSessions();
    void sessionsAreKeptOnlyProtected();
    void earlierSessionsAreProtectedOnStart();
    void dataFolderIsPrivate_data();
    void dataFolderIsPrivate();
    void fullDiskIsReportedAsSuch();
    void secondServiceOnTheFolderIsRefused();
    void manyLoginsDoNotStallOtherCalls();

private:
    SignIn signIn(const QUrl &url, const QString &method, const Fields &fields, const QString &token = {}) const;
    SignIn login(int id) const;
    QString keyText() const;
    QUrl url() const { return m_service.apiUrl(); }
    Map recordOf(int id) const;
    // A data folder of its own with an administrator: the sign-in of user 1.
    SignIn startWithAdministrator(MoorcellRunner &service) const;

    // Holds the key file outside every data folder. Declared before m_service, so it is removed
    // only after the service object is gone.
    QTemporaryDir m_config;
    QString m_keyFile;
    MoorcellRunner m_service;
    // Keyed by the id the service gives the user, which is also what "admin_id" expects.
    QHash<int, User> m_users;
};

void MoorcellRightsTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    m_keyFile = m_config.filePath(QStringLiteral("service.key"));
    // Must be set before the start, since the process gets its environment then. keyText() reads
    // the same file, and without the right key signIn() could not open "data".
    m_service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_keyFile);
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(url(), QStringLiteral("api.init"))), 0);

    m_users[1] = {QStringLiteral("root"), QStringLiteral("Pw-one-1"), QStringLiteral("one@example.com")};
    m_users[2] = {QStringLiteral("second"), QStringLiteral("Pw-two-2"), QStringLiteral("two@example.com")};
    m_users[3] = {QStringLiteral("third"), QStringLiteral("Pw-three-3"), QStringLiteral("three@example.com")};
    // No user exists yet, so this token comes from "admin.auth" without a login and serves to add
    // the first user only.
    const QString setup = signIn(url(), QStringLiteral("admin.auth"), {}).token;
    QString token = setup;
    // Counts the ids instead of walking the hash, whose order is not defined: the service numbers
    // users as they are added, and the tests depend on 1, 2 and 3 meaning these three.
    for (int id = 1; id <= 3; ++id) {
        const User &user = m_users[id];
        const Map added = call(url(), QStringLiteral("admin.add"),
                               {{"username", user.name}, {"password", user.password}, {"email", user.email}}, token);
        QCOMPARE(added.map("admin").integer("id"), id);
        // From here on users are added in the name of user 1.
        if (id == 1)
            token = login(1).token;
    }
}

QString MoorcellRightsTest::keyText() const
{
    QFile file(m_keyFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Decrypts twice with the same key text: first "data", which gives the status and token, then the
// "uni_key" found inside it. Each step falls back to an empty value, so a refused sign-in comes
// back with its code and message and the other fields at their defaults, and the caller decides
// what that means.
SignIn MoorcellRightsTest::signIn(const QUrl &at, const QString &method, const Fields &fields,
                                  const QString &token) const
{
    const Map reply = call(at, method, fields, token);
    SignIn result;
    result.code = codeOf(reply);
    result.msg = reply.text(QStringLiteral("msg"));
    const Map data = Json::parseObject(decrypt(keyText(), reply.text(QStringLiteral("data"))).value_or(QString()))
                         .value_or(Map());
    result.status = int(data.integer(QStringLiteral("status"), -1));
    result.token = data.text(QStringLiteral("access_token"));
    const QStringList parts =
        decrypt(keyText(), data.text(QStringLiteral("uni_key"))).value_or(QString()).split(QLatin1Char('_'));
    // Takes the middle of exactly three parts, so "a_b_c" gives "b". An empty text splits into one
    // part and leaves the key empty, which the session tests check for.
    if (parts.size() == 3)
        result.sessionKey = parts.at(1);
    return result;
}

SignIn MoorcellRightsTest::login(int id) const
{
    // An id that is not in m_users gives empty credentials rather than an error.
    const User user = m_users.value(id);
    return signIn(url(), QStringLiteral("admin.login"), {{"username", user.name}, {"password", user.password}});
}

Map MoorcellRightsTest::recordOf(int id) const
{
    // Signs in as user 1 each time, so the record is read with full rights whoever made the
    // change, and m_users[1] has to be up to date.
    const Map list = call(url(), QStringLiteral("admin.search"), {}, login(1).token);
    for (const QVariant &item : list.list(QStringLiteral("admin_list"))) {
        if (toMap(item).integer(QStringLiteral("id")) == id)
            return toMap(item);
    }
    return {};
}

SignIn MoorcellRightsTest::startWithAdministrator(MoorcellRunner &service) const
{
    // Any failed step returns this with the step's name in the message. Its status stays -1 and
    // its token empty, which is what the callers test.
    SignIn failed;
    failed.code = -1;
    service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_keyFile);
    if (!service.start()) {
        failed.msg = QStringLiteral("start: ") + service.errorText();
        return failed;
    }
    const User &user = m_users.value(1);
    // The order counts: "api.init" goes first on the new folder, then the user is added. No token
    // is sent, as there is nobody yet who could have signed in.
    for (const auto &[method, fields] :
         QList<QPair<QString, Fields>>{{QStringLiteral("api.init"), {}},
                                       {QStringLiteral("admin.add"),
                                        {{"username", user.name}, {"password", user.password}, {"email", user.email}}}}) {
        const Map reply = call(service.apiUrl(), method, fields);
        if (codeOf(reply) != 0) {
            failed.msg = method + QStringLiteral(": ") + reply.text(QStringLiteral("msg"));
            return failed;
        }
    }
    return signIn(service.apiUrl(), QStringLiteral("admin.login"),
                  {{"username", user.name}, {"password", user.password}});
}

// The rows build on each other: the first gives user 2 a new password, and the third signs in as
// user 2 with it.
void MoorcellRightsTest::updateRights_data()
{
    QTest::addColumn<int>("changer");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("1 sets the password of 2") << 1 << 2 << "password" << true;
    QTest::newRow("1 sets the email of 2") << 1 << 2 << "email" << true;
    QTest::newRow("2 sets its own password") << 2 << 2 << "password" << true;
    QTest::newRow("2 renames itself") << 2 << 2 << "username" << true;
    QTest::newRow("2 sets the password of 1") << 2 << 1 << "password" << false;
    QTest::newRow("2 sets the email of 1") << 2 << 1 << "email" << false;
    QTest::newRow("2 renames 1") << 2 << 1 << "username" << false;
    QTest::newRow("2 sets the password of 3") << 2 << 3 << "password" << false;
    QTest::newRow("3 sets the email of 2") << 3 << 2 << "email" << false;
    // Id 99 belongs to nobody, yet the expected refusal is the same as for an existing user, so
    // the answer does not tell which ids are taken.
    QTest::newRow("3 changes an unknown user") << 3 << 99 << "email" << false;
}

void MoorcellRightsTest::updateRights()
{
    QFETCH(int, changer);
    QFETCH(int, target);
    QFETCH(QString, field);
    QFETCH(bool, allowed);

    const QString token = login(changer).token;
    QVERIFY(!token.isEmpty());
    // An unknown target still needs a username in the form, so that the refusal cannot come from
    // an empty field.
    const User before = m_users.value(target, {QStringLiteral("nobody"), {}, {}});
    User after = before;
    // Differs in each row, for example "password-1-2" and from it the password "Pw-password-1-2",
    // so a value left by an earlier row cannot pass for the new one.
    const QString fresh = QStringLiteral("%1-%2-%3").arg(field).arg(changer).arg(target);
    // An empty password means "keep the old one": the email and rename rows sign in with the
    // unchanged password afterwards. The lines below reach the username as entry 1 and the
    // password as entry 2, so the order of this list must stay.
    Fields form{{"admin_id", QString::number(target)}, {"username", before.name}, {"password", ""}};
    if (field == QLatin1String("password")) {
        after.password = QStringLiteral("Pw-") + fresh;
        form[2].second = after.password;
    } else if (field == QLatin1String("email")) {
        after.email = fresh + QStringLiteral("@example.org");
        // Sent in the email rows only. The other rows check that a form without an email leaves
        // the stored one as it was.
        form.append({"email", after.email});
    } else {
        after.name = QStringLiteral("renamed-") + fresh;
        form[1].second = after.name;
    }

    const Map reply = call(url(), QStringLiteral("admin.update"), form, token);
    if (!allowed) {
        QCOMPARE(codeOf(reply), -1);
        QCOMPARE(reply.text("msg"), QStringLiteral("权限不足"));
        // The unknown user has no record and no login to compare.
        if (m_users.contains(target)) {
            // Nothing changed: the record and the old password stand.
            const Map record = recordOf(target);
            QCOMPARE(record.text("username"), before.name);
            QCOMPARE(record.text("email"), before.email);
            QCOMPARE(login(target).code, 0);
        }
        return;
    }
    QCOMPARE(codeOf(reply), 0);
    const User old = before;
    // Has to come before recordOf() and login(), which take their credentials from m_users.
    m_users[target] = after;
    const Map record = recordOf(target);
    QCOMPARE(record.text("username"), after.name);
    QCOMPARE(record.text("email"), after.email);
    QCOMPARE(login(target).code, 0);
    // A new password must also shut out the old one. The row changes no name, so the old name is
    // still the right one and only the password can be at fault.
    if (old.password != after.password) {
        const SignIn stale = signIn(url(), QStringLiteral("admin.login"),
                                    {{"username", old.name}, {"password", old.password}});
        QCOMPARE(stale.msg, QStringLiteral("用户名或密码错误"));
    }
}

void MoorcellRightsTest::passwordChangeEndsTheOtherSessions()
{
    // A call that needs a session and changes nothing, so it can be repeated to see whether a
    // token still counts.
    const auto works = [this](const QString &token) {
        return codeOf(call(url(), QStringLiteral("admin.role.get"), {}, token)) == 0;
    };
    // One session of user 1 and two of user 3: the change is made through one of the two, and the
    // others show whom it reaches.
    const QString first = login(1).token;
    const QString own = login(3).token;
    const QString other = login(3).token;
    QVERIFY(works(own) && works(other) && own != other);

    // Its own change: the session that made it stays, the other one ends.
    User &user = m_users[3];
    // Written through the reference into m_users, so the later login(3) uses the new password.
    user.password = QStringLiteral("Pw-three-new");
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.update"),
                         {{"admin_id", "3"}, {"username", user.name}, {"password", user.password}}, own)),
             0);
    QVERIFY(works(own));
    // An ended session is refused with -2 by an ordinary call, while "admin.auth" answers the same
    // token normally with status 0.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.role.get"), {}, other)), -2);
    QCOMPARE(signIn(url(), QStringLiteral("admin.auth"), {}, other).status, 0);
    QVERIFY(works(first));

    // Changed by user 1: every session of the user ends, user 1's stays.
    user.password = QStringLiteral("Pw-three-newer");
    // Made with user 1's token, so no session of user 3 is the one making the change and none is
    // spared.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.update"),
                         {{"admin_id", "3"}, {"username", user.name}, {"password", user.password}}, first)),
             0);
    QVERIFY(!works(own));
    QVERIFY(works(first));
    // Only a new password signs out: a rename keeps the sessions.
    const QString fresh = login(3).token;
    // The empty password leaves the old one in force. Name and email are unchanged too, so this
    // shows that an update alone does not end a session.
    QCOMPARE(codeOf(call(url(), QStringLiteral("admin.update"),
                         {{"admin_id", "3"}, {"username", user.name}, {"password", ""}}, first)),
             0);
    QVERIFY(works(fresh));
}

void MoorcellRightsTest::sessionsAreKeptOnlyProtected()
{
    const SignIn one = login(1);
    const SignIn two = login(2);
    QVERIFY(!one.sessionKey.isEmpty() && !two.sessionKey.isEmpty());
    // Read while the service runs, so what was just written may still be in the log, which
    // storeBytes() includes.
    const QByteArray stored = storeBytes(m_service.dataDir());
    QVERIFY(stored.contains(m_users[1].name.toUtf8())); // the search does find what is there
    for (const SignIn &session : {one, two}) {
        // Looks for the token as the client knows it. A hashed or encrypted form in the store does
        // not match and is what the test expects.
        QVERIFY2(!stored.contains(session.token.toLatin1()), qPrintable(session.token));
        QVERIFY2(!stored.contains(session.sessionKey.toLatin1()), qPrintable(session.sessionKey));
    }

    // Still sessions after a restart, with their keys.
    m_service.stop();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(url(), QStringLiteral("api.init"))), 0);
    // Sends the token from before the restart. The session key has to come back letter for letter,
    // so the store must keep it in a form the service can turn back, not only as a hash.
    const SignIn again = signIn(url(), QStringLiteral("admin.auth"), {}, two.token);
    QCOMPARE(again.status, 1);
    QCOMPARE(again.token, two.token);
    QCOMPARE(again.sessionKey, two.sessionKey);
}

void MoorcellRightsTest::earlierSessionsAreProtectedOnStart()
{
    // Its own service, because the update below rewrites every row of the sessions table.
    MoorcellRunner service;
    const SignIn signedIn = startWithAdministrator(service);
    QCOMPARE(signedIn.status, 1);
    service.stop();

    // What an earlier version kept: the token and the key in clear.
    const QString plainToken = QStringLiteral("0123456789abcdef").repeated(4);
    const QString plainKey = QStringLiteral("PlainSessionKey0123456789abcdefX");
    const QString file = QDir(service.dataDir()).filePath(QStringLiteral("moorcell.db"));
    // Setting the schema version back to 6 makes the next start treat the folder as an older one
    // and convert its sessions. The service was stopped before, since the file must not be open
    // elsewhere.
    QVERIFY(runSql(file, QStringLiteral("UPDATE sessions SET token = '%1', session_key = '%2';"
                                        "UPDATE schema_version SET version = 6;")
                             .arg(plainToken, plainKey)
                             .toLatin1()));
    // Proves that the clear text really was in the file. Without this the search after the start
    // could pass for having had nothing to find.
    QVERIFY(storeBytes(service.dataDir()).contains(plainToken.toLatin1()));

    QVERIFY2(service.start(), qPrintable(service.errorText()));
    QCOMPARE(codeOf(call(service.apiUrl(), QStringLiteral("api.init"))), 0);
    // The client's old token still signs in and gets its old key, so the conversion signs nobody
    // out.
    const SignIn kept = signIn(service.apiUrl(), QStringLiteral("admin.auth"), {}, plainToken);
    QCOMPARE(kept.status, 1);
    QCOMPARE(kept.sessionKey, plainKey);
    // The raw bytes are searched, not the rows, so clear text left behind in a freed page or in
    // the log fails the test as well.
    const QByteArray stored = storeBytes(service.dataDir());
    QVERIFY(!stored.contains(plainToken.toLatin1()));
    QVERIFY(!stored.contains(plainKey.toLatin1()));
}

void MoorcellRightsTest::dataFolderIsPrivate_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("looseLeftovers");
    // With umask 022 a file asked for as 0666 becomes 0644 and a folder 0755; with umask 0 they
    // stay 0666 and 0777. Neither is private, so the expected 0600 and 0700 can only come from the
    // service itself.
    QTest::newRow("umask 022") << 022 << false;
    QTest::newRow("umask 000") << 0 << false;
    QTest::newRow("umask 000, loose folder and files from before") << 0 << true;
}

void MoorcellRightsTest::dataFolderIsPrivate()
{
    QFETCH(int, umask);
    QFETCH(bool, looseLeftovers);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // A folder inside the temporary one, which in the first two rows the service has to create.
    // The temporary folder itself is made private by Qt and would prove nothing.
    const QString dataDir = parent.filePath(QStringLiteral("data"));
    if (looseLeftovers) {
        QVERIFY(QDir().mkpath(dataDir + QStringLiteral("/packs")));
        for (const QString &folder : {dataDir, dataDir + QStringLiteral("/packs")})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        // Empty files suffice: SQLite takes one of zero length as a new database. Their modes are
        // set by chmod because the umask of the test process would otherwise have a say.
        for (const QString &name : {QStringLiteral("moorcell.db"), QStringLiteral("outbox.jsonl"),
                                    QStringLiteral("packs/old.pack")}) {
            QFile file(QDir(dataDir).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), 0644) == 0);
        }
    }

    MoorcellRunner service;
    service.setDataDir(dataDir);
    // A child process inherits the umask and keeps it, so it is set around the start and put back
    // at once for the test process. The outbox file written later is still created under the value
    // of the row.
    const mode_t previous = ::umask(mode_t(umask));
    const SignIn signedIn = startWithAdministrator(service);
    ::umask(previous);
    QCOMPARE(signedIn.status, 1);
    // A reset code goes to the outbox file.
    QCOMPARE(codeOf(call(service.apiUrl(), QStringLiteral("captcha.forget.send"), {{"username", m_users[1].name}})), 0);

    QCOMPARE(modeOf(dataDir), 0700);
    QStringList files;
    // Hidden and System bring in dot files and special entries, so nothing in the folder escapes
    // the check of its mode.
    QDirIterator it(dataDir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool folder = it.fileInfo().isDir();
        files << QDir(dataDir).relativeFilePath(path);
        QVERIFY2(modeOf(path) == (folder ? 0700 : 0600),
                 qPrintable(QStringLiteral("%1: %2").arg(path).arg(modeOf(path), 0, 8)));
    }
    // Checked while the service runs, since SQLite removes the -wal and -shm files when the last
    // connection closes. Further files are allowed, but their modes were checked above too.
    const QStringList expected{"moorcell.db", "moorcell.db-wal", "moorcell.db-shm", "moorcell.lock",
                               "outbox.jsonl", "secret.key"};
    for (const QString &name : expected)
        QVERIFY2(files.contains(name), qPrintable(files.join(QLatin1Char(' '))));
}

void MoorcellRightsTest::fullDiskIsReportedAsSuch()
{
    MoorcellRunner service;
    service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    const SignIn signedIn = startWithAdministrator(service);
    const QString token = signedIn.token;
    QVERIFY2(!token.isEmpty(), qPrintable(QStringLiteral("sign-in: %1 %2").arg(signedIn.code).arg(signedIn.msg)));
    // From the sign-in on, the store's file may grow no more.
    QCOMPARE(codeOf(call(service.apiUrl(), QStringLiteral("test.store.limit"), {{"spare_pages", "0"}}, token)), 0);

    const auto server = [](int number) -> Fields {
        return {{"name", QStringLiteral("10.8.%1.%2").arg(number / 200).arg(number % 200 + 1)},
                {"port", "22"},
                {"user", "root"},
                {"password", "pw"},
                {"ssh_id", "0"},
                {"alias", QString(400, QLatin1Char('x'))},
                {"panel_name", "installed"},
                {"bt_username", ""},
                {"fail2ban_status", "false"}};
    };
    Map reply;
    int added = 0;
    // The break comes before the increment, so "added" counts the servers that were accepted and
    // is also the number of the one refused.
    for (; added < 200; ++added) {
        reply = call(service.apiUrl(), QStringLiteral("host.add"), server(added), token);
        if (codeOf(reply) != 0)
            break;
    }
    QVERIFY2(added < 200, "the store never filled");
    QCOMPARE(codeOf(reply), 500);
    QCOMPARE(reply.text("msg"), QStringLiteral("磁盘空间不足"));
    // The store is still usable: the next write says the same, reads go on.
    QCOMPARE(call(service.apiUrl(), QStringLiteral("host.add"), server(added + 1), token).text("msg"),
             QStringLiteral("磁盘空间不足"));
    const Map list = call(service.apiUrl(), QStringLiteral("host.search"), {}, token);
    QCOMPARE(codeOf(list), 0);
    // Exactly the accepted servers are listed: neither of the two refused writes left a row
    // behind.
    QCOMPARE(list.list("host_list").size(), added);
}

// Started as a bare process, because here the expected result is that it ends by itself. Port 0
// lets the system choose a free port, so a clash of ports cannot be the reason for the refusal.
void MoorcellRightsTest::secondServiceOnTheFolderIsRefused()
{
    QProcess second;
    second.setProgram(QStringLiteral(MOORCELL_PROGRAM));
    second.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                         m_service.dataDir(), QStringLiteral("--key-file"), m_keyFile});
    second.start();
    // A failed check returns from the test at once, so the guard ends a second service that did
    // start and keeps it from living on.
    auto stop = qScopeGuard([&second] {
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished();
        }
    });
    QVERIFY(second.waitForFinished(10000));
    // A crash would also give a nonzero code, so the test first asks for an orderly exit.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY(second.exitCode() != 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    const QString error = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("in use by another moorcell")), qPrintable(error));
    // The message has to name the process that holds the folder.
    QVERIFY2(error.contains(QString::number(m_service.pid())), qPrintable(error));

    // Nor does the library start on it (in this process): it does not listen.
#if defined(__SANITIZE_ADDRESS__)
    // Under LeakSanitizer this in-process start reports a 152-byte leak whose
    // stack ends inside Qt; until it is traced, the sanitized run checks the
    // program's refusal above and leaves this part to the plain run.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        return;
#endif
    // Binds a free port only to learn its number and gives it back. The library is then told to
    // use it, so the test knows where it would be listening.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    void *library = ::dlopen(MOORCELL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library, ::dlerror());
    // The function takes and returns nothing, so its settings go in through the environment and a
    // refusal shows only in the port staying silent.
    const auto start = reinterpret_cast<void (*)()>(::dlsym(library, "start"));
    QVERIFY(start);
    const QByteArray keyFile = qgetenv("TARNWICK_SERVICE_KEY_FILE");
    // The variables belong to the test process itself, so they are taken back on every way out,
    // including a failed check.
    auto restore = qScopeGuard([&keyFile] {
        qunsetenv("MOORCELL_PORT");
        qunsetenv("MOORCELL_DATA_DIR");
        qputenv("TARNWICK_SERVICE_KEY_FILE", keyFile);
    });
    qputenv("MOORCELL_PORT", QByteArray::number(port));
    qputenv("MOORCELL_DATA_DIR", QFile::encodeName(m_service.dataDir()));
    qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(m_keyFile));
    start();
    QCOMPARE(codeOf(call(QUrl(QStringLiteral("http://127.0.0.1:%1/api_v1").arg(port)), QStringLiteral("api.pid.get"))),
             -999);

    // The first one goes on.
    QCOMPARE(codeOf(call(url(), QStringLiteral("api.pid.get"))), 0);
    // Goes further than the call before it, since a login has to read the user and store a new
    // session.
    QCOMPARE(login(1).code, 0);
}

// A sign-in waits for its password hashing without a request thread: calls
// behind many sign-ins are answered while they run. Were the sign-ins to hold
// the 16 request threads, no call sent after them would be answered before 17
// of them had finished; here calls are answered while more than half of them
// are still waiting. The measure is the sign-ins' own progress, so a loaded
// machine (or a sanitizer build) slows both sides alike.
void MoorcellRightsTest::manyLoginsDoNotStallOtherCalls()
{
    // Twice the 16 request threads. If those were held, 17 sign-ins would be finished before the
    // first answer and at most 15 still waiting, which misses the required more than 16.
    constexpr int signIns = 32;
    QObject owner;
    std::vector<QNetworkReply *> logins;
    QSet<QNetworkReply *> uploaded;
    for (int i = 0; i < signIns; ++i) {
        // No user has these names, and the answer expected at the end is the same as for a wrong
        // password.
        QNetworkReply *reply = postAlone(&owner, url(),
                                         {{"method", "admin.login"}, {"username", QStringLiteral("guest%1").arg(i)},
                                          {"password", "wrong"}});
        // The signal can come more than once for the same reply, so a set is filled instead of a
        // counter. Reports without a known total are passed over.
        connect(reply, &QNetworkReply::uploadProgress, &owner, [&uploaded, reply](qint64 sent, qint64 total) {
            if (total > 0 && sent == total)
                uploaded.insert(reply);
        });
        logins.push_back(reply);
    }
    const auto pending = [&logins] {
        return int(std::count_if(logins.begin(), logins.end(), [](QNetworkReply *reply) { return !reply->isFinished(); }));
    };
    // Every sign-in is with the service before the first call goes.
    QTRY_VERIFY_WITH_TIMEOUT(uploaded.size() == signIns || pending() < signIns, 30000);

    int asked = 0;
    int mostPendingAtAnAnswer = 0;
    qint64 slowest = 0;
    // One call at a time, with the waiting sign-ins counted after its answer. A sign-in that ended
    // meanwhile no longer counts, so the figure never flatters the service.
    while (pending() > 0) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(codeOf(call(url(), QStringLiteral("api.pid.get"))), 0);
        // Only reported, not checked, because times depend on the machine.
        slowest = std::max(slowest, timer.elapsed());
        mostPendingAtAnAnswer = std::max(mostPendingAtAnAnswer, pending());
        ++asked;
    }
    qInfo("api.pid.get asked %d times while the logins ran (slowest %lld ms); answered with up to %d of %d pending",
          asked, slowest, mostPendingAtAnAnswer, signIns);
    // Were all sign-ins finished before the first call, the loop would not run and the test would
    // have measured nothing.
    QVERIFY(asked > 0);
    QVERIFY2(mostPendingAtAnAnswer > signIns / 2, qPrintable(QString::number(mostPendingAtAnAnswer)));
    // Waiting must not cost the sign-ins their answer. All are finished here, so readAll() returns
    // the whole body.
    for (QNetworkReply *reply : logins) {
        const Map answer = Json::parseObject(QString::fromUtf8(reply->readAll())).value_or(Map());
        QCOMPARE(answer.text("msg"), QStringLiteral("用户名或密码错误"));
    }
}

// Runs on a core application without a display, with the event loop that the network replies need.
QTEST_GUILESS_MAIN(MoorcellRightsTest)
#include "tst_moorcell_rights.moc"
