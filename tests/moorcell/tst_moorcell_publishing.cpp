// The publish tasks of the reference service over its real wire: the runner
// that publishes them on the service's clock (at once, or by the daily
// schedule), deterministic failures, retry, deletion with and without giving
// the articles back to the drafts, the search filters and the message log.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {

using namespace MoorcellCalls;

// Compact output turns the nested settings into one line of text, sent as the value of a single
// form field. QVariantMap sorts its keys, so the order in the initializer list does not reach the
// wire.
QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

// The key of a task's message in "cron_msg".
QString taskMessageKey(qint64 id, const QString &title, qint64 articleId)
{
    // Task id, task title and article id are joined by underscores: 12, 任务_1234 and 7 give
    // "12_任务_1234_7".
    const QString text = QStringLiteral("%1_%2_%3").arg(id).arg(title).arg(articleId);
    // Hashing the UTF-8 bytes matters because the titles are Chinese; another encoding would give
    // another key. Only the first 16 of the 32 lowercase hex digits are kept.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

} // namespace

// One service, one sign-in and one gid counter serve all the tests here, and their data stays in
// the service from test to test. Each test therefore seeds its own sites and looks at its tasks
// through the gid of its own batch. Qt Test runs the private slots in the order they are declared.
class MoorcellPublishingTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can rely on a
    // running service and a token.
    void initTestCase();

    void messageKeyRule();
    void publishesAtOnceAndFailsWithError();
    void retryOneAndAllFailed();
    void scheduleSpacesAndCapsTheDay();
    // Qt Test pairs this with searchFilters() by the "_data" suffix and runs that test once per
    // row.
    void searchFilters_data();
    void searchFilters();
    void deleteWithAndWithoutDraft();

private:
    // Sends a request with the administrator's token, which stays empty until initTestCase() has
    // signed in.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_token);
    }
    qint64 seedSite(const QString &domain)
    {
        return api(QStringLiteral("test.seed.site"), {{"title", domain}, {"domain", domain}})
            .integer(QStringLiteral("id"), -1);
    }
    // Id "0" creates a new article, and status "1" is the draft state that a deletion with "draft"
    // later returns to. An empty title or body is accepted here; the tests use that to get tasks
    // that fail on publishing. A refused save gives -1.
    qint64 saveArticle(const QString &title, const QString &content)
    {
        const Map reply = api(QStringLiteral("article.save"),
                              {{"id", "0"}, {"title", title}, {"content", content}, {"status", "1"}});
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("article")).integer(QStringLiteral("id")) : -1;
    }
    // The fallback of -9 is no status the tests expect, so a reply without an article cannot pass
    // for a draft (1) or a published one (2).
    qint64 articleStatus(qint64 id)
    {
        return api(QStringLiteral("article.get"), {{"article_id", QString::number(id)}})
            .map(QStringLiteral("article"))
            .integer(QStringLiteral("status"), -9);
    }
    // Counts the site's tasks that still wait. A failed task is not among them: the tests expect 0
    // once one task is published and the other has failed.
    qint64 remainOf(qint64 siteId)
    {
        return api(QStringLiteral("web.get"), {{"web_id", QString::number(siteId)}})
            .map(QStringLiteral("web"))
            .integer(QStringLiteral("article_remain"), -1);
    }
    // Publishes the articles to the sites under a batch of its own; returns its gid.
    qint64 publish(const QList<qint64> &articles, const QList<qint64> &sites, const QString &title,
                   const QVariantMap &cron = {{"open", false}})
    {
        // Incremented before use, so no two calls in a run share a gid and a search by gid finds
        // this batch alone.
        const qint64 gid = ++m_nextGid;
        QVariantList ids;
        for (const qint64 site : sites)
            ids.append(site);
        // With "one2more" each article goes to each ticked site, so two articles and two sites
        // make four tasks. "check_all" is false, so the sites are those named in "check_ids".
        const QVariantMap settings{{"gid", gid},
                                   {"title", title},
                                   {"one2more", true},
                                   {"web", QVariantMap{{"check_all", false}, {"check_ids", ids}}},
                                   {"trans", QVariantMap{{"api_name", "百度翻译"}}},
                                   {"insert_img", QVariantMap{{"every", 300}, {"replace", true}}},
                                   {"cron", cron}};
        // The articles travel as an id range, not as a list: only the first and last entries are
        // read. The list must not be empty and must ascend, and callers save its articles back to
        // back so that no other article falls inside the range.
        Fields fields{{"min_id", QString::number(articles.first())},
                      {"max_id", QString::number(articles.last())},
                      {"publish", json(settings)}};
        const Map reply = api(QStringLiteral("article.publish.start"), fields);
        return codeOf(reply) == 0 ? gid : -1;
    }
    QList<Map> tasks(qint64 gid, const QStringList &statuses, const QStringList &words = {QString()})
    {
        // One page of 100 is fetched, well above the largest batch here, so the size of the result
        // can be taken as the number of matching tasks.
        Fields fields{{"gid", QString::number(gid)}, {"page", "1"}, {"limit", "100"}};
        // The field name is repeated once per value, which is how the service receives several
        // statuses or keywords. An empty status list sends no such field and so leaves tasks of
        // every status in.
        for (const QString &status : statuses)
            fields.append({"status", status});
        for (const QString &word : words)
            fields.append({"keywords", word});
        QList<Map> list;
        for (const QVariant &item : api(QStringLiteral("article.publish.search"), fields).list("publish_list"))
            list.append(toMap(item));
        return list;
    }
    // Status -1 is a failed task, 0 a waiting one and 1 a published one.
    QList<Map> waitingOrFailed(qint64 gid) { return tasks(gid, {"-1", "0"}); }
    QList<Map> published(qint64 gid) { return tasks(gid, {"1"}); }
    // Gives an empty Map unless there is exactly one task. A QTRY comparison can thus keep polling
    // while the list is still too long or too short, with no index out of range.
    Map onlyTask(const QList<Map> &list) { return list.size() == 1 ? list.first() : Map(); }

    MoorcellRunner m_service;
    QString m_token;
    qint64 m_nextGid = 1700000000000000;
    // 0 means that the batch for searchFilters() has not been set up yet. Qt Test uses the same
    // object for all data rows, so the value lasts from row to row.
    qint64 m_filterGid = 0;
};

void MoorcellPublishingTest::initTestCase()
{
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    m_service.setSetting(QStringLiteral("model_delay_ms"), QStringLiteral("0"));
    // Short steps let the runner finish a batch within the five seconds that the QTRY macros wait
    // by default.
    m_service.setSetting(QStringLiteral("publish_step_ms"), QStringLiteral("40"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    // The key is read only after the service has started and answered "api.init". It is trimmed
    // below because a line end in the file is not part of the key.
    QFile keyFile(m_service.serviceKeyFile());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const auto session = signInFirstAdministrator(m_service.apiUrl(), QString::fromLatin1(keyFile.readAll()).trimmed(),
                                                  QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
    // QVERIFY leaves the function on failure, so the session is not dereferenced when sign-in gave
    // none.
    QVERIFY(session);
    m_token = session->token;
}

void MoorcellPublishingTest::messageKeyRule()
{
    // A fixed digest pins the helper itself, before it is used to look up messages in the
    // service's log.
    QCOMPARE(taskMessageKey(12, QStringLiteral("任务_1234"), 7), QStringLiteral("86e4b3ee3c6ee304"));

    // A failed task's message is in the log under that key, and so is a
    // published one's "发布完成": a page that saw them running learns the end.
    const qint64 site = seedSite(QStringLiteral("log.example.com"));
    // The empty body makes this task fail while the next article succeeds, so one batch yields
    // both kinds of message.
    const qint64 article = saveArticle(QStringLiteral("没有正文"), QString());
    const qint64 good = saveArticle(QStringLiteral("有正文"), QStringLiteral("<p>正文</p>"));
    const qint64 gid = publish({article, good}, {site}, QStringLiteral("任务_2001"));
    QVERIFY(gid > 0);
    // The runner works in the background, so the state is polled. While both tasks wait, the list
    // has two entries and onlyTask() gives an empty Map; the comparison holds once one is
    // published and the other has failed.
    QTRY_COMPARE(onlyTask(waitingOrFailed(gid)).integer(QStringLiteral("status")), qint64(-1));
    QTRY_COMPARE(onlyTask(published(gid)).integer(QStringLiteral("article_id")), good);
    const Map log = api(QStringLiteral("article.publish.log"));
    QCOMPARE(codeOf(log), 0);
    // The title in the key is the task's own, here 任务_2001, not the article's.
    const auto keyOf = [](const Map &task) {
        return taskMessageKey(task.integer(QStringLiteral("id")), task.text(QStringLiteral("title")),
                              task.integer(QStringLiteral("article_id")));
    };
    const Map failed = onlyTask(waitingOrFailed(gid));
    // The log and the search must tell the same message for the same task.
    QCOMPARE(log.map(QStringLiteral("cron_msg")).text(keyOf(failed)), failed.text(QStringLiteral("msg")));
    QVERIFY(failed.text(QStringLiteral("msg")).contains(QStringLiteral("error")));
    QCOMPARE(log.map(QStringLiteral("cron_msg")).text(keyOf(onlyTask(published(gid)))), QStringLiteral("发布完成"));
}

void MoorcellPublishingTest::publishesAtOnceAndFailsWithError()
{
    const qint64 first = seedSite(QStringLiteral("a.example.com"));
    const qint64 second = seedSite(QStringLiteral("b.example.com"));
    const qint64 good = saveArticle(QStringLiteral("好文章"), QStringLiteral("<p>正文</p>"));
    // A body of markup and a space counts as empty, so this article fails just like one with no
    // body at all.
    const qint64 empty = saveArticle(QStringLiteral("空文章"), QStringLiteral("<p> </p>"));
    // Two articles on two sites make four tasks: the good article is published twice and the empty
    // one fails twice.
    const qint64 gid = publish({good, empty}, {first, second}, QStringLiteral("任务_3001"));
    QVERIFY(gid > 0);

    QTRY_COMPARE(published(gid).size(), 2);
    QTRY_COMPARE(waitingOrFailed(gid).size(), 2);
    for (const Map &task : published(gid)) {
        QCOMPARE(task.integer(QStringLiteral("article_id")), good);
        QCOMPARE(task.text(QStringLiteral("article_title")), QStringLiteral("好文章"));
        QCOMPARE(task.text(QStringLiteral("msg")), QStringLiteral("发布完成"));
        QCOMPARE(task.text(QStringLiteral("title")), QStringLiteral("任务_3001"));
        QCOMPARE(task.integer(QStringLiteral("gid")), gid);
        QVERIFY(QDateTime::fromString(task.text(QStringLiteral("send_time")), Qt::ISODate).isValid());
        QCOMPARE(task.text(QStringLiteral("trans_name")), QStringLiteral("百度翻译"));
        QCOMPARE(task.integer(QStringLiteral("img_every")), qint64(300));
        QCOMPARE(task.value(QStringLiteral("img_replace")).toBool(), true);
        // The settings sent by publish() have nothing for code insertion, so the task reports 0.
        QCOMPARE(task.integer(QStringLiteral("code_every")), qint64(0));
    }
    // Compared as sets because the order of the tasks is not part of the check; the indexes are
    // valid since the size was seen to be 2.
    QCOMPARE(QSet<QString>({published(gid)[0].text("web_domain"), published(gid)[1].text("web_domain")}),
             QSet<QString>({"a.example.com", "b.example.com"}));
    for (const Map &task : waitingOrFailed(gid)) {
        QCOMPARE(task.integer(QStringLiteral("article_id")), empty);
        QCOMPARE(task.integer(QStringLiteral("status")), qint64(-1));
        QVERIFY(task.text(QStringLiteral("msg")).contains(QStringLiteral("error")));
    }
    // Publishing moves the article from 1 to 2, while a failed article keeps its draft status.
    QCOMPARE(articleStatus(good), qint64(2));
    QCOMPARE(articleStatus(empty), qint64(1));
    QCOMPARE(remainOf(first), qint64(0));
    QCOMPARE(remainOf(second), qint64(0));
}

void MoorcellPublishingTest::retryOneAndAllFailed()
{
    const qint64 site = seedSite(QStringLiteral("retry.example.com"));
    const qint64 one = saveArticle(QString(), QStringLiteral("<p>无标题</p>"));
    const qint64 two = saveArticle(QStringLiteral("无正文"), QString());
    const qint64 gid = publish({one, two}, {site}, QStringLiteral("任务_4001"));
    QVERIFY(gid > 0);
    QTRY_COMPARE(waitingOrFailed(gid).size(), 2);
    // The size alone is already 2 while both tasks wait, so a second wait is needed until both
    // have really failed.
    QTRY_VERIFY(waitingOrFailed(gid)[0].integer("status") == -1 && waitingOrFailed(gid)[1].integer("status") == -1);

    // A task that is not failed is refused; a fixed article is published on retry.
    const Map refused = api(QStringLiteral("article.publish.retry"), {{"publish_id", "999999"}});
    QVERIFY(codeOf(refused) != 0);
    qint64 taskOfTwo = 0;
    // The task is found by its article id, so the order of the search result does not matter.
    for (const Map &task : waitingOrFailed(gid))
        taskOfTwo = task.integer("article_id") == two ? task.integer("id") : taskOfTwo;
    // Saving with an existing id edits that article in place, so the failed task still points to
    // it and finds the new body on retry.
    QCOMPARE(codeOf(api(QStringLiteral("article.save"), {{"id", QString::number(two)},
                                                          {"title", "无正文"},
                                                          {"content", "<p>补上正文</p>"}})),
             0);
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.retry"), {{"publish_id", QString::number(taskOfTwo)}})), 0);
    QTRY_COMPARE(onlyTask(published(gid)).integer(QStringLiteral("article_id")), two);
    // A retry by id leaves the other failed task alone.
    QCOMPARE(onlyTask(waitingOrFailed(gid)).integer(QStringLiteral("status")), qint64(-1));

    // 0 retries every failed task.
    QCOMPARE(codeOf(api(QStringLiteral("article.save"), {{"id", QString::number(one)},
                                                          {"title", "有标题了"},
                                                          {"content", "<p>无标题</p>"}})),
             0);
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.retry"), {{"publish_id", "0"}})), 0);
    // The two are the task published by the single retry and the one published just now.
    QTRY_COMPARE(published(gid).size(), 2);
    QVERIFY(waitingOrFailed(gid).isEmpty());
    QCOMPARE(articleStatus(one), qint64(2));
}

void MoorcellPublishingTest::scheduleSpacesAndCapsTheDay()
{
    const QDateTime start = QDateTime::currentDateTime();
    // The service plans by the real clock. The second task is due five minutes after the first,
    // and from a start after 23:55 that would run past the window's end at 23:59.
    if (start.time() > QTime(23, 55) || start.time() < QTime(0, 1))
        QSKIP("the daily window closes around midnight");
    const qint64 site = seedSite(QStringLiteral("cron.example.com"));
    QList<qint64> articles;
    for (int i = 0; i < 3; ++i)
        articles.append(saveArticle(QStringLiteral("定时%1").arg(i), QStringLiteral("<p>正文</p>")));
    // Five minutes lie between two tasks and at most two go out in a day, so of three articles two
    // fall on today and one on tomorrow.
    const QVariantMap cron{{"open", true}, {"start_time", "00:00"}, {"end_time", "23:59"}, {"every", 5}, {"max", 2}};
    const qint64 gid = publish(articles, {site}, QStringLiteral("任务_5001"), cron);
    QVERIFY(gid > 0);

    // The first at once, the second "every" minutes later, the third the next day.
    QTRY_COMPARE(published(gid).size(), 1);
    QTRY_COMPARE(waitingOrFailed(gid).size(), 2);
    // A waiting task may not have its time yet, so both must be planned before the times are
    // parsed.
    QTRY_VERIFY(!waitingOrFailed(gid)[0].text("send_time").isEmpty() && !waitingOrFailed(gid)[1].text("send_time").isEmpty());
    QList<QDateTime> times;
    for (const Map &task : waitingOrFailed(gid)) {
        QCOMPARE(task.integer(QStringLiteral("status")), qint64(0));
        QCOMPARE(task.text(QStringLiteral("msg")), QString());
        times.append(QDateTime::fromString(task.text(QStringLiteral("send_time")), Qt::ISODate));
    }
    std::sort(times.begin(), times.end());
    const QDateTime done = QDateTime::fromString(published(gid)[0].text("send_time"), Qt::ISODate);
    // Five seconds of slack cover the delay between reading the clock here and the runner's first
    // step.
    QVERIFY(qAbs(done.secsTo(start)) <= 5);
    // "every" is in minutes: 5 minutes are 300 seconds, counted from the first task's send time.
    QVERIFY2(qAbs(done.secsTo(times[0]) - 300) <= 5, qPrintable(times[0].toString(Qt::ISODate)));
    // The daily cap moves the third task to the window's opening on the next day. That is 00:00
    // sharp, so no slack is needed.
    QCOMPARE(times[1], QDateTime(start.date().addDays(1), QTime(0, 0)));
    QCOMPARE(remainOf(site), qint64(2));
}

void MoorcellPublishingTest::searchFilters_data()
{
    // Names and types of the columns must match the QFETCH lines in searchFilters().
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("titles");
    // One title is expected per task, not per article: the banana is on two sites and so appears
    // twice. The single empty keyword filters nothing.
    QTest::newRow("no filter") << QStringList{""} << QStringList{} << QStringList{"苹果手机", "香蕉_100%", "香蕉_100%"};
    QTest::newRow("article title") << QStringList{"苹果"} << QStringList{} << QStringList{"苹果手机"};
    QTest::newRow("domain") << QStringList{"fruit-two"} << QStringList{} << QStringList{"香蕉_100%"};
    QTest::newRow("task title") << QStringList{"水果批次"} << QStringList{} << QStringList{"苹果手机", "香蕉_100%", "香蕉_100%"};
    // Words must all match, though each may match a different field: 香蕉 finds two tasks by article
    // title, and fruit-one keeps the one on that domain.
    QTest::newRow("every word") << QStringList{"香蕉", "fruit-one"} << QStringList{} << QStringList{"香蕉_100%"};
    QTest::newRow("literal percent") << QStringList{"_100%"} << QStringList{} << QStringList{"香蕉_100%", "香蕉_100%"};
    // As a wildcard pattern this would find 香蕉_100%. Taken as plain text it finds nothing, since
    // no title has a percent sign right after 香.
    QTest::newRow("wildcards are text") << QStringList{"香%"} << QStringList{} << QStringList{};
    QTest::newRow("failed only") << QStringList{""} << QStringList{"-1"} << QStringList{"苹果手机"};
    QTest::newRow("published") << QStringList{""} << QStringList{"1"} << QStringList{"香蕉_100%", "香蕉_100%"};
}

void MoorcellPublishingTest::searchFilters()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, titles);
    // The test runs once per row, so the first row builds the batch and the later ones reuse it.
    if (m_filterGid == 0) {
        const qint64 one = seedSite(QStringLiteral("fruit-one.example.com"));
        const qint64 two = seedSite(QStringLiteral("fruit-two.example.com"));
        // The empty body makes the apple's tasks fail, which gives the status rows something to
        // tell apart.
        const qint64 apple = saveArticle(QStringLiteral("苹果手机"), QString());
        saveArticle(QStringLiteral("香蕉_100%"), QStringLiteral("<p>香蕉</p>"));
        // The banana is saved right after the apple, and apple + 1 relies on the service giving
        // out consecutive ids.
        m_filterGid = publish({apple, apple + 1}, {one, two}, QStringLiteral("水果批次"));
        QVERIFY(m_filterGid > 0);
        // The apple goes to one site only: its task on the other is deleted.
        QTRY_COMPARE(tasks(m_filterGid, {"-1"}).size(), 2);
        // Of four tasks, three remain after this: the failed apple on fruit-one and the banana on
        // both sites. The loop walks a list already fetched, so deleting a task does not disturb
        // it.
        for (const Map &task : tasks(m_filterGid, {"-1"})) {
            if (task.text("web_domain").startsWith("fruit-two"))
                QCOMPARE(codeOf(api(QStringLiteral("article.publish.delete"),
                                    {{"check_ids", QString::number(task.integer("id"))}, {"status", "-1"}})),
                         0);
        }
        // The banana must be published on both sites before the rows that filter by status can
        // give a stable result.
        QTRY_COMPARE(tasks(m_filterGid, {"1"}).size(), 2);
        // Another batch stays out of this one's searches.
        QVERIFY(publish({apple + 1}, {one}, QStringLiteral("水果批次")) > 0);
    }
    const QList<Map> found = tasks(m_filterGid, statuses, words);
    QStringList foundTitles;
    for (const Map &task : found)
        foundTitles.append(task.text(QStringLiteral("article_title")));
    // Both lists are sorted because the order of results is not checked; duplicates stay, so the
    // number of tasks still counts.
    foundTitles.sort();
    titles.sort();
    QCOMPARE(foundTitles, titles);

    // Three tasks at two per page leave one on page 2, while "total" still counts all three
    // matches.
    Fields fields{{"gid", QString::number(m_filterGid)}, {"page", "2"}, {"limit", "2"}, {"keywords", ""}};
    const Map second = api(QStringLiteral("article.publish.search"), fields);
    QCOMPARE(second.integer(QStringLiteral("total")), qint64(3));
    QCOMPARE(second.list(QStringLiteral("publish_list")).size(), 1);
}

void MoorcellPublishingTest::deleteWithAndWithoutDraft()
{
    const qint64 site = seedSite(QStringLiteral("draft.example.com"));
    QList<qint64> articles;
    for (int i = 0; i < 4; ++i)
        articles.append(saveArticle(QStringLiteral("草稿%1").arg(i), QStringLiteral("<p>正文</p>")));
    const qint64 gid = publish(articles, {site}, QStringLiteral("任务_6001"));
    QVERIFY(gid > 0);
    QTRY_COMPARE(published(gid).size(), 4);
    QList<qint64> taskIds;
    for (const Map &task : published(gid))
        taskIds.append(task.integer(QStringLiteral("id")));
    // Sorted task ids are paired with the articles by position below, which relies on tasks being
    // created in article order.
    std::sort(taskIds.begin(), taskIds.end());

    // Ticked ones, without draft: the articles stay published.
    Fields plain{{"check_all", "false"}, {"check_ids", QString::number(taskIds[0])}, {"status", "1"},
                 {"gid", QString::number(gid)}, {"keywords", ""}};
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.delete"), plain)), 0);
    // Compared without polling: the deletion has to be complete when its reply arrives.
    QCOMPARE(published(gid).size(), 3);
    QCOMPARE(articleStatus(articles[0]), qint64(2));

    // Select-all with one unticked, back to the drafts.
    Fields draft{{"check_all", "true"}, {"uncheck_ids", QString::number(taskIds[3])}, {"status", "1"},
                 {"gid", QString::number(gid)}, {"keywords", ""}, {"draft", "true"}};
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.delete"), draft)), 0);
    // Three tasks were left and one was unticked, so two are deleted; the survivor is checked by
    // id, not just by count.
    QCOMPARE(onlyTask(published(gid)).integer(QStringLiteral("id")), taskIds[3]);
    QCOMPARE(articleStatus(articles[1]), qint64(1));
    QCOMPARE(articleStatus(articles[2]), qint64(1));
    QCOMPARE(articleStatus(articles[3]), qint64(2));

    // The status list keeps other tabs' tasks.
    Fields wrongTab{{"check_ids", QString::number(taskIds[3])}, {"status", "-1"}, {"status", "0"}};
    // The id names a published task, but the listed statuses are failed and waiting. The call
    // still succeeds and deletes nothing.
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.delete"), wrongTab)), 0);
    QCOMPARE(published(gid).size(), 1);
}

// The guiless main creates a QCoreApplication, so the test has an event loop but needs no display.
QTEST_GUILESS_MAIN(MoorcellPublishingTest)

#include "tst_moorcell_publishing.moc"
