// What the site list does to sites in the reference service, over its real
// wire with a signed-in session: the list filters, the batch selection, HTTPS,
// groups, tips, tasks, deletion, site codes, the administrator account, the
// edit with its domain rules, and the seed option. Sites are put in with the
// test-only seed methods; task steps last a few milliseconds.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/TestCrypto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

#include <optional>

namespace {

using namespace MoorcellCalls;
using IdList = QList<qint64>;

// Holds what sign-in yields: token goes with each signed-in call, while sessionKey opens the a_pwd
// values in replies and seals a password that a test sends encrypted.
struct ServiceSession
{
    QString token;
    QString sessionKey;
};

// A file that cannot be opened gives an empty array, the same as an empty file, so callers cannot
// tell the two apart.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the "data" field of a sign-in reply with the key that the service keeps in its key file. A
// non-zero code or a failed decryption gives nullopt, so signIn() can tell a refusal from data it
// can use.
std::optional<Map> signInData(const MoorcellRunner &service, const Map &reply)
{
    if (codeOf(reply) != 0)
        return std::nullopt;
    // The key is read again on each call because every runner has its own key file. trimmed()
    // drops a line end, which would otherwise become part of the key.
    const QString key = QString::fromLatin1(readAll(service.serviceKeyFile())).trimmed();
    const auto text = decrypt(key, reply.text(QStringLiteral("data")));
    return text ? Json::parseObject(*text) : std::nullopt;
}

// Sets up the first administrator (once per data folder) and signs in.
std::optional<ServiceSession> signIn(const MoorcellRunner &service)
{
    const QUrl url = service.apiUrl();
    if (codeOf(call(url, QStringLiteral("api.init"))) != 0)
        return std::nullopt;
    const Fields version{{"version", "25.04.09"}};
    // A non-empty access_token in the admin.auth data means that setup is still open, and only
    // then is the administrator added. On a store that already has one, as after the restart in
    // seedOptionFillsTheStore(), this block is skipped and the login below does the work.
    if (const auto setup = signInData(service, call(url, QStringLiteral("admin.auth"), version));
        setup && !setup->text(QStringLiteral("access_token")).isEmpty()) {
        // The reply is not looked at here: if the account could not be added, the login that
        // follows fails and signIn() returns nullopt.
        call(url, QStringLiteral("admin.add"), {{"username", "boss"}, {"password", "Pw-boss-4410"}, {"email", ""}},
             setup->text(QStringLiteral("access_token")));
    }
    const auto data = signInData(service, call(url, QStringLiteral("admin.login"),
                                               version + Fields{{"username", "boss"}, {"password", "Pw-boss-4410"}}));
    if (!data)
        return std::nullopt;
    const QString key = QString::fromLatin1(readAll(service.serviceKeyFile())).trimmed();
    // uni_key is encrypted with the service key a second time, inside data that is already
    // decrypted. Its text must split at '_' into exactly three parts, the middle one being the
    // session key: "x_K_y" gives K. A failed decryption becomes an empty string, which splits into
    // one part and so ends in nullopt below.
    const QStringList uni = decrypt(key, data->text(QStringLiteral("uni_key"))).value_or(QString()).split('_');
    if (uni.size() != 3)
        return std::nullopt;
    return ServiceSession{data->text(QStringLiteral("access_token")), uni.at(1)};
}

// Keeps the order of the records, so a comparison with an id list checks the sorting as well as
// the content.
QList<qint64> idsOf(const QVariantList &records)
{
    QList<qint64> ids;
    for (const QVariant &record : records)
        ids.append(toMap(record).integer(QStringLiteral("id")));
    return ids;
}

} // namespace

// The tests share one running service and do not remove the sites they leave behind. Each test
// therefore keeps to its own ids, its own fresh group or a keyword of its own, and a new test has
// to do the same or its counts will depend on what ran before. Two tests start a further service
// because they need other settings.
class MoorcellSiteListTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void searchTakesZeroAsNoFilter_data();
    void searchTakesZeroAsNoFilter();
    void selectionResolves_data();
    void selectionResolves();
    void sslApplyRunsATaskAndCloseTurnsItOff();
    void sslRefusals_data();
    void sslRefusals();
    void updateNeedsAnExistingGroup_data();
    void updateNeedsAnExistingGroup();
    void taskStopUnderTheFilterOrByIds();
    void taskStopEndsARunningTask();
    void deleteRecordsTheRemoteWork_data();
    void deleteRecordsTheRemoteWork();
    void siteCodesAreSearchedAndInserted();
    void adminResetLimits_data();
    void adminResetLimits();
    void adminResetHandsThePasswordOutEncrypted();
    void editChecksTheDomains_data();
    void editChecksTheDomains();
    void editRunsTheDomainReplacement();
    void seedOptionFillsTheStore();

private:
    // Sends the token that initTestCase() stored, so it is of use only after that has run. Fields
    // may repeat a name, which is how lists such as check_ids are sent.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_session.token);
    }
    // Seeding goes without a token. A refused seed gives -1 instead of failing the test here, so
    // the failure shows where the id is first used.
    qint64 seed(const QString &method, const Fields &fields)
    {
        const Map reply = call(m_service.apiUrl(), method, fields);
        return codeOf(reply) == 0 ? reply.integer(QStringLiteral("id")) : -1;
    }
    qint64 newGroup() { return seed(QStringLiteral("test.seed.group"), {{"name", QStringLiteral("组%1").arg(++m_serial)}}); }
    // A site on the first server unless fields say otherwise; its domain is unique.
    qint64 newSite(const Fields &fields = {});
    // Asks the service anew on each call. Inside QTRY_COMPARE the expression is evaluated again on
    // every try, which turns this into polling until a task has ended.
    Map site(qint64 id) { return api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web")); }
    // Any non-zero code from web.get counts as absent, not only an unknown id.
    bool exists(qint64 id) { return codeOf(api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}})) == 0; }

    MoorcellRunner m_service;
    ServiceSession m_session;
    // Ids of the two servers seeded in initTestCase(). newSite() puts sites on the first, and
    // tests name the second where a filter or a rule has to tell servers apart.
    qint64 m_host1 = 0;
    qint64 m_host2 = 0;
    // One counter for group names, domains, titles and keywords. It only grows, so a number is not
    // handed out twice on the shared service.
    int m_serial = 0;
};

// Adds defaults only for names that are absent, and leaves everything else, such as gid, to the
// service. A field given with an empty value counts as present. Several "domain" fields make one
// site with several domains, the first given being the first stored.
qint64 MoorcellSiteListTest::newSite(const Fields &fields)
{
    Fields all = fields;
    const auto has = [&all](const char *name) {
        return std::any_of(all.begin(), all.end(), [name](const auto &field) { return field.first == QLatin1String(name); });
    };
    // Domain and title each draw a number: with m_serial at 7, a site given neither becomes
    // site8.example.com with the title number 9.
    if (!has("domain"))
        all.append({"domain", QStringLiteral("site%1.example.com").arg(++m_serial)});
    if (!has("host_id"))
        all.append({"host_id", QString::number(m_host1)});
    if (!has("title"))
        all.append({"title", QStringLiteral("站点%1").arg(++m_serial)});
    return seed(QStringLiteral("test.seed.site"), all);
}

// Runs once before the tests. A failed check here makes Qt Test skip them all, so the tests can
// rely on a session and two servers.
void MoorcellSiteListTest::initTestCase()
{
    // The process gets its environment when it starts, so this has to come before start(). Each
    // runner in these tests that calls test.* methods has it set.
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // With steps of 5 ms a task ends long before QTRY_COMPARE gives up, which by default is after
    // five seconds.
    m_service.setSetting(QStringLiteral("site_task_step_ms"), QStringLiteral("5"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const auto session = signIn(m_service);
    QVERIFY(session);
    m_session = *session;
    m_host1 = seed(QStringLiteral("test.seed.host"), {{"name", "10.1.0.1"}});
    m_host2 = seed(QStringLiteral("test.seed.host"), {{"name", "10.1.0.2"}});
    // A failed seed gives -1, so this catches a failure of either one. It also makes sure that the
    // two ids differ, without which the server filters would prove nothing.
    QVERIFY(m_host1 > 0 && m_host2 > m_host1);
}

// The rows name groups and servers by placeholder and sites by number, because the real ids exist
// only once the test has created them.
void MoorcellSiteListTest::searchTakesZeroAsNoFilter_data()
{
    QTest::addColumn<QString>("gid");
    QTest::addColumn<QString>("hostId");
    QTest::addColumn<IdList>("expected"); // 1: group A on server 1, 2: group A on server 2, 3: group B on server 1

    QTest::newRow("gid 0, host_id 0") << "0" << "0" << IdList{1, 2, 3};
    QTest::newRow("gid 0, a server") << "0" << "h1" << IdList{1, 3};
    QTest::newRow("a group, host_id 0") << "A" << "0" << IdList{1, 2};
    // An empty host_id has to act like "0": both leave sites 1 and 2, on either server.
    QTest::newRow("a group, host_id empty") << "A" << "" << IdList{1, 2};
    QTest::newRow("both set") << "A" << "h2" << IdList{2};
}

void MoorcellSiteListTest::searchTakesZeroAsNoFilter()
{
    QFETCH(QString, gid);
    QFETCH(QString, hostId);
    QFETCH(IdList, expected);
    const qint64 groupA = newGroup();
    const qint64 groupB = newGroup();
    // A keyword of their own keeps the other tests' sites out.
    const QString tag = QStringLiteral("zero%1").arg(++m_serial);
    // The first and third site name no server and so land on m_host1 through newSite(). That gives
    // each filter something to keep and something to drop.
    const IdList ids = {newSite({{"title", tag}, {"gid", QString::number(groupA)}}),
                        newSite({{"title", tag}, {"gid", QString::number(groupA)}, {"host_id", QString::number(m_host2)}}),
                        newSite({{"title", tag}, {"gid", QString::number(groupB)}})};
    // Only "A", "h1" and "h2" are replaced. "0" and the empty string go to the service unchanged,
    // since they are the values under test.
    const auto value = [&](const QString &text) {
        return text == QLatin1String("A") ? QString::number(groupA)
               : text == QLatin1String("h1") ? QString::number(m_host1)
               : text == QLatin1String("h2") ? QString::number(m_host2)
                                              : text;
    };
    const Map reply = api(QStringLiteral("web.search"), {{"page", "1"}, {"limit", "20"}, {"tap", ""},
                                                         {"gid", value(gid)}, {"host_id", value(hostId)},
                                                         {"keywords", tag}, {"order_by", "web.id asc"}});
    QCOMPARE(codeOf(reply), 0);
    // Site numbers count from 1 and list positions from 0, so {1, 3} becomes ids.at(0) and
    // ids.at(2). The search asks for web.id ascending, which makes the order of the reply
    // predictable.
    IdList wanted;
    for (const qint64 n : expected)
        wanted.append(ids.at(int(n) - 1));
    QCOMPARE(idsOf(reply.list(QStringLiteral("web_list"))), wanted);
    // The total has to follow the filters too, not count the whole store.
    QCOMPARE(reply.integer(QStringLiteral("total")), expected.size());
}

void MoorcellSiteListTest::selectionResolves_data()
{
    // Four sites of a fresh group, all with a tip: 1 and 2 titled "red", 3
    // "blue", 4 "red" on the second server. "G" is that group, "O" another
    // one; "sN" stands for site N, "s9" for an id that no site has.
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("selection");
    QTest::addColumn<IdList>("expected"); // the sites acted on; empty: refused

    // The group holds sites 1 to 4. Taking out the unticked 2 leaves 1, 3 and 4.
    QTest::newRow("check_all over the group minus an unticked one")
        << "web.tip.clear" << Fields{{"gid", "G"}, {"check_all", "true"}, {"uncheck_ids", "s2"}} << IdList{1, 3, 4};
    // The first server leaves 1, 2 and 3, then "red" leaves 1 and 2. Site 4 is red as well but
    // sits on the second server.
    QTest::newRow("check_all narrowed by keywords and server")
        << "web.tip.clear"
        << Fields{{"gid", "G"}, {"host_id", "h1"}, {"keywords", "red"}, {"check_all", "true"}} << IdList{1, 2};
    // With check_all true, check_ids is ignored: site 1 alone is ticked, yet all four go.
    QTest::newRow("check_all with ticked ids left over counts the filter")
        << "web.delete" << Fields{{"tap", "installed"}, {"gid", "G"}, {"check_all", "true"}, {"check_ids", "s1"}}
        << IdList{1, 2, 3, 4};
    // Site 3 is the only one seeded with a msg, the text of a running task, so it is all that the
    // task tab shows.
    QTest::newRow("check_all on the task tab") << "web.delete"
                                               << Fields{{"tap", "task"}, {"gid", "G"}, {"check_all", "true"}}
                                               << IdList{3};
    // The filter points at a group without sites, so acting on 1 and 4 proves that ticked ids are
    // not narrowed by it.
    QTest::newRow("exact ids whatever the filter")
        << "web.delete"
        << Fields{{"tap", "tip"}, {"gid", "O"}, {"check_all", "false"}, {"check_ids", "s1"}, {"check_ids", "s4"}}
        << IdList{1, 4};
    QTest::newRow("exact ids, unknown ones left out")
        << "web.tip.clear" << Fields{{"check_ids", "s2"}, {"check_ids", "s9"}} << IdList{2};
    QTest::newRow("nothing chosen") << "web.tip.clear" << Fields{{"gid", "G"}, {"check_all", "false"}} << IdList{};
    QTest::newRow("nothing chosen, delete") << "web.delete" << Fields{{"gid", "G"}} << IdList{};
    // Unticked ids mean something only together with check_all. Alone they choose nothing, and a
    // delete must not read them as "all but these".
    QTest::newRow("only unticked ids") << "web.delete" << Fields{{"gid", "G"}, {"uncheck_ids", "s1"}} << IdList{};
    // "blue" finds site 3 alone and uncheck_ids takes it out again. A selection that ends up empty
    // is refused, the same as one that was never made.
    QTest::newRow("check_all that leaves nothing")
        << "web.tip.clear" << Fields{{"gid", "G"}, {"keywords", "blue"}, {"check_all", "true"}, {"uncheck_ids", "s3"}}
        << IdList{};
    QTest::newRow("unknown ids only") << "web.delete" << Fields{{"check_ids", "s9"}} << IdList{};
}

// Creates the four sites afresh for each row, since many rows delete them or clear their tips,
// then sends the row's fields with real ids filled in.
void MoorcellSiteListTest::selectionResolves()
{
    QFETCH(QString, method);
    QFETCH(Fields, selection);
    QFETCH(IdList, expected);
    const qint64 group = newGroup();
    const qint64 other = newGroup();
    const QString g = QString::number(group);
    const IdList ids = {newSite({{"title", "red one"}, {"gid", g}, {"tip", "t"}}),
                        newSite({{"title", "red two"}, {"gid", g}, {"tip", "t"}}),
                        newSite({{"title", "blue"}, {"gid", g}, {"tip", "t"}, {"msg", "正在运行"}}),
                        newSite({{"title", "red four"}, {"gid", g}, {"tip", "t"}, {"host_id", QString::number(m_host2)}})};
    Fields sent;
    for (const auto &[name, value] : selection) {
        QString v = value;
        if (v == QLatin1String("G"))
            v = g;
        else if (v == QLatin1String("O"))
            v = QString::number(other);
        else if (v == QLatin1String("h1"))
            v = QString::number(m_host1);
        else if (v == QLatin1String("s9"))
            v = QStringLiteral("999999");
        else if (v.size() == 2 && v.startsWith('s'))
            v = QString::number(ids.at(v.mid(1).toInt() - 1));
        sent.append({name, v});
    }
    // Both flags are sent as false so that these rows deal with the selection alone.
    // deleteRecordsTheRemoteWork() covers the flags.
    if (method == QLatin1String("web.delete"))
        sent += Fields{{"del_web", "false"}, {"del_db", "false"}};

    const Map reply = api(method, sent);
    if (expected.isEmpty()) {
        QCOMPARE(codeOf(reply), -1);
        QVERIFY(!reply.text("msg").isEmpty());
    } else {
        QCOMPARE(codeOf(reply), 0);
    }
    // All four sites are checked, not just the expected ones, so acting on too many fails as well.
    // For a refused row expected is empty, and every site must be as it was.
    for (int n = 1; n <= 4; ++n) {
        const bool acted = expected.contains(n);
        if (method == QLatin1String("web.delete"))
            QVERIFY2(exists(ids.at(n - 1)) != acted, qPrintable(QStringLiteral("site %1").arg(n)));
        else
            QCOMPARE(site(ids.at(n - 1)).text("tip"), acted ? QString() : QStringLiteral("t"));
    }
}

// One batch with two outcomes: the first site gets its certificate, the second fails and names its
// domain in the tip. The choice in ssl_auto stays at -2 for both, so a failure does not lose it.
void MoorcellSiteListTest::sslApplyRunsATaskAndCloseTurnsItOff()
{
    const qint64 resolved = newSite({{"domain", "secure.example.com"}, {"domain", "www.secure.example.com"}});
    const qint64 local = newSite({{"domain", "shop.test"}});
    const Map applied = api(QStringLiteral("web.ssl.apply"),
                            {{"tap", ""}, {"keywords", ""}, {"check_all", "false"}, {"check_ids", QString::number(resolved)},
                             {"check_ids", QString::number(local)}, {"ssl_auto", "-2"}});
    // Code 0 says only that the batch was accepted. Whether HTTPS came on is known when the tasks
    // have ended.
    QCOMPARE(codeOf(applied), 0);
    // The choice is kept at once, the task runs and ends.
    QCOMPARE(site(resolved).integer("ssl_auto"), -2);
    // msg holds the text of a running task and is empty once it ends, so both waits must come
    // before ssl and tip are read. Read earlier, they could still show the state before the task.
    QTRY_COMPARE(site(resolved).text("msg"), QString());
    QTRY_COMPARE(site(local).text("msg"), QString());
    const Map done = site(resolved);
    QCOMPARE(done.value("ssl"), QVariant(true));
    QCOMPARE(done.text("tip"), QString());
    const Map failed = site(local);
    QCOMPARE(failed.value("ssl"), QVariant(false));
    QCOMPARE(failed.integer("ssl_auto"), -2);
    QVERIFY2(failed.text("tip").contains(QLatin1String("shop.test")), qPrintable(failed.text("tip")));

    const Map state = api(QStringLiteral("web.ssl.get"), {{"web_id", QString::number(resolved)}});
    QCOMPARE(codeOf(state), 0);
    QCOMPARE(state.value("ssl"), QVariant(true));
    QCOMPARE(state.integer("ssl_auto"), -2);

    // Through a Cloudflare account the service keeps.
    const Map account = api(QStringLiteral("cdn.account.save"),
                            {{"id", "0"}, {"base", "cloudflare"}, {"name", ""},
                             {"api", "{\"account\":\"ops@example.com\",\"key\":\"cf-key-1\"}"}});
    QCOMPARE(codeOf(account), 0);
    // A positive ssl_auto is the id of a stored Cloudflare account, while the negative values are
    // the other kinds of choice. The id is taken from the reply because the service assigns it.
    const QString accountId = QString::number(account.map(QStringLiteral("account")).integer("id"));
    // Only the stored choice is checked here and the task is not waited for. It may still be
    // running on this site, so the steps below use the other one.
    QCOMPARE(codeOf(api(QStringLiteral("web.ssl.apply"), {{"check_ids", QString::number(local)}, {"ssl_auto", accountId}})), 0);
    QCOMPARE(site(local).integer("ssl_auto"), accountId.toLongLong());

    // Closing takes one web_id and no selection. It is finished when the reply arrives, so no wait
    // is needed: ssl is off, ssl_auto is back to 0 and no task text is left.
    QCOMPARE(codeOf(api(QStringLiteral("web.ssl.close"), {{"web_id", QString::number(resolved)}})), 0);
    const Map closed = api(QStringLiteral("web.ssl.get"), {{"web_id", QString::number(resolved)}});
    QCOMPARE(closed.value("ssl"), QVariant(false));
    QCOMPARE(closed.integer("ssl_auto"), 0);
    QCOMPARE(site(resolved).text("msg"), QString());
}

// Each row has one thing wrong: a choice of 0, a kind or an account that does not exist, nothing
// selected, or an unknown site.
void MoorcellSiteListTest::sslRefusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields"); // "S" stands for a site's id
    QTest::newRow("no choice") << "web.ssl.apply" << Fields{{"check_ids", "S"}, {"ssl_auto", "0"}};
    QTest::newRow("unknown kind") << "web.ssl.apply" << Fields{{"check_ids", "S"}, {"ssl_auto", "-4"}};
    QTest::newRow("unknown Cloudflare account") << "web.ssl.apply" << Fields{{"check_ids", "S"}, {"ssl_auto", "4242"}};
    QTest::newRow("empty selection") << "web.ssl.apply" << Fields{{"check_all", "false"}, {"ssl_auto", "-1"}};
    QTest::newRow("get: unknown site") << "web.ssl.get" << Fields{{"web_id", "999999"}};
    QTest::newRow("close: unknown site") << "web.ssl.close" << Fields{{"web_id", "999999"}};
}

void MoorcellSiteListTest::sslRefusals()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    // No row sends -3, so if a refused request stored its choice all the same, the check at the
    // end would see it. In the rows for an unknown site this one is a bystander that must not
    // change.
    const qint64 id = newSite({{"ssl_auto", "-3"}});
    for (auto &field : fields) {
        if (field.second == QLatin1String("S"))
            field.second = QString::number(id);
    }
    const Map reply = api(method, fields);
    QCOMPARE(codeOf(reply), -1);
    QVERIFY(!reply.text("msg").isEmpty());
    const Map unchanged = site(id);
    QCOMPARE(unchanged.integer("ssl_auto"), -3);
    QCOMPARE(unchanged.text("msg"), QString());
}

void MoorcellSiteListTest::updateNeedsAnExistingGroup_data()
{
    QTest::addColumn<QString>("gid"); // "N": a new group
    QTest::addColumn<bool>("accepted");
    QTest::newRow("existing group") << "N" << true;
    QTest::newRow("default group") << "1" << true;
    QTest::newRow("unknown group") << "999999" << false;
    // web.update refuses group 0, whereas web.edit takes it as the default group 1, as
    // editChecksTheDomains() checks. The two methods must not be given one common rule.
    QTest::newRow("group 0") << "0" << false;
    QTest::newRow("not a number") << "x" << false;
}

void MoorcellSiteListTest::updateNeedsAnExistingGroup()
{
    QFETCH(QString, gid);
    QFETCH(bool, accepted);
    // The site starts in a group of its own, not in group 1. A refused update that fell back to
    // the default group would otherwise look like no change.
    const qint64 start = newGroup();
    const qint64 id = newSite({{"gid", QString::number(start)}});
    const QString wanted = gid == QLatin1String("N") ? QString::number(newGroup()) : gid;
    const Map reply = api(QStringLiteral("web.update"), {{"web_id", QString::number(id)}, {"gid", wanted}});
    QCOMPARE(codeOf(reply) == 0, accepted);
    if (!accepted)
        QVERIFY(!reply.text("msg").isEmpty());
    QCOMPARE(site(id).integer("gid"), accepted ? wanted.toLongLong() : start);
    // An unknown site needs checking only once, so it is tied to a single row.
    if (gid == QLatin1String("N"))
        QCOMPARE(codeOf(api(QStringLiteral("web.update"), {{"web_id", "999999"}, {"gid", "1"}})), -1);
}

// The tasks here are only a msg seeded into the record, which is enough to see which sites a stop
// reaches. taskStopEndsARunningTask() covers one that is really at work.
void MoorcellSiteListTest::taskStopUnderTheFilterOrByIds()
{
    const qint64 group = newGroup();
    const QString g = QString::number(group);
    const qint64 busy1 = newSite({{"gid", g}, {"msg", "正在部署"}});
    const qint64 busy2 = newSite({{"gid", g}, {"msg", "正在部署"}, {"host_id", QString::number(m_host2)}});
    const qint64 idle = newSite({{"gid", g}});
    const qint64 elsewhere = newSite({{"msg", "正在部署"}});

    // No ids: every task under the filter.
    QCOMPARE(codeOf(api(QStringLiteral("web.task.stop"), {{"gid", g}, {"keywords", ""}})), 0);
    for (const qint64 id : {busy1, busy2}) {
        QCOMPARE(site(id).text("msg"), QString());
        QCOMPARE(site(id).text("tip"), QStringLiteral("任务已停止"));
    }
    // A site without a task must not get the "stopped" tip, even though the filter includes it.
    QCOMPARE(site(idle).text("tip"), QString());
    QCOMPARE(site(elsewhere).text("msg"), QStringLiteral("正在部署"));

    // Ids: exactly those.
    const qint64 busy3 = newSite({{"gid", g}, {"msg", "正在部署"}});
    QCOMPARE(codeOf(api(QStringLiteral("web.task.stop"), {{"check_ids", QString::number(elsewhere)}})), 0);
    QCOMPARE(site(elsewhere).text("msg"), QString());
    QCOMPARE(site(elsewhere).text("tip"), QStringLiteral("任务已停止"));
    QCOMPARE(site(busy3).text("msg"), QStringLiteral("正在部署"));
}

// Stops a task between its steps, then proves that it does not finish later behind the test's
// back. A second site serves as the clock for that.
void MoorcellSiteListTest::taskStopEndsARunningTask()
{
    // Steps long enough to stop one on the way.
    MoorcellRunner slow;
    // The shared service cannot be used, as its 5 ms steps could be over before the stop arrives.
    slow.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    slow.setSetting(QStringLiteral("site_task_step_ms"), QStringLiteral("400"));
    QVERIFY2(slow.start(), qPrintable(slow.errorText()));
    const auto session = signIn(slow);
    QVERIFY(session);
    // api() and site() talk to the shared service, so this one needs its own pair with its own
    // token.
    const auto slowCall = [&](const QString &method, const Fields &fields) {
        return call(slow.apiUrl(), method, fields, session->token);
    };
    const auto slowSite = [&](qint64 id) {
        return slowCall(QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web"));
    };
    const qint64 stopped = call(slow.apiUrl(), QStringLiteral("test.seed.site"), {{"domain", "stop.example.com"}})
                               .integer(QStringLiteral("id"));
    const qint64 witness = call(slow.apiUrl(), QStringLiteral("test.seed.site"), {{"domain", "witness.example.com"}})
                               .integer(QStringLiteral("id"));
    QVERIFY(stopped > 0 && witness > 0);

    QCOMPARE(codeOf(slowCall(QStringLiteral("web.ssl.apply"), {{"check_ids", QString::number(stopped)}, {"ssl_auto", "-1"}})), 0);
    // Makes sure that the task is still running when the stop is sent. Without this, a task that
    // had already ended would make the rest of the test meaningless.
    QVERIFY(!slowSite(stopped).text("msg").isEmpty());
    QCOMPARE(codeOf(slowCall(QStringLiteral("web.task.stop"), {{"check_ids", QString::number(stopped)}})), 0);
    QCOMPARE(slowSite(stopped).text("msg"), QString());
    QCOMPARE(slowSite(stopped).text("tip"), QStringLiteral("任务已停止"));

    // A task started after the stop ends after the stopped one would have.
    QCOMPARE(codeOf(slowCall(QStringLiteral("web.ssl.apply"), {{"check_ids", QString::number(witness)}, {"ssl_auto", "-1"}})), 0);
    // Steps of 400 ms add up, so the wait is longer than the default five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(slowSite(witness).value("ssl"), QVariant(true), 10000);
    // By now the stopped task would have had time to finish, so ssl still being false means that
    // it was ended and not merely late.
    const Map after = slowSite(stopped);
    QCOMPARE(after.text("msg"), QString());
    QCOMPARE(after.value("ssl"), QVariant(false));
    QCOMPARE(after.text("tip"), QStringLiteral("任务已停止"));
}

void MoorcellSiteListTest::deleteRecordsTheRemoteWork_data()
{
    QTest::addColumn<bool>("delWeb");
    QTest::addColumn<bool>("delDb");
    QTest::newRow("only the local record") << false << false;
    QTest::newRow("the site on its server") << true << false;
    QTest::newRow("the site and its database") << true << true;
}

// Deletes two of three sites through check_all and compares what the service recorded for the
// servers with the flags that were sent.
void MoorcellSiteListTest::deleteRecordsTheRemoteWork()
{
    QFETCH(bool, delWeb);
    QFETCH(bool, delDb);
    const qint64 group = newGroup();
    const QString g = QString::number(group);
    const qint64 gone1 = newSite({{"gid", g}, {"domain", QStringLiteral("gone%1.example.com").arg(++m_serial)}, {"domain", "www.gone.example.com"}});
    const qint64 gone2 = newSite({{"gid", g}, {"host_id", QString::number(m_host2)}});
    const qint64 kept = newSite({{"gid", g}});
    // The removal list grows over the whole run, with earlier rows and other tests adding to it.
    // Its length is therefore taken first: with 4 entries before, the new ones are at 4 and 5.
    const int before = api(QStringLiteral("test.site.removals")).list(QStringLiteral("removal_list")).size();

    const Map reply = api(QStringLiteral("web.delete"),
                          {{"tap", "installed"}, {"gid", g}, {"keywords", ""}, {"check_all", "true"},
                           {"uncheck_ids", QString::number(kept)}, {"del_web", delWeb ? "true" : "false"},
                           {"del_db", delDb ? "true" : "false"}});
    QCOMPARE(codeOf(reply), 0);
    const Map left = api(QStringLiteral("web.search"), {{"limit", "20"}, {"gid", g}});
    QCOMPARE(idsOf(left.list(QStringLiteral("web_list"))), IdList{kept});
    QCOMPARE(left.integer(QStringLiteral("total")), 1);

    const QVariantList removals = api(QStringLiteral("test.site.removals")).list(QStringLiteral("removal_list"));
    // Two entries are expected in every row. Even a delete of the local record alone is recorded,
    // with both flags false.
    QCOMPARE(removals.size(), before + 2);
    const Map first = toMap(removals.at(before));
    QCOMPARE(first.integer("web_id"), gone1);
    QCOMPARE(first.integer("host_id"), m_host1);
    QVERIFY(first.text("domain").contains(QLatin1String("www.gone.example.com")));
    QCOMPARE(first.value("del_web"), QVariant(delWeb));
    QCOMPARE(first.value("del_db"), QVariant(delDb));
    // The entries follow the order in which the sites were created, and each carries the server of
    // its own site.
    QCOMPARE(toMap(removals.at(before + 1)).integer("web_id"), gone2);
    QCOMPARE(toMap(removals.at(before + 1)).integer("host_id"), m_host2);
}

void MoorcellSiteListTest::siteCodesAreSearchedAndInserted()
{
    const Map all = api(QStringLiteral("code.web.search"));
    QCOMPARE(codeOf(all), 0);
    const QVariantList codes = all.list(QStringLiteral("code_list"));
    QCOMPARE(codes.size(), 2);
    for (const QVariant &code : codes) {
        // Nothing but id and name may be in the list. A further key in the record fails here.
        QCOMPARE(toMap(code).keys(), (QStringList{"id", "name"}));
        QVERIFY(!toMap(code).text("name").isEmpty());
    }
    const QString name = toMap(codes.at(0)).text("name");
    // The field is sent twice, with text and then empty. The single hit shows that the empty
    // repeat does not cancel the first value. It also relies on the other code's name not
    // containing these two characters.
    const Map found = api(QStringLiteral("code.web.search"), {{"keywords", name.left(2)}, {"keywords", ""}});
    QCOMPARE(idsOf(found.list(QStringLiteral("code_list"))), IdList{toMap(codes.at(0)).integer("id")});
    // A percent sign is a wildcard in an SQL LIKE pattern. It has to be matched as a plain
    // character, so it finds neither of the two codes.
    QCOMPARE(api(QStringLiteral("code.web.search"), {{"keywords", "%"}}).list(QStringLiteral("code_list")).size(), 0);

    const qint64 group = newGroup();
    const QString g = QString::number(group);
    const qint64 target = newSite({{"gid", g}});
    const qint64 untouched = newSite({{"gid", g}});
    const QString codeId = QString::number(toMap(codes.at(1)).integer("id"));
    const Map inserted = api(QStringLiteral("code.web.insert"),
                             {{"tap", "installed"}, {"gid", g}, {"check_all", "true"},
                              {"uncheck_ids", QString::number(untouched)}, {"code_id", codeId}});
    QCOMPARE(codeOf(inserted), 0);
    // The insert runs as a task as well, so its end is waited for. The unticked site must have
    // none.
    QTRY_COMPARE(site(target).text("msg"), QString());
    QCOMPARE(site(untouched).text("msg"), QString());

    const Map unknownCode = api(QStringLiteral("code.web.insert"), {{"check_ids", QString::number(target)}, {"code_id", "999"}});
    QCOMPARE(codeOf(unknownCode), -1);
    QVERIFY(!unknownCode.text("msg").isEmpty());
    // A valid code with an empty selection is refused, under the same rule as the other batch
    // methods.
    QCOMPARE(codeOf(api(QStringLiteral("code.web.insert"), {{"check_all", "false"}, {"code_id", codeId}})), -1);
}

// The limits are inclusive and count characters, not bytes: three Chinese characters pass as an
// account, and four as a password are refused although they take 12 bytes in UTF-8. An empty field
// has its own message, different from the one for a short value.
void MoorcellSiteListTest::adminResetLimits_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // "" = accepted
    QTest::newRow("3 and 5 characters") << "abc" << "12345" << "";
    QTest::newRow("account of 2") << "ab" << "12345" << "账号长度不能小于3位";
    QTest::newRow("password of 4") << "abc" << "1234" << "密码长度不能小于5位";
    QTest::newRow("no account") << "" << "12345" << "请输入账号";
    QTest::newRow("no password") << "abc" << "" << "请输入密码";
    QTest::newRow("3 Chinese characters") << "管理员" << "密码是五个" << "";
    QTest::newRow("2 Chinese characters") << "管理" << "12345" << "账号长度不能小于3位";
    QTest::newRow("4 Chinese characters of 12 bytes") << "abc" << "密码四个" << "密码长度不能小于5位";
}

void MoorcellSiteListTest::adminResetLimits()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    // The old values are known and used by no row, so after a refusal the test can tell that both
    // account and password are unchanged.
    const qint64 id = newSite({{"a_user", "old-admin"}, {"a_pwd", "old-password"}});
    const Map reply = api(QStringLiteral("web.admin.reset"),
                          {{"web_id", QString::number(id)}, {"a_user", user}, {"a_pwd", password}});
    const Map now = site(id);
    if (message.isEmpty()) {
        QCOMPARE(codeOf(reply), 0);
        QCOMPARE(reply.map(QStringLiteral("web")).text("a_user"), user);
        QCOMPARE(now.text("a_user"), user);
        // The password comes back encrypted with the session key and is compared after decryption.
        // Both sides are optionals, so a value that cannot be decrypted fails the comparison.
        QCOMPARE(decrypt(m_session.sessionKey, now.text("a_pwd")), std::optional<QString>(password));
    } else {
        QCOMPARE(codeOf(reply), -1);
        QCOMPARE(reply.text("msg"), message);
        QCOMPARE(now.text("a_user"), QStringLiteral("old-admin"));
        QCOMPARE(decrypt(m_session.sessionKey, now.text("a_pwd")), std::optional<QString>(QStringLiteral("old-password")));
    }
}

// Follows one password through reply and store: it must leave the service only encrypted with the
// session key, be accepted plain or sealed, and not appear as plain text in the database files.
void MoorcellSiteListTest::adminResetHandsThePasswordOutEncrypted()
{
    const qint64 id = newSite({{"app_base", "WordPress"}});
    const QString typed = QStringLiteral("Typed-Pw-6631");
    const Map reply = api(QStringLiteral("web.admin.reset"),
                          {{"web_id", QString::number(id)}, {"a_user", "webmaster"}, {"a_pwd", typed}});
    QCOMPARE(codeOf(reply), 0);
    const Map web = reply.map(QStringLiteral("web"));
    QCOMPARE(web.integer("id"), id);
    // The reply carries the same keys as web.get, so a client can put this record in the place of
    // the one it holds.
    QCOMPARE(web.keys(), site(id).keys());
    QVERIFY(web.text("a_pwd") != typed);
    QCOMPARE(decrypt(m_session.sessionKey, web.text("a_pwd")), std::optional<QString>(typed));

    // A password sent encrypted with the session key, as other password fields travel, is the same password.
    const QString sealed = TestCrypto::encrypt(QStringLiteral("Sealed-Pw-1177"), m_session.sessionKey);
    const Map again = api(QStringLiteral("web.admin.reset"),
                          {{"web_id", QString::number(id)}, {"a_user", "webmaster"}, {"a_pwd", sealed}});
    QCOMPARE(codeOf(again), 0);
    QCOMPARE(decrypt(m_session.sessionKey, again.map(QStringLiteral("web")).text("a_pwd")),
             std::optional<QString>(QStringLiteral("Sealed-Pw-1177")));

    // The pattern also takes in files whose names go on after "moorcell.db", so text that is still
    // in a side file next to the database is searched too.
    QByteArray stored;
    for (const QString &name : QDir(m_service.dataDir()).entryList({QStringLiteral("moorcell.db*")}, QDir::Files))
        stored += readAll(QDir(m_service.dataDir()).filePath(name));
    QVERIFY(!stored.contains(typed.toUtf8()));
    QVERIFY(!stored.contains("Sealed-Pw-1177"));
    QCOMPARE(codeOf(api(QStringLiteral("web.admin.reset"), {{"web_id", "999999"}, {"a_user", "abc"}, {"a_pwd", "12345"}})), -1);
}

// A row with a message expects the site to be unchanged, and its saved list is empty. A row
// without one gives the domains in the order in which they must be stored.
void MoorcellSiteListTest::editChecksTheDomains_data()
{
    QTest::addColumn<QString>("domain"); // "%n": a number of this row's own
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("gid");
    QTest::addColumn<QString>("message"); // "" = accepted
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("wildcard after the main domain")
        << "e%n.example.com;*.e%n.example.com" << "标题" << "1" << "" << QStringList{"e%n.example.com", "*.e%n.example.com"};
    // The same two names as in the row above, only swapped: the first domain is the main one, and
    // a wildcard is allowed only behind it.
    QTest::newRow("wildcard main domain")
        << "*.e%n.example.com;e%n.example.com" << "标题" << "1" << "主域名不能为泛解析，请将*.e%n.example.com域名置后" << QStringList{};
    QTest::newRow("leading hyphen") << "-e%n.example.com" << "标题" << "1" << "域名 -e%n.example.com 格式不正确" << QStringList{};
    QTest::newRow("underscore and a Chinese top level")
        << "a_b%n.example.中国;x%n.com" << "标题" << "1" << "" << QStringList{"a_b%n.example.中国", "x%n.com"};
    QTest::newRow("digit in the last label") << "e%n.c0m" << "标题" << "1" << "域名 e%n.c0m 格式不正确" << QStringList{};
    QTest::newRow("no dot") << "localhost" << "标题" << "1" << "域名 localhost 格式不正确" << QStringList{};
    QTest::newRow("only separators") << ";;" << "标题" << "1" << "请输入网站域名" << QStringList{};
    // Repeats are found regardless of case, and the first spelling stays: of e5.example.com and
    // E5.EXAMPLE.com only e5.example.com is stored.
    QTest::newRow("empty pieces and repeats left out")
        << ";e%n.example.com;;E%n.EXAMPLE.com;" << "标题" << "1" << "" << QStringList{"e%n.example.com"};
    // The test binds this name in lower case. The clash is found all the same, and the message
    // shows the name as it was typed.
    QTest::newRow("bound to another site of the server, any case")
        << "e%n.example.com;BOUND%n.example.com" << "标题" << "1" << "域名 BOUND%n.example.com 已绑定到该服务器的其他网站"
        << QStringList{};
    // A domain is taken per server: the same name on the second server does not stand in the way.
    QTest::newRow("bound on another server only") << "else%n.example.com" << "标题" << "1" << ""
                                                   << QStringList{"else%n.example.com"};
    // The edited site's own domains must be left out of the search for clashes, or no edit could
    // keep a domain.
    QTest::newRow("its own domain again") << "own%n.example.com;e%n.example.com" << "标题" << "1" << ""
                                          << QStringList{"own%n.example.com", "e%n.example.com"};
    QTest::newRow("blank title") << "e%n.example.com" << "   " << "1" << "请输入网站标题" << QStringList{};
    QTest::newRow("unknown group") << "e%n.example.com" << "标题" << "999999" << "分组不存在" << QStringList{};
    QTest::newRow("group 0 is the default group") << "e%n.example.com" << "标题" << "0" << ""
                                                  << QStringList{"e%n.example.com"};
}

// Sets up the edited site, one neighbour on the same server and one on the other, then sends the
// edit and reads the site back.
void MoorcellSiteListTest::editChecksTheDomains()
{
    QFETCH(QString, domain);
    QFETCH(QString, title);
    QFETCH(QString, gid);
    QFETCH(QString, message);
    QFETCH(QStringList, saved);
    // Sites of earlier rows stay in the store, so fixed names would clash with them. The number is
    // kept as text, since newGroup() and newSite() move the counter on.
    const QString n = QString::number(++m_serial);
    const auto fill = [&n](QString text) { return text.replace(QLatin1String("%n"), n); };
    const qint64 group = newGroup();
    const qint64 id = newSite({{"domain", fill("own%n.example.com")}, {"title", "旧标题"}, {"gid", QString::number(group)}});
    newSite({{"domain", fill("bound%n.example.com")}});
    newSite({{"domain", fill("else%n.example.com")}, {"host_id", QString::number(m_host2)}});

    const Map reply = api(QStringLiteral("web.edit"),
                          {{"web_id", QString::number(id)}, {"title", title}, {"domain", fill(domain)}, {"gid", gid}});
    const Map now = site(id);
    if (message.isEmpty()) {
        QCOMPARE(codeOf(reply), 0);
        QStringList expected;
        for (const QString &text : saved)
            expected.append(fill(text));
        // The stored list arrives as a QVariantList, so the expected QStringList is turned into
        // one before the comparison. The order counts too.
        QCOMPARE(now.list("domain"), QVariant(expected).toList());
        QCOMPARE(now.text("title"), title.trimmed());
        QCOMPARE(now.integer("gid"), gid == QLatin1String("0") ? 1 : gid.toLongLong());
    } else {
        QCOMPARE(codeOf(reply), -1);
        QCOMPARE(reply.text("msg"), fill(message));
        QCOMPARE(now.list("domain"), QVariantList{fill("own%n.example.com")});
        QCOMPARE(now.text("title"), QStringLiteral("旧标题"));
        // The site starts in a group of its own, so a refused edit that moved it to the default
        // group would show.
        QCOMPARE(now.integer("gid"), group);
        // A refused edit must not start the domain task either.
        QCOMPARE(now.text("msg"), QString());
    }
}

// The reply to an edit already shows the new title and domains while the task that carries them
// out is running. The test checks that first state and then the end of the task.
void MoorcellSiteListTest::editRunsTheDomainReplacement()
{
    const qint64 id = newSite({{"domain", "before.example.com"}, {"a_pwd", "Kept-Pw-5521"}});
    const Map reply = api(QStringLiteral("web.edit"), {{"web_id", QString::number(id)}, {"title", " 新标题 "},
                                                       {"domain", "after.example.com;www.after.example.com"}, {"gid", "1"}});
    QCOMPARE(codeOf(reply), 0);
    const Map web = reply.map(QStringLiteral("web"));
    QCOMPARE(web.integer("id"), id);
    // Taken from the reply itself. Asking again with site() could find the task already finished
    // and msg empty.
    QVERIFY(!web.text("msg").isEmpty());
    QCOMPARE(web.text("title"), QStringLiteral("新标题"));
    QCOMPARE(web.list("domain"), (QVariantList{"after.example.com", "www.after.example.com"}));
    // web.edit sends no password, and the stored one must come through the edit unchanged.
    QCOMPARE(decrypt(m_session.sessionKey, web.text("a_pwd")), std::optional<QString>(QStringLiteral("Kept-Pw-5521")));
    QTRY_COMPARE(site(id).text("msg"), QString());
    // A failed task leaves its reason in the tip, so an empty tip means that the replacement
    // succeeded.
    QCOMPARE(site(id).text("tip"), QString());
}

// Starts a service of its own with the seed option and does without the test.* methods, so what it
// finds comes from the option alone.
void MoorcellSiteListTest::seedOptionFillsTheStore()
{
    MoorcellRunner seeded;
    seeded.setSetting(QStringLiteral("seed_sites"), QStringLiteral("57"));
    QVERIFY2(seeded.start(), qPrintable(seeded.errorText()));
    const auto session = signIn(seeded);
    QVERIFY(session);
    const auto search = [&](const Fields &fields) {
        // The limit lies above the 57 sites, so one page holds them all and the loop below sees
        // each one.
        return call(seeded.apiUrl(), QStringLiteral("web.search"), Fields{{"limit", "100"}} + fields, session->token);
    };
    const Map all = search({});
    QCOMPARE(codeOf(all), 0);
    QCOMPARE(all.integer(QStringLiteral("total")), 57);
    QSet<qint64> groups;
    QSet<qint64> hosts;
    QSet<qint64> statuses;
    for (const QVariant &item : all.list(QStringLiteral("web_list"))) {
        const Map site = toMap(item);
        groups.insert(site.integer("gid"));
        hosts.insert(site.integer("host_id"));
        statuses.insert(site.integer("status"));
        QVERIFY(!site.list("domain").isEmpty());
        QVERIFY(!site.text("host_name").isEmpty());
    }
    // The demo data must be spread out enough for filters to have something to tell apart. The
    // exact spread is left open.
    QVERIFY(groups.size() >= 3);
    QVERIFY(hosts.size() >= 3);
    QVERIFY(statuses.size() >= 3);
    QVERIFY(search({{"tap", "tip"}}).integer(QStringLiteral("total")) > 0);
    QVERIFY(search({{"tap", "task"}}).integer(QStringLiteral("total")) > 0);

    // The demo servers' memory reads as a panel reports it: to one decimal.
    QStringList memories;
    for (const QVariant &item :
         call(seeded.apiUrl(), QStringLiteral("host.search"), {}, session->token).list(QStringLiteral("host_list")))
        memories.append(toMap(item).text(QStringLiteral("mem")));
    // This sorts text, not numbers, so "11.1" and "14.8" come before "3.7". The expected list is
    // written in that order.
    memories.sort();
    QCOMPARE(memories, QStringList({"11.1", "14.8", "3.7", "7.4"}));

    // Started again with the same option: the store already holds them.
    seeded.stop();
    QVERIFY2(seeded.start(), qPrintable(seeded.errorText()));
    // The test signs in again after the restart and does not count on the earlier token still
    // being valid.
    const auto again = signIn(seeded);
    QVERIFY(again);
    QCOMPARE(call(seeded.apiUrl(), QStringLiteral("web.search"), {{"limit", "1"}}, again->token).integer(QStringLiteral("total")),
             57);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(MoorcellSiteListTest)
#include "tst_moorcell_site_list.moc"
