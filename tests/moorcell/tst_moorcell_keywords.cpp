// The keyword library of the reference service over its real wire: keyword
// groups with their writing and publish settings and progress, scheduled
// write-and-publish, and the keywords: adding (normalised), searching,
// deleting, counting their articles and writing articles from them.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {

using namespace MoorcellCalls;

// QVariantMap keeps its keys sorted, so equal settings always give the same compact text and the
// tests can compare it character by character.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

} // namespace

// One started service, one session and one seeded site serve the whole class. Qt Test runs the
// slots in declaration order, and groups made by one test stay listed for the later ones. Tests
// therefore work in groups of their own. The built-in group's initial values must be checked
// first, because the next test overwrites its script and account.
class MoorcellKeywordsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void builtInGroupIsListed();
    void saveTakesTheRecordAndIgnoresServiceKeys();
    void publishSettingsWithoutSitesAskForAReset();
    void deleteRefusesTheBuiltInGroup();
    void taskListsEveryGroup();
    void autoWriteStopsAtTheDailyMaxAndWhenEmpty();

    void addNormalises_data();
    void addNormalises();
    void searchAndDelete();
    void writeAndCountArticles();

private:
    // Adds the session token to the request, so it is useful only after initTestCase() has signed
    // in; the api.init call before that goes through call() directly.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_token);
    }
    // Saving with id 0 creates a group. A refused save gives -1, which no listed group is expected
    // to have.
    qint64 newGroup(const QString &name)
    {
        const Map reply = api(QStringLiteral("article.keyword.group.save"), {{"id", "0"}, {"name", name}});
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("group")).integer(QStringLiteral("id")) : -1;
    }
    // Reads the group back through the search, so callers see what was stored and not what a save
    // echoed. An unknown or deleted id gives an empty Map.
    Map group(qint64 id)
    {
        for (const QVariant &item : api(QStringLiteral("article.keyword.group.search")).list("group_list")) {
            if (toMap(item).integer(QStringLiteral("id")) == id)
                return toMap(item);
        }
        return {};
    }
    // Sends one "keywords" field per word; the default single empty word filters nothing. A gid of
    // 0 searches across groups. Only the first page of 100 is read, and the names keep the order
    // in which the service lists them.
    QStringList names(qint64 gid, const QStringList &words = {QString()})
    {
        Fields fields{{"gid", QString::number(gid)}, {"page", "1"}, {"limit", "100"}};
        for (const QString &word : words)
            fields.append({"keywords", word});
        QStringList list;
        for (const QVariant &item : api(QStringLiteral("article.keyword.search"), fields).list("keyword_list"))
            list.append(toMap(item).text(QStringLiteral("name")));
        return list;
    }
    // Compares with the stored, normalised name: a keyword added with a full-width bar must be
    // looked up with a plain "|". Gives -1 when no name matches.
    qint64 keywordId(qint64 gid, const QString &name)
    {
        Fields fields{{"gid", QString::number(gid)}, {"page", "1"}, {"limit", "100"}, {"keywords", ""}};
        for (const QVariant &item : api(QStringLiteral("article.keyword.search"), fields).list("keyword_list")) {
            if (toMap(item).text(QStringLiteral("name")) == name)
                return toMap(item).integer(QStringLiteral("id"));
        }
        return -1;
    }
    // The check is a QCOMPARE, which needs a function returning void. It also holds when nothing
    // is left to store, as with blank or repeated keywords.
    void addKeywords(qint64 gid, const QStringList &keywords)
    {
        Fields fields{{"gid", QString::number(gid)}};
        for (const QString &keyword : keywords)
            fields.append({"keywords", keyword});
        QCOMPARE(codeOf(api(QStringLiteral("article.keyword.add"), fields)), 0);
    }
    // Here gid is the publishing batch, which the tests later pass to article.publish.search; it
    // is not the keyword group. The cron window spans the day so that publishing does not depend
    // on the hour of the run. The result is text because the group record carries its publish
    // settings as a string.
    QString publishSettings(qint64 site, qint64 gid, int most)
    {
        return json(QVariantMap{
            {"gid", gid},
            {"title", QStringLiteral("任务_%1").arg(most)},
            {"one2more", false},
            {"web", QVariantMap{{"check_all", false}, {"check_ids", QVariantList{site}}}},
            {"cron",
             QVariantMap{{"open", true}, {"start_time", "00:00"}, {"end_time", "23:59"}, {"every", 1}, {"max", most}}}});
    }
    // Builds a full group record as a client would send it back, including msg, day_written and
    // written, which belong to the service. Their values are deliberately implausible for a new
    // group (7 written of 2), so a service that stored them would be caught.
    Fields groupRecord(qint64 id, const QString &name, bool autoWrite, const QString &publish)
    {
        return {{"id", QString::number(id)},
                {"name", name},
                {"auto_write", autoWrite ? "true" : "false"},
                {"script", "01\n中文\n编辑\n轻松"},
                {"api_id", QString::number(m_textId)},
                {"cate_keys", ""},
                {"publish", publish},
                {"day_total", "2"},
                {"msg", "等待执行任务"},
                {"day_written", "7"},
                {"written", "今日已完成7/2个关键词"}};
    }

    MoorcellRunner m_service;
    QString m_token;
    // The text account that initTestCase() gives a key and a model, so writing with it is
    // accepted.
    qint64 m_textId = 0;
    // A text account whose settings are left as they were found; writing with it must be refused.
    qint64 m_blankTextId = 0;
    qint64 m_site = 0;
};

// The order matters: settings go in before start(), api.init comes before the sign-in, and the
// token must be set before the first api() call.
void MoorcellKeywordsTest::initTestCase()
{
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // No model delay and steps of 30 to 40 ms let the background writing and publishing finish
    // well inside the 10-second waits used below.
    m_service.setSetting(QStringLiteral("model_delay_ms"), QStringLiteral("0"));
    m_service.setSetting(QStringLiteral("article_write_step_ms"), QStringLiteral("30"));
    m_service.setSetting(QStringLiteral("publish_step_ms"), QStringLiteral("30"));
    m_service.setSetting(QStringLiteral("keyword_write_step_ms"), QStringLiteral("40"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    QFile keyFile(m_service.serviceKeyFile());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const auto session = signInFirstAdministrator(m_service.apiUrl(), QString::fromLatin1(keyFile.readAll()).trimmed(),
                                                  QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
    QVERIFY(session);
    m_token = session->token;
    // Account ids are looked up by name, so the tests do not depend on how the service numbers its
    // accounts.
    for (const QVariant &item : api(QStringLiteral("api.account.search"), {{"type", "text"}}).list("account_list")) {
        const Map account = toMap(item);
        if (account.text(QStringLiteral("name")) == QStringLiteral("通义千问"))
            m_textId = account.integer(QStringLiteral("id"));
        if (account.text(QStringLiteral("name")) == QStringLiteral("Kimi"))
            m_blankTextId = account.integer(QStringLiteral("id"));
    }
    QCOMPARE(codeOf(api(QStringLiteral("api.account.save"), {{"id", QString::number(m_textId)},
                                                              {"name", "通义千问"},
                                                              {"type", "text"},
                                                              {"api", "{\"API_KEY\":\"k\",\"MODEL\":\"qwen-max\"}"}})),
             0);
    // The default of -1 makes a reply without an id fail the check below, so no later test runs
    // with a missing site.
    m_site = api(QStringLiteral("test.seed.site"), {{"title", "站点"}, {"domain", "kw.example.com"}}).integer("id", -1);
    QVERIFY(m_site > 0);
}

void MoorcellKeywordsTest::builtInGroupIsListed()
{
    const QVariantList groups = api(QStringLiteral("article.keyword.group.search")).list("group_list");
    QVERIFY(!groups.isEmpty());
    const Map first = toMap(groups.first());
    QCOMPARE(first.integer(QStringLiteral("id")), qint64(1));
    QCOMPARE(first.text(QStringLiteral("name")), QStringLiteral("默认分组"));
    // The wire type matters here: toBool() would also accept a number or a text.
    QCOMPARE(first.value(QStringLiteral("auto_write")).typeId(), QMetaType::Bool);
    // A group without an account reports null, not 0.
    QVERIFY(first.value(QStringLiteral("api_id")).isNull());
    QCOMPARE(first.text(QStringLiteral("publish")), QString());
    QCOMPARE(first.text(QStringLiteral("msg")), QString());
}

void MoorcellKeywordsTest::saveTakesTheRecordAndIgnoresServiceKeys()
{
    // A name of spaces only counts as empty and is refused.
    QVERIFY(codeOf(api(QStringLiteral("article.keyword.group.save"), {{"id", "0"}, {"name", "  "}})) != 0);
    const qint64 id = newGroup(QStringLiteral("数码"));
    // Rules out both the -1 of a failed save and the built-in group's id 1.
    QVERIFY(id > 1);
    const QString publish = publishSettings(m_site, 42, 5);
    const Map saved = api(QStringLiteral("article.keyword.group.save"), groupRecord(id, "数码产品", false, publish));
    QCOMPARE(codeOf(saved), 0);
    const Map record = saved.map(QStringLiteral("group"));
    QCOMPARE(record.text(QStringLiteral("name")), QStringLiteral("数码产品"));
    QCOMPARE(record.integer(QStringLiteral("api_id")), m_textId);
    // The settings must come back exactly as sent, so reordering or reformatting the JSON in the
    // service would fail here.
    QCOMPARE(record.text(QStringLiteral("publish")), publish);
    QCOMPARE(record.integer(QStringLiteral("day_total")), qint64(2));
    // From here on the service's own keys are checked: the record sent a waiting message and 7
    // written, yet a group with writing switched off shows no message and 0, and "written" is not
    // stored at all.
    QCOMPARE(record.text(QStringLiteral("msg")), QString());
    QCOMPARE(record.integer(QStringLiteral("day_written")), qint64(0));
    QVERIFY(!record.contains(QStringLiteral("written")));
    QCOMPARE(group(id).text(QStringLiteral("name")), QStringLiteral("数码产品"));

    // The built-in group keeps its name.
    QCOMPARE(codeOf(api(QStringLiteral("article.keyword.group.save"), groupRecord(1, "改名", false, ""))), 0);
    QCOMPARE(group(1).text(QStringLiteral("name")), QStringLiteral("默认分组"));
    // Only the name is kept back; the other fields of the same save are applied.
    QCOMPARE(group(1).text(QStringLiteral("script")), QStringLiteral("01\n中文\n编辑\n轻松"));

    // Scheduled writing needs both settings.
    QVERIFY(codeOf(api(QStringLiteral("article.keyword.group.save"), groupRecord(1, "默认分组", true, ""))) != 0);
    // A refused save must leave the stored switch as it was.
    QCOMPARE(group(1).value(QStringLiteral("auto_write")).toBool(), false);
}

void MoorcellKeywordsTest::publishSettingsWithoutSitesAskForAReset()
{
    // The site id 999999 does not exist, so the settings name no usable site. The refusal has to
    // mention a reset ("重置"), and the group's publish settings stay empty. Text that is not JSON
    // is refused as well.
    const qint64 id = newGroup(QStringLiteral("无站点"));
    const Map refused =
        api(QStringLiteral("article.keyword.group.save"), groupRecord(id, "无站点", false, publishSettings(999999, 1, 3)));
    QVERIFY(codeOf(refused) != 0);
    QVERIFY2(refused.text(QStringLiteral("msg")).contains(QStringLiteral("重置")), qPrintable(refused.text("msg")));
    QCOMPARE(group(id).text(QStringLiteral("publish")), QString());
    const Map bad = api(QStringLiteral("article.keyword.group.save"), groupRecord(id, "无站点", false, "{not json"));
    QVERIFY(codeOf(bad) != 0);
}

void MoorcellKeywordsTest::deleteRefusesTheBuiltInGroup()
{
    for (const char *id : {"1", "0", "-3"})
        QVERIFY(codeOf(api(QStringLiteral("article.keyword.group.delete"), {{"id", id}})) != 0);
    QCOMPARE(group(1).text(QStringLiteral("name")), QStringLiteral("默认分组"));

    const qint64 id = newGroup(QStringLiteral("待删"));
    addKeywords(id, {"甲", "乙"});
    QCOMPARE(codeOf(api(QStringLiteral("article.keyword.group.delete"), {{"id", QString::number(id)}})), 0);
    QVERIFY(group(id).isEmpty());
    // Deleting a group takes its keywords with it: both were stored under this gid and none is
    // found afterwards.
    QVERIFY(names(id).isEmpty());
    // A second delete of the same id is an error, not a silent success.
    QVERIFY(codeOf(api(QStringLiteral("article.keyword.group.delete"), {{"id", QString::number(id)}})) != 0);
}

void MoorcellKeywordsTest::taskListsEveryGroup()
{
    // Gives the reply a group that has never been scheduled; such a group must be listed too, with
    // an empty message and 0 written.
    const qint64 id = newGroup(QStringLiteral("空闲"));
    const Map reply = api(QStringLiteral("article.keyword.group.task"));
    QCOMPARE(codeOf(reply), 0);
    const Map taskList = reply.map(QStringLiteral("task_list"));
    // task_list is a map keyed by the group id as text, so its size must equal the number of
    // groups in the search.
    QCOMPARE(taskList.size(), api(QStringLiteral("article.keyword.group.search")).list("group_list").size());
    const Map idle = taskList.map(QString::number(id));
    QVERIFY(idle.contains(QStringLiteral("msg")));
    QCOMPARE(idle.text(QStringLiteral("msg")), QString());
    QCOMPARE(idle.integer(QStringLiteral("day_written")), qint64(0));
}

void MoorcellKeywordsTest::autoWriteStopsAtTheDailyMaxAndWhenEmpty()
{
    // Three keywords, two a day: two are written and published, one waits.
    const qint64 capped = newGroup(QStringLiteral("每日两篇"));
    addKeywords(capped, {"路由器", "交换机", "防火墙"});
    // Each batch id is used by one test only (the writing test below has another), which keeps the
    // publish counts from mixing.
    const qint64 batchGid = 1700000000000099;
    const Map on = api(QStringLiteral("article.keyword.group.save"),
                       groupRecord(capped, "每日两篇", true, publishSettings(m_site, batchGid, 2)));
    QCOMPARE(codeOf(on), 0);
    QCOMPARE(on.map(QStringLiteral("group")).text(QStringLiteral("msg")), QStringLiteral("等待执行任务"));
    // Asks the service anew on each call, which is what the QTRY macros need: they evaluate the
    // expression repeatedly until it matches or time runs out.
    const auto taskOf = [this](qint64 id) {
        return api(QStringLiteral("article.keyword.group.task")).map(QStringLiteral("task_list")).map(QString::number(id));
    };
    QTRY_COMPARE_WITH_TIMEOUT(taskOf(capped).integer(QStringLiteral("day_written")), qint64(2), 10000);
    QTRY_VERIFY(taskOf(capped).text(QStringLiteral("msg")).contains(QStringLiteral("今日已完成")));
    // Scheduled writing uses keywords up: 3 added less 2 written leaves 1.
    QCOMPARE(names(capped).size(), 1);
    // Reaching the daily max only pauses the group; the switch stays on, unlike the group below
    // that runs out of keywords.
    QCOMPARE(group(capped).value(QStringLiteral("auto_write")).toBool(), true);
    // Asks for both statuses, so a task is counted whichever of the two it has reached at that
    // moment.
    const auto publishedOf = [this](qint64 gid) {
        return api(QStringLiteral("article.publish.search"),
                   {{"gid", QString::number(gid)}, {"status", "0"}, {"status", "1"}, {"keywords", ""}})
            .integer(QStringLiteral("total"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(publishedOf(batchGid), qint64(2), 10000);

    // A group whose keywords run out switches itself off.
    const qint64 small = newGroup(QStringLiteral("一个词"));
    // One keyword stays below the day_total of 2 and the publish max of 10, so only the lack of
    // keywords can stop this group.
    addKeywords(small, {"网卡"});
    QCOMPARE(codeOf(api(QStringLiteral("article.keyword.group.save"),
                        groupRecord(small, "一个词", true, publishSettings(m_site, batchGid + 1, 10)))),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(group(small).value(QStringLiteral("auto_write")).toBool(), false, 10000);
    QVERIFY(names(small).isEmpty());
    QCOMPARE(taskOf(small).text(QStringLiteral("msg")), QString());
    // Switching itself off clears the message but keeps the day's count.
    QCOMPARE(taskOf(small).integer(QStringLiteral("day_written")), qint64(1));

    // Switching off clears the message.
    const Map off = api(QStringLiteral("article.keyword.group.save"),
                        groupRecord(capped, "每日两篇", false, publishSettings(m_site, batchGid, 2)));
    QCOMPARE(off.map(QStringLiteral("group")).text(QStringLiteral("msg")), QString());
}

// Each row gives the keywords as sent and as stored. The stored lists must be in sorted order,
// because addNormalises() sorts what it finds before comparing.
void MoorcellKeywordsTest::addNormalises_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("plain") << QStringList{"Wordpress"} << QStringList{"Wordpress"};
    QTest::newRow("full-width bar") << QStringList{"Wordpress｜Wordpress教程"} << QStringList{"Wordpress|Wordpress教程"};
    QTest::newRow("trimmed synonyms") << QStringList{"  A | B  "} << QStringList{"A|B"};
    QTest::newRow("empty synonyms") << QStringList{"|A||B|"} << QStringList{"A|B"};
    // A lone bar holds only empty synonyms, so nothing remains of it and no keyword is stored.
    QTest::newRow("empty keywords") << QStringList{"", "   ", "｜"} << QStringList{};
    // Duplicates are judged after normalising: "C " becomes "C" and "D｜E" becomes "D|E", so four
    // sent keywords give two.
    QTest::newRow("duplicates") << QStringList{"C", "C ", "D|E", "D｜E"} << QStringList{"C", "D|E"};
}

void MoorcellKeywordsTest::addNormalises()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, stored);
    // Naming the group after the data row gives every row an empty group of its own.
    const qint64 id = newGroup(QString::fromLatin1(QTest::currentDataTag()));
    addKeywords(id, sent);
    // Sending the same list twice must succeed and change nothing, which shows that duplicates are
    // also checked against keywords already stored.
    addKeywords(id, sent);
    QStringList found = names(id);
    found.sort();
    QCOMPARE(found, stored);
}

void MoorcellKeywordsTest::searchAndDelete()
{
    const qint64 first = newGroup(QStringLiteral("搜索一"));
    const qint64 second = newGroup(QStringLiteral("搜索二"));
    addKeywords(first, {"苹果｜iPhone", "香蕉"});
    addKeywords(second, {"iPhone 壳", "100%_纯"});

    // The keyword added last is listed first.
    QCOMPARE(names(first), QStringList({"香蕉", "苹果|iPhone"}));
    QCOMPARE(names(first, {"iPhone"}), QStringList({"苹果|iPhone"}));
    // With gid 0 the search covers the groups of all tests, so the words used here must not occur
    // in keywords that other tests add.
    QStringList everywhere = names(0, {"iPhone"});
    everywhere.sort();
    QCOMPARE(everywhere, QStringList({"iPhone 壳", "苹果|iPhone"}));
    // In an SQL LIKE pattern "%_" would match any non-empty name. Finding a single keyword shows
    // that both characters are taken literally.
    QCOMPARE(names(0, {"%_"}), QStringList({"100%_纯"}));
    // Several words must all match: "苹果|iPhone" contains the first but not "壳", so it drops out.
    QCOMPARE(names(0, {"iPhone", "壳"}), QStringList({"iPhone 壳"}));

    // Select-all in the first group with one unticked.
    const Fields all{{"check_all", "true"},
                     {"uncheck_ids", QString::number(keywordId(first, "香蕉"))},
                     {"gid", QString::number(first)},
                     {"keywords", ""}};
    QCOMPARE(codeOf(api(QStringLiteral("article.keyword.delete"), all)), 0);
    QCOMPARE(names(first), QStringList({"香蕉"}));
    // Select-all is bounded by the gid, so the other group keeps both of its keywords.
    QCOMPARE(names(second).size(), 2);
    // Without check_all and gid, the ticked id alone decides what is deleted.
    const Fields one{{"check_ids", QString::number(keywordId(second, "100%_纯"))}, {"keywords", ""}};
    QCOMPARE(codeOf(api(QStringLiteral("article.keyword.delete"), one)), 0);
    QCOMPARE(names(second), QStringList({"iPhone 壳"}));
}

void MoorcellKeywordsTest::writeAndCountArticles()
{
    const qint64 gid = newGroup(QStringLiteral("写作"));
    addKeywords(gid, {"显卡｜GPU", "主板", "内存"});
    const qint64 gpu = keywordId(gid, "显卡|GPU");
    const qint64 board = keywordId(gid, "主板");
    // Asks for articles on the ticked keywords and returns the reply, which comes before the
    // articles are written. An empty publish text means writing without publishing.
    const auto write = [&](const QString &apiId, const QList<qint64> &ids, const QString &publish) {
        Fields fields{{"check_all", "false"}};
        for (const qint64 id : ids)
            fields.append({"check_ids", QString::number(id)});
        fields += Fields{{"uncheck_ids", ""}, {"api_id", apiId},   {"script", "01\n中文"}, {"gid", QString::number(gid)},
                         {"keywords", ""},    {"cate_keys", ""},   {"publish", publish}};
        return api(QStringLiteral("article.keyword.write"), fields);
    };
    // Three accounts that cannot write: one not set up, no account, and an unknown id. Each
    // refusal must carry a message for the user.
    for (const QString &unready : {QString::number(m_blankTextId), QStringLiteral("0"), QStringLiteral("99999")}) {
        const Map refused = write(unready, {gpu}, {});
        QVERIFY(codeOf(refused) != 0);
        QVERIFY(!refused.text(QStringLiteral("msg")).isEmpty());
    }
    // The account is ready here, so the refusal comes from the unknown site in the publish
    // settings.
    QVERIFY(codeOf(write(QString::number(m_textId), {gpu}, QStringLiteral("{\"web\":{\"check_ids\":[999999]}}"))) != 0);

    const Map accepted = write(QString::number(m_textId), {gpu, board}, {});
    QCOMPARE(codeOf(accepted), 0);
    QCOMPARE(accepted.integer(QStringLiteral("total")), qint64(2));
    const qint64 gidOfBatch = 1700000000000777;
    const QString publish = publishSettings(m_site, gidOfBatch, 10);
    // The same keyword is written a second time, which is allowed and adds another article to its
    // count.
    QCOMPARE(write(QString::number(m_textId), {gpu}, publish).integer(QStringLiteral("total")), qint64(1));

    // Written in the background; the published one is published.
    QTRY_COMPARE_WITH_TIMEOUT(api(QStringLiteral("article.publish.search"),
                                  {{"gid", QString::number(gidOfBatch)}, {"status", "1"}, {"keywords", ""}})
                                  .integer(QStringLiteral("total")),
                              qint64(1), 10000);
    // first() needs a non-empty list; the wait above ends the test early if no task with status 1
    // appears.
    const Map task = toMap(api(QStringLiteral("article.publish.search"),
                               {{"gid", QString::number(gidOfBatch)}, {"status", "1"}, {"keywords", ""}})
                               .list(QStringLiteral("publish_list"))
                               .first());
    const Map article =
        api(QStringLiteral("article.get"), {{"article_id", QString::number(task.integer("article_id"))}}).map("article");
    QCOMPARE(article.integer(QStringLiteral("keyword_id")), gpu);
    // The stored keyword "显卡|GPU" is split at the bar, so each synonym becomes a keyword of the
    // article.
    QCOMPARE(article.list(QStringLiteral("keywords")), QVariantList({"显卡", "GPU"}));

    // Counts: one keyword's own, the sum for several; the count is kept.
    const auto count = [&](const QList<qint64> &ids) {
        Fields fields{{"check_all", "false"}};
        for (const qint64 id : ids)
            fields.append({"check_ids", QString::number(id)});
        fields += Fields{{"gid", QString::number(gid)}, {"keywords", ""}};
        return api(QStringLiteral("article.keyword.articles"), fields).integer(QStringLiteral("total"), -1);
    };
    // One article from the batch of two keywords and one from the published request; the refused
    // requests before them added none.
    QCOMPARE(count({gpu}), qint64(2));
    QCOMPARE(count({board}), qint64(1));
    // The sum is 2 + 1 + 0, as "内存" was never written.
    QCOMPARE(count({gpu, board, keywordId(gid, "内存")}), qint64(3));
    // The search must still list the keyword, so writing on request keeps keywords, whereas
    // scheduled writing uses them up. Its "articles" value has to agree with the count above.
    Fields fields{{"gid", QString::number(gid)}, {"page", "1"}, {"limit", "100"}, {"keywords", "显卡"}};
    QCOMPARE(toMap(api(QStringLiteral("article.keyword.search"), fields).list("keyword_list").first())
                 .integer(QStringLiteral("articles")),
             qint64(2));
}

// Runs on a QCoreApplication, so the test needs no display but still has an event loop.
QTEST_GUILESS_MAIN(MoorcellKeywordsTest)

#include "tst_moorcell_keywords.moc"
