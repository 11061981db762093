// The article list's methods on the reference service over its real wire:
// the search and its filters, articles under a task (shown as status 0 with
// the task's text, matched by their own status), the task list and its cap,
// the batch methods on the selection envelope, exports read back, and the
// background tasks with their refusals and their stop.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

namespace {

using namespace MoorcellCalls;

// A QVariantMap is sorted by key, so the text lists the keys alphabetically and without spaces.
// publishAddRefusals() counts on the compact form when it replaces a quoted placeholder.
QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

// Keeps the order, so a comparison with a QStringList checks the sequence of keywords or
// categories and not just their presence.
QStringList textsOf(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(value.toString());
    return texts;
}

// Also keeps the order of the reply, which is how the tests check that the newest article comes
// first. It reads "article.task.search" replies as well, since they use the same "article_list".
QList<qint64> idsOf(const Map &reply)
{
    QList<qint64> ids;
    for (const QVariant &item : reply.list(QStringLiteral("article_list")))
        ids.append(toMap(item).integer(QStringLiteral("id")));
    return ids;
}

// A signed-in moorcell of its own data folder.
struct Service
{
    MoorcellRunner runner;
    // Empty until start() has signed in; api() sends whatever is here.
    QString token;

    // Takes the service from its settings to a usable token: start, "api.init", key file, first
    // administrator. Each step needs the one before it, and the first that fails ends it with
    // false and no token. The settings go in before the start.
    bool start(const QList<QPair<QString, QString>> &settings)
    {
        runner.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
        for (const auto &[key, value] : settings)
            runner.setSetting(key, value);
        // The second condition is not evaluated when the start fails, so no call goes to a service
        // that is not running.
        if (!runner.start() || codeOf(call(runner.apiUrl(), QStringLiteral("api.init"))) != 0)
            return false;
        QFile keyFile(runner.serviceKeyFile());
        if (!keyFile.open(QIODevice::ReadOnly))
            return false;
        // The key is needed because the sign-in reply is encrypted with it; trimming tolerates a
        // line end in the file.
        const auto session = signInFirstAdministrator(runner.apiUrl(), QString::fromLatin1(keyFile.readAll()).trimmed(),
                                                      QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
        if (session)
            token = session->token;
        return session.has_value();
    }
    Map api(const QString &method, const Fields &fields = {}) { return call(runner.apiUrl(), method, fields, token); }
};

} // namespace

// The tests share one service, and their articles pile up in it. They stay apart by title marks
// (Q7, B9, P5, E3) or by asking for their own ids, so a new test needs a mark of its own. Some
// rows of searchFilters() search the whole library, such as the one for "%", and are right because
// no other test has saved articles yet. The task list test starts a second service, since it needs
// other settings and a known total.
class MoorcellArticleBatchTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void searchFilters_data();
    void searchFilters();
    void taskShowsItsTextWhileMatchedByOwnStatus();
    void tasksChangeTheArticles();
    void failedTaskWaitsForStop();
    void taskRefusals_data();
    void taskRefusals();
    void taskListIsCappedAndStopsBySelection();

    void categoriesAndCodeBySelection();
    void publishAddMovesTheSelection();
    void publishAddRefusals_data();
    void publishAddRefusals();
    void exportsReadBack();

private:
    Map api(const QString &method, const Fields &fields = {}) { return m_service.api(method, fields); }
    // Reads through the editor's method, which gives the article's own status even while a task
    // runs; listed() gives what the list shows.
    Map article(qint64 id)
    {
        return api(QStringLiteral("article.get"), {{"article_id", QString::number(id)}}).map(QStringLiteral("article"));
    }
    // Id "0" creates an article. A refusal gives -1, so callers check for a value above 0 before
    // using it.
    qint64 saveArticle(const Fields &fields)
    {
        const Map reply = api(QStringLiteral("article.save"), Fields{{"id", "0"}} + fields);
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("article")).integer(QStringLiteral("id")) : -1;
    }
    // Returns the category's text key, which articles are saved with. The search filters by number
    // instead, for which categoryId() translates the key.
    QString category(const QString &name)
    {
        return api(QStringLiteral("article.cate.save"), {{"id", "0"}, {"name", name}, {"parent_id", "0"}})
            .map(QStringLiteral("cate"))
            .text(QStringLiteral("uni_key"));
    }
    // Searches with an empty keyword to get the whole list, then compares keys; -1 when none fits.
    qint64 categoryId(const QString &key)
    {
        for (const QVariant &item : api(QStringLiteral("article.cate.search"), {{"keyword", ""}})
                                        .list(QStringLiteral("cate_list"))) {
            if (toMap(item).text(QStringLiteral("uni_key")) == key)
                return toMap(item).integer(QStringLiteral("id"));
        }
        return -1;
    }
    // The one listed record of the article under the statuses given.
    Map listed(qint64 id, const QStringList &statuses = {})
    {
        // Asking for a single id keeps the reply to one record at most, whatever else the shared
        // service holds.
        Fields fields{{"limit", "20"}, {"ids", QString::number(id)}};
        // The field is repeated once for each status, and an article matching one of them is
        // found. With none given, the status is not restricted.
        for (const QString &status : statuses)
            fields.append({"status", status});
        // value(0) of an empty list gives an empty variant instead of failing, so "not found"
        // arrives as an empty map, which callers test with isEmpty().
        return toMap(api(QStringLiteral("article.search"), fields).list(QStringLiteral("article_list")).value(0));
    }
    // Returns the album only once it holds a picture, because a picture task on an empty album is
    // refused, as taskRefusals() shows. A failed upload gives -1.
    qint64 albumWithPicture(const QString &name)
    {
        const qint64 album = api(QStringLiteral("image.album.save"), {{"name", name}, {"album_id", "0"}})
                                 .map(QStringLiteral("album"))
                                 .integer(QStringLiteral("id"));
        // The picture is drawn and encoded in memory, so the test needs no image file beside it.
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const Map uploaded = callWithFile(m_service.runner.apiUrl(), QStringLiteral("image.upload"),
                                          {{"album_id", QString::number(album)}}, {"file", "a.png", png},
                                          m_service.token);
        return codeOf(uploaded) == 0 ? album : -1;
    }
    // Changes an account that the service already has and never creates one: -1 means that the
    // name is missing or the save was refused. The whole "api" text is sent each time, which is
    // how failedTaskWaitsForStop() takes a key away again.
    qint64 textAccount(const QString &name, const QString &apiJson)
    {
        for (const QVariant &item : api(QStringLiteral("api.account.search"), {{"type", "text"}})
                                        .list(QStringLiteral("account_list"))) {
            const Map account = toMap(item);
            if (account.text(QStringLiteral("name")) != name)
                continue;
            const qint64 id = account.integer(QStringLiteral("id"));
            return codeOf(api(QStringLiteral("api.account.save"),
                              {{"id", QString::number(id)}, {"name", name}, {"type", "text"}, {"api", apiJson}}))
                           == 0
                       ? id
                       : -1;
        }
        return -1;
    }
    // Builds the settings of a rewriting task. "fields" names the parts to rewrite, and the other
    // parts must stay as they are; "cateKeys" gives the categories the article has afterwards.
    QString rewriteArg(qint64 apiId, const QStringList &fields, const QStringList &cateKeys = {})
    {
        return json({{"api_id", apiId},
                     {"script", "01\n英语\n编辑\n\n更口语"},
                     {"publish", "{}"},
                     {"rewrite", QVariant(fields)},
                     {"cate_keys", QVariant(cateKeys)},
                     {"cate_list", QVariantList{}}});
    }

    Service m_service;
    QMap<QString, QString> m_names; // "@a1" -> id, "@C" -> category id
    // The text account with a key that the rewriting and writing tests share; 0 until
    // initTestCase() has found it.
    qint64 m_textId = 0;
};

void MoorcellArticleBatchTest::initTestCase()
{
    // A task step of 250 ms is long enough to look at an article under its task and short enough
    // for the waits of 8 seconds. The fixed pauses in failedTaskWaitsForStop() are chosen by these
    // steps, so they change together.
    QVERIFY2(m_service.start({{"model_delay_ms", "0"},
                              {"article_write_step_ms", "40"},
                              {"article_task_step_ms", "250"}}),
             qPrintable(m_service.runner.errorText()));
    // Without a key in the account a rewriting task would be refused as soon as it is added.
    m_textId = textAccount(QStringLiteral("通义千问"), QStringLiteral("{\"API_KEY\":\"k\",\"MODEL\":\"qwen-max\"}"));
    QVERIFY(m_textId > 0);

    // The search fixture: keyword 4 of the built-in library is "域名".
    const QString key = category(QStringLiteral("检索"));
    m_names["@C"] = QString::number(categoryId(key));
    // Saved from top to bottom, so the ids rise and results come back as @a5 to @a1. Each article
    // differs in one respect that a row tests: @a2 is published, @a3 has a percent sign, @a4 has
    // no category, @a5 lacks the Q7 and is tied to its keyword by id, while @a1 has the same
    // keyword as text.
    const QList<std::pair<QString, Fields>> articles = {
        {"@a1", {{"title", "Q7 苹果 新闻"}, {"status", "1"}, {"cate_keys", key}, {"keywords", "域名"}}},
        {"@a2", {{"title", "Q7 香蕉"}, {"status", "2"}, {"cate_keys", key}}},
        {"@a3", {{"title", "Q7 苹果 100%"}, {"status", "1"}, {"cate_keys", key}}},
        {"@a4", {{"title", "Q7 橙子"}, {"status", "1"}}},
        {"@a5", {{"title", "写自关键词"}, {"status", "1"}, {"keyword_id", "4"}}},
    };
    for (const auto &[name, fields] : articles) {
        const qint64 id = saveArticle(fields);
        QVERIFY(id > 0);
        // Kept as text because the form fields are text; searchFilters() turns it into a number
        // for the comparison.
        m_names[name] = QString::number(id);
    }
}

void MoorcellArticleBatchTest::searchFilters_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("total");
    // An empty word filters nothing: the three articles of the category come back, drafts and
    // published alike, newest first.
    QTest::newRow("one empty word") << Fields{{"cate_id", "@C"}, {"keywords", ""}} << QStringList{"@a3", "@a2", "@a1"}
                                    << 3;
    // Words narrow the result together. 苹果 alone would find @a1 and @a3, and 新闻 leaves only @a1.
    QTest::newRow("every word") << Fields{{"cate_id", "@C"}, {"keywords", "苹果"}, {"keywords", "新闻"}}
                                << QStringList{"@a1"} << 1;
    // In an SQL LIKE pattern a bare percent sign matches any text, so this search would return the
    // whole library if the sign were not escaped.
    QTest::newRow("percent is literal") << Fields{{"keywords", "%"}} << QStringList{"@a3"} << 1;
    // An empty category is no filter, so @a4 without a category is found too; @a5 is missing
    // because its title has no Q7.
    QTest::newRow("cate_id empty") << Fields{{"cate_id", ""}, {"keywords", "Q7"}}
                                   << QStringList{"@a4", "@a3", "@a2", "@a1"} << 4;
    // The values 0 and 1 together ask for drafts, which leaves out @a2 with status 2.
    QTest::newRow("drafts") << Fields{{"cate_id", "@C"}, {"status", "0"}, {"status", "1"}}
                            << QStringList{"@a3", "@a1"} << 2;
    QTest::newRow("published") << Fields{{"status", "2"}, {"keywords", "Q7"}} << QStringList{"@a2"} << 1;
    // Asked for in rising order but returned newest first: the order of the ids sent has no
    // effect.
    QTest::newRow("ids") << Fields{{"ids", "@a1"}, {"ids", "@a4"}, {"keywords", ""}} << QStringList{"@a4", "@a1"}
                         << 2;
    // Finds both ties to keyword 4: @a5 was saved with its id and @a1 with its text 域名.
    QTest::newRow("keyword_id") << Fields{{"keyword_id", "4"}, {"keywords", ""}} << QStringList{"@a5", "@a1"} << 2;
    // Four titles match. With 3 to a page, the first holds @a4, @a3 and @a2 and the second only
    // @a1, while the total still counts 4.
    QTest::newRow("second page") << Fields{{"keywords", "Q7"}, {"limit", "3"}, {"page", "2"}} << QStringList{"@a1"}
                                 << 4;
    // Status 3 asks for articles under a task, and no task has been added yet.
    QTest::newRow("no task") << Fields{{"status", "3"}, {"keywords", "Q7"}} << QStringList{} << 0;
}

void MoorcellArticleBatchTest::searchFilters()
{
    QFETCH(Fields, fields);
    QFETCH(QStringList, expected);
    QFETCH(int, total);
    Fields sent;
    bool limited = false;
    for (const auto &[name, value] : fields) {
        // Values found in m_names are replaced, and others pass unchanged: "@C" becomes the
        // category's id, "Q7" stays "Q7".
        sent.append({name, m_names.value(value, value)});
        limited = limited || name == QStringLiteral("limit");
    }
    // Added only when the row sets no limit, so the field is not sent twice.
    if (!limited)
        sent.append({QStringLiteral("limit"), QStringLiteral("20")});
    const Map reply = api(QStringLiteral("article.search"), sent);
    QCOMPARE(codeOf(reply), 0);
    QList<qint64> wanted;
    for (const QString &name : expected)
        wanted.append(m_names.value(name).toLongLong());
    // Compares the ids with their order; the total is checked apart from it, since it counts
    // matches beyond the page.
    QCOMPARE(idsOf(reply), wanted);
    QCOMPARE(reply.integer(QStringLiteral("total")), total);
    const Map first = toMap(reply.list(QStringLiteral("article_list")).value(0));
    if (!wanted.isEmpty()) {
        QVERIFY(first.contains(QStringLiteral("title")));
        // The list needs the keywords as a list, not as one joined text.
        QVERIFY(first.value(QStringLiteral("keywords")).canConvert<QVariantList>());
        // An empty message is the sign that no task holds the article; later tests wait for
        // exactly this.
        QCOMPARE(first.text(QStringLiteral("msg")), QString());
    }
}

void MoorcellArticleBatchTest::taskShowsItsTextWhileMatchedByOwnStatus()
{
    // Saved as published, so that its own status 2 differs from the 0 shown during a task.
    const qint64 id = saveArticle({{"title", "已发文章"}, {"content", "<p>因此我们非常满意</p>"}, {"status", "2"}});
    QVERIFY(id > 0);
    // With "check_all" false, "check_ids" alone decides; the filter fields are sent along as the
    // application's selection has them.
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"), {{"check_all", "false"},
                                                             {"check_ids", QString::number(id)},
                                                             {"status", "2"},
                                                             {"keywords", ""},
                                                             {"name", "人性化"},
                                                             {"arg", ""}})),
             0);
    // Must be read before the task has finished, which the step of 250 ms leaves time for.
    const Map running = listed(id);
    QCOMPARE(running.integer(QStringLiteral("status")), 0);
    QVERIFY(running.text(QStringLiteral("msg")).contains(QStringLiteral("人性化")));
    QCOMPARE(listed(id, {"2"}).integer(QStringLiteral("id")), id);
    // The shown 0 does not make it a draft: a search for drafts misses it, while its own status 2
    // above and the task status 3 below both find it.
    QVERIFY(listed(id, {"0", "1"}).isEmpty());
    QCOMPARE(listed(id, {"3"}).integer(QStringLiteral("id")), id);
    QVERIFY(idsOf(api(QStringLiteral("article.task.search"))).contains(id));
    // The editor still reads the article's own status.
    QCOMPARE(article(id).integer(QStringLiteral("status")), 2);

    // Polls until the status shown is the article's own again and goes on at once when it is; 8
    // seconds is only the limit.
    QTRY_COMPARE_WITH_TIMEOUT(listed(id).integer(QStringLiteral("status")), 2, 8000);
    QCOMPARE(listed(id).text(QStringLiteral("msg")), QString());
    QVERIFY(listed(id, {"3"}).isEmpty());
    QVERIFY(!idsOf(api(QStringLiteral("article.task.search"))).contains(id));
    // The task works by replacing wording: 因此 becomes 所以 and 非常 becomes 很, while the tags stay as
    // they were.
    QCOMPARE(article(id).text(QStringLiteral("content")), QStringLiteral("<p>所以我们很满意</p>"));
}

void MoorcellArticleBatchTest::tasksChangeTheArticles()
{
    const qint64 album = albumWithPicture(QStringLiteral("配图相册"));
    QVERIFY(album > 0);
    const QString extra = category(QStringLiteral("改写后"));
    const qint64 pictured = saveArticle({{"title", "配图文章"}, {"content", "<h2>一</h2><p>正文</p>"}});
    // Keeps a keyword and a title that the task is not asked to rewrite, to see that they survive
    // it.
    const qint64 rewritten = saveArticle({{"title", "改写文章"}, {"content", "<p>旧的正文</p>"}, {"keywords", "旧词"}});
    QVERIFY(pictured > 0 && rewritten > 0);

    const QString pictures = json({{"album_ids", QVariantList{album}}, {"every", 0}, {"replace", true}, {"align", "center"}});
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"),
                        {{"check_ids", QString::number(pictured)}, {"name", "配图"}, {"arg", pictures}})),
             0);
    // Names "content" alone and hands over one category. Afterwards the text and the categories
    // must have changed, the title and the keyword not.
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"), {{"check_ids", QString::number(rewritten)},
                                                             {"name", "改写"},
                                                             {"arg", rewriteArg(m_textId, {"content"}, {extra})}})),
             0);
    // An article under a task takes no second one.
    QCOMPARE(api(QStringLiteral("article.task.add"),
                 {{"check_ids", QString::number(pictured)}, {"name", "人性化"}, {"arg", ""}})
                 .text(QStringLiteral("msg")),
             QStringLiteral("所选文章正在执行任务"));

    // Waits for the message and not for the status, since a failed task keeps its message and so
    // runs into the time limit instead of passing.
    QTRY_COMPARE_WITH_TIMEOUT(listed(pictured).text(QStringLiteral("msg")), QString(), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(listed(rewritten).text(QStringLiteral("msg")), QString(), 8000);
    const QString withPicture = article(pictured).text(QStringLiteral("content"));
    // Checks the start only, because the picture's file name is given by the service. The heading
    // stays first and the picture follows in a centred paragraph, as "align" asked.
    QVERIFY2(withPicture.startsWith(QStringLiteral("<h2>一</h2><p style=\"text-align:center\"><img src=\"/static/image/")),
             qPrintable(withPicture));
    QCOMPARE(listed(pictured).integer(QStringLiteral("status")), 1);

    const Map after = article(rewritten);
    // This phrase is the last line of the script in rewriteArg(), so its presence shows that the
    // instructions reached the text.
    QVERIFY(after.text(QStringLiteral("content")).contains(QStringLiteral("更口语")));
    QVERIFY(!after.text(QStringLiteral("content")).contains(QStringLiteral("旧的正文")));
    QCOMPARE(after.text(QStringLiteral("title")), QStringLiteral("改写文章"));
    QCOMPARE(textsOf(after.list(QStringLiteral("keywords"))), QStringList{"旧词"});
    QCOMPARE(textsOf(after.list(QStringLiteral("cate_keys"))), QStringList{extra});
}

void MoorcellArticleBatchTest::failedTaskWaitsForStop()
{
    // The account needs a key at this point, or the task would be refused when added and could not
    // fail later.
    const qint64 kimi = textAccount(QStringLiteral("Kimi"), QStringLiteral("{\"API_KEY\":\"kimi\",\"MODEL\":\"m\"}"));
    QVERIFY(kimi > 0);
    const qint64 id = saveArticle({{"title", "会失败"}, {"content", "<p>原文</p>"}});
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"), {{"check_ids", QString::number(id)},
                                                             {"name", "改写"},
                                                             {"arg", rewriteArg(kimi, {"content", "title"})}})),
             0);
    // The account loses its key before the task runs.
    QCOMPARE(textAccount(QStringLiteral("Kimi"), QStringLiteral("{\"API_KEY\":\"\",\"MODEL\":\"m\"}")), kimi);
    // Waits for the beginning of the message, since the reason after the colon is not fixed here.
    QTRY_VERIFY_WITH_TIMEOUT(listed(id).text(QStringLiteral("msg")).startsWith(QStringLiteral("改写失败：")), 8000);
    QTest::qWait(600); // two steps more: the failure stays
    QCOMPARE(listed(id).integer(QStringLiteral("status")), 0);
    QVERIFY(listed(id).text(QStringLiteral("msg")).startsWith(QStringLiteral("改写失败：")));
    // A failed task still counts as a task: it stays listed, and the article stays at status 0,
    // until somebody stops it.
    QVERIFY(idsOf(api(QStringLiteral("article.task.search"))).contains(id));

    // Stopping ends only the selected tasks; the text is untouched.
    const qint64 other = saveArticle({{"title", "不停"}});
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"),
                        {{"check_ids", QString::number(other)}, {"name", "人性化"}, {"arg", ""}})),
             0);
    QCOMPARE(codeOf(api(QStringLiteral("article.task.stop"), {{"check_all", "false"}, {"check_ids", QString::number(id)}})),
             0);
    const Map stopped = listed(id);
    // Once stopped, the article shows its own draft status again and the failure text is gone.
    QCOMPARE(stopped.integer(QStringLiteral("status")), 1);
    QCOMPARE(stopped.text(QStringLiteral("msg")), QString());
    QCOMPARE(article(id).text(QStringLiteral("content")), QStringLiteral("<p>原文</p>"));
    QCOMPARE(listed(other).integer(QStringLiteral("status")), 0);

    // A queued writing is stopped too: the article stays as an unwritten draft.
    const Map queued = api(QStringLiteral("article.write.add"),
                           {{"title", "写到一半"}, {"api_id", QString::number(m_textId)}, {"script", "01\n英语\n\n\n"}});
    const qint64 writing = queued.map(QStringLiteral("article")).integer(QStringLiteral("id"));
    QVERIFY(writing > 0);
    QCOMPARE(codeOf(api(QStringLiteral("article.task.stop"), {{"check_ids", QString::number(writing)}})), 0);
    QCOMPARE(listed(writing).integer(QStringLiteral("status")), 1);
    QCOMPARE(listed(writing).text(QStringLiteral("msg")), QString());
    // Five writing steps of 40 ms. A writing that had not really stopped would have put text into
    // the article by then.
    QTest::qWait(200);
    QCOMPARE(article(writing).text(QStringLiteral("content")), QString());
}

void MoorcellArticleBatchTest::taskRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("arg");
    // When true, id 0 is sent, which fits no article.
    QTest::addColumn<bool>("noArticle");
    // Empty where the wording is left open; the test then asks just for some message.
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown kind") << "翻译" << "" << false << "不支持的任务类型";
    // The arguments with an @ stand for settings that need the id of an account or album;
    // taskRefusals() builds them when the row runs.
    QTest::newRow("rewrite without account") << "改写" << "@blank" << false << "";
    QTest::newRow("rewrite settings not json") << "改写" << "{api" << false << "改写设置格式不正确";
    QTest::newRow("rewrite nothing") << "改写" << "@nothing" << false << "请选择要改写的内容";
    // No album is named here at all; the row after it names one without pictures and must get
    // another message.
    QTest::newRow("pictures nowhere") << "配图"
                                      << "{\"album_ids\":[],\"every\":0,\"replace\":false,\"align\":\"\"}" << false
                                      << "请设置配图选项";
    QTest::newRow("pictures empty album") << "配图" << "@empty" << false << "所选相册中没有可插入的图片";
    QTest::newRow("no article") << "人性化" << "" << true << "请选择文章";
}

void MoorcellArticleBatchTest::taskRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, arg);
    QFETCH(bool, noArticle);
    QFETCH(QString, message);
    if (arg == QStringLiteral("@blank")) {
        // Looks for a text account that these tests give no key. If it were missing, id 0 would go
        // out, which names no account either.
        qint64 blank = 0;
        for (const QVariant &item : api(QStringLiteral("api.account.search"), {{"type", "text"}})
                                        .list(QStringLiteral("account_list"))) {
            if (toMap(item).text(QStringLiteral("name")) == QStringLiteral("DeepSeek"))
                blank = toMap(item).integer(QStringLiteral("id"));
        }
        arg = rewriteArg(blank, {"content"});
    } else if (arg == QStringLiteral("@nothing")) {
        // "author" is none of the parts that can be rewritten, so nothing is left to do although
        // the account is good.
        arg = rewriteArg(m_textId, {"author"});
    } else if (arg == QStringLiteral("@empty")) {
        // Creates an album and uploads nothing into it.
        const qint64 album = api(QStringLiteral("image.album.save"), {{"name", "空"}, {"album_id", "0"}})
                                 .map(QStringLiteral("album"))
                                 .integer(QStringLiteral("id"));
        arg = json({{"album_ids", QVariantList{album}}, {"every", 100}, {"replace", true}, {"align", ""}});
    }
    const qint64 id = saveArticle({{"title", "拒绝"}});
    const Map reply = api(QStringLiteral("article.task.add"),
                          {{"check_ids", noArticle ? QStringLiteral("0") : QString::number(id)}, {"name", name}, {"arg", arg}});
    QCOMPARE(codeOf(reply), -1);
    if (message.isEmpty())
        QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    else
        QCOMPARE(reply.text(QStringLiteral("msg")), message);
    // A refusal must leave the article free: with no message on it, no task was added.
    QCOMPARE(listed(id).text(QStringLiteral("msg")), QString());
}

void MoorcellArticleBatchTest::taskListIsCappedAndStopsBySelection()
{
    // Its step of 600000 ms is ten minutes, so no task ends during the test and the counts hold
    // still.
    Service seeded;
    QVERIFY2(seeded.start({{"seed_articles", "1003"}, {"article_task_step_ms", "600000"}}),
             qPrintable(seeded.runner.errorText()));
    const Map all = seeded.api(QStringLiteral("article.search"), {{"limit", "20"}});
    QCOMPARE(all.integer(QStringLiteral("total")), 1003);
    // The newest of 1003 seeded articles has the id 1003, so the ids run from 1 without gaps.
    QCOMPARE(idsOf(all).first(), 1003);
    // A limit of 500 is cut to 100 records for a page.
    QCOMPARE(seeded.api(QStringLiteral("article.search"), {{"limit", "500"}}).list(QStringLiteral("article_list")).size(),
             100);

    // Selects by filter instead of by id: the drafts of the whole library except article 5.
    QCOMPARE(codeOf(seeded.api(QStringLiteral("article.task.add"), {{"check_all", "true"},
                                                                    {"uncheck_ids", "5"},
                                                                    {"status", "1"},
                                                                    {"cate_id", "0"},
                                                                    {"keyword_id", "0"},
                                                                    {"keywords", ""},
                                                                    {"name", "人性化"},
                                                                    {"arg", ""}})),
             0);
    const int drafts = int(seeded.api(QStringLiteral("article.search"), {{"limit", "1"}, {"status", "0"}, {"status", "1"}})
                               .integer(QStringLiteral("total")));
    // Every third seeded article is published. The division drops the rest: 1003 / 3 is 334, which
    // leaves 669 drafts.
    QCOMPARE(drafts, 1003 - 1003 / 3);
    const Map tasks = seeded.api(QStringLiteral("article.task.search"));
    // Article 5 was left out, so 668 of the 669 drafts are under a task; this also shows that
    // article 5 is a draft.
    QCOMPARE(tasks.integer(QStringLiteral("total")), drafts - 1);
    QCOMPARE(tasks.list(QStringLiteral("article_list")).size(), qMin(1000, drafts - 1));
    QVERIFY(!idsOf(tasks).contains(5));
    // Only one record is asked for, yet the total counts the 668 that match status 3.
    QCOMPARE(seeded.api(QStringLiteral("article.search"), {{"limit", "1"}, {"status", "3"}}).integer("total"), drafts - 1);

    // Stop all but two.
    QCOMPARE(codeOf(seeded.api(QStringLiteral("article.task.stop"),
                               {{"check_all", "true"}, {"uncheck_ids", "1"}, {"uncheck_ids", "2"}})),
             0);
    // The list of tasks is sorted like the articles, with the higher id first.
    QCOMPARE(idsOf(seeded.api(QStringLiteral("article.task.search"))), QList<qint64>({2, 1}));
    QCOMPARE(seeded.api(QStringLiteral("article.task.search")).integer(QStringLiteral("total")), 2);
}

void MoorcellArticleBatchTest::categoriesAndCodeBySelection()
{
    const QString first = category(QStringLiteral("批量甲"));
    const QString second = category(QStringLiteral("批量乙"));
    QList<qint64> ids;
    for (const char *title : {"B9 一", "B9 二", "B9 三"})
        ids.append(saveArticle({{"title", QString::fromUtf8(title)}, {"content", "<p>正文内容</p>"}, {"cate_keys", first}}));
    // Has the same title mark but is published, so the checks below show whether the status filter
    // of the selection works.
    const qint64 published = saveArticle({{"title", "B9 已发"}, {"status", "2"}, {"content", "<p>x</p>"}});
    // Stands for "the drafts with B9 except the second". The keywords must stay the last entry,
    // because removeLast() below takes them off.
    const Fields selection{{"check_all", "true"}, {"uncheck_ids", QString::number(ids[1])}, {"status", "1"},
                           {"cate_id", "0"},      {"keyword_id", "0"},                      {"keywords", "B9"}};

    // Without "reset" the category is added behind the one already there.
    QCOMPARE(codeOf(api(QStringLiteral("article.cate.set"), selection + Fields{{"reset", "false"}, {"cate_keys", second}})),
             0);
    QCOMPARE(textsOf(article(ids[0]).list(QStringLiteral("cate_keys"))), QStringList({first, second}));
    QCOMPARE(textsOf(article(ids[1]).list(QStringLiteral("cate_keys"))), QStringList{first});
    QVERIFY(article(published).list(QStringLiteral("cate_keys")).isEmpty());
    // With "reset" the categories are replaced, so the first one disappears from the selected
    // articles and stays on the one left out.
    QCOMPARE(codeOf(api(QStringLiteral("article.cate.set"), selection + Fields{{"reset", "true"}, {"cate_keys", second}})),
             0);
    QCOMPARE(textsOf(article(ids[2]).list(QStringLiteral("cate_keys"))), QStringList{second});
    QCOMPARE(textsOf(article(ids[1]).list(QStringLiteral("cate_keys"))), QStringList{first});

    const qint64 group = api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "批量代码"}})
                             .map(QStringLiteral("group"))
                             .integer(QStringLiteral("id"));
    QCOMPARE(codeOf(api(QStringLiteral("code.add"), {{"gid", QString::number(group)}, {"content_list", "<i>统计</i>"}})), 0);
    Fields code = selection;
    // Drops the keywords from the selection, so the call reaches drafts left by other tests as
    // well. Tests that compare whole texts therefore save articles of their own.
    code.removeLast();
    // The text has four characters and never reaches the distance of 100, and one piece is
    // allowed, so the code lands once at the end.
    code += Fields{{"gid_list", QString::number(group)}, {"every", "100"}, {"max", "1"}};
    QCOMPARE(codeOf(api(QStringLiteral("article.code.insert.all"), code)), 0); // keywords [] : every draft
    QCOMPARE(article(ids[0]).text(QStringLiteral("content")), QStringLiteral("<p>正文内容</p><i>统计</i>"));
    QCOMPARE(article(ids[1]).text(QStringLiteral("content")), QStringLiteral("<p>正文内容</p>"));
    QCOMPARE(article(published).text(QStringLiteral("content")), QStringLiteral("<p>x</p>"));
    // A group without any code. Inserting from it must be refused with a message and not pass as a
    // success that changed nothing.
    const qint64 empty = api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "空组"}})
                             .map(QStringLiteral("group"))
                             .integer(QStringLiteral("id"));
    const Map refused = api(QStringLiteral("article.code.insert.all"),
                            {{"check_ids", QString::number(ids[0])}, {"gid_list", QString::number(empty)}});
    QCOMPARE(refused.text(QStringLiteral("msg")), QStringLiteral("所选分组中没有可插入的代码"));
}

void MoorcellArticleBatchTest::publishAddMovesTheSelection()
{
    // The site comes from a test method of the service, so no real website is needed. The fallback
    // -1 fails the check that follows.
    const qint64 site = api(QStringLiteral("test.seed.site"), {{"title", "p5.example"}, {"domain", "p5.example"}})
                            .integer(QStringLiteral("id"), -1);
    QVERIFY(site > 0);
    QList<qint64> ids;
    for (const char *title : {"P5 一", "P5 二", "P5 三"})
        ids.append(saveArticle({{"title", QString::fromUtf8(title)}}));
    // The sites are chosen with the same kind of selection as the articles, here nested and with
    // numbers for ids. The closed "cron" means that no schedule has to be valid.
    const QVariantMap settings{
        {"one2more", true},
        {"web", QVariantMap{{"check_all", false}, {"check_ids", QVariantList{site}}, {"uncheck_ids", QVariantList{}}}},
        {"cron", QVariantMap{{"open", false}}}};
    // Takes the drafts with P5 except the first, which must then still be a draft while the other
    // two become published.
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.add"), {{"check_all", "true"},
                                                                {"uncheck_ids", QString::number(ids[0])},
                                                                {"status", "1"},
                                                                {"cate_id", ""},
                                                                {"keyword_id", "0"},
                                                                {"keywords", "P5"},
                                                                {"publish", json(settings)}})),
             0);
    QCOMPARE(article(ids[0]).integer(QStringLiteral("status")), 1);
    QCOMPARE(article(ids[1]).integer(QStringLiteral("status")), 2);
    QCOMPARE(article(ids[2]).integer(QStringLiteral("status")), 2);
    // The site counts the two moved articles as waiting, so they were assigned to it and not only
    // given another status.
    QCOMPARE(api(QStringLiteral("web.get"), {{"web_id", QString::number(site)}})
                 .map(QStringLiteral("web"))
                 .integer(QStringLiteral("article_remain")),
             2);
}

void MoorcellArticleBatchTest::publishAddRefusals_data()
{
    QTest::addColumn<QString>("publish");
    QTest::addColumn<bool>("noArticle");
    QTest::addColumn<QString>("message");
    // The site does not exist yet when the rows are built, so a quoted placeholder takes the place
    // of its id.
    const QVariantMap web{{"check_all", false}, {"check_ids", QVariantList{"@site"}}, {"uncheck_ids", QVariantList{}}};
    QTest::newRow("not json") << "[1" << false << "发布设置格式不正确";
    QTest::newRow("no site") << json({{"web", QVariantMap{{"check_ids", QVariantList{}}}}}) << false << "请选择网站";
    // Starts at 9:00 and ends at 8:00. The site is valid here, so the schedule alone causes the
    // refusal.
    QTest::newRow("bad schedule")
        << json({{"web", web}, {"cron", QVariantMap{{"open", true}, {"start_time", "9:00"}, {"end_time", "8:00"}}}})
        << false << "结束时间应该晚于开始时间";
    QTest::newRow("no article") << json({{"web", web}}) << true << "没有可发布的文章";
}

void MoorcellArticleBatchTest::publishAddRefusals()
{
    QFETCH(QString, publish);
    QFETCH(bool, noArticle);
    QFETCH(QString, message);
    const qint64 site = api(QStringLiteral("test.seed.site"), {{"title", "r.example"}, {"domain", "r.example"}})
                            .integer(QStringLiteral("id"), -1);
    // The quotes are replaced along with the name, so ["@site"] becomes a list with a number, such
    // as [7]. Rows without the placeholder stay as they are.
    publish.replace(QStringLiteral("\"@site\""), QString::number(site));
    const qint64 id = saveArticle({{"title", "不发"}});
    const Map reply = api(QStringLiteral("article.publish.add"),
                          {{"check_ids", noArticle ? QStringLiteral("0") : QString::number(id)}, {"publish", publish}});
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
    // The refusal comes before anything is changed: the article is still a draft.
    QCOMPARE(article(id).integer(QStringLiteral("status")), 1);
}

void MoorcellArticleBatchTest::exportsReadBack()
{
    // The entity, the line break and the two paragraphs each test one rule of the plain text
    // below. A repeated field makes a list of two keywords.
    const qint64 draft = saveArticle({{"title", "E3 草稿"},
                                      {"content", "<h2>小节</h2><p>第一段 &amp; 更多</p><p>第二段<br>换行</p>"},
                                      {"description", "摘要"},
                                      {"keywords", "甲"},
                                      {"keywords", "乙"}});
    // The title is a wide space and an ordinary one: not empty, but blank. Exporting must not
    // publish such an article.
    const qint64 blank = saveArticle({{"title", "\u3000 "}, {"content", "<p>无题</p>"}});
    const qint64 published = saveArticle({{"title", "E3 已发"}, {"status", "2"}, {"content", "<p>发</p>"}});
    // The ids alone decide, as "check_all" is false. Status 1 therefore does not drop the
    // published article, which appears in the export below.
    const Fields selection{{"check_all", "false"},
                           {"check_ids", QString::number(draft)},
                           {"check_ids", QString::number(blank)},
                           {"check_ids", QString::number(published)},
                           {"status", "1"},
                           {"keywords", ""}};

    const QString exports = m_service.runner.dataDir() + QStringLiteral("/exports/");
    // Sends an unknown field, which the export passes over, and a path and a name, which must have
    // no effect: the check below wants the file in the service's own folder.
    const Map text = api(QStringLiteral("article.export.txt"),
                         selection + Fields{{"field", "title"}, {"field", "content"}, {"field", "nosuch"},
                                            {"clear_html", "true"}, {"prefix", "true"},
                                            {"export_path", "/tmp/evil.txt"}, {"name", "../evil"}});
    QCOMPARE(codeOf(text), 0);
    const QString textPath = text.text(QStringLiteral("export_path"));
    QVERIFY2(textPath.startsWith(exports) && textPath.endsWith(QStringLiteral(".txt")), qPrintable(textPath));
    QFile textFile(textPath);
    QVERIFY(textFile.open(QIODevice::ReadOnly));
    // Block ends and the line break become new lines, and &amp; becomes a plain &. An empty line
    // parts the records. The blank title comes out as its wide space, without the ordinary one.
    QCOMPARE(QString::fromUtf8(textFile.readAll()),
             QStringLiteral("标题：E3 草稿\n内容：小节\n第一段 & 更多\n第二段\n换行\n\n"
                            "标题：\u3000\n内容：无题\n\n标题：E3 已发\n内容：发\n"));
    // Neither group nor others may read the export, so both bits must be absent.
    QCOMPARE(QFile::permissions(textPath) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Drafts with a title are published now; the blank one stays a draft.
    QCOMPARE(article(draft).integer(QStringLiteral("status")), 2);
    QCOMPARE(article(blank).integer(QStringLiteral("status")), 1);
    QCOMPARE(article(published).integer(QStringLiteral("status")), 2);

    // The same selection works again although the draft has been published meanwhile, because it
    // names ids.
    const Map excel = api(QStringLiteral("article.export.excel"), selection);
    QCOMPARE(codeOf(excel), 0);
    const QString excelPath = excel.text(QStringLiteral("export_path"));
    QVERIFY2(excelPath.startsWith(exports) && excelPath.endsWith(QStringLiteral(".xlsx")), qPrintable(excelPath));
    QFile excelFile(excelPath);
    QVERIFY(excelFile.open(QIODevice::ReadOnly));
    // The file goes back through the application's own way of importing: upload it, use the handle
    // from the reply, read the head, then import.
    const Map uploaded = callWithFile(m_service.runner.apiUrl(), QStringLiteral("file.upload"), {{"is_cache", "true"}},
                                      {"file", "export.xlsx", excelFile.readAll()}, m_service.token);
    const QString handle = uploaded.text(QStringLiteral("file"));
    QVERIFY(!handle.isEmpty());
    const Map head = api(QStringLiteral("file.excel.head"), {{"file", handle}}).map(QStringLiteral("excel"));
    QCOMPARE(textsOf(head.list(QStringLiteral("head"))), QStringList({"标题", "关键词", "摘要", "内容"}));
    // The keywords share one cell, joined by a comma, and the content keeps its tags because this
    // export was not asked to clear them.
    QCOMPARE(textsOf(head.list(QStringLiteral("example"))),
             QStringList({"E3 草稿", "甲,乙", "摘要", "<h2>小节</h2><p>第一段 &amp; 更多</p><p>第二段<br>换行</p>"}));
    // One mark for each of the four columns, in their order. The second belongs to the keywords,
    // and the two separate ones found below show that the cell 甲,乙 was split again.
    const Map imported = api(QStringLiteral("article.import.excel"),
                             {{"file", handle}, {"mark", "0"}, {"mark", "5"}, {"mark", "1"}, {"mark", "2"}});
    QCOMPARE(codeOf(imported), 0);
    // The original has the same title, so the limit of 1 relies on the newest coming first; the id
    // above that of the last saved article confirms that this is the imported copy.
    const Map copy = toMap(api(QStringLiteral("article.search"), {{"limit", "1"}, {"keywords", "E3"}, {"keywords", "草稿"}})
                               .list(QStringLiteral("article_list"))
                               .value(0));
    QVERIFY(copy.integer(QStringLiteral("id")) > published);
    QCOMPARE(textsOf(copy.list(QStringLiteral("keywords"))), QStringList({"甲", "乙"}));

    // Id 0 fits no article, and the export says so instead of handing out an empty file.
    const Map none = api(QStringLiteral("article.export.txt"), {{"check_ids", "0"}});
    QCOMPARE(none.text(QStringLiteral("msg")), QStringLiteral("没有可导出的文章"));
}

// QImage works without a GUI application, so this test needs no display either.
QTEST_GUILESS_MAIN(MoorcellArticleBatchTest)
#include "tst_moorcell_article_batch.moc"
