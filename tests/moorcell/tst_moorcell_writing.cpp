// Articles and the simulated model work of the reference service over its
// real wire: article records and their deletion by selection, the editor's
// model tools (which need a ready account), picture and code insertion, the
// background writing of queued articles and the start of publishing.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <optional>

namespace {

using namespace MoorcellCalls;

// Goes into the text account's credentials in initTestCase(); the model tests then refer to that
// account only by its id.
constexpr const char *secretKey = "k-secret-7731";

// Order and repeats are kept, so a comparison with a QStringList also checks the order of the
// reply. An empty list gives an empty result.
QStringList textsOf(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(value.toString());
    return texts;
}

// The compact form puts no spaces inside arrays, so a list holding only 1 is written as [1].
// publishRefusals() searches for exactly that text.
QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

} // namespace

// One service is started in initTestCase() and shared by all tests, which Qt Test runs in the
// order they are declared. Accounts, articles, categories and sites left by one test are still
// there for the next, so the tests compare ids they made themselves and not totals. Most requests
// go through api(), which adds the session token; the small helpers below it turn a reply into an
// id, with -1 for a refusal. The model accounts prepared at the start decide which calls can
// succeed.
class MoorcellWritingTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void modelMethodsNeedAReadyAccount_data();
    void modelMethodsNeedAReadyAccount();
    void modelAnswersComeFromTheInputs();
    void translationAndLanguages();
    void titleCountFollowsTheInstruction_data();
    void titleCountFollowsTheInstruction();
    void localKeywordsComeFromTheLibrary_data();
    void localKeywordsComeFromTheLibrary();

    void saveKeepsUnknownKeysAndFollowsCategories();
    void deleteBySelection();

    void pictureInsertion();
    void pictureRefusals();
    void codeInsertion();

    void queuedArticleIsWrittenWithinSeconds();
    void publishStartMakesTasksOnceWritten();
    void publishRefusals_data();
    void publishRefusals();

private:
    // Needs the token from initTestCase(); calls made before the sign-in use call() directly.
    // Fields is a list of pairs, so a name may be repeated to send several values.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_token);
    }
    // The first account of the provider and use, given the credentials.
    qint64 readyAccount(const QString &name, const QString &type, const QString &apiJson)
    {
        for (const QVariant &item : api(QStringLiteral("api.account.search"), {{"type", type}})
                                        .list(QStringLiteral("account_list"))) {
            const Map account = toMap(item);
            // Names are compared in full within the one type asked for, and the first match ends
            // the search.
            if (account.text(QStringLiteral("name")) != name)
                continue;
            const qint64 id = account.integer(QStringLiteral("id"));
            const Map saved = api(QStringLiteral("api.account.save"),
                                  {{"id", QString::number(id)}, {"name", name}, {"type", type}, {"api", apiJson}});
            return codeOf(saved) == 0 ? id : -1;
        }
        return -1;
    }
    // Returns the whole reply, so a caller can test the code for existence or read the record
    // under "article".
    Map article(qint64 id) { return api(QStringLiteral("article.get"), {{"article_id", QString::number(id)}}); }
    // An id of "0" creates a record and any other id updates that record. The id comes from the
    // reply, and -1 stands for a refused save.
    qint64 saveArticle(const Fields &fields)
    {
        const Map reply = api(QStringLiteral("article.save"), fields);
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("article")).integer(QStringLiteral("id")) : -1;
    }
    // Returns as soon as the service has accepted the article, before its text is written; callers
    // poll the status for that. An empty title is accepted if there are keywords.
    qint64 queueArticle(const QString &title, const QStringList &keywords = {})
    {
        // The script is read by line: the language is on the second, the role and the tone follow,
        // and further lines are instructions that end up in the text. The last one, 多举例子, is
        // looked for later in the written article.
        Fields fields{{"title", title}, {"language", "英语"}, {"api_id", QString::number(m_textId)},
                      {"script", "01\n英语\n编辑\n轻松\n多举例子"}};
        // Each keyword is sent as its own field of the same name, which the service reads as a
        // list in the order sent.
        for (const QString &keyword : keywords)
            fields.append({"keywords", keyword});
        const Map reply = api(QStringLiteral("article.write.add"), fields);
        return codeOf(reply) == 0 ? reply.map(QStringLiteral("article")).integer(QStringLiteral("id")) : -1;
    }
    // A reply without an id gives -1, so a failed seeding cannot pass for a site.
    qint64 seedSite(const QString &domain)
    {
        const Map reply = api(QStringLiteral("test.seed.site"), {{"title", domain}, {"domain", domain}});
        return reply.integer(QStringLiteral("id"), -1);
    }
    // Counts the site's publishing tasks that are still to be done. The default of -1 keeps a
    // missing site or field apart from a true count of 0.
    qint64 remainOf(qint64 siteId)
    {
        return api(QStringLiteral("web.get"), {{"web_id", QString::number(siteId)}})
            .map(QStringLiteral("web"))
            .integer(QStringLiteral("article_remain"), -1);
    }

    MoorcellRunner m_service;
    // Empty until the administrator has signed in.
    QString m_token;
    // Text account with credentials, used wherever a model call should succeed.
    qint64 m_textId = 0;
    // Text account left without credentials, so that calls naming it are refused.
    qint64 m_blankTextId = 0;
    // Image account with credentials. Its negated value is sent in album_ids to have pictures
    // generated instead of taken from an album.
    qint64 m_imageId = 0;
    // Kept between the data rows of localKeywordsComeFromTheLibrary(), so the synonyms are added
    // to the library once.
    bool m_synonymsAdded = false;
};

// A failed check here stops the whole run, because Qt Test skips the test functions when
// initTestCase() fails. The order matters: settings, start, initialisation, sign-in, and only then
// the accounts, which need the token.
void MoorcellWritingTest::initTestCase()
{
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // Without a model delay the answers come at once, and steps of 40 ms let queued articles
    // finish well inside the timeouts of 5 and 8 seconds used below.
    m_service.setSetting(QStringLiteral("model_delay_ms"), QStringLiteral("0"));
    m_service.setSetting(QStringLiteral("article_write_step_ms"), QStringLiteral("40"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    QFile keyFile(m_service.serviceKeyFile());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    // The key is trimmed because a line end in the file would otherwise be sent as part of it.
    const auto session = signInFirstAdministrator(m_service.apiUrl(), QString::fromLatin1(keyFile.readAll()).trimmed(),
                                                  QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
    QVERIFY(session);
    m_token = session->token;
    m_textId = readyAccount(QStringLiteral("通义千问"), QStringLiteral("text"),
                            QStringLiteral("{\"API_KEY\":\"%1\",\"MODEL\":\"qwen-max\"}").arg(secretKey));
    QVERIFY(m_textId > 0);
    // Kimi is only looked up, never saved, so it stays without credentials. Giving it some in
    // another test would break the refusals that rely on m_blankTextId.
    for (const QVariant &item : api(QStringLiteral("api.account.search"), {{"type", "text"}})
                                    .list(QStringLiteral("account_list"))) {
        if (toMap(item).text(QStringLiteral("name")) == QStringLiteral("Kimi"))
            m_blankTextId = toMap(item).integer(QStringLiteral("id"));
    }
    QVERIFY(m_blankTextId > 0);
    m_imageId = readyAccount(QStringLiteral("智谱清言"), QStringLiteral("image"),
                             QStringLiteral("{\"API_KEY\":\"img-key\",\"MODEL\":\"cogview-3-plus\"}"));
    QVERIFY(m_imageId > 0);
}

// Each row pairs a method with the reply key that carries its result. The key must be present on
// success and absent on refusal.
void MoorcellWritingTest::modelMethodsNeedAReadyAccount_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("replyKey");
    QTest::newRow("title") << "article.title.take" << "title";
    QTest::newRow("summary") << "article.desc.take" << "desc";
    QTest::newRow("keywords") << "article.keywords.take" << "keywords";
    QTest::newRow("write") << "article.write" << "content";
    QTest::newRow("titles") << "article.title.make" << "title_list";
    QTest::newRow("queue") << "article.write.add" << "article";
}

void MoorcellWritingTest::modelMethodsNeedAReadyAccount()
{
    QFETCH(QString, method);
    QFETCH(QString, replyKey);
    // One set of fields serves all six methods, so each also gets some it may not need. The
    // account is then the only thing that differs between the refused calls and the answered one.
    const Fields fields{{"content", "<p>云服务器选购。</p>"}, {"title", "选购"}, {"ask", "生成3个标题"}};
    // Four ways of not being ready: no account chosen, an account without credentials, a ready
    // account of the wrong type, and an id that does not exist.
    for (const qint64 unready : {qint64(0), m_blankTextId, m_imageId, qint64(99999)}) {
        const Map refused = api(method, Fields{{"api_id", QString::number(unready)}} + fields);
        QVERIFY2(codeOf(refused) != 0, qPrintable(QString::number(unready)));
        QVERIFY(!refused.text(QStringLiteral("msg")).isEmpty());
        QVERIFY(!refused.contains(replyKey));
    }
    // For the "queue" row this success leaves a real article in the background queue, which the
    // service goes on to write during later tests.
    const Map answered = api(method, Fields{{"api_id", QString::number(m_textId)}} + fields);
    QCOMPARE(codeOf(answered), 0);
    QVERIFY(answered.contains(replyKey));
}

// The simulated model works out its answers from the text it is sent, so exact values can be
// expected.
void MoorcellWritingTest::modelAnswersComeFromTheInputs()
{
    const QString id = QString::number(m_textId);
    // The space and the full stop tell the three tools apart. The title ends at the full stop but
    // keeps the space, the summary keeps the whole text without tags, and the keywords are split
    // at both, which gives three.
    const QString content = QStringLiteral("<p>云服务器 选购指南。如何比较带宽</p>");
    QCOMPARE(api(QStringLiteral("article.title.take"), {{"api_id", id}, {"content", content}}).text("title"),
             QStringLiteral("云服务器 选购指南"));
    QCOMPARE(api(QStringLiteral("article.desc.take"), {{"api_id", id}, {"content", content}}).text("desc"),
             QStringLiteral("云服务器 选购指南。如何比较带宽"));
    QCOMPARE(textsOf(api(QStringLiteral("article.keywords.take"), {{"api_id", id}, {"content", content}})
                         .list(QStringLiteral("keywords"))),
             QStringList({"云服务器", "选购指南", "如何比较带宽"}));

    // An empty text is answered too.
    const Map emptyTitle = api(QStringLiteral("article.title.take"), {{"api_id", id}, {"content", ""}});
    QCOMPARE(codeOf(emptyTitle), 0);
    QVERIFY(!emptyTitle.text(QStringLiteral("title")).isEmpty());
    const Map emptyKeywords = api(QStringLiteral("article.keywords.take"), {{"api_id", id}, {"content", ""}});
    QCOMPARE(codeOf(emptyKeywords), 0);
    QVERIFY(emptyKeywords.list(QStringLiteral("keywords")).isEmpty());

    // Paragraphs from the title, keywords and script lines, with the inputs escaped.
    const Fields writeFields{{"api_id", id},
                             {"title", "<b>带宽</b>"},
                             {"keywords", "CDN"},
                             {"keywords", "延迟"},
                             {"script", "01\n英语\n运维工程师\n严谨\n列出三点\n给出结论"}};
    const QString written = api(QStringLiteral("article.write"), writeFields).text(QStringLiteral("content"));
    // The same request is sent twice to show that the written text is repeatable, with no random
    // or time-based part.
    QCOMPARE(written, api(QStringLiteral("article.write"), writeFields).text(QStringLiteral("content")));
    // The title's markup must arrive as visible text. The next check makes sure that no unescaped
    // copy of the tag appears elsewhere in the article.
    QVERIFY(written.startsWith(QStringLiteral("<p>&lt;b&gt;带宽&lt;/b&gt;")));
    QVERIFY(!written.contains(QStringLiteral("<b>")));
    // Each keyword opens a paragraph of its own, the role and tone appear somewhere in the text,
    // and each instruction line becomes a full paragraph.
    for (const char *part : {"<p>关于CDN", "<p>关于延迟", "运维工程师", "严谨", "<p>列出三点</p>", "<p>给出结论</p>"})
        QVERIFY2(written.contains(QString::fromUtf8(part)), part);
}

void MoorcellWritingTest::translationAndLanguages()
{
    const Fields query{{"trans_name", "百度翻译"}, {"query", "<p>你好 <b>世界</b></p>"}, {"from", "zh"}, {"to", "en"}};
    // Must run before the credentials are saved below, since the account stays ready for the rest
    // of the run.
    const Map unready = api(QStringLiteral("ai.trans"), query);
    QVERIFY(codeOf(unready) != 0);
    QVERIFY(!unready.contains(QStringLiteral("res")));
    QVERIFY(readyAccount(QStringLiteral("百度翻译"), QStringLiteral("trans"),
                         QStringLiteral("{\"APPID\":\"2024\",\"APISecret\":\"trans-secret\"}"))
            > 0);
    const Map translated = api(QStringLiteral("ai.trans"), query);
    QCOMPARE(codeOf(translated), 0);
    // Each run of text between tags is translated separately and the tags are left in place, so
    // the marker [en] appears twice. The space after 你好 survives as well.
    QCOMPARE(translated.text(QStringLiteral("res")), QStringLiteral("<p>[en] 你好 <b>[en] 世界</b></p>"));
    QVERIFY(!translated.text(QStringLiteral("res")).contains(QStringLiteral("trans-secret")));
    QCOMPARE(api(QStringLiteral("ai.trans"), {{"trans_name", "百度翻译"}, {"query", ""}, {"to", "en"}}).text("res"),
             QString());
    // The translator is chosen by name here, so an unknown name has to be refused even though
    // another translator is ready.
    QVERIFY(codeOf(api(QStringLiteral("ai.trans"), {{"trans_name", "无此翻译"}, {"query", "x"}, {"to", "en"}})) != 0);

    const Map languages = api(QStringLiteral("lan.search"), {{"g_name", "通义千问"}});
    QCOMPARE(codeOf(languages), 0);
    bool english = false;
    for (const QVariant &item : languages.list(QStringLiteral("lan_list"))) {
        const Map language = toMap(item);
        // The id has to arrive as a JSON number. A check through integer() alone might not notice
        // an id sent as text.
        QVERIFY(language.value(QStringLiteral("id")).typeId() != QMetaType::QString);
        english = english || (language.text(QStringLiteral("name")) == QStringLiteral("英语")
                              && language.integer(QStringLiteral("id")) > 0);
    }
    QVERIFY(english);
    const Map unknown = api(QStringLiteral("lan.search"), {{"g_name", "无此模型"}});
    QVERIFY(codeOf(unknown) != 0);
    QVERIFY(!unknown.text(QStringLiteral("msg")).isEmpty());
}

// The count is the number written before 个, 10 when no number is given, and at most 50. The
// "capped" row puts 80个 in the second field, which shows that all lines are read and not just the
// first. Digits and punctuation without any word give no titles, although 12 is a number.
void MoorcellWritingTest::titleCountFollowsTheInstruction_data()
{
    QTest::addColumn<QStringList>("ask");
    QTest::addColumn<int>("count");
    QTest::newRow("number") << QStringList{"请根据关键词 SEO、外链 生成12个英文文章标题"} << 12;
    QTest::newRow("default ten") << QStringList{"请根据标题 云服务器 生成英文文章标题"} << 10;
    QTest::newRow("capped") << QStringList{"生成", "80个 关于域名的标题"} << 50;
    QTest::newRow("no word") << QStringList{"12 ，。", ""} << 0;
    QTest::newRow("nothing") << QStringList{} << 0;
}

void MoorcellWritingTest::titleCountFollowsTheInstruction()
{
    QFETCH(QStringList, ask);
    QFETCH(int, count);
    Fields fields{{"api_id", QString::number(m_textId)}};
    // An empty list sends no "ask" field at all, which is still answered with success and no
    // titles.
    for (const QString &line : ask)
        fields.append({"ask", line});
    const Map reply = api(QStringLiteral("article.title.make"), fields);
    QCOMPARE(codeOf(reply), 0);
    const QStringList titles = textsOf(reply.list(QStringLiteral("title_list")));
    QCOMPARE(titles.size(), count);
    // A set drops repeats, so equal sizes mean that every title is different, even when 50 are
    // made from one instruction.
    QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), count);
    // An empty list has no first title to look at. Otherwise the title must hold a word from the
    // instruction; each row with titles offers one of these three.
    if (count > 0)
        QVERIFY(titles.first().contains(QStringLiteral("SEO")) || titles.first().contains(QString::fromUtf8("云服务器"))
                || titles.first().contains(QString::fromUtf8("生成")));
}

// Matches are listed in library order, not in the order of the text: the first row mentions SEO优化
// before 网站建设 but expects them the other way round. For an entry with synonyms, the synonym found
// in the text is returned, not the whole entry, and each one once however often it occurs.
void MoorcellWritingTest::localKeywordsComeFromTheLibrary_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("keywords");
    QTest::newRow("plain keywords in library order") << "<p>做SEO优化前先定网站建设方案</p>"
                                                     << QStringList({"网站建设", "SEO优化"});
    QTest::newRow("empty content") << "" << QStringList();
    QTest::newRow("first synonym") << "<p>今天吃了一个苹果</p>" << QStringList({"苹果"});
    QTest::newRow("second synonym") << "<p>Apple 发布了新品</p>" << QStringList({"Apple"});
    QTest::newRow("both synonyms, each once") << "<p>苹果就是 Apple，Apple 就是苹果</p>"
                                              << QStringList({"苹果", "Apple"});
    QTest::newRow("synonym stored with spaces and full-width bar") << "<p>买手机还是买电话</p>"
                                                                   << QStringList({"手机", "电话"});
    // Phone is first in the text but last in the result, because its entry was added to the
    // library after the other two.
    QTest::newRow("synonyms of several keywords") << "<p>用 Phone 看网站建设和苹果</p>"
                                                  << QStringList({"网站建设", "苹果", "Phone"});
    QTest::newRow("no synonym held") << "<p>香蕉和橙子</p>" << QStringList();
}

void MoorcellWritingTest::localKeywordsComeFromTheLibrary()
{
    QFETCH(QString, content);
    QFETCH(QStringList, keywords);
    // Qt Test calls this function once per row against the same service. The flag is set only
    // after the add has succeeded, so a failed add is tried again on the next row.
    if (!m_synonymsAdded) {
        // The second entry mixes both kinds of bar and has spaces around its words. It must still
        // split into 手机, Phone and 电话, each without spaces.
        QCOMPARE(codeOf(api(QStringLiteral("article.keyword.add"),
                            {{"gid", "1"}, {"keywords", "苹果|Apple"}, {"keywords", " 手机 ｜ Phone|电话"}})),
                 0);
        m_synonymsAdded = true;
    }
    const Map reply = api(QStringLiteral("article.keyword.take"), {{"content", content}});
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(textsOf(reply.list(QStringLiteral("keywords"))), keywords);
}

void MoorcellWritingTest::saveKeepsUnknownKeysAndFollowsCategories()
{
    // Creates a category at the top level, as parent_id "0" says, and returns its record with the
    // generated uni_key.
    const auto category = [this](const QString &name) {
        return api(QStringLiteral("article.cate.save"), {{"id", "0"}, {"name", name}, {"parent_id", "0"}})
            .map(QStringLiteral("cate"));
    };
    const Map news = category(QStringLiteral("新闻"));
    const Map guides = category(QStringLiteral("指南"));
    const QString newsKey = news.text(QStringLiteral("uni_key"));
    const QString guidesKey = guides.text(QStringLiteral("uni_key"));
    const Map child = api(QStringLiteral("article.cate.save"),
                          {{"id", "0"}, {"name", "入门"}, {"parent_id", QString::number(guides.integer("id"))}})
                          .map(QStringLiteral("cate"));

    // The category keys are sent as child, news and one that does not exist. Names with brackets
    // stand for nested values, so extra_info[seo] is read back as the key seo inside extra_info.
    const qint64 id = saveArticle({{"id", "0"},
                                   {"title", "初稿"},
                                   {"content", "<p>正文</p>"},
                                   {"keywords", "甲"},
                                   {"keywords", "乙"},
                                   {"cate_keys", child.text("uni_key")},
                                   {"cate_keys", newsKey},
                                   {"cate_keys", "nosuchkey"},
                                   {"cate_list[0][name]", "入门"},
                                   {"source_url", "https://example.com/a"},
                                   {"extra_info[seo]", "on"}});
    QVERIFY(id > 0);
    const Map stored = article(id).map(QStringLiteral("article"));
    // No status was sent, so a directly saved article gets 1, the same value that a queued one
    // reaches once it is written.
    QCOMPARE(stored.integer(QStringLiteral("status")), 1);
    QCOMPARE(textsOf(stored.list(QStringLiteral("keywords"))), QStringList({"甲", "乙"}));
    // The unknown key is dropped without an error and the others keep the order in which they were
    // sent.
    QCOMPARE(textsOf(stored.list(QStringLiteral("cate_keys"))), QStringList({child.text("uni_key"), newsKey}));
    const Map first = toMap(stored.list(QStringLiteral("cate_list")).value(0));
    QCOMPARE(first.text(QStringLiteral("name")), QStringLiteral("入门"));
    // The path was not sent by the client; the service takes it from the category tree. It lists
    // the ancestors only, so 入门 under 指南 gives just 指南.
    QCOMPARE(textsOf(first.list(QStringLiteral("path"))), QStringList{"指南"});
    QCOMPARE(stored.text(QStringLiteral("source_url")), QStringLiteral("https://example.com/a"));
    QCOMPARE(stored.map(QStringLiteral("extra_info")).text(QStringLiteral("seo")), QStringLiteral("on"));

    // No "keywords" or "cate_keys" means empty; kept keys stay; a copy names its parent.
    const Map resaved = api(QStringLiteral("article.save"), {{"id", QString::number(id)},
                                                             {"title", "二稿"},
                                                             {"content", "<p>改</p>"},
                                                             {"cate_keys", guidesKey},
                                                             {"status", "2"}})
                            .map(QStringLiteral("article"));
    QCOMPARE(resaved.text(QStringLiteral("title")), QStringLiteral("二稿"));
    QVERIFY(resaved.list(QStringLiteral("keywords")).isEmpty());
    QCOMPARE(textsOf(resaved.list(QStringLiteral("cate_keys"))), QStringList{guidesKey});
    QCOMPARE(resaved.integer(QStringLiteral("status")), 2);
    QCOMPARE(resaved.text(QStringLiteral("source_url")), QStringLiteral("https://example.com/a"));
    const qint64 copy = saveArticle({{"id", "0"}, {"title", "副本"}, {"parent_id", QString::number(id)}});
    QCOMPARE(article(copy).map(QStringLiteral("article")).integer(QStringLiteral("parent_id")), id);

    // An id that is not 0 must exist. Saving to an unknown one is refused and does not create an
    // article.
    QVERIFY(codeOf(api(QStringLiteral("article.save"), {{"id", "987654"}, {"title", "x"}})) != 0);
    QVERIFY(codeOf(article(987654)) != 0);
}

void MoorcellWritingTest::deleteBySelection()
{
    QList<qint64> ids;
    for (const char *title : {"清理 一", "清理 二", "清理 三", "保留"})
        ids.append(saveArticle({{"id", "0"}, {"title", QString::fromUtf8(title)}, {"content", "x"}}));
    // Checked first, because a refused save would put -1 into the list and make the later checks
    // of existence meaningless.
    QVERIFY(!ids.contains(-1));
    const auto exists = [this](qint64 id) { return codeOf(article(id)) == 0; };

    // check_ids [0]: nothing goes, and that is a success.
    QCOMPARE(codeOf(api(QStringLiteral("article.delete"), {{"check_all", "false"}, {"check_ids", "0"}})), 0);
    for (const qint64 id : ids)
        QVERIFY(exists(id));

    // Select-all under the search, except one unticked row.
    QCOMPARE(codeOf(api(QStringLiteral("article.delete"), {{"status", "1"},
                                                           {"check_all", "true"},
                                                           {"uncheck_ids", QString::number(ids[1])},
                                                           {"cate_id", "0"},
                                                           {"keyword_id", "0"},
                                                           {"keywords", "清理"}})),
             0);
    QVERIFY(!exists(ids[0]));
    QVERIFY(exists(ids[1]));
    QVERIFY(!exists(ids[2]));
    QVERIFY(exists(ids[3]));

    // "%" is literal; one empty keyword is no filter at all for ticked ids.
    QCOMPARE(codeOf(api(QStringLiteral("article.delete"), {{"check_all", "true"}, {"keywords", "%"}})), 0);
    QVERIFY(exists(ids[1]));
    // Without check_all only the listed ids go. The two titles have no word in common, so both
    // disappear only if the empty keyword is ignored.
    QCOMPARE(codeOf(api(QStringLiteral("article.delete"),
                        {{"check_ids", QString::number(ids[1])}, {"check_ids", QString::number(ids[3])},
                         {"keywords", ""}})),
             0);
    QVERIFY(!exists(ids[1]));
    QVERIFY(!exists(ids[3]));
}

void MoorcellWritingTest::pictureInsertion()
{
    // A negative entry in album_ids names an image account by its id, with the sign telling it
    // apart from an album.
    const QString negative = QString::number(-m_imageId);
    const auto insert = [this](const Fields &fields) {
        return api(QStringLiteral("article.img.insert"), fields);
    };
    // One picture after each h2 heading, aligned.
    const Map byH2 = insert({{"content", "<h2>甲</h2><p>一</p><h2>乙</h2><p>二</p>"},
                             {"album_ids", negative},
                             {"keywords", "图"},
                             {"every", "0"},
                             {"replace", "true"},
                             {"align", "center"}});
    QCOMPARE(codeOf(byH2), 0);
    // The file name is generated, so only its form is checked: gen- and 32 hexadecimal digits. The
    // keyword becomes the alt text.
    static const QRegularExpression picture(
        QStringLiteral("<p style=\"text-align:center\"><img src=\"(/static/image/gen-[0-9a-f]{32}\\.png)\" alt=\"图\"></p>"));
    const QString res = byH2.text(QStringLiteral("res"));
    QCOMPARE(res.count(QStringLiteral("<img")), 2);
    QVERIFY(res.startsWith(QStringLiteral("<h2>甲</h2><p style")));
    QVERIFY(res.contains(QStringLiteral("<h2>乙</h2><p style")));
    QVERIFY2(picture.match(res).hasMatch(), qPrintable(res));

    // Every 4 characters of text, at the next closing tag; no alignment.
    const Map every = insert({{"content", "<p>一二三四五</p><p>六七</p><p>八九十</p>"},
                              {"album_ids", negative},
                              {"every", "4"},
                              {"replace", "false"},
                              {"align", ""}});
    QCOMPARE(codeOf(every), 0);
    const QString spaced = every.text(QStringLiteral("res"));
    QCOMPARE(spaced.count(QStringLiteral("<p><img")), 2);
    QVERIFY2(spaced.startsWith(QStringLiteral("<p>一二三四五</p><p><img")), qPrintable(spaced));
    QVERIFY2(spaced.contains(QStringLiteral("<p>八九十</p><p><img")), qPrintable(spaced));
}

void MoorcellWritingTest::pictureRefusals()
{
    const qint64 album = api(QStringLiteral("image.album.save"), {{"name", "空相册"}, {"album_id", "0"}})
                             .map(QStringLiteral("album"))
                             .integer(QStringLiteral("id"));
    QVERIFY(album > 0);
    // In order: an album without pictures, no source at all, an account that is neither for images
    // nor ready, and a good source with no place to insert, since "every" is 0 and headings are
    // off.
    const QList<Fields> refused = {
        {{"content", "<p>x</p>"}, {"album_ids", QString::number(album)}, {"every", "1"}},
        {{"content", "<p>x</p>"}, {"every", "1"}},
        {{"content", "<p>x</p>"}, {"album_ids", QString::number(-m_blankTextId)}, {"every", "1"}},
        {{"content", "<p>x</p>"}, {"album_ids", QString::number(-m_imageId)}, {"every", "0"}, {"replace", "false"}},
    };
    for (const Fields &fields : refused) {
        const Map reply = api(QStringLiteral("article.img.insert"), fields);
        QVERIFY(codeOf(reply) != 0);
        QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    }
}

void MoorcellWritingTest::codeInsertion()
{
    const qint64 group = api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "统计"}})
                             .map(QStringLiteral("group"))
                             .integer(QStringLiteral("id"));
    const qint64 empty = api(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "空"}})
                             .map(QStringLiteral("group"))
                             .integer(QStringLiteral("id"));
    const QVariantList added = api(QStringLiteral("code.add"), {{"gid", QString::number(group)},
                                                                 {"content_list", "<i>A</i>"},
                                                                 {"content_list", "<i>B</i>"},
                                                                 {"content_list", "<i>C</i>"}})
                                   .list(QStringLiteral("code_list"));
    QCOMPARE(added.size(), 3);
    // The reply lists the snippets in the order they were sent, so index 2 is C. Its high sort
    // value moves it to the front for the insertions below.
    const qint64 third = toMap(added.at(2)).integer(QStringLiteral("id"));
    QCOMPARE(codeOf(api(QStringLiteral("code.update"),
                        {{"id", QString::number(third)}, {"content", "<i>C</i>"}, {"sort", "9999"}})),
             0);

    const Map reply = api(QStringLiteral("article.code.insert"), {{"content", "<p>一二三</p><p>四五六</p><p>七</p>"},
                                                                   {"gid_list", QString::number(group)},
                                                                   {"every", "3"},
                                                                   {"max", "2"}});
    QCOMPARE(codeOf(reply), 0);
    // Each of the first two paragraphs has exactly three characters, so a snippet follows each. C
    // comes first because of its sort value, then A. The last paragraph adds one character, and
    // the maximum of 2 is already used up, so B is left out.
    QCOMPARE(reply.text(QStringLiteral("res")), QStringLiteral("<p>一二三</p><i>C</i><p>四五六</p><i>A</i><p>七</p>"));
    // Defaults: every 100, max 1; too little text puts the snippet at the end.
    QCOMPARE(api(QStringLiteral("article.code.insert"), {{"content", "<p>短</p>"}, {"gid_list", QString::number(group)}})
                 .text(QStringLiteral("res")),
             QStringLiteral("<p>短</p><i>C</i>"));
    // A group without snippets is refused with a message; the content is not handed back unchanged
    // as a success.
    const Map none = api(QStringLiteral("article.code.insert"),
                         {{"content", "<p>x</p>"}, {"gid_list", QString::number(empty)}, {"every", "1"}});
    QVERIFY(codeOf(none) != 0);
    QVERIFY(!none.text(QStringLiteral("msg")).isEmpty());
}

void MoorcellWritingTest::queuedArticleIsWrittenWithinSeconds()
{
    // A title of only spaces counts as empty, and with no keywords there is nothing to write
    // about.
    const Map refused = api(QStringLiteral("article.write.add"),
                            {{"title", " "}, {"api_id", QString::number(m_textId)}, {"script", "01\n英语\n\n\n"}});
    QVERIFY(codeOf(refused) != 0);
    QVERIFY(!refused.text(QStringLiteral("msg")).isEmpty());

    const qint64 first = queueArticle(QString(), {QStringLiteral("域名"), QStringLiteral("备案")});
    const qint64 second = queueArticle(QStringLiteral("第二篇"));
    QVERIFY(first > 0);
    // Ids grow in the order of queueing. The publishing test depends on this when it selects
    // articles by a range of ids.
    QVERIFY(second > first);
    // Read straight after queueing, while the status is still 0 for waiting. The message is filled
    // during the wait and is empty again once the article is written.
    const Map queued = article(first).map(QStringLiteral("article"));
    QCOMPARE(queued.integer(QStringLiteral("status")), 0);
    QVERIFY(!queued.text(QStringLiteral("msg")).isEmpty());

    // The expression is evaluated anew on each try, so every try fetches the article again. The
    // wait ends as soon as the status is 1.
    QTRY_COMPARE_WITH_TIMEOUT(article(first).map(QStringLiteral("article")).integer(QStringLiteral("status")), 1, 5000);
    const Map written = article(first).map(QStringLiteral("article"));
    QCOMPARE(written.text(QStringLiteral("msg")), QString());
    // The article was queued without a title, so the title is made from its keywords, joined with
    // a space.
    QCOMPARE(written.text(QStringLiteral("title")), QStringLiteral("域名 备案"));
    QCOMPARE(written.text(QStringLiteral("language")), QStringLiteral("英语"));
    QVERIFY(written.text(QStringLiteral("content")).contains(QStringLiteral("<p>关于备案")));
    QVERIFY(written.text(QStringLiteral("content")).contains(QStringLiteral("多举例子")));
    QVERIFY(!written.text(QStringLiteral("description")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(article(second).map(QStringLiteral("article")).integer(QStringLiteral("status")), 1, 5000);
}

void MoorcellWritingTest::publishStartMakesTasksOnceWritten()
{
    const qint64 siteA = seedSite(QStringLiteral("a-publish.example"));
    const qint64 siteB = seedSite(QStringLiteral("b-publish.example"));
    QVERIFY(siteA > 0 && siteB > 0);
    QList<qint64> ids;
    for (const char *title : {"发布一", "发布二", "发布三"})
        ids.append(queueArticle(QString::fromUtf8(title)));
    // Saved between the queued articles so that its id falls inside the range published below.
    // This is the one that exclude_ids has to leave out.
    const qint64 other = saveArticle({{"id", "0"}, {"title", "不发布"}});
    QVERIFY(!ids.contains(-1));
    QVERIFY(other > ids.last());
    const qint64 last = queueArticle(QStringLiteral("发布四"));

    // Both starts in this test use these settings; the second changes only one2more and cron. With
    // one2more off, an article goes to a single site.
    const QVariantMap settings{
        {"gid", 1734400000000000LL},
        {"title", "任务_1234"},
        {"one2more", false},
        {"only", true},
        {"web", QVariantMap{{"gid", 0}, {"keyword", ""}, {"check_all", false},
                            {"check_ids", QVariantList{siteA, siteB}}, {"uncheck_ids", QVariantList{}}}},
        {"insert_img", QVariantMap{}},
        {"insert_code", QVariantMap{}},
        {"trans", QVariantMap{}},
        {"cron", QVariantMap{{"open", true}, {"start_time", "9:00"}, {"end_time", "18:30"}, {"every", 3}, {"max", 10}}},
    };
    // Sent right after queueing, without waiting for the texts. The tasks are to appear by
    // themselves as the articles get written.
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.start"), {{"min_id", QString::number(ids.first())},
                                                                   {"max_id", QString::number(last)},
                                                                   {"exclude_ids", QString::number(other)},
                                                                   {"publish", json(settings)}})),
             0);
    // One site each, in turn: four articles over two sites.
    QTRY_COMPARE_WITH_TIMEOUT(remainOf(siteA) + remainOf(siteB), 4, 8000);
    QCOMPARE(remainOf(siteA), 2);
    QCOMPARE(remainOf(siteB), 2);
    // The site list must report the same count as web.get, which remainOf() reads.
    const Map listed = api(QStringLiteral("web.search"), {{"page", "1"}, {"limit", "50"}, {"ids", QString::number(siteA)}});
    QCOMPARE(toMap(listed.list(QStringLiteral("web_list")).value(0)).integer(QStringLiteral("article_remain")), 2);

    // Every site for each written article; deleting an article takes its tasks.
    QVariantMap everySite = settings;
    everySite["one2more"] = true;
    everySite["cron"] = QVariantMap{{"open", false}};
    // The article is already written, so its tasks exist when the reply arrives and no waiting is
    // needed. One task for each site raises both counts from 2 to 3.
    QCOMPARE(codeOf(api(QStringLiteral("article.publish.start"), {{"min_id", QString::number(other)},
                                                                   {"max_id", QString::number(other)},
                                                                   {"publish", json(everySite)}})),
             0);
    QCOMPARE(remainOf(siteA), 3);
    QCOMPARE(remainOf(siteB), 3);
    QCOMPARE(codeOf(api(QStringLiteral("article.delete"), {{"check_ids", QString::number(other)}})), 0);
    QCOMPARE(remainOf(siteA), 2);
    QCOMPARE(remainOf(siteB), 2);
}

// Each row breaks one rule and expects the exact message for it. The cron rows name a site that
// exists, so the request gets past the site check and fails on the times.
void MoorcellWritingTest::publishRefusals_data()
{
    QTest::addColumn<QString>("publish");
    QTest::addColumn<QString>("message");
    // The id 1 is only a mark: publishRefusals() replaces it with the id of a site it has just
    // seeded, which is not known when the rows are built.
    const QVariantMap web{{"check_all", false}, {"check_ids", QVariantList{1}}, {"uncheck_ids", QVariantList{}}};
    const auto withCron = [&web](const QVariantMap &cron) { return json({{"web", web}, {"cron", cron}}); };
    QTest::newRow("not json") << "{web" << "发布设置格式不正确";
    QTest::newRow("no site") << json({{"web", QVariantMap{{"check_ids", QVariantList{}}}}}) << "请选择网站";
    QTest::newRow("unknown site") << json({{"web", QVariantMap{{"check_ids", QVariantList{777777}}}}}) << "请选择网站";
    QTest::newRow("bad start") << withCron({{"open", true}, {"start_time", "24:00"}, {"end_time", "23:59"}})
                               << "请输入正确的开始时间格式：00:00";
    // Equal times are refused too, as the end has to be later than the start.
    QTest::newRow("end first") << withCron({{"open", true}, {"start_time", "10:00"}, {"end_time", "10:00"}})
                               << "结束时间应该晚于开始时间";
    // From 10:00 to 10:02 there are two minutes, so an interval of three cannot fit. The limit in
    // the message is worked out from that window.
    QTest::newRow("every too long")
        << withCron({{"open", true}, {"start_time", "10:00"}, {"end_time", "10:02"}, {"every", 3}, {"max", 1}})
        << "最少间隔时间请不要超过2分钟";
}

void MoorcellWritingTest::publishRefusals()
{
    QFETCH(QString, publish);
    QFETCH(QString, message);
    const qint64 site = seedSite(QStringLiteral("refusal.example"));
    // A directly saved article counts as written, so an accepted start would give it a task at
    // once. That is what makes the final count of 0 meaningful.
    const qint64 id = saveArticle({{"id", "0"}, {"title", "待发"}});
    QString text = publish;
    // Rows without [1], such as the broken JSON or the unknown site, pass through unchanged.
    text.replace(QStringLiteral("[1]"), QStringLiteral("[%1]").arg(site));
    const Map reply = api(QStringLiteral("article.publish.start"),
                          {{"min_id", QString::number(id)}, {"max_id", QString::number(id)}, {"publish", text}});
    QVERIFY(codeOf(reply) != 0);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
    // A refused start must not leave tasks behind.
    QCOMPARE(remainOf(site), 0);
}

// The tests need an event loop for the waiting macros but no windows, so a QCoreApplication is
// enough and no display is required.
QTEST_GUILESS_MAIN(MoorcellWritingTest)
#include "tst_moorcell_writing.moc"
