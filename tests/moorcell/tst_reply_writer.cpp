// Replies written straight from the rows are the same text, character for
// character and key for key, as the same values built as objects and
// stringified: clients match exact characters of a reply. The list methods'
// replies are pinned as text, answered by the moorcell program over a data
// folder filled with odd records beforehand.

#include "JsonReply.h"
#include "SessionCrypto.h"
#include "Store.h"
#include "modules/SecretBox.h"
#include "modules/SiteRecords.h"
#include "support/ApiFormPost.h"
#include "support/MoorcellHelpers.h"
#include "support/MoorcellRunner.h"


#include <QTemporaryDir>
#include <QTest>

#include <regex>
#include <set>

namespace {

// The 32 bytes make this an AES-256 key, and the key-size test below takes it as its AES-256 row,
// so a replacement must keep that length. The host list test encrypts with it and
// withPasswordsOpened falls back to it, which keeps the two in step.
const std::string hostsKey = "0123456789abcdefGHIJKLMNOPQRSTUV";

// The encrypted passwords differ per call (throw-away characters): each is
// replaced by its decrypted text so that the rest can be compared as it is.
std::string withPasswordsOpened(const std::string &reply, const std::string &key = hostsKey,
                                const std::string &name = "password")
{
    // The match runs from the quoted key to the next quote, so it relies on encrypted text holding
    // no quote of its own. The quote before the name keeps a longer key that merely ends in it
    // from matching. The name goes into the pattern unescaped and must hold no regex signs;
    // "a_pwd" and "password" hold none.
    const std::regex password("\"" + name + "\":\"([^\"]*)\"");
    std::string result;
    // Marks the end of what has been copied so far. Each match first copies the stretch from here
    // to its start, then moves this to its end, so the text between two passwords is kept
    // untouched.
    auto from = reply.cbegin();
    for (std::sregex_iterator it(reply.begin(), reply.end(), password), end; it != end; ++it) {
        result.append(from, (*it)[0].first);
        const std::string encrypted = (*it)[1].str();
        const auto plain = moorcell::SessionCrypto::decrypt(key, encrypted);
        // The decrypted text goes back in as a JSON string, quotes and escapes included, so a
        // password p"w reads "p\"w" in the result and can be pinned like the other values. A value
        // that does not decrypt becomes a bare ? without quotes, which no properly written
        // password can equal, so the comparison with a pinned reply fails visibly.
        result += "\"" + name + "\":" + (plain ? moorcell::JsonReply::stringify(*plain) : std::string("?"));
        from = (*it)[0].second;
    }
    // Adds what follows the last match. A reply without the named key has no match at all and
    // comes back whole from here, which is why the list test can run this over replies that carry
    // no password.
    result.append(from, reply.cend());
    return result;
}

// Runs the statements in the given order inside one transaction of the store. They go in as
// complete SQL text without bound values, so quotes and control characters have to be written the
// SQL way by the caller.
void execute(moorcell::Store &store, const std::vector<std::string> &statements)
{
    store.transaction([&](Poco::Data::Session &session) {
        for (const std::string &sql : statements)
            session << sql, Poco::Data::Keywords::now;
        // The callback returns a value, but nothing here uses what the transaction gives back.
        return 0;
    });
}

// Sites, articles, products and product tasks as the store may hold them:
// Chinese text, quotes, backslashes and control characters, stored lists that
// are empty, hold nulls or other values, or are no JSON at all.
void storeListRecords(const std::string &dataDir)
{
    // Both objects are local and are gone when this function returns, before initTestCase starts
    // the program on the same folder. The secret box is made from that folder too, since the
    // program has to open the passwords stored here: the expected web.search replies show them in
    // plain text once the session encryption is taken off.
    moorcell::Store store(dataDir);
    moorcell::SecretBox secrets(dataDir);

    // The first site refers to this host by the id handed back. Its reply then shows host_id 1 and
    // the host's name with the quotes escaped, while the sites without a host answer 0 and an
    // empty name.
    moorcell::HostRow host;
    host.name = "主机 \"1\"";
    const std::int64_t hostId = moorcell::SiteRecords::insertHost(store, secrets, host);

    // Site 1 fills nearly every column with a value other than the default, so a column dropped or
    // swapped in the reply shows. Title, user and password carry quotes or backslashes, and the
    // tip a tab, to exercise escaping in different columns.
    moorcell::SiteRow site;
    site.title = "香港 \"主站\" \\ /";
    site.domains = {"a.example", "例子.中国"};
    site.hostId = hostId;
    site.appBase = "WordPress";
    site.image = "wp:6";
    site.status = 1;
    site.tip = "tab\there";
    site.ssl = true;
    site.sslAuto = 1;
    site.aUser = "admin\"x";
    site.aPwd = "p\"w\\密码";
    site.path = "/www/wwwroot/例子";
    site.articleRemain = 3;
    site.createTime = 1700000001;
    site.upTime = 1700000101;
    moorcell::SiteRecords::insertSite(store, secrets, site);
    moorcell::SiteRow bare;
    bare.path = "\x01路径\n";
    bare.createTime = bare.upTime = 1700000002;
    moorcell::SiteRecords::insertSite(store, secrets, bare);
    // These three become sites 3, 4 and 5. The UPDATE statements below address them by those ids,
    // so adding or removing an insertSite call above shifts the ids and breaks both the updates
    // and the expected replies.
    for (int i = 3; i <= 5; ++i) {
        moorcell::SiteRow other;
        other.title = "站点" + std::to_string(i);
        other.aPwd = "pw" + std::to_string(i);
        other.createTime = other.upTime = 1700000000 + i;
        moorcell::SiteRecords::insertSite(store, secrets, other);
    }
    execute(store, {
        "UPDATE web SET domain = '[null,\"x.test\",5,\"\\u4e2d\\u6587\",true,1.5]' WHERE id = 3",
        "UPDATE web SET domain = '{\"a\":1}' WHERE id = 4",
        "UPDATE web SET domain = '[ \"spaced.test\" , \"b\\\"q\\\\\\/\\t\" ]' WHERE id = 5",

        "INSERT INTO articles (id, title, description, keywords, thumbnail, status, msg, language, create_time, "
           "update_time) VALUES (1, '文章 \"一\" \\ 换行' || char(10), '摘要' || char(1), '[\"建站\",\"SEO \\\"优化\\\"\"]', "
           "'/static/a.png', 1, '', 'zh', 1700000001, 1700000011)",
        "INSERT INTO articles (id, title, keywords, status, msg, create_time, update_time) "
           "VALUES (2, '任务中', '[null,3,\"x\",1.5]', 2, '发布失败' || char(9) || '原因', 1700000002, 1700000012)",
        "INSERT INTO article_tasks (article_id, name, msg, failed) VALUES (2, '配图', '配图失败：超时', 1)",
        "INSERT INTO articles (id, title, keywords, status, create_time) VALUES (3, '坏关键词', 'not json', 0, 3)",
        "INSERT INTO articles (id, title, keywords, status, create_time) VALUES (4, '', '[]', 1, 4)",

        "INSERT INTO product_cates (id, name, uni_key) VALUES (1, '服饰 \"男\"', 'aaaaaa'), (2, '男装\\', 'aaaaaabbbbbb')",
        "INSERT INTO product_tags (id, name) VALUES (1, '新品'), (2, '包' || char(10) || '邮')",
        "INSERT INTO products (id, web_id, title, image, currency, min_price, max_price, stock_quantity, sku, "
           "create_time) VALUES (1, 0, '商品 \"A\" \\', '/static/product/p1.png', 'USD', '12', '9.90', 'n/a', "
           "'S' || char(9) || '1', 1700000000)",
        "INSERT INTO products (id, web_id, title, min_price, max_price, stock_quantity, create_time) "
           "VALUES (2, 4, '无图', '-3', '1e5', ' 7 ', 1700000002)",
        "INSERT INTO products (id, title, min_price, max_price, stock_quantity, sku, create_time) "
           "VALUES (3, '大数', '99999999999999999999', '0.1', '-0', '长', 3)",
        "INSERT INTO product_cate_links (product_id, cate_id) VALUES (1, 2), (1, 1)",
        "INSERT INTO product_tag_links (product_id, tag_id) VALUES (1, 2), (1, 1), (3, 1)",

        "INSERT INTO product_tasks (id, type, web_id, title, diff, rate, step, msg) VALUES "
           "(1, 'publish', 1, '发布商品到香港 \"主站\" \\ /', '2.50', '1.1', 0, '等待发布'), "
           "(2, 'publish', 2, '发布商品到' || char(1) || '站', '0', '1', 2, '正在发布商品'), "
           "(3, 'publish', 3, '发布商品到站点3', '-1', '99999999999999999999', 3, '发布完成：3个商品'), "
           "(4, 'import', 2, '从站点2导入商品', '0', '1', 0, '等待导入')",

        "INSERT INTO web_groups (id, name) VALUES (2, '分组 \"二\" \\'), (3, '空' || char(10))",

        "INSERT INTO code_groups (id, name) VALUES (1, '代码 \"组\"'), (2, '')",
        "INSERT INTO code_snippets (id, gid, content, sort) VALUES (1, 1, '<script>alert(\"x\")</script>\\' || char(10), 0), "
           "(2, 1, '置顶', 9999), (3, 2, 'tab' || char(9) || char(1), 5)",

        "INSERT INTO image_albums (id, name, create_time) VALUES (1, '相册 \"一\"', 1), (2, '空相册\\', 2)",
        "INSERT INTO images (id, album_id, path, keywords, create_time) VALUES "
           "(1, 1, '/static/image/a.png', '[\"风景\",\"\\\"引号\\\"\"]', 1), "
           "(2, 1, '/static/image/b.png', '[null,3,\"x\",\"风景\"]', 2), "
           "(3, 1, '/static/image/c\"d.png', 'not json', 3)",

        "INSERT INTO keyword_groups (id, name, create_time) VALUES (2, '组 \"二\"', 5)",
        "INSERT INTO keyword_groups (id, name, create_time, auto_write, script, api_id, cate_keys, publish, day_total, "
           "msg, day_written, written_day) VALUES (3, '自动' || char(9), 6, 0, '写 \"{keyword}\" \\', 7, "
           "'[\"aaaaaa\",null,2]', '{\"web\":[1]}', 5, '完成' || char(10), 3, '2000-01-01')",
        "INSERT INTO keywords (id, group_id, name, articles, create_time) VALUES "
           "(6, 2, '关键词 \"六\" \\|同义', 3, 1700000006), (7, 2, 'tab' || char(9), 0, 7)",

        "INSERT INTO article_cates (id, name, uni_key, create_time) VALUES (1, '新闻 \"一\"', 'aaaaaa', 1), "
           "(2, '子\\', 'aaaaaabbbbbb', 2), (3, '科技', 'cccccc', 3), (4, '孙' || char(10), 'aaaaaabbbbbbdddddd', 4), "
           "(5, '孤儿', 'zzzzzzyyyyyy', 5), (6, '子二', 'aaaaaaeeeeee', 6)",

        "INSERT INTO site_codes (id, name, content) VALUES (3, '代码 \"三\" \\' || char(10), '<b>')",

        "INSERT INTO publish_batches (id, gid, title, settings, create_time) VALUES "
           "(1, 2, '批次 \"一\" \\', '{\"trans\":{\"api_name\":\"翻译 \\\"甲\\\"\"},\"insert_img\":{\"every\":3,"
           "\"replace\":true},\"insert_code\":{\"every\":2}}', 10), "
           "(2, 0, '', '{}', 11), "
           "(3, 1, '数字设置', '{\"trans\":{\"api_name\":5},\"insert_img\":{\"every\":2.7,\"replace\":0},"
           "\"insert_code\":{\"every\":-1}}', 12)",
        "INSERT INTO publish_tasks (id, batch_id, article_id, web_id, status, msg, send_time, create_time) VALUES "
           "(1, 1, 1, 1, 2, '发布成功' || char(10), '2024-01-02 03:04:05', 100), "
           "(2, 1, 99, 99, -1, '', '', 101), "
           "(3, 2, 2, 3, 3, '失败：\"超时\"', '2024-01-03 00:00:00', 102), "
           "(4, 3, 4, 5, 1, 'tab' || char(9), '', 103)",
    });
}

// The body of one call; the service's address in it (the product pictures')
// reads "http://service".
std::string call(quint16 port, const std::string &token, const std::vector<std::pair<std::string, std::string>> &fields)
{
    // A fresh connection for each call, so no row depends on the state an earlier row left on a
    // connection.
    Poco::Net::HTTPClientSession session("127.0.0.1", Poco::UInt16(port));
    // The fields are copied because the token is added to them; the table row's own list stays as
    // it was.
    auto withToken = fields;
    withToken.emplace_back("access_token", token);
    std::string body = postApiForm(session, withToken);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    // The port is known only at run time, so a picture address holding it could not be pinned as
    // text. The search goes on from the place just replaced, and the loop ends because the new
    // text does not contain the old one.
    for (std::size_t at = body.find(origin); at != std::string::npos; at = body.find(origin, at))
        body.replace(at, origin.size(), "http://service");
    return body;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

} // namespace

// Holds one running program for the whole class: initTestCase fills the folder, starts it and
// signs in, and the list rows then query it with the shared token. The other tests call the
// library directly; the host list test opens a store in a folder of its own, so it cannot disturb
// the pinned replies. Qt Test pairs each function ending in _data with the test of the same name
// and runs that test once per row.
class ReplyWriterTest : public QObject
{
    Q_OBJECT

    MoorcellRunner m_service;
    // Declared after the service and therefore destroyed before it, removing the folder. The
    // program has to be stopped by then, which cleanupTestCase does.
    QTemporaryDir m_dataDir;
    // Sent with each list call as access_token.
    std::string m_token;
    // The key that opens the passwords in the program's replies, as opposed to hostsKey, which
    // serves the tests that call the library directly.
    std::string m_sessionKey;

private slots:
    // The order matters: the records go in first, then the folder and the setting are handed over,
    // and only then does the program start. A check that fails here makes Qt Test leave out the
    // test functions, so they do not run with an empty token.
    void initTestCase()
    {
        QVERIFY(m_dataDir.isValid());
        storeListRecords(m_dataDir.path().toStdString());
        m_service.setDataDir(m_dataDir.path());
        // The product tasks stay at their stored step.
        m_service.setSetting(QStringLiteral("product_step_ms"), QStringLiteral("60000"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        // The result is checked before it is dereferenced below. Token and session key come from
        // the same sign-in and belong together: the passwords in replies to this token open with
        // this key.
        const auto signedIn = MoorcellHelpers::signInFresh(m_service);
        QVERIFY(signedIn);
        m_token = signedIn->token.toStdString();
        m_sessionKey = signedIn->sessionKey.toStdString();
        QVERIFY(!m_token.empty());
    }

    // Runs after the last test and ends the program while its data folder still exists.
    void cleanupTestCase() { m_service.stop(); }

    // The list methods' replies, character for character, over records of
    // every kind the store holds.
    void listRepliesKeepTheirText_data()
    {
        // The column names must be the same as those fetched in listRepliesKeepTheirText. The
        // expected text is the reply after its passwords are opened and the service address is
        // replaced, not the raw body.
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QByteArray>("expected");
        // Newest id first. Site 3 shows how a mixed list is read: null is dropped, while 5, true
        // and 1.5 become texts, so six stored items give five. Site 4 stores an object instead of
        // a list and answers []. Site 5 loses the blanks between its items, and its \/ is written
        // as a plain slash.
        QTest::newRow("web.search, a page")
            << Fields{{"method", "web.search"}, {"page", "1"}, {"limit", "20"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"web_list\":[{\"id\":5,\"title\":\"站点5\",\"domain\":[\"spaced.test\",\"b\\\"q\\\\/\\t\"],"
                          "\"gid\":1,\"host_id\":0,\"host_name\":\"\",\"app_base\":\"\",\"image\":\"\",\"status\":0,\"tip\":\"\",\"msg\":\"\","
                          "\"ssl\":false,\"ssl_auto\":0,\"a_user\":\"\",\"a_pwd\":\"pw5\",\"path\":\"\",\"article_remain\":0,"
                          "\"create_time\":1700000005,\"up_time\":1700000005},"
                          "{\"id\":4,\"title\":\"站点4\",\"domain\":[],\"gid\":1,\"host_id\":0,\"host_name\":\"\",\"app_base\":\"\",\"image\":\"\","
                          "\"status\":0,\"tip\":\"\",\"msg\":\"\",\"ssl\":false,\"ssl_auto\":0,\"a_user\":\"\",\"a_pwd\":\"pw4\",\"path\":\"\","
                          "\"article_remain\":0,\"create_time\":1700000004,\"up_time\":1700000004},"
                          "{\"id\":3,\"title\":\"站点3\",\"domain\":[\"x.test\",\"5\",\"中文\",\"true\",\"1.5\"],\"gid\":1,\"host_id\":0,\"host_name\":\"\","
                          "\"app_base\":\"\",\"image\":\"\",\"status\":0,\"tip\":\"\",\"msg\":\"\",\"ssl\":false,\"ssl_auto\":0,\"a_user\":\"\","
                          "\"a_pwd\":\"pw3\",\"path\":\"\",\"article_remain\":0,\"create_time\":1700000003,\"up_time\":1700000003},"
                          "{\"id\":2,\"title\":\"\",\"domain\":[],\"gid\":1,\"host_id\":0,\"host_name\":\"\",\"app_base\":\"\",\"image\":\"\","
                          "\"status\":0,\"tip\":\"\",\"msg\":\"\",\"ssl\":false,\"ssl_auto\":0,\"a_user\":\"\",\"a_pwd\":\"\",\"path\":\"\\u0001路径\\n\","
                          "\"article_remain\":0,\"create_time\":1700000002,\"up_time\":1700000002},"
                          "{\"id\":1,\"title\":\"香港 \\\"主站\\\" \\\\ /\",\"domain\":[\"a.example\",\"例子.中国\"],\"gid\":1,\"host_id\":1,"
                          "\"host_name\":\"主机 \\\"1\\\"\",\"app_base\":\"WordPress\",\"image\":\"wp:6\",\"status\":1,\"tip\":\"tab\\there\",\"msg\":\"\","
                          "\"ssl\":true,\"ssl_auto\":1,\"a_user\":\"admin\\\"x\",\"a_pwd\":\"p\\\"w\\\\密码\",\"path\":\"/www/wwwroot/例子\","
                          "\"article_remain\":3,\"create_time\":1700000001,\"up_time\":1700000101}],\"total\":5}");
        // With the ids running 5, 4, 3, 2, 1 and two to a page, the second page holds 3 and 2. The
        // total stays 5, as it counts the matches and not the page.
        QTest::newRow("web.search, the second page of 2")
            << Fields{{"method", "web.search"}, {"page", "2"}, {"limit", "2"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"web_list\":[{\"id\":3,\"title\":\"站点3\",\"domain\":[\"x.test\",\"5\",\"中文\",\"true\",\"1.5\"],"
                          "\"gid\":1,\"host_id\":0,\"host_name\":\"\",\"app_base\":\"\",\"image\":\"\",\"status\":0,\"tip\":\"\",\"msg\":\"\","
                          "\"ssl\":false,\"ssl_auto\":0,\"a_user\":\"\",\"a_pwd\":\"pw3\",\"path\":\"\",\"article_remain\":0,"
                          "\"create_time\":1700000003,\"up_time\":1700000003},"
                          "{\"id\":2,\"title\":\"\",\"domain\":[],\"gid\":1,\"host_id\":0,\"host_name\":\"\",\"app_base\":\"\",\"image\":\"\","
                          "\"status\":0,\"tip\":\"\",\"msg\":\"\",\"ssl\":false,\"ssl_auto\":0,\"a_user\":\"\",\"a_pwd\":\"\",\"path\":\"\\u0001路径\\n\","
                          "\"article_remain\":0,\"create_time\":1700000002,\"up_time\":1700000002}],\"total\":5}");
        // With no match the list is still there as [] and the total is 0; the keys do not vanish.
        QTest::newRow("web.search, none found")
            << Fields{{"method", "web.search"}, {"keywords", "不存在"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"web_list\":[],\"total\":0}");
        // Article 2 is stored with status 2 and a message of its own, but the failed entry in
        // article_tasks wins: the reply gives status 0 and the task's message. Its keywords also
        // show that null becomes an empty text here, whereas the site domains drop it. Article 3,
        // whose keywords are no JSON, answers an empty list.
        QTest::newRow("article.search") << Fields{{"method", "article.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"article_list\":[{\"id\":4,\"title\":\"\",\"description\":\"\",\"keywords\":[],"
                          "\"thumbnail\":\"\",\"status\":1,\"msg\":\"\",\"language\":\"\",\"create_time\":4,\"update_time\":0},"
                          "{\"id\":3,\"title\":\"坏关键词\",\"description\":\"\",\"keywords\":[],\"thumbnail\":\"\",\"status\":0,\"msg\":\"\","
                          "\"language\":\"\",\"create_time\":3,\"update_time\":0},"
                          "{\"id\":2,\"title\":\"任务中\",\"description\":\"\",\"keywords\":[\"\",\"3\",\"x\",\"1.5\"],\"thumbnail\":\"\",\"status\":0,"
                          "\"msg\":\"配图失败：超时\",\"language\":\"\",\"create_time\":1700000002,\"update_time\":1700000012},"
                          "{\"id\":1,\"title\":\"文章 \\\"一\\\" \\\\ 换行\\n\",\"description\":\"摘要\\u0001\",\"keywords\":[\"建站\",\"SEO \\\"优化\\\"\"],"
                          "\"thumbnail\":\"/static/a.png\",\"status\":1,\"msg\":\"\",\"language\":\"zh\",\"create_time\":1700000001,"
                          "\"update_time\":1700000011}],\"total\":4}");
        QTest::newRow("article.search, none found")
            << Fields{{"method", "article.search"}, {"keywords", "不存在"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"article_list\":[],\"total\":0}");
        // Prices and stock are stored as texts and answered as numbers where they read as plain
        // ones: '9.90' gives 9.9, ' 7 ' gives 7 and '-0' gives 0. The rest stay texts, such as
        // 'n/a', '1e5' and the twenty-digit price, which is beyond 64 bits. A stored picture path
        // gets the service address in front, an empty one stays empty. Categories and tags come by
        // ascending id although their links were inserted the other way round.
        QTest::newRow("product.search") << Fields{{"method", "product.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"product_list\":[{\"id\":3,\"title\":\"大数\",\"image\":\"\",\"currency\":\"\","
                          "\"min_price\":\"99999999999999999999\",\"max_price\":0.1,\"stock_quantity\":0,\"sku\":\"长\",\"cate_list\":[],"
                          "\"tag_list\":[{\"id\":1,\"name\":\"新品\"}],\"web_id\":0,\"create_time\":3},"
                          "{\"id\":2,\"title\":\"无图\",\"image\":\"\",\"currency\":\"\",\"min_price\":-3,\"max_price\":\"1e5\",\"stock_quantity\":7,"
                          "\"sku\":\"\",\"cate_list\":[],\"tag_list\":[],\"web_id\":4,\"create_time\":1700000002},"
                          "{\"id\":1,\"title\":\"商品 \\\"A\\\" \\\\\",\"image\":\"http://service/static/product/p1.png\",\"currency\":\"USD\","
                          "\"min_price\":12,\"max_price\":9.9,\"stock_quantity\":\"n/a\",\"sku\":\"S\\t1\",\"cate_list\":[{\"id\":1,"
                          "\"name\":\"服饰 \\\"男\\\"\"},"
                          "{\"id\":2,\"name\":\"男装\\\\\"}],\"tag_list\":[{\"id\":1,\"name\":\"新品\"},"
                          "{\"id\":2,\"name\":\"包\\n邮\"}],\"web_id\":0,\"create_time\":1700000000}],\"total\":3}");
        // The category picks the product but does not narrow what is shown of it: product 1 is
        // found through category 2 and still lists categories 1 and 2.
        QTest::newRow("product.search, a category")
            << Fields{{"method", "product.search"}, {"cate_id", "2"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"product_list\":[{\"id\":1,\"title\":\"商品 \\\"A\\\" \\\\\","
                          "\"image\":\"http://service/static/product/p1.png\",\"currency\":\"USD\",\"min_price\":12,\"max_price\":9.9,"
                          "\"stock_quantity\":\"n/a\",\"sku\":\"S\\t1\",\"cate_list\":[{\"id\":1,\"name\":\"服饰 \\\"男\\\"\"},"
                          "{\"id\":2,\"name\":\"男装\\\\\"}],\"tag_list\":[{\"id\":1,\"name\":\"新品\"},"
                          "{\"id\":2,\"name\":\"包\\n邮\"}],\"web_id\":0,\"create_time\":1700000000}],\"total\":1}");
        QTest::newRow("product.search, no such category")
            << Fields{{"method", "product.search"}, {"cate_id", "999"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"product_list\":[],\"total\":0}");
        // Without a type the publish tasks are answered and import task 4 is left out. They come
        // in ascending id order, unlike the products. The two rates follow the same number rule as
        // the prices, so '2.50' gives 2.5 and the twenty-digit rate stays a text. This reply has
        // no total.
        QTest::newRow("product.cron.search") << Fields{{"method", "product.cron.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"web_list\":[{\"id\":1,\"title\":\"发布商品到香港 \\\"主站\\\" \\\\ /\",\"type\":\"publish\","
                          "\"web_id\":1,\"diff_price\":2.5,\"rate_price\":1.1,\"repeat\":0,\"msg\":\"等待发布\"},"
                          "{\"id\":2,\"title\":\"发布商品到\\u0001站\",\"type\":\"publish\",\"web_id\":2,\"diff_price\":0,\"rate_price\":1,\"repeat\":0,"
                          "\"msg\":\"正在发布商品\"},"
                          "{\"id\":3,\"title\":\"发布商品到站点3\",\"type\":\"publish\",\"web_id\":3,\"diff_price\":-1,"
                          "\"rate_price\":\"99999999999999999999\",\"repeat\":0,\"msg\":\"发布完成：3个商品\"}]}");
        // Task 4 is the only import task stored, and naming the type brings it in while the three
        // publish tasks drop out.
        QTest::newRow("product.cron.search, imports")
            << Fields{{"method", "product.cron.search"}, {"type", "import"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"web_list\":[{\"id\":4,\"title\":\"从站点2导入商品\",\"type\":\"import\",\"web_id\":2,"
                          "\"diff_price\":0,\"rate_price\":1,\"repeat\":0,\"msg\":\"等待导入\"}]}");
        // An unknown type is answered as success with an empty list, not as an error.
        QTest::newRow("product.cron.search, none")
            << Fields{{"method", "product.cron.search"}, {"type", "other"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"web_list\":[]}");

        // Group 1 is not among the records filled in beforehand, yet it is answered and counts all
        // five sites, which were stored without a group of their own. Groups 2 and 3 have no sites
        // and are still listed, with 0.
        QTest::newRow("web.group.search") << Fields{{"method", "web.group.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"group_list\":[{\"id\":1,\"name\":\"默认分组\",\"total_web\":5},{\"id\":2,\"name\":\"分组 \\\"二\\\" \\\\\","
                          "\"total_web\":0},{\"id\":3,\"name\":\"空\\n\",\"total_web\":0}]}");
        QTest::newRow("code.group.search") << Fields{{"method", "code.group.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"group_list\":[{\"id\":2,\"name\":\"\"},{\"id\":1,\"name\":\"代码 \\\"组\\\"\"}]}");
        // The order is not by sort value alone: snippet 2 with 9999 leads, but snippet 1 with 0
        // still comes before snippet 3 with 5, which is in another group.
        QTest::newRow("code.search") << Fields{{"method", "code.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"code_list\":[{\"id\":2,\"gid\":1,\"content\":\"置顶\",\"sort\":9999},{\"id\":1,\"gid\":1,"
                          "\"content\":\"<script>alert(\\\"x\\\")</script>\\\\\\n\",\"sort\":0},{\"id\":3,\"gid\":2,\"content\":\"tab\\t\\u0001\","
                          "\"sort\":5}],\"total\":3}");
        // Both conditions must hold. Snippet 2 is in group 1 but lacks the word and snippet 3 is
        // in group 2, which leaves snippet 1 and a total of 1.
        QTest::newRow("code.search, a group and a word") << Fields{{"method", "code.search"}, {"gid", "1"}, {"keyword", "script"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"code_list\":[{\"id\":1,\"gid\":1,\"content\":\"<script>alert(\\\"x\\\")</script>\\\\\\n\","
                          "\"sort\":0}],\"total\":1}");
        // A page behind the end gives an empty list, while the total still reports all three
        // snippets.
        QTest::newRow("code.search, past the last page") << Fields{{"method", "code.search"}, {"page", "2"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"code_list\":[],\"total\":3}");
        // The page number itself fits in 64 bits, but multiplied by a page size of 10 or more it
        // passes 9223372036854775807. The answer must still be that of any page past the end: an
        // empty list and the true total, not the first page or an error.
        QTest::newRow("code.search, a page past any offset")
            << Fields{{"method", "code.search"}, {"page", "999999999999999999"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"code_list\":[],\"total\":3}");
        // An album's thumbnail is the path of its image with the highest id, here image 3 of album
        // 1, with the quote in the path escaped. An album without images answers an empty text.
        QTest::newRow("image.album.search") << Fields{{"method", "image.album.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"album_list\":[{\"id\":2,\"name\":\"空相册\\\\\",\"thumbnail\":\"\"},{\"id\":1,\"name\":\"相册 \\\"一\\\"\","
                          "\"thumbnail\":\"/static/image/c\\\"d.png\"}]}");
        // The keywords are given twice, as objects with a name and as plain texts, and both must
        // hold the same items. Null is dropped here too: image 2 stores four values and answers
        // three. Image 3, whose stored text is no JSON, has both lists empty.
        QTest::newRow("image.search") << Fields{{"method", "image.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"image_list\":[{\"id\":3,\"album_id\":1,\"path\":\"/static/image/c\\\"d.png\",\"keyword_list\":[],"
                          "\"keywords\":[]},{\"id\":2,\"album_id\":1,\"path\":\"/static/image/b.png\",\"keyword_list\":[{\"name\":\"3\"},"
                          "{\"name\":\"x\"},{\"name\":\"风景\"}],\"keywords\":[\"3\",\"x\",\"风景\"]},{\"id\":1,\"album_id\":1,\"path\":\"/static/image/a.png\","
                          "\"keyword_list\":[{\"name\":\"风景\"},{\"name\":\"\\\"引号\\\"\"}],\"keywords\":[\"风景\",\"\\\"引号\\\"\"]}],\"total\":3}");
        // Images 1 and 2 carry the word; image 3 is in the same album but has no readable
        // keywords, so the total is 2.
        QTest::newRow("image.search, an album and a word") << Fields{{"method", "image.search"}, {"album_id", "1"}, {"keywords", "风景"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"image_list\":[{\"id\":2,\"album_id\":1,\"path\":\"/static/image/b.png\",\"keyword_list\":[{\"name\":\"3\"},"
                          "{\"name\":\"x\"},{\"name\":\"风景\"}],\"keywords\":[\"3\",\"x\",\"风景\"]},{\"id\":1,\"album_id\":1,\"path\":\"/static/image/a.png\","
                          "\"keyword_list\":[{\"name\":\"风景\"},{\"name\":\"\\\"引号\\\"\"}],\"keywords\":[\"风景\",\"\\\"引号\\\"\"]}],\"total\":2}");
        QTest::newRow("image.search, an empty album") << Fields{{"method", "image.search"}, {"album_id", "2"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"image_list\":[],\"total\":0}");
        QTest::newRow("product.tag.search") << Fields{{"method", "product.tag.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"tag_list\":[{\"id\":1,\"name\":\"新品\"},{\"id\":2,\"name\":\"包\\n邮\"}]}");
        // Without a parent key just the top level is answered, so category 2 is missing here. The
        // path of a top-level category is null in this method, while article.cate.search answers
        // [] for it; clients see the difference, so the two must not be evened out.
        QTest::newRow("product.cate.search") << Fields{{"method", "product.cate.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"cate_list\":[{\"id\":1,\"name\":\"服饰 \\\"男\\\"\",\"uni_key\":\"aaaaaa\",\"path\":null}]}");
        // A child's key is its parent's key with six more characters, aaaaaa followed by bbbbbb.
        // The path lists the names of the categories above it, without its own.
        QTest::newRow("product.cate.search, a level below") << Fields{{"method", "product.cate.search"}, {"parent_key", "aaaaaa"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"cate_list\":[{\"id\":2,\"name\":\"男装\\\\\",\"uni_key\":\"aaaaaabbbbbb\",\"path\":[\"服饰 \\\"男\\\"\"]}]}");
        QTest::newRow("product.cate.search, no such parent") << Fields{{"method", "product.cate.search"}, {"parent_key", "zzzzzz"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"cate_list\":[]}");
        // Entries 1 and 2 are not filled in by storeListRecords, which is why the record added
        // there has id 3. The newest id comes first, and the stored content is not part of the
        // reply.
        QTest::newRow("code.web.search")
            << Fields{{"method", "code.web.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"code_list\":[{\"id\":3,\"name\":\"代码 \\\"三\\\" \\\\\\n\"},{\"id\":2,\"name\":\"底部悬浮广告\"},"
                          "{\"id\":1,\"name\":\"百度统计代码\"}]}");
        QTest::newRow("code.web.search, a word")
            << Fields{{"method", "code.web.search"}, {"keywords", "三"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"code_list\":[{\"id\":3,\"name\":\"代码 \\\"三\\\" \\\\\\n\"}]}");
        // A batch's settings may hold a number where a text is read (its
        // text is answered) or a fraction where a count is read (its whole
        // part): the list is answered all the same.
        QTest::newRow("article.publish.search, settings of other types")
            << Fields{{"method", "article.publish.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"publish_list\":[{\"id\":4,\"title\":\"数字设置\",\"gid\":1,\"batch_id\":3,\"article_id\":4,"
                          "\"article_title\":\"\",\"web_id\":5,\"web_domain\":\"spaced.test\",\"send_time\":\"\",\"status\":1,\"msg\":\"tab\\t\","
                          "\"trans_name\":\"5\",\"img_every\":2,\"img_replace\":false,\"code_every\":-1,\"create_time\":103},{\"id\":3,\"title\":\"\","
                          "\"gid\":0,\"batch_id\":2,\"article_id\":2,\"article_title\":\"任务中\",\"web_id\":3,\"web_domain\":\"\",\"send_time\":\"2024-01-03 00:00:00\","
                          "\"status\":3,\"msg\":\"失败：\\\"超时\\\"\",\"trans_name\":\"\",\"img_every\":0,\"img_replace\":false,\"code_every\":0,"
                          "\"create_time\":102},{\"id\":2,\"title\":\"批次 \\\"一\\\" \\\\\",\"gid\":2,\"batch_id\":1,\"article_id\":99,\"article_title\":\"\","
                          "\"web_id\":99,\"web_domain\":\"\",\"send_time\":\"\",\"status\":-1,\"msg\":\"\",\"trans_name\":\"翻译 \\\"甲\\\"\","
                          "\"img_every\":3,\"img_replace\":true,\"code_every\":2,\"create_time\":101},{\"id\":1,\"title\":\"批次 \\\"一\\\" \\\\\","
                          "\"gid\":2,\"batch_id\":1,\"article_id\":1,\"article_title\":\"文章 \\\"一\\\" \\\\ 换行\\n\",\"web_id\":1,\"web_domain\":\"a.example\","
                          "\"send_time\":\"2024-01-02 03:04:05\",\"status\":2,\"msg\":\"发布成功\\n\",\"trans_name\":\"翻译 \\\"甲\\\"\",\"img_every\":3,"
                          "\"img_replace\":true,\"code_every\":2,\"create_time\":100}],\"total\":4}");
        // The word is found in the domain of the task's site, since neither the batch title nor
        // the article title holds it. Group 2 belongs to the batch and covers tasks 1 and 2; the
        // status then leaves task 1 alone.
        QTest::newRow("article.publish.search, a group, a status and a word")
            << Fields{{"method", "article.publish.search"}, {"gid", "2"}, {"status", "2"}, {"keywords", "a.example"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"publish_list\":[{\"id\":1,\"title\":\"批次 \\\"一\\\" \\\\\",\"gid\":2,\"batch_id\":1,"
                          "\"article_id\":1,\"article_title\":\"文章 \\\"一\\\" \\\\ 换行\\n\",\"web_id\":1,\"web_domain\":\"a.example\",\"send_time\":\"2024-01-02 03:04:05\","
                          "\"status\":2,\"msg\":\"发布成功\\n\",\"trans_name\":\"翻译 \\\"甲\\\"\",\"img_every\":3,\"img_replace\":true,\"code_every\":2,"
                          "\"create_time\":100}],\"total\":1}");
        // Tasks 4, 3 and 2 fill the first page of three, so the second holds task 1 by itself. The
        // total remains 4.
        QTest::newRow("article.publish.search, the second page of 3")
            << Fields{{"method", "article.publish.search"}, {"page", "2"}, {"limit", "3"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"publish_list\":[{\"id\":1,\"title\":\"批次 \\\"一\\\" \\\\\",\"gid\":2,\"batch_id\":1,"
                          "\"article_id\":1,\"article_title\":\"文章 \\\"一\\\" \\\\ 换行\\n\",\"web_id\":1,\"web_domain\":\"a.example\",\"send_time\":\"2024-01-02 03:04:05\","
                          "\"status\":2,\"msg\":\"发布成功\\n\",\"trans_name\":\"翻译 \\\"甲\\\"\",\"img_every\":3,\"img_replace\":true,\"code_every\":2,"
                          "\"create_time\":100}],\"total\":4}");
        QTest::newRow("article.publish.search, none found")
            << Fields{{"method", "article.publish.search"}, {"keywords", "不存在"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"publish_list\":[],\"total\":0}");
        // The entry with id 0 is not a stored record and leads the list in all three rows of this
        // method. The others follow by key, which puts each category right after its parent: 1, 2,
        // 4, 6, then 3. Category 5 is left out, as no stored category has the key zzzzzz that its
        // own key starts with.
        QTest::newRow("article.cate.search")
            << Fields{{"method", "article.cate.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"cate_list\":[{\"id\":0,\"name\":\"顶级分类\",\"uni_key\":\"\",\"path\":[]},{\"id\":1,"
                          "\"name\":\"新闻 \\\"一\\\"\",\"uni_key\":\"aaaaaa\",\"path\":[]},{\"id\":2,\"name\":\"子\\\\\",\"uni_key\":\"aaaaaabbbbbb\","
                          "\"path\":[\"新闻 \\\"一\\\"\"]},{\"id\":4,\"name\":\"孙\\n\",\"uni_key\":\"aaaaaabbbbbbdddddd\",\"path\":[\"新闻 \\\"一\\\"\","
                          "\"子\\\\\"]},{\"id\":6,\"name\":\"子二\",\"uni_key\":\"aaaaaaeeeeee\",\"path\":[\"新闻 \\\"一\\\"\"]},{\"id\":3,\"name\":\"科技\","
                          "\"uni_key\":\"cccccc\",\"path\":[]}]}");
        // Categories 2 and 6 match by name. Their paths still name category 1, which does not
        // match the word itself, so paths are built from more than the categories found.
        QTest::newRow("article.cate.search, a word")
            << Fields{{"method", "article.cate.search"}, {"keyword", "子"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"cate_list\":[{\"id\":0,\"name\":\"顶级分类\",\"uni_key\":\"\",\"path\":[]},{\"id\":2,"
                          "\"name\":\"子\\\\\",\"uni_key\":\"aaaaaabbbbbb\",\"path\":[\"新闻 \\\"一\\\"\"]},{\"id\":6,\"name\":\"子二\",\"uni_key\":\"aaaaaaeeeeee\","
                          "\"path\":[\"新闻 \\\"一\\\"\"]}]}");
        // Even with no match the entry with id 0 is answered, so this list is not empty.
        QTest::newRow("article.cate.search, none found")
            << Fields{{"method", "article.cate.search"}, {"keyword", "不存在"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"cate_list\":[{\"id\":0,\"name\":\"顶级分类\",\"uni_key\":\"\",\"path\":[]}]}");
        // The account is not among the records stored beforehand; it exists through the set-up and
        // sign-in of the program, so a change there shows up in this row.
        QTest::newRow("admin.search")
            << Fields{{"method", "admin.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"admin_list\":[{\"id\":1,\"username\":\"boss\",\"password\":\"\",\"email\":\"\"}]}");
        // Group 3 was stored with 3 written on a day in the year 2000 and answers day_written 0,
        // as that count belongs to another day. Its publish settings go out as one text with
        // escaped quotes, not as a nested object. Null among the category keys becomes an empty
        // text and 2 becomes "2". An unset api_id is null, and total counts the keywords of the
        // group.
        QTest::newRow("article.keyword.group.search")
            << Fields{{"method", "article.keyword.group.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"group_list\":[{\"id\":1,\"name\":\"默认分组\",\"auto_write\":false,\"script\":\"\","
                          "\"api_id\":null,\"cate_keys\":[],\"publish\":\"\",\"day_total\":0,\"msg\":\"\",\"day_written\":0,\"total\":5,\"create_time\":0},"
                          "{\"id\":2,\"name\":\"组 \\\"二\\\"\",\"auto_write\":false,\"script\":\"\",\"api_id\":null,\"cate_keys\":[],\"publish\":\"\","
                          "\"day_total\":0,\"msg\":\"\",\"day_written\":0,\"total\":2,\"create_time\":5},{\"id\":3,\"name\":\"自动\\t\",\"auto_write\":false,"
                          "\"script\":\"写 \\\"{keyword}\\\" \\\\\",\"api_id\":7,\"cate_keys\":[\"aaaaaa\",\"\",\"2\"],\"publish\":\"{\\\"web\\\":[1]}\","
                          "\"day_total\":5,\"msg\":\"完成\\n\",\"day_written\":0,\"total\":0,\"create_time\":6}]}");
        // Keywords 1 to 5 are not filled in here, so the two stored ones take 6 and 7. The newest
        // id comes first.
        QTest::newRow("article.keyword.search") << Fields{{"method", "article.keyword.search"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"keyword_list\":[{\"id\":7,\"gid\":2,\"name\":\"tab\\t\",\"articles\":0,\"create_time\":7},"
                          "{\"id\":6,\"gid\":2,\"name\":\"关键词 \\\"六\\\" \\\\|同义\",\"articles\":3,\"create_time\":1700000006},{\"id\":5,\"gid\":1,"
                          "\"name\":\"内容营销\",\"articles\":0,\"create_time\":0},{\"id\":4,\"gid\":1,\"name\":\"域名\",\"articles\":0,\"create_time\":0},"
                          "{\"id\":3,\"gid\":1,\"name\":\"云服务器\",\"articles\":0,\"create_time\":0},{\"id\":2,\"gid\":1,\"name\":\"SEO优化\","
                          "\"articles\":0,\"create_time\":0},{\"id\":1,\"gid\":1,\"name\":\"网站建设\",\"articles\":0,\"create_time\":0}],\"total\":7}");
        // The word matches keyword 6 only, and its name is answered whole, with the part after the
        // | sign.
        QTest::newRow("article.keyword.search, a group and a word") << Fields{{"method", "article.keyword.search"}, {"gid", "2"}, {"keywords", "六"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"keyword_list\":[{\"id\":6,\"gid\":2,\"name\":\"关键词 \\\"六\\\" \\\\|同义\",\"articles\":3,"
                          "\"create_time\":1700000006}],\"total\":1}");
        // Ids 7 and 6 make up the first page, so the second holds 5 and 4 out of a total of 7.
        QTest::newRow("article.keyword.search, the second page of 2") << Fields{{"method", "article.keyword.search"}, {"page", "2"}, {"limit", "2"}}
            << QByteArray("{\"code\":0,\"msg\":\"操作成功\",\"keyword_list\":[{\"id\":5,\"gid\":1,\"name\":\"内容营销\",\"articles\":0,\"create_time\":0},"
                          "{\"id\":4,\"gid\":1,\"name\":\"域名\",\"articles\":0,\"create_time\":0}],\"total\":7}");
    }

    // Makes one call per row and compares the whole body, so a changed key order, a missing comma
    // or another number form fails just as a wrong value does.
    void listRepliesKeepTheirText()
    {
        QFETCH(Fields, fields);
        QFETCH(QByteArray, expected);
        const std::string body = call(m_service.port(), m_token, fields);
        // Opens the two password keys in turn, first a_pwd of the sites, then password of the
        // accounts. Replies without either pass through unchanged.
        const std::string opened =
            withPasswordsOpened(withPasswordsOpened(body, m_sessionKey, "a_pwd"), m_sessionKey, "password");
        QCOMPARE(QByteArray::fromStdString(opened), expected);
    }

    void valuesAreWrittenAsStringifyWritesThem_data()
    {
        // Each text is used both as a key and as a value by the test. The rows are made from C
        // strings, which end at a zero byte, so that character cannot be tested this way.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("abc");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("Chinese") << QByteArray("香港 服务器");
        QTest::newRow("quote, backslash and slash") << QByteArray("a\"b\\c/d");
        // Mixes characters that have a short JSON escape, such as \n and \t, with ones that have
        // none, such as \x01 and \x1f. The last, \x7f, lies outside the range JSON requires to be
        // escaped.
        QTest::newRow("control characters") << QByteArray("\b\f\n\r\t\a\v\x01\x1f\x7f");
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80 x");
    }

    // Builds the same values twice, once as objects that are stringified and once through the
    // writer, and compares the texts. The calls of both halves must stay in the same order, so a
    // value added to one has to be added at the same place in the other.
    void valuesAreWrittenAsStringifyWritesThem()
    {
        QFETCH(QByteArray, text);
        const std::string value = text.toStdString();

        Poco::JSON::Object::Ptr object = moorcell::JsonReply::object();
        Poco::JSON::Array::Ptr list = moorcell::JsonReply::array();
        list->add(value);
        // One past 2 to the power of 53 in size, so a double cannot hold it and would give ...992.
        // The row therefore fails if either side passes integers through a floating-point value.
        list->add(Poco::Int64(-9007199254740993));
        // The reals cover different written forms: a fraction with no exact binary value, one
        // small enough for an exponent, one with more digits than a default six-digit output
        // keeps, and zero.
        list->add(0.1);
        list->add(1e-7);
        list->add(123456789.25);
        list->add(0.0);
        list->add(true);
        // An empty Var stands for null; the writer's null() must give the same.
        list->add(Poco::Dynamic::Var());
        list->add(moorcell::JsonReply::object());
        object->set(value, list);
        // Set second, and expected second in the text as well. With the Chinese row the first key
        // sorts after "n", so an object that sorted its keys instead of keeping their order would
        // not match the writer.
        object->set("n", Poco::Int64(17));

        std::string written;
        // The writer puts its text into the string given to it, and the comparison below reads
        // that string directly once the outer object is ended.
        moorcell::JsonReply::Writer writer(written);
        writer.startObject();
        // A key is followed by exactly one value, here the whole list. No call adds a comma or
        // colon; the writer has to place them itself, also after the nested empty object.
        writer.key(value);
        writer.startArray();
        writer.string(value);
        writer.integer(-9007199254740993);
        writer.real(0.1);
        writer.real(1e-7);
        writer.real(123456789.25);
        writer.real(0.0);
        writer.boolean(true);
        writer.null();
        writer.startObject();
        writer.endObject();
        writer.endArray();
        writer.key("n");
        writer.integer(17);
        writer.endObject();
        QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(moorcell::JsonReply::stringify(object)));
    }

    // A stored list of texts is written as the list its parse gives, whether
    // it is copied as it stands or parsed; its neighbours keep their commas.
    void storedTextListsAreWrittenAsParsed_data()
    {
        // No expected column is needed, as the test takes its expectation from parsing the same
        // text. Rows fall into lists that could be copied as they are, lists that are valid but
        // written differently by stringify, and texts that are broken or no list at all.
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << QByteArray("[]");
        QTest::newRow("texts") << QByteArray("[\"a\",\"香港\",\"\"]");
        // Holds \/ among the other escapes. It is valid JSON, but the parsed text has a plain
        // slash, so copying this list unchanged can differ from writing its parsed form.
        QTest::newRow("escapes") << QByteArray("[\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\"]");
        // Contains a character that needs no escape, a control character that does, and a
        // surrogate pair that stands for the single character U+1F600.
        QTest::newRow("unicode escapes") << QByteArray("[\"\\u4e2d\\u0001\\ud83d\\ude00\"]");
        QTest::newRow("blanks") << QByteArray(" [ \"a\" , \"b\" ] ");
        // Its leading null is the one item in these rows on which the two null modes can differ.
        // Nested lists and objects also have to turn into texts the same way on both sides.
        QTest::newRow("other values") << QByteArray("[null,1,1.5,true,\"x\",[\"y\"],{\"k\":\"v\"}]");
        QTest::newRow("raw control character") << QByteArray("[\"a\tb\"]");
        // This row and the three after it are malformed in different ways: a byte that UTF-8 does
        // not use, two bytes for a character that fits in one, an encoded half of a surrogate
        // pair, and the first two of three bytes. A check that looks at quotes and backslashes
        // alone would take them for ordinary texts.
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\"]");
        QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\x80\"]");
        QTest::newRow("UTF-8 surrogate") << QByteArray("[\"\xed\xa0\x80\"]");
        QTest::newRow("cut UTF-8") << QByteArray("[\"\xe4\xb8\"]");
        QTest::newRow("trailing comma") << QByteArray("[\"a\",]");
        QTest::newRow("unclosed text") << QByteArray("[\"a]");
        QTest::newRow("unclosed list") << QByteArray("[\"a\"");
        // The backslash takes the last quote into the text, so the text has no end although the
        // characters "] close the row. A scan that searched for the next quote would wrongly
        // accept it.
        QTest::newRow("escaped closing quote") << QByteArray("[\"a\\\"]");
        QTest::newRow("object") << QByteArray("{\"a\":1}");
        QTest::newRow("no JSON") << QByteArray("not json");
        QTest::newRow("nothing") << QByteArray("");
    }

    // Compares two routes for one stored text: textItems, whose items are put in an array and
    // stringified, and the writer's method of the same name. It pins that they agree, not what a
    // broken list should become.
    void storedTextListsAreWrittenAsParsed()
    {
        QFETCH(QByteArray, stored);
        // Both ways of treating null are tried on each row, since the replies use both: site
        // domains drop a null, article keywords turn it into an empty text.
        for (const auto nulls : {moorcell::JsonReply::Nulls::skip, moorcell::JsonReply::Nulls::emptyText}) {
            Poco::JSON::Array::Ptr parsed = moorcell::JsonReply::array();
            for (const std::string &text : moorcell::JsonReply::textItems(stored.toStdString(), nulls))
                parsed->add(text);
            // The list stands between two other keys on purpose. If the writer left out the value
            // for an unreadable list, or lost track after copying one unparsed, the comma before
            // "m" or the value after "list" would be wrong.
            const std::string expected = "{\"n\":1,\"list\":" + moorcell::JsonReply::stringify(parsed) + ",\"m\":2}";

            std::string written;
            moorcell::JsonReply::Writer writer(written);
            writer.startObject();
            writer.key("n");
            writer.integer(1);
            writer.key("list");
            writer.textItems(stored.toStdString(), nulls);
            writer.key("m");
            writer.integer(2);
            writer.endObject();
            QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(expected));
        }
    }

    // Values encrypted one after another under one key (a list's) each
    // decrypt to their own text, across block boundaries and key sizes.
    void encryptedValuesDecryptWithTheSessionKey_data()
    {
        // The keys are 16, 24 and 32 bytes long, the three sizes AES has.
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("AES-128") << QByteArray("0123456789abcdef");
        QTest::newRow("AES-192") << QByteArray("0123456789abcdefGHIJKLMN");
        QTest::newRow("AES-256") << QByteArray(hostsKey.c_str());
    }

    void encryptedValuesDecryptWithTheSessionKey()
    {
        QFETCH(QByteArray, key);
        // One encryptor serves all the texts, so anything it carries over from one call to the
        // next would spoil a later decryption. Decryption goes through the separate static
        // function, which has only the key and the encrypted text to work with.
        moorcell::SessionCrypto::Encryptor encryptor(key.toStdString());
        std::vector<std::string> plains;
        // Lengths 0 to 50 cover the empty text and both sides of the 16-byte block boundaries at
        // 16, 32 and 48, where padding mistakes show. Letters repeat after 26, but the lengths
        // differ, so the texts are all different.
        for (std::size_t length = 0; length <= 50; ++length)
            plains.push_back(std::string(length, char('a' + length % 26)));
        plains.push_back("香港 服务器 \"密码\"");
        std::set<std::string> ciphers;
        for (const std::string &plain : plains) {
            const std::string cipher = encryptor.encrypt(plain);
            const auto opened = moorcell::SessionCrypto::decrypt(key.toStdString(), cipher);
            // Checked before the value is read below. On failure the text being encrypted is given
            // as the message, which tells the length at fault.
            QVERIFY2(opened.has_value(), plain.c_str());
            QCOMPARE(QByteArray::fromStdString(*opened), QByteArray::fromStdString(plain));
            ciphers.insert(cipher);
        }
        // The 51 lengths and the Chinese text make 52 different texts, which must give 52
        // different encrypted ones.
        QCOMPARE(ciphers.size(), plains.size());
        // The one-shot encrypt function is a second way in and has to give text that the same
        // decrypt opens. If it does not open, the "?" below turns that into a failed comparison.
        const auto single = moorcell::SessionCrypto::decrypt(key.toStdString(),
                                                             moorcell::SessionCrypto::encrypt(key.toStdString(), "one"));
        QCOMPARE(single.value_or("?"), std::string("one"));
    }

    // The stream itself supplies the opening brace, the code and the message, and finish() the
    // end; the caller writes just the keys of the payload. The result must equal the reply built
    // from an object with the same payload. Each writer() call has to continue the same reply, as
    // the list is started, ended and keyed through separate calls.
    void streamedReplyLeadsWithCodeAndMessage()
    {
        moorcell::JsonReply::Stream stream;
        stream.writer().key("list");
        stream.writer().startArray();
        stream.writer().endArray();
        Poco::JSON::Object::Ptr payload = moorcell::JsonReply::object();
        payload->set("list", moorcell::JsonReply::array());
        QCOMPARE(QByteArray::fromStdString(stream.finish()),
                 QByteArray::fromStdString(moorcell::JsonReply::text(0, "操作成功", payload)));
    }

    // Every column as the store may hold it: odd texts, stored configs that
    // are complete, partial, in another key order, empty or not JSON at all.
    void hostListMatchesTheObjectForm()
    {
        // A folder apart from the one the running program uses, so these thirty hosts do not show
        // up in the pinned replies.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        moorcell::SecretBox secrets(dir.path().toStdString());

        // Six stored configs against five texts below. As 5 and 6 share no factor, the 30 hosts go
        // through each pairing of the two exactly once; adding an entry to either list calls for a
        // new look at the loop count.
        const std::vector<std::string> configs = {
            "",
            "{}",
            "not json",
            R"({"fail2Ban":{"status":true,"cc":true}})",
            R"({"z":1,"a":"x/y","fail2Ban":{"web_new":true,"status":false,"scan":true,"cc":false,"web_old":true}})",
            R"([1,2])",
        };
        const std::vector<std::string> texts = {"web-01", "香港 \"主\" \\ /", "", "tab\there\n", "\x01"};
        for (int i = 0; i < 30; ++i) {
            moorcell::HostRow host;
            // The number keeps names distinct even where the text is empty. User, alias and panel
            // user take the next texts in the list, so one host has different texts in these
            // columns and a swap between them shows.
            host.name = texts[i % texts.size()] + std::to_string(i);
            host.port = 22 + i;
            host.user = texts[(i + 1) % texts.size()];
            // Every fourth host has no password, starting with host 0, so the empty case is
            // covered too. Host 1 gets p/w"1密码, the value looked for further down.
            host.password = i % 4 == 0 ? std::string() : "p/w\"" + std::to_string(i) + "密码";
            host.sshId = i;
            host.alias = texts[(i + 2) % texts.size()];
            host.panelName = "installed";
            host.btUsername = texts[(i + 3) % texts.size()];
            host.btStatus = i % 2;
            host.cpu = i * 3;
            // Gives mostly fractions, so that both forms have to write the same digits for a real
            // number.
            host.mem = i * 0.37;
            host.os = "Debian " + std::to_string(i);
            host.createTime = 1700000000 + i;
            host.upTime = 1700000100 + i;
            const std::int64_t id = moorcell::SiteRecords::insertHost(store, secrets, host);
            // A copy that can be bound: use() below takes a reference to a variable, which must
            // live until the statement has run. The config is set by SQL after the insert so that
            // broken texts reach the column as they are.
            std::string config = configs[i % configs.size()];
            store.transaction([&](Poco::Data::Session &session) {
                using namespace Poco::Data::Keywords;
                Poco::Int64 hostId = id;
                session << "UPDATE hosts SET config = ? WHERE id = ?", use(config), use(hostId), now;
                return 0;
            });
        }

        // The empty word is expected to find hosts, as are "web" and 香港, which occur in the names;
        // "none" occurs in none of them. The % sign would match everything if it reached a LIKE
        // pattern unescaped.
        for (const std::string keyword : {"", "web", "香港", "%", "none"}) {
            // The object form: the rows are searched, each is turned into an object, and the array
            // is stringified. The writer form below runs its own search over the same store, so
            // the two must agree on which hosts are found and in what order.
            Poco::JSON::Array::Ptr list = moorcell::JsonReply::array();
            for (const moorcell::HostRow &host : moorcell::SiteRecords::searchHosts(store, secrets, keyword))
                list->add(moorcell::SiteRecords::hostObject(host, hostsKey));
            const std::string built = moorcell::JsonReply::stringify(list);

            std::string written;
            moorcell::JsonReply::Writer writer(written);
            moorcell::SiteRecords::writeHosts(store, secrets, keyword, hostsKey, writer);

            // Two characters are just "[]", so this makes sure that the words meant to match
            // compare real hosts and not two empty lists. For % either outcome passes here; the
            // comparison below still demands that both forms agree.
            QVERIFY(built.size() > 2 || keyword == "none" || keyword == "%");
            // The stored passwords were opened, not lost on both sides.
            if (keyword.empty()) {
                // Host 1's password as JSON text, with its quote escaped. Without this check,
                // passwords that failed to decrypt would read ? on both sides and compare as
                // equal. It runs for the empty word, where host 1 is expected among the results.
                const std::string opened = "\"password\":\"p/w\\\"1密码\"";
                QVERIFY(withPasswordsOpened(written).find(opened) != std::string::npos);
            }
            // Each form encrypted the passwords separately, so the raw texts differ even when all
            // else is right; they are opened on both sides first.
            QCOMPARE(QByteArray::fromStdString(withPasswordsOpened(written)),
                     QByteArray::fromStdString(withPasswordsOpened(built)));
        }
    }
};

// Supplies main() and runs the private slots of the class. The include after it brings in the code
// moc generates for Q_OBJECT, which is needed here because the class is declared in a source file
// and not in a header.
QTEST_MAIN(ReplyWriterTest)
#include "tst_reply_writer.moc"
