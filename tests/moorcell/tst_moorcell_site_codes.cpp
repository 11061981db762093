// The site codes of the reference service over its real wire: searching by
// the words of the name, the record's round trip with the name the service
// gives it, the file path rules, the sites that carry a code (insertion,
// paging and searching them, removal) with the tasks the sites show, deletion,
// the ad pictures it keeps and serves, and the seed of carried sites.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/TestPictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace MoorcellCalls;
using TestPictures::picture;
using IdList = QList<qint64>;

// Long enough to see a task's first step, short enough to wait for its end.
constexpr int stepMs = 800;

// Compact output keeps the setup on one line, as the single text field the service takes it in.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// Gives the full shape of a setup: two texts, two images, the links and a file path. The same map
// serves as what is sent and as what code.web.get must give back, so a key left out here would
// break the comparisons in saveAndGetRoundTrip. Callers pass two links, "" for an unused one.
QVariantMap setupOf(const QStringList &links, const QString &file = {})
{
    return {{"text", QVariantList{"", ""}},
            {"image", QVariantList{"", ""}},
            {"link", QVariantList(links.begin(), links.end())},
            {"file", file}};
}

// Keeps the order of the reply, so comparing the result with a list checks the sorting as well as
// which records came.
IdList idsOf(const QVariantList &records)
{
    IdList ids;
    for (const QVariant &record : records)
        ids.append(toMap(record).integer(QStringLiteral("id")));
    return ids;
}

// Fetches a URL while running the event loop until the reply ends or 15 seconds pass. The status
// is 0 when no HTTP answer came, so a caller comparing it with 200 also catches a failed
// connection.
QPair<int, QByteArray> httpGet(const QString &url)
{
    // Made on the first call and owned by the application object, so this must not be called
    // before the application exists.
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkReply *reply = manager->get(QNetworkRequest(QUrl(url)));
    // The spy has to be connected before the wait, or a signal sent in between would be lost and
    // the wait would run its full time.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(15000);
    // Status and body are copied out before the reply is handed over for deletion.
    const QPair<int, QByteArray> result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                        reply->readAll()};
    reply->deleteLater();
    return result;
}

// Starts the service and signs in its first administrator; "" on failure.
QString startSignedIn(MoorcellRunner &service)
{
    service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // The || stops at the first failure: without a running service no call is made. api.init has
    // to answer 0 before the key file is read below.
    if (!service.start() || codeOf(call(service.apiUrl(), QStringLiteral("api.init"))) != 0)
        return {};
    // The key is read from disk rather than from a reply, and trimmed because a line break at its
    // end would otherwise be sent as part of the key.
    QFile keyFile(service.serviceKeyFile());
    if (!keyFile.open(QIODevice::ReadOnly))
        return {};
    const auto session = signInFirstAdministrator(service.apiUrl(), QString::fromLatin1(keyFile.readAll()).trimmed(),
                                                  QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
    return session ? session->token : QString();
}

} // namespace

// Runs its tests against one service started in initTestCase, so the codes and sites saved by one
// test are still there for the next. Tests therefore create their own codes and sites and compare
// counts taken before and after, instead of expecting an empty store. Work on a site shows as a
// message that is read right after the call, then waited out with waitIdle so that it cannot be
// mistaken for the message of the next step.
class MoorcellSiteCodesTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the tests, then the other slots in the order they are declared,
    // calling each _data slot for the test of the same name.
    void initTestCase();

    // Has to stay ahead of the tests that save codes: its rows expect exact result lists, and a
    // later name such as "左侧栏广告 ads.example.com" would join the row for "左侧栏" and "example".
    void searchMatchesEveryWordOfTheName_data();
    void searchMatchesEveryWordOfTheName();
    void saveAndGetRoundTrip_data();
    void saveAndGetRoundTrip();
    void saveUpdatesInPlace();
    void saveChecksItsInput_data();
    void saveChecksItsInput();
    void unknownCodesAreRefused_data();
    void unknownCodesAreRefused();

    void insertRecordsEachSiteOnceAndRunsTasks();
    void relationPagesAndSearches();
    void removeTakesTheCodeOffOneSite();
    void deleteTakesScriptsOffButLeavesFiles();

    void imageUrlKeepsAndServesPictures_data();
    void imageUrlKeepsAndServesPictures();
    void imageUrlRefusesWhatIsNoPicture_data();
    void imageUrlRefusesWhatIsNoPicture();

    void seedSettingMakesACarriedCode();

private:
    // Sends the administrator's token with the call, so it works only after initTestCase has
    // signed in. The test.seed calls go through call() without a token instead.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_token);
    }
    // An id of 0 makes a new code, any other id updates that code. Numbers travel as text, and the
    // setup as JSON inside one field.
    Map saveCode(qint64 id, const QString &base, const QVariantMap &setup, const QString &script)
    {
        return api(QStringLiteral("code.web.save"), {{"id", QString::number(id)},
                                                      {"base", base},
                                                      {"setup", json(setup)},
                                                      {"script", script}});
    }
    // Saves a new code and returns its id, or -1 when the service refuses it, which is why callers
    // can check for > 0.
    qint64 newCode(const QString &base, const QVariantMap &setup, const QString &script = QStringLiteral("<p></p>"))
    {
        const Map reply = saveCode(0, base, setup, script);
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("item")).integer(QStringLiteral("id")) : -1;
    }
    // Sends one "keywords" field per word, repeating the name, and returns the names in the order
    // of the reply. An empty list sends no field and so no filter; the tests use the size of that
    // answer as the number of codes.
    QStringList searchNames(const QStringList &keywords)
    {
        Fields fields;
        for (const QString &keyword : keywords)
            fields.append({"keywords", keyword});
        QStringList names;
        for (const QVariant &item : api(QStringLiteral("code.web.search"), fields).list(QStringLiteral("code_list")))
            names.append(toMap(item).text(QStringLiteral("name")));
        return names;
    }
    // Puts a site on the host seeded in initTestCase, so m_host must be set first. Returns -1 on
    // failure.
    qint64 newSite(const QString &title, const QString &domain)
    {
        const Map reply = call(m_service.apiUrl(), QStringLiteral("test.seed.site"),
                               {{"title", title}, {"domain", domain}, {"host_id", QString::number(m_host)}});
        return codeOf(reply) == 0 ? reply.integer(QStringLiteral("id")) : -1;
    }
    // The text of the task a site is busy with, read afresh from the service on each call; empty
    // means that the site is idle.
    QString siteMsg(qint64 id)
    {
        return api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}})
            .map(QStringLiteral("web"))
            .text(QStringLiteral("msg"));
    }
    // Names the sites one by one through repeated "check_ids" fields, with "check_all" off so that
    // only these are meant.
    Map insert(qint64 codeId, const IdList &sites)
    {
        Fields fields{{"check_all", "false"}, {"code_id", QString::number(codeId)}};
        for (const qint64 id : sites)
            fields.append({"check_ids", QString::number(id)});
        return api(QStringLiteral("code.web.insert"), fields);
    }
    // Asks for one page of the sites carrying a code, with pages counted from 1. Its "total"
    // counts all matching sites, not just those on the page.
    Map relation(qint64 codeId, const QStringList &keywords, int page)
    {
        Fields fields{{"code_id", QString::number(codeId)}};
        for (const QString &keyword : keywords)
            fields.append({"keywords", keyword});
        fields.append({"page", QString::number(page)});
        return api(QStringLiteral("code.web.relation"), fields);
    }
    // Polls until no listed site shows a message, and returns false when Qt's default wait of five
    // seconds runs out. all_of stops at the first busy site, so a poll asks no further than it
    // must.
    bool waitIdle(const IdList &sites)
    {
        return QTest::qWaitFor([&] {
            return std::all_of(sites.begin(), sites.end(), [this](qint64 id) { return siteMsg(id).isEmpty(); });
        });
    }

    // Shared by all tests except the seed test, which starts a runner of its own.
    MoorcellRunner m_service;
    // Empty until initTestCase signs in; an empty token there is taken as a failed start.
    QString m_token;
    // Id of the seeded host that newSite puts its sites on; 0 until initTestCase has run.
    qint64 m_host = 0;
    // Holds the pictures the tests write, and is removed with its content when the test object
    // goes.
    QTemporaryDir m_files;
};

// A check failing here makes Qt Test skip the tests, so they can rely on the token, the host and
// the three codes below.
void MoorcellSiteCodesTest::initTestCase()
{
    // Set before the start. The step has to last long enough for siteMsg to see the message after
    // an insert or removal, while waitIdle must still see the end within its time.
    m_service.setSetting(QStringLiteral("site_task_step_ms"), QString::number(stepMs));
    m_token = startSignedIn(m_service);
    QVERIFY2(!m_token.isEmpty(), qPrintable(m_service.errorText()));
    const Map host = call(m_service.apiUrl(), QStringLiteral("test.seed.host"), {{"name", "10.9.0.1"}});
    m_host = host.integer(QStringLiteral("id"));
    QVERIFY(m_host > 0);
    QVERIFY(m_files.isValid());

    // Codes for the search: names the service makes from the type and link.
    QVERIFY(newCode(QStringLiteral("左侧栏广告"), setupOf({"https://alpha.example.com/a", ""})) > 0);
    QVERIFY(newCode(QStringLiteral("右侧栏广告"), setupOf({"https://beta.example.com/b", ""})) > 0);
    // Saved last, so it comes first in results. The underscore of the host has to pass into the
    // name unchanged for the "a_b" row to find it.
    QVERIFY(newCode(QStringLiteral("左侧栏广告"), setupOf({"https://a_b.example.com/", ""})) > 0);
}

void MoorcellSiteCodesTest::searchMatchesEveryWordOfTheName_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QStringList>("names"); // newest first

    QTest::newRow("one word") << QStringList{"alpha"} << QStringList{"左侧栏广告 alpha.example.com"};
    // Each word may stand anywhere in the name: "左侧栏" is in the type and "example" in the host.
    // The a_b code was saved after the alpha one and so is listed first.
    QTest::newRow("two words, both in the name")
        << QStringList{"左侧栏", "example"} << QStringList{"左侧栏广告 a_b.example.com", "左侧栏广告 alpha.example.com"};
    QTest::newRow("two words, one missing") << QStringList{"左侧栏", "beta"} << QStringList{};
    QTest::newRow("empty words are no filter") << QStringList{"", "beta", ""} << QStringList{"右侧栏广告 beta.example.com"};
    QTest::newRow("_ taken literally") << QStringList{"a_b"} << QStringList{"左侧栏广告 a_b.example.com"};
    // As a wildcard, % would match every name; taken as a plain character it matches none of them.
    QTest::newRow("% taken literally") << QStringList{"%"} << QStringList{};
    // This code is not among the three saved in initTestCase, so a freshly started service has to
    // bring it along.
    QTest::newRow("a seeded code") << QStringList{"统计"} << QStringList{"百度统计代码"};
}

void MoorcellSiteCodesTest::searchMatchesEveryWordOfTheName()
{
    QFETCH(QStringList, keywords);
    QFETCH(QStringList, names);
    // Compares whole lists, so a wrong order, a duplicate or one name too many fails as well as a
    // missing one.
    QCOMPARE(searchNames(keywords), names);
}

// "setup" is the raw text sent and "stored" the map expected back. They are separate columns
// because the service fills in what is missing and drops what it does not know.
void MoorcellSiteCodesTest::saveAndGetRoundTrip_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("setup");  // as sent
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("name"); // "#" stands for "#<id>"

    const QVariantMap empty = setupOf({"", ""});
    // Only the name is lowered: the stored link keeps "Ads.Example.COM" and its query just as
    // sent.
    QTest::newRow("left sidebar: the link's host, lower case")
        << "左侧栏广告" << json(setupOf({"https://Ads.Example.COM/a?b=1", ""}))
        << setupOf({"https://Ads.Example.COM/a?b=1", ""}) << "左侧栏广告 ads.example.com";
    // Without a scheme a URL parser takes "promo.example.org/x" for a mere path with no host, yet
    // the name must still show the host.
    QTest::newRow("right sidebar: a link without a scheme")
        << "右侧栏广告" << json(setupOf({"promo.example.org/x", ""})) << setupOf({"promo.example.org/x", ""})
        << "右侧栏广告 promo.example.org";
    QTest::newRow("couplet: both hosts")
        << "对联广告" << json(setupOf({"http://l.example.com", "http://r.example.com"}))
        << setupOf({"http://l.example.com", "http://r.example.com"}) << "对联广告 l.example.com / r.example.com";
    // The links differ in path but not in host, so the host is named once instead of
    // "same.example.com / same.example.com".
    QTest::newRow("couplet: one host when both are the same")
        << "对联广告" << json(setupOf({"http://same.example.com/1", "http://same.example.com/2"}))
        << setupOf({"http://same.example.com/1", "http://same.example.com/2"}) << "对联广告 same.example.com";
    QTest::newRow("sidebar without a link: the id") << "左侧栏广告" << json(empty) << empty << "左侧栏广告 #";
    QTest::newRow("custom script: the id") << "自定义" << json(empty) << empty << "自定义 #";
    QTest::newRow("file: its path") << "替换文件" << json(setupOf({"", ""}, "/robots.txt"))
                                    << setupOf({"", ""}, "/robots.txt") << "替换文件 /robots.txt";
    // An empty type and an empty setup text are both accepted. The setup comes back in its full
    // empty shape, and the name starts with "代码" in place of a type.
    QTest::newRow("no type") << "" << "" << empty << "代码 #";
    QVariantMap padded = empty;
    padded["text"] = QVariantList{"只有一个", ""};
    // One text goes out and two come back, the second empty. The image, link and file keys that
    // were not sent are filled in empty, and "extra" is gone.
    QTest::newRow("short lists are padded, other keys dropped")
        << "自定义" << json(QVariantMap{{"text", QVariantList{"只有一个"}}, {"extra", 1}}) << padded << "自定义 #";
}

void MoorcellSiteCodesTest::saveAndGetRoundTrip()
{
    QFETCH(QString, base);
    QFETCH(QString, setup);
    QFETCH(QVariantMap, stored);
    QFETCH(QString, name);
    // Mixes both kinds of quotes, a backslash, Chinese text, a line break, a closing script tag
    // and PHP, so that escaping or filtering on the way in or out would show in the comparison
    // below.
    const QString script = QStringLiteral("<script>alert('它\\'s \"quoted\"');</script>\n<?php echo 1; ?>");
    const Map saved = api(QStringLiteral("code.web.save"),
                          {{"id", "0"}, {"base", base}, {"setup", setup}, {"script", script}});
    QCOMPARE(codeOf(saved), 0);
    const Map item = saved.map(QStringLiteral("item"));
    const qint64 id = item.integer(QStringLiteral("id"));
    QVERIFY(id > 0);
    // The id is known only after saving. With id 42, "自定义 #" becomes "自定义 #42"; a name without "#"
    // stays as it is.
    name.replace(QLatin1String("#"), QStringLiteral("#%1").arg(id));
    QCOMPARE(item.text(QStringLiteral("name")), name);
    QCOMPARE(item.text(QStringLiteral("base")), base);

    // The service takes the id under either field name and must return the same record for both.
    for (const char *field : {"code_id", "id"}) {
        const Map got = api(QStringLiteral("code.web.get"), {{field, QString::number(id)}});
        QCOMPARE(codeOf(got), 0);
        const Map record = got.map(QStringLiteral("item"));
        QCOMPARE(record.integer(QStringLiteral("id")), id);
        QCOMPARE(record.text(QStringLiteral("name")), name);
        QCOMPARE(record.text(QStringLiteral("base")), base);
        QCOMPARE(record.map(QStringLiteral("setup")), toMap(stored));
        QCOMPARE(record.text(QStringLiteral("script")), script);
    }
    // Counts exact matches instead of comparing the list, since the search finds parts of names:
    // "自定义 #4" is also found in "自定义 #42".
    QCOMPARE(searchNames({name}).count(name), 1);
}

void MoorcellSiteCodesTest::saveUpdatesInPlace()
{
    const qint64 id = newCode(QStringLiteral("左侧栏广告"), setupOf({"https://before.example.com", ""}));
    QVERIFY(id > 0);
    // Taken after the code was made, so the update below must leave the number unchanged.
    const int codes = searchNames({}).size();
    const Map saved = saveCode(id, QStringLiteral("左侧栏广告"), setupOf({"https://after.example.com", ""}),
                               QStringLiteral("<b>2</b>"));
    QCOMPARE(codeOf(saved), 0);
    QCOMPARE(saved.map(QStringLiteral("item")).integer(QStringLiteral("id")), id);
    // The name follows the new link, so it is made again on every save and not only on the first.
    QCOMPARE(saved.map(QStringLiteral("item")).text(QStringLiteral("name")), QStringLiteral("左侧栏广告 after.example.com"));
    QCOMPARE(searchNames({}).size(), codes);
    // The old name must be gone from the search too, not only from the record.
    QVERIFY(searchNames({"before.example.com"}).isEmpty());
    // Reads the record again, so the script is checked as stored and not just as echoed by the
    // save.
    const Map record = api(QStringLiteral("code.web.get"), {{"code_id", QString::number(id)}}).map("item");
    QCOMPARE(record.text(QStringLiteral("script")), QStringLiteral("<b>2</b>"));
}

void MoorcellSiteCodesTest::saveChecksItsInput_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("accepted");

    // Leaves the links and texts empty, so the path alone decides whether the save is accepted.
    const auto file = [](const QString &path) { return json(setupOf({"", ""}, path)); };
    QTest::newRow("file path without /") << "替换文件" << file("robots.txt") << false;
    QTest::newRow("empty file path") << "替换文件" << file("") << false;
    QTest::newRow(".. at the start") << "替换文件" << file("/../x") << false;
    // A ".." is refused wherever it is a whole part of the path, even here where "/a/../b" would
    // still end up inside the root.
    QTest::newRow(".. inside") << "替换文件" << file("/a/../b") << false;
    QTest::newRow(".. at the end") << "替换文件" << file("/a/..") << false;
    QTest::newRow("backslash") << "替换文件" << file("/a\\..\\b") << false;
    // JSON writes the character as an escape, so it reaches the service inside the path instead of
    // cutting the text short after "/a".
    QTest::newRow("NUL") << "替换文件" << file(QStringLiteral("/a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("the root itself") << "替换文件" << file("/") << false;
    // A path ending in "/" names a folder, and there would be no file to replace.
    QTest::newRow("a folder") << "替换文件" << file("/static/") << false;
    // Dots are refused only as a whole path part: "a..b" and "c...txt" are ordinary names, so a
    // plain search for ".." in the path would be too strict.
    QTest::newRow("dots inside a name") << "替换文件" << file("/a..b/c...txt") << true;
    QTest::newRow("a hidden folder") << "替换文件" << file("/.well-known/x.txt") << true;
    // The same kind of path is refused for "替换文件". Other types do not use the file field, so its
    // content must not stop the save.
    QTest::newRow("path of another type is not looked at") << "自定义" << file("../x") << true;
    QTest::newRow("unknown type") << "顶部广告" << json(setupOf({"", ""})) << false;
    // Valid JSON of the wrong kind: the setup has to be an object. An empty text, in contrast, is
    // accepted, as the "no type" row of the round trip shows.
    QTest::newRow("setup is a list") << "自定义" << "[1, 2]" << false;
    QTest::newRow("setup is no JSON") << "自定义" << "{text:" << false;
}

void MoorcellSiteCodesTest::saveChecksItsInput()
{
    QFETCH(QString, base);
    QFETCH(QString, setup);
    QFETCH(bool, accepted);
    // Counted anew for each row, because every accepted row leaves one more code behind.
    const int codes = searchNames({}).size();
    const Map reply = api(QStringLiteral("code.web.save"),
                          {{"id", "0"}, {"base", base}, {"setup", setup}, {"script", "User-agent: *"}});
    if (accepted) {
        QCOMPARE(codeOf(reply), 0);
        QCOMPARE(searchNames({}).size(), codes + 1);
        return;
    }
    QCOMPARE(codeOf(reply), -1);
    // Asks only for a message with at least one Chinese character, which leaves the wording free
    // to change while ruling out an empty or purely technical one.
    QVERIFY(reply.text(QStringLiteral("msg")).contains(QRegularExpression(QStringLiteral("\\p{Han}"))));
    // A refused save must leave nothing behind, not even a half-made code.
    QCOMPARE(searchNames({}).size(), codes);
}

void MoorcellSiteCodesTest::unknownCodesAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields");

    // Far above the ids this run gives out, so no code has it.
    const QString none = QStringLiteral("987654");
    QTest::newRow("get") << "code.web.get" << Fields{{"code_id", none}};
    // The type is a known one and an empty setup is accepted elsewhere, so the id is the only
    // reason left to refuse.
    QTest::newRow("save") << "code.web.save" << Fields{{"id", none}, {"base", "自定义"}, {"setup", ""}, {"script", "x"}};
    QTest::newRow("delete") << "code.web.delete" << Fields{{"id", none}};
    QTest::newRow("relation") << "code.web.relation" << Fields{{"code_id", none}, {"page", "1"}};
    // The site id is not the point here: the answer has to be about the code, which must be
    // reported as missing whatever the site.
    QTest::newRow("remove") << "code.web.remove" << Fields{{"code_id", none}, {"web_id", "1"}};
    QTest::newRow("insert") << "code.web.insert" << Fields{{"check_ids", "1"}, {"code_id", none}};
}

void MoorcellSiteCodesTest::unknownCodesAreRefused()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    const Map reply = api(method, fields);
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), QStringLiteral("代码不存在"));
}

void MoorcellSiteCodesTest::insertRecordsEachSiteOnceAndRunsTasks()
{
    const qint64 code = newCode(QStringLiteral("自定义"), setupOf({"", ""}));
    // All three sites are made up front, so that the third can show that an insert leaves sites it
    // did not name alone.
    const IdList sites = {newSite("插入一", "insert1.example.com"), newSite("插入二", "insert2.example.com"),
                          newSite("插入三", "insert3.example.com")};
    QCOMPARE(codeOf(insert(code, {sites[0], sites[1]})), 0);
    QCOMPARE(siteMsg(sites[0]), QStringLiteral("正在上传代码"));
    QCOMPARE(siteMsg(sites[2]), QString());
    // Inserting again where it already is counts each site once.
    QCOMPARE(codeOf(insert(code, {sites[1], sites[2]})), 0);
    // Two inserts of two sites each overlap in sites[1], so the total is 3 and not 4. The list is
    // read while tasks may still be running: a site counts as carrying the code from the insert
    // on.
    const Map carried = relation(code, {}, 1);
    QCOMPARE(carried.integer(QStringLiteral("total")), 3);
    QCOMPARE(idsOf(carried.list(QStringLiteral("web_list"))), (IdList{sites[2], sites[1], sites[0]}));
    // Without this wait the messages checked after the save could still be those of the inserts.
    QVERIFY(waitIdle(sites));

    // Saving a carried code updates it on every site.
    QCOMPARE(codeOf(saveCode(code, QStringLiteral("自定义"), setupOf({"", ""}), QStringLiteral("<i>new</i>"))), 0);
    for (const qint64 site : sites)
        QCOMPARE(siteMsg(site), QStringLiteral("正在上传代码"));
    QVERIFY(waitIdle(sites));

    // A file replacement goes on as a file.
    const qint64 file = newCode(QStringLiteral("替换文件"), setupOf({"", ""}, "/ads.txt"), QStringLiteral("x"));
    QCOMPARE(codeOf(insert(file, {sites[0]})), 0);
    // The type of the code picks the message: a file replacement shows "正在上传文件", the custom script
    // above "正在上传代码".
    QCOMPARE(siteMsg(sites[0]), QStringLiteral("正在上传文件"));
    QVERIFY(waitIdle({sites[0]}));
}

void MoorcellSiteCodesTest::relationPagesAndSearches()
{
    const qint64 code = newCode(QStringLiteral("自定义"), setupOf({"", ""}));
    IdList sites;
    // 23 sites are more than one page holds, so the second page is filled only in part.
    for (int i = 1; i <= 23; ++i)
        sites.append(newSite(QStringLiteral("分页站%1").arg(i), QStringLiteral("page%1.relation.test").arg(i)));
    const qint64 other = newSite(QStringLiteral("别的站"), QStringLiteral("other.relation.test"));
    QCOMPARE(codeOf(insert(code, sites)), 0);
    // Gives the outside site a code of its own, so that leaving it out has to depend on which code
    // it carries, not on its carrying none.
    QCOMPARE(codeOf(insert(newCode(QStringLiteral("自定义"), setupOf({"", ""})), {other})), 0);

    const Map first = relation(code, {}, 1);
    const Map second = relation(code, {}, 2);
    QCOMPARE(first.integer(QStringLiteral("total")), 23);
    QCOMPARE(second.integer(QStringLiteral("total")), 23);
    IdList newestFirst = sites;
    std::reverse(newestFirst.begin(), newestFirst.end());
    // Joining both pages and comparing with the reversed list shows a site that is skipped,
    // repeated or misplaced at the page border.
    QCOMPARE(idsOf(first.list(QStringLiteral("web_list"))) + idsOf(second.list(QStringLiteral("web_list"))),
             newestFirst);
    // A page past the end is an empty list, not an error.
    QCOMPARE(idsOf(relation(code, {}, 3).list(QStringLiteral("web_list"))), IdList{});
    const Map row = toMap(first.list(QStringLiteral("web_list")).first());
    QCOMPARE(row.text(QStringLiteral("title")), QStringLiteral("分页站23"));
    QCOMPARE(row.list(QStringLiteral("domain")).first().toString(), QStringLiteral("page23.relation.test"));

    const struct
    {
        QStringList keywords;
        IdList ids;
    } searches[] = {
        {{"分页站2"}, {sites[22], sites[21], sites[20], sites[19], sites[1]}}, // 23, 22, 21, 20, 2
        {{"page7."}, {sites[6]}},                                              // a domain
        {{"分页站1", "page13"}, {sites[12]}},                                  // both must match
        {{"", "page9.", ""}, {sites[8]}},                                      // empty words ignored
        {{"别的站"}, {}},                                                      // carries another code
        {{"%"}, {}},
    };
    for (const auto &search : searches) {
        const Map found = relation(code, search.keywords, 1);
        QCOMPARE(idsOf(found.list(QStringLiteral("web_list"))), search.ids);
        // With keywords the total counts the sites found, not all 23. Comparing it with the size
        // of the list works because every result here fits on the first page.
        QCOMPARE(found.integer(QStringLiteral("total")), search.ids.size());
    }
    QVERIFY(waitIdle(sites + IdList{other}));
}

void MoorcellSiteCodesTest::removeTakesTheCodeOffOneSite()
{
    const qint64 code = newCode(QStringLiteral("左侧栏广告"), setupOf({"https://remove.example.com", ""}));
    const IdList sites = {newSite("移除一", "remove1.example.com"), newSite("移除二", "remove2.example.com")};
    QCOMPARE(codeOf(insert(code, sites)), 0);
    // The upload has to be over first, so that the message checked below can only come from the
    // removal.
    QVERIFY(waitIdle(sites));

    const Fields fields{{"code_id", QString::number(code)}, {"web_id", QString::number(sites[0])}};
    QCOMPARE(codeOf(api(QStringLiteral("code.web.remove"), fields)), 0);
    QCOMPARE(siteMsg(sites[0]), QStringLiteral("正在移除代码"));
    QCOMPARE(siteMsg(sites[1]), QString());
    // The record is gone at once, while the site still shows the removal task; only the named site
    // loses the code.
    const Map left = relation(code, {}, 1);
    QCOMPARE(left.integer(QStringLiteral("total")), 1);
    QCOMPARE(idsOf(left.list(QStringLiteral("web_list"))), IdList{sites[1]});

    // The same request a second time is refused with a message about the site, unlike the "代码不存在"
    // given for an unknown code.
    const Map again = api(QStringLiteral("code.web.remove"), fields);
    QCOMPARE(codeOf(again), -1);
    QCOMPARE(again.text(QStringLiteral("msg")), QStringLiteral("该网站未插入当前代码"));
    QVERIFY(waitIdle(sites));

    // A deleted site no longer counts as carrying the code.
    QCOMPARE(codeOf(api(QStringLiteral("web.delete"), {{"check_ids", QString::number(sites[1])}})), 0);
    QCOMPARE(relation(code, {}, 1).integer(QStringLiteral("total")), 0);
}

void MoorcellSiteCodesTest::deleteTakesScriptsOffButLeavesFiles()
{
    const IdList sites = {newSite("删除一", "delete1.example.com"), newSite("删除二", "delete2.example.com")};
    const qint64 script = newCode(QStringLiteral("自定义"), setupOf({"", ""}));
    const qint64 file = newCode(QStringLiteral("替换文件"), setupOf({"", ""}, "/keep.txt"), QStringLiteral("kept"));
    QCOMPARE(codeOf(insert(script, sites)), 0);
    // sites[0] now carries both codes, so the two deletions below can be told apart on the same
    // site.
    QCOMPARE(codeOf(insert(file, {sites[0]})), 0);
    QVERIFY(waitIdle(sites));

    // The file goes first on purpose: its deletion must start no task, which can only be seen
    // while sites[0] is idle. After the script's deletion the site would show a message anyway.
    QCOMPARE(codeOf(api(QStringLiteral("code.web.delete"), {{"id", QString::number(file)}})), 0);
    QCOMPARE(siteMsg(sites[0]), QString());
    QCOMPARE(codeOf(api(QStringLiteral("code.web.delete"), {{"id", QString::number(script)}})), 0);
    QCOMPARE(siteMsg(sites[0]), QStringLiteral("正在移除代码"));
    QCOMPARE(siteMsg(sites[1]), QStringLiteral("正在移除代码"));
    // Both records must be gone, including the file code whose sites were left as they are, and
    // the relation call must refuse them too.
    for (const qint64 gone : {script, file}) {
        QCOMPARE(codeOf(api(QStringLiteral("code.web.get"), {{"code_id", QString::number(gone)}})), -1);
        QCOMPARE(codeOf(relation(gone, {}, 1)), -1);
    }
    QVERIFY(waitIdle(sites));
}

void MoorcellSiteCodesTest::imageUrlKeepsAndServesPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("extension");
    QTest::newRow("PNG") << "png" << "png";
    // The kind names the picture to make and the extension is what the URL must end in; they
    // differ only here.
    QTest::newRow("JPEG") << "jpeg" << "jpg";
    QTest::newRow("GIF") << "gif" << "gif";
    QTest::newRow("WebP") << "webp" << "webp";
}

void MoorcellSiteCodesTest::imageUrlKeepsAndServesPictures()
{
    QFETCH(QString, kind);
    QFETCH(QString, extension);
    // The name says nothing: the content decides.
    const QString path = m_files.filePath(QStringLiteral("ad-%1.bin").arg(kind));
    const QByteArray bytes = picture(kind);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const Map reply = api(QStringLiteral("image.url.get"), {{"image_path", path}});
    QCOMPARE(codeOf(reply), 0);
    const QString url = reply.text(QStringLiteral("url"));
    // The name in the URL is 32 hex digits and has nothing of the path sent. The base URL is
    // escaped because its dots would otherwise match any character.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1/static/ad/[0-9a-f]{32}\\.%2$")
                                    .arg(QRegularExpression::escape(m_service.baseUrl()), extension))
                 .match(url)
                 .hasMatch(),
             qPrintable(url));
    // The service keeps its own copy.
    QVERIFY(QFile::remove(path));
    // A plain GET without the token: the picture must be readable by whoever has the URL, and byte
    // for byte the one written above, though the source file is already removed.
    const QPair<int, QByteArray> served = httpGet(url);
    QCOMPARE(served.first, 200);
    QCOMPARE(served.second, bytes);
}

void MoorcellSiteCodesTest::imageUrlRefusesWhatIsNoPicture_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder; "" = the folder itself
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("link"); // when set: name is a symbolic link to this picture

    const QByteArray png = picture(QStringLiteral("png"));
    QByteArray large = png;
    // Zero bytes after the picture bring the file to exactly 6 × 1024 × 1024 bytes. The start is
    // still that of a good PNG, so its size is what must get it refused.
    large.append(QByteArray(6 * 1024 * 1024 - large.size(), '\0'));
    QTest::newRow("text file") << "notes.txt" << QByteArray("只是一些文字\n") << "";
    QTest::newRow("6 MB picture") << "large.png" << large << "";
    // Counterpart of the accepted "ad-png.bin": a picture's extension does not help when the
    // content is that of a PDF.
    QTest::newRow("renamed document") << "report.png" << QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n") << "";
    // Twelve bytes hold the eight-byte PNG signature and four more, so a check of the signature
    // alone would let this through.
    QTest::newRow("cut-short header") << "cut.png" << png.left(12) << "";
    // The target is a good picture, so the link itself is what must be refused.
    QTest::newRow("symbolic link") << "link.png" << png << "target.png";
    QTest::newRow("folder") << "" << QByteArray() << "";
    QTest::newRow("missing file") << "missing.png" << QByteArray() << "";
}

void MoorcellSiteCodesTest::imageUrlRefusesWhatIsNoPicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, link);
    // A new folder for each row, removed when the row ends, so no row finds the files of another.
    QTemporaryDir folder(m_files.filePath(QStringLiteral("refused-XXXXXX")));
    const QString path = name.isEmpty() ? folder.path() : folder.filePath(name);
    // Empty content means that nothing is written, which leaves the folder itself for one row and
    // a path with no file for the other.
    if (!content.isEmpty()) {
        // For a link row the picture goes into the target, and the path sent to the service
        // becomes the link to it.
        QFile file(link.isEmpty() ? path : folder.filePath(link));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (!link.isEmpty())
            QVERIFY(QFile::link(folder.filePath(link), path));
    }
    const Map reply = api(QStringLiteral("image.url.get"), {{"image_path", path}});
    QCOMPARE(codeOf(reply), -1);
    QVERIFY(reply.text(QStringLiteral("msg")).contains(QRegularExpression(QStringLiteral("\\p{Han}"))));
    // A refusal must not hand out a URL next to its error code.
    QVERIFY(!reply.contains(QStringLiteral("url")));
}

void MoorcellSiteCodesTest::seedSettingMakesACarriedCode()
{
    // The seed settings have to be there before the start, and the 30 sites would mix with those
    // of the other tests, so this test runs a service of its own.
    MoorcellRunner seeded;
    seeded.setSetting(QStringLiteral("seed_sites"), QStringLiteral("30"));
    seeded.setSetting(QStringLiteral("seed_code_sites"), QStringLiteral("25"));
    const QString token = startSignedIn(seeded);
    QVERIFY2(!token.isEmpty(), qPrintable(seeded.errorText()));
    // Uses call() with this service's URL and token, since api() speaks to the shared one.
    const QVariantList codes = call(seeded.apiUrl(), QStringLiteral("code.web.search"),
                                    {{"keywords", "演示广告代码"}}, token)
                                   .list(QStringLiteral("code_list"));
    QCOMPARE(codes.size(), 1);
    const QString id = QString::number(toMap(codes.first()).integer(QStringLiteral("id")));
    const Map second = call(seeded.apiUrl(), QStringLiteral("code.web.relation"), {{"code_id", id}, {"page", "2"}},
                            token);
    QCOMPARE(second.integer(QStringLiteral("total")), 25);
    // Of the 25 sites carrying the code, 20 fill the first page and 5 are left for the second,
    // which fixes the page size at 20.
    QCOMPARE(second.list(QStringLiteral("web_list")).size(), 5);
    seeded.stop();
}

// Makes a QCoreApplication without a display, enough for the network calls and timers here; it is
// also the object that owns the manager in httpGet.
QTEST_GUILESS_MAIN(MoorcellSiteCodesTest)

#include "tst_moorcell_site_codes.moc"
