// The product catalogue of the reference service over its real wire: search
// with its filters and totals, the three delete envelopes, category levels and
// tags, CSV import, the sites the product dialogs list, import and publish
// tasks with their price entries, and how fast the two polled methods answer
// over a large store.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellHelpers.h"
#include "support/MoorcellRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <limits>

namespace {

using namespace MoorcellCalls;
using MoorcellHelpers::httpGet;

// A file that can't be opened gives an empty array, the same as an empty file, so a caller must
// check the content to notice a missing one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the reply. The delete and publish tests rely on that, because they pick
// products by their index in a newest-first list.
QList<qint64> idsOf(const QVariantList &list)
{
    QList<qint64> ids;
    for (const QVariant &item : list)
        ids.append(toMap(item).integer(QStringLiteral("id")));
    return ids;
}

// Takes the raw field value, so a field that holds no list gives an empty name list and the
// comparison in the test fails cleanly.
QStringList namesOf(const QVariant &list)
{
    QStringList names;
    for (const QVariant &item : list.toList())
        names.append(toMap(item).text(QStringLiteral("name")));
    return names;
}

// Every product of a site import carries a SKU that begins with this.
QString siteSku(qint64 site)
{
    // The dash ends the number, so that site 1 ("W1-") does not also match the SKUs of site 12
    // ("W12-").
    return QStringLiteral("W%1-").arg(site);
}

const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");

} // namespace

// Qt Test runs the slots in the order they are declared, and the tests share one service with its
// store. Products, sites and categories made by one test are still there for the next, so each
// test uses its own category names or compares with a count taken first. Reordering or adding
// seeded sites can change totals such as the 24 sites of the dialog test.
class MoorcellProductsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void csvImportKeepsQuotesAndMakesPictures();
    void csvImportRefusesBadFiles_data();
    void csvImportRefusesBadFiles();
    void searchFiltersByCategoryTreeAndTag();
    void categoryLevelsAndTags();
    void deleteEnvelopes();
    void productDialogsGetEverySiteOfTheirStates();

    void importTaskShowsProgressThenAddsProducts();
    void closedImportAddsNothing();
    void priceEntries_data();
    void priceEntries();
    void publishAppliesTheRuleAndStaysUntilClosed();

    void pollsAnswerFastOverALargeStore();

private:
    // Reads m_token at the time of the call, so it is of use only after initTestCase() has signed
    // in. Fields is a list of pairs rather than a map: a name may occur several times, which is
    // how lists are sent.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_token);
    }
    Map importCsv(const QByteArray &content, const QString &fileName = QStringLiteral("products.csv"))
    {
        return callWithFile(m_service.apiUrl(), QStringLiteral("product.import.csv"), {},
                            {QStringLiteral("file"), fileName, content}, m_token);
    }
    // An id of 0 means no filter on that category or tag. One page of at most 100 rows comes back,
    // so tests that count products this way hold only while the shared store stays below that
    // size.
    QVariantList products(qint64 cateId = 0, qint64 tagId = 0, int page = 1, int limit = 100)
    {
        return api(QStringLiteral("product.search"), {{"page", QString::number(page)},
                                                      {"limit", QString::number(limit)},
                                                      {"cate_id", QString::number(cateId)},
                                                      {"tag_id", QString::number(tagId)}})
            .list(QStringLiteral("product_list"));
    }
    // The category at that path of names ("" parent: the top), or an empty map.
    Map category(const QStringList &path)
    {
        // Walks down one level per name: the uni_key of the match becomes the parent_key of the
        // next search. For {"滤", "一"} it searches the top level for "滤", then the children of that
        // key for "一".
        Map found;
        QString parent;
        for (const QString &name : path) {
            // Cleared at each level, or a name missing further down would return its parent as if
            // it were the match.
            found = {};
            for (const QVariant &item :
                 api(QStringLiteral("product.cate.search"), {{"parent_key", parent}}).list(QStringLiteral("cate_list"))) {
                if (toMap(item).text(QStringLiteral("name")) == name)
                    found = toMap(item);
            }
            if (found.isEmpty())
                return {};
            parent = found.text(QStringLiteral("uni_key"));
        }
        return found;
    }
    // Gives 0 for an unknown tag, and products() takes 0 as "no tag filter". Check the result
    // before filtering by it, or the search silently returns untagged products too.
    qint64 tagId(const QString &name)
    {
        for (const QVariant &item : api(QStringLiteral("product.tag.search")).list(QStringLiteral("tag_list"))) {
            if (toMap(item).text(QStringLiteral("name")) == name)
                return toMap(item).integer(QStringLiteral("id"));
        }
        return 0;
    }
    // Returns the whole reply, not just its log_list, so that a test can check the code and the
    // type of the list as well.
    Map importLogs()
    {
        return api(QStringLiteral("product.cron.log.search"), {{"type", "import"}});
    }
    QList<Map> publishTasks()
    {
        return mapsOf(api(QStringLiteral("product.cron.search"), {{"type", "publish"}}).list(QStringLiteral("web_list")));
    }
    // An empty map means the site has no publish task; the tests use this both to find a task and
    // to show that none was made.
    Map publishTask(qint64 site)
    {
        for (const Map &task : publishTasks()) {
            if (task.integer(QStringLiteral("web_id")) == site)
                return task;
        }
        return {};
    }
    // Recognises a site's products by their SKU prefix, within the first 100 products of the
    // store.
    int siteProductCount(qint64 site)
    {
        int count = 0;
        for (const QVariant &item : products(0, 0, 1, 100))
            count += toMap(item).text(QStringLiteral("sku")).startsWith(siteSku(site)) ? 1 : 0;
        return count;
    }
    // Sites and prices go out as repeated web_list and price_list fields. A price entry begins
    // with the id of its site, so the two lists need not have the same length or order. The
    // selection fields are added unchanged at the end.
    Map addTask(const QString &type, const QList<qint64> &sites, const QStringList &prices = {},
                const Fields &selection = {})
    {
        Fields fields{{"type", type}};
        for (const qint64 site : sites)
            fields.append({"web_list", QString::number(site)});
        for (const QString &price : prices)
            fields.append({"price_list", price});
        return api(QStringLiteral("product.cron.add"), fields + selection);
    }
    // Falls back to -1 when the reply has no id, so the callers' check for an id above 0 fails
    // right there and not in a later test.
    qint64 seedSite(const QString &title, int status)
    {
        return api(QStringLiteral("test.seed.site"),
                   {{"title", title}, {"domain", title + QStringLiteral(".example.com")}, {"status", QString::number(status)}})
            .integer(QStringLiteral("id"), -1);
    }

    // Shared by the tests except pollsAnswerFastOverALargeStore(), which starts a service of its
    // own.
    MoorcellRunner m_service;
    QString m_token;
    // The three sites differ in status: A has 1, B has 2 and the building one has 0. The product
    // dialogs ask for 1 and 2, so the third must not show up there.
    qint64 m_siteA = 0;
    qint64 m_siteB = 0;
    qint64 m_siteBuilding = 0;
};

// Runs once before the tests. If a check fails here, Qt Test skips the test functions, so they can
// count on a running service, a token and three valid site ids.
void MoorcellProductsTest::initTestCase()
{
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    m_service.setSetting(QStringLiteral("product_step_ms"), QStringLiteral("60"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const auto session = MoorcellHelpers::signInFresh(m_service);
    // The session is dereferenced on the next line, so a failed sign-in has to stop here.
    QVERIFY(session);
    m_token = session->token;
    m_siteA = seedSite(QStringLiteral("shop-a"), 1);
    m_siteB = seedSite(QStringLiteral("shop-b"), 2);
    m_siteBuilding = seedSite(QStringLiteral("shop-building"), 0);
    QVERIFY(m_siteA > 0 && m_siteB > 0 && m_siteBuilding > 0);
}

void MoorcellProductsTest::csvImportKeepsQuotesAndMakesPictures()
{
    const QByteArray sample = readAll(QFINDTESTDATA("../../moorcell/samples/products.csv"));
    // Shows that the sample really covers a file with a byte order mark, and also catches a sample
    // that was not found, since readAll() then gives an empty array.
    QVERIFY(sample.startsWith(bom));
    const Map reply = importCsv(sample);
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(reply.text(QStringLiteral("msg")), QStringLiteral("成功导入4个商品"));

    // Keyed by SKU, so the checks below don't depend on the order in which the search returns the
    // rows.
    QHash<QString, Map> bySku;
    for (const QVariant &item : products())
        bySku.insert(toMap(item).text(QStringLiteral("sku")), toMap(item));
    const Map shirt = bySku.value(QStringLiteral("TS-001"));
    QCOMPARE(shirt.text(QStringLiteral("title")), QStringLiteral("纯棉圆领T恤"));
    QCOMPARE(shirt.text(QStringLiteral("currency")), QStringLiteral("USD"));
    // An empty highest price is the lowest one; numbers come as numbers.
    QCOMPARE(shirt.value(QStringLiteral("min_price")).toDouble(), 19.9);
    QCOMPARE(shirt.value(QStringLiteral("max_price")), shirt.value(QStringLiteral("min_price")));
    QVERIFY(isIntegerValue(shirt.value(QStringLiteral("stock_quantity"))));
    QCOMPARE(namesOf(shirt.value(QStringLiteral("cate_list"))), QStringList{QStringLiteral("男装")});
    QCOMPARE(namesOf(shirt.value(QStringLiteral("tag_list"))), (QStringList{"新品", "包邮"}));

    // The picture is one moorcell makes and serves at an absolute address.
    const QString image = shirt.text(QStringLiteral("image"));
    QVERIFY2(image.startsWith(m_service.baseUrl() + QStringLiteral("/static/product/")), qPrintable(image));
    // Fetched by its bare address, without the token or any API method, the way a page would load
    // it.
    const auto picture = httpGet(QUrl(image));
    QCOMPARE(picture.first, 200);
    QVERIFY(picture.second.startsWith("\x89PNG"));

    // The title holds a comma, so a reader that split the line at each comma would cut it short.
    // The speaker's title below does the same for quotation marks inside a field.
    QCOMPARE(bySku.value(QStringLiteral("DR-002")).text(QStringLiteral("title")), QStringLiteral("碎花连衣裙, 夏季款"));
    const Map speaker = bySku.value(QStringLiteral("SP-003"));
    QCOMPARE(speaker.text(QStringLiteral("title")), QStringLiteral("便携\"迷你\"蓝牙音箱"));
    QCOMPARE(speaker.text(QStringLiteral("image")), QString());
    QCOMPARE(namesOf(speaker.value(QStringLiteral("cate_list"))), (QStringList{"音箱", "礼品"}));
    QCOMPARE(namesOf(speaker.value(QStringLiteral("tag_list"))), (QStringList{"新品", "热销"}));

    // Without a byte order mark and with English column titles.
    const Map plain = importCsv("Title,Price,SKU\r\nplain product,7,PL-1\r\n");
    // The file also has CRLF line ends and just three columns, so the other columns must be
    // optional.
    QCOMPARE(plain.text(QStringLiteral("msg")), QStringLiteral("成功导入1个商品"));
}

// The reason is a fragment that the error message must contain, not the whole message.
void MoorcellProductsTest::csvImportRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no title column") << QByteArray("名称,价格\nx,1\n") << QStringLiteral("标题");
    QTest::newRow("titles only") << QByteArray("标题,价格\n") << QStringLiteral("没有可导入的商品");
    // The second row's title is two blanks, which must count as no title; otherwise one product
    // would be imported.
    QTest::newRow("rows without title") << QByteArray("标题,价格\n,1\n  ,2\n") << QStringLiteral("没有可导入的商品");
    // The length is given because the data begins with a zero byte: without it QByteArray would
    // stop there and this row would be the same as the empty one. The 8 bytes are the seven
    // written out and the literal's terminating zero.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02PK\x03\x04", 8) << QStringLiteral("CSV");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("为空");
}

void MoorcellProductsTest::csvImportRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // Compared with the count before the import, as earlier tests have already left products in
    // the store.
    const int before = products().size();
    const Map reply = importCsv(content);
    QVERIFY(codeOf(reply) != 0);
    QVERIFY2(reply.text(QStringLiteral("msg")).contains(reason), qPrintable(reply.text(QStringLiteral("msg"))));
    QCOMPARE(products().size(), before);
}

void MoorcellProductsTest::searchFiltersByCategoryTreeAndTag()
{
    // The ">" separates category levels. Rows are made in file order, so f4 is the newest. Two
    // products are in 滤>一, one in 滤>二 and one directly in 滤; f1 and f3 carry the tag.
    QCOMPARE(codeOf(importCsv(bom + "标题,最低价,最高价,分类,标签\n"
                                    "f1,10,10,滤>一,滤标\n"
                                    "f2,面议,,滤>一,\n"
                                    "f3,9.90,12,滤>二,滤标\n"
                                    "f4,1,2,滤,\n")),
             0);
    const qint64 top = category({"滤"}).integer(QStringLiteral("id"));
    const qint64 first = category({"滤", "一"}).integer(QStringLiteral("id"));
    const qint64 tag = tagId(QStringLiteral("滤标"));
    QVERIFY(top > 0 && first > 0 && tag > 0);

    // A top category takes its sub-categories along; newest first.
    const Map page1 = api(QStringLiteral("product.search"),
                          {{"page", "1"}, {"limit", "3"}, {"cate_id", QString::number(top)}, {"tag_id", "0"}});
    // The total counts the matches of the filter, not the rows of the page: with a limit of 3,
    // page 1 holds f4, f3 and f2, page 2 holds f1, and both report 4.
    QCOMPARE(page1.integer(QStringLiteral("total")), qint64(4));
    const QVariantList rows1 = page1.list(QStringLiteral("product_list"));
    QCOMPARE(rows1.size(), 3);
    QCOMPARE(toMap(rows1.first()).text(QStringLiteral("title")), QStringLiteral("f4"));
    const Map page2 = api(QStringLiteral("product.search"),
                          {{"page", "2"}, {"limit", "3"}, {"cate_id", QString::number(top)}, {"tag_id", "0"}});
    QCOMPARE(page2.integer(QStringLiteral("total")), qint64(4));
    QCOMPARE(page2.list(QStringLiteral("product_list")).size(), 1);
    QCOMPARE(toMap(page2.list(QStringLiteral("product_list")).first()).text(QStringLiteral("title")), QStringLiteral("f1"));

    QStringList titles;
    for (const QVariant &item : products(first))
        titles.append(toMap(item).text(QStringLiteral("title")));
    QCOMPARE(titles, (QStringList{"f2", "f1"}));
    titles.clear();
    for (const QVariant &item : products(top, tag))
        titles.append(toMap(item).text(QStringLiteral("title")));
    // Both filters apply together: of the four products under the top category only the two tagged
    // ones remain, still newest first.
    QCOMPARE(titles, (QStringList{"f3", "f1"}));

    // Prices as they were kept: numbers as numbers, anything else as text.
    QHash<QString, Map> byTitle;
    for (const QVariant &item : products(top))
        byTitle.insert(toMap(item).text(QStringLiteral("title")), toMap(item));
    QCOMPARE(byTitle.value("f2").value(QStringLiteral("min_price")), QVariant(QStringLiteral("面议")));
    // The text "9.90" in the file comes back as the number 9.9, and the 12 of the same row as an
    // integer.
    QCOMPARE(byTitle.value("f3").value(QStringLiteral("min_price")).toDouble(), 9.9);
    QVERIFY(isIntegerValue(byTitle.value("f3").value(QStringLiteral("max_price"))));

    // A category that is gone matches nothing (never every product).
    const Map gone = api(QStringLiteral("product.search"),
                         {{"page", "1"}, {"limit", "10"}, {"cate_id", "987654"}, {"tag_id", "0"}});
    // The unknown category is a successful search with no rows, not an error.
    QCOMPARE(codeOf(gone), 0);
    QCOMPARE(gone.integer(QStringLiteral("total")), qint64(0));
    QVERIFY(gone.list(QStringLiteral("product_list")).isEmpty());
}

void MoorcellProductsTest::categoryLevelsAndTags()
{
    // A single product row creates the three levels of its category path along with the tag.
    QCOMPARE(codeOf(importCsv("标题,分类,标签\nlv,层>中>底,层标\n")), 0);
    const Map top = category({"层"});
    QVERIFY(!top.isEmpty());
    // A key grows by six characters per level and begins with the key of its parent: 6 for 层, 12
    // for 中. The length therefore tells the level, which the check of the top level below uses.
    QCOMPARE(top.text(QStringLiteral("uni_key")).size(), 6);
    // The path lists the names of the ancestors without the category itself. At the top there are
    // none and the value is null, not an empty list.
    QVERIFY(isNullValue(top.value(QStringLiteral("path"))));

    const QVariantList middle =
        api(QStringLiteral("product.cate.search"), {{"parent_key", top.text(QStringLiteral("uni_key"))}}).list("cate_list");
    QCOMPARE(middle.size(), 1);
    const Map mid = toMap(middle.first());
    QCOMPARE(mid.text(QStringLiteral("name")), QStringLiteral("中"));
    QCOMPARE(mid.text(QStringLiteral("uni_key")).size(), 12);
    QVERIFY(mid.text(QStringLiteral("uni_key")).startsWith(top.text(QStringLiteral("uni_key"))));
    QCOMPARE(mid.value(QStringLiteral("path")).toStringList(), QStringList{QStringLiteral("层")});

    // value(0) gives an invalid value for an empty list, so a missing child fails the name check
    // below instead of reading past the end.
    const Map bottom = toMap(
        api(QStringLiteral("product.cate.search"), {{"parent_key", mid.text(QStringLiteral("uni_key"))}}).list("cate_list").value(0));
    QCOMPARE(bottom.text(QStringLiteral("name")), QStringLiteral("底"));
    QCOMPARE(bottom.value(QStringLiteral("path")).toStringList(), (QStringList{"层", "中"}));

    // The top level holds no child; an unknown or malformed key has no children.
    for (const QVariant &item : api(QStringLiteral("product.cate.search"), {{"parent_key", ""}}).list("cate_list"))
        QCOMPARE(toMap(item).text(QStringLiteral("uni_key")).size(), 6);
    for (const QString &key : {QStringLiteral("999999"), QStringLiteral("abc")}) {
        const Map none = api(QStringLiteral("product.cate.search"), {{"parent_key", key}});
        QCOMPARE(codeOf(none), 0);
        QVERIFY(none.list(QStringLiteral("cate_list")).isEmpty());
    }
    QVERIFY(tagId(QStringLiteral("层标")) > 0);
}

void MoorcellProductsTest::deleteEnvelopes()
{
    QCOMPARE(codeOf(importCsv("标题,分类,图片\nd1,删,x\nd2,删,x\nd3,删,x\nd4,删,x\nd5,删,x\nkeep,留,\n")), 0);
    const qint64 cate = category({"删"}).integer(QStringLiteral("id"));
    const qint64 kept = category({"留"}).integer(QStringLiteral("id"));
    // Newest first, so ids[0] is d5 and ids[4] is d1.
    QList<qint64> ids = idsOf(products(cate));
    QCOMPARE(ids.size(), 5);
    // This is the picture of ids[0], which the ticked delete below removes; afterwards its address
    // must answer 404.
    const QString picture = toMap(products(cate).first()).text(QStringLiteral("image"));
    // The category filter goes along each time. An empty list adds no field at all, and that
    // absence is what makes the select-all forms below.
    const auto remove = [this, cate](const QList<qint64> &check, const QList<qint64> &uncheck) {
        Fields fields{{"product_cate", QString::number(cate)}, {"product_tag", "0"}};
        for (const qint64 id : check)
            fields.append({"product_check", QString::number(id)});
        for (const qint64 id : uncheck)
            fields.append({"product_un_check", QString::number(id)});
        return api(QStringLiteral("product.delete"), fields);
    };

    // Both lists at once name no clear set.
    const Map both = remove({ids[0]}, {ids[1]});
    QVERIFY(codeOf(both) != 0);
    // The refusal must come before anything is deleted: the same five ids, in the same order.
    QCOMPARE(idsOf(products(cate)), ids);

    // Ticked: exactly those.
    const Map ticked = remove({ids[0], ids[2]}, {});
    QCOMPARE(codeOf(ticked), 0);
    // The higher index goes first. Taking out index 0 before it would shift the rest, and index 2
    // would then be d2 instead of d3. What remains is d4, d2, d1.
    ids.removeAt(2);
    ids.removeAt(0);
    QCOMPARE(idsOf(products(cate)), ids);
    QCOMPARE(httpGet(QUrl(picture)).first, 404);

    // Select-all with exceptions: the rest of the filter.
    const Map allBut = remove({}, {ids[1]});
    QCOMPARE(codeOf(allBut), 0);
    // ids[1] is now d2, so d4 and d1 are deleted and d2 stays.
    QCOMPARE(idsOf(products(cate)), QList<qint64>{ids[1]});

    // Neither list: every product of the filter, and nothing outside it.
    const Map all = remove({}, {});
    QCOMPARE(codeOf(all), 0);
    QVERIFY(products(cate).isEmpty());
    // The product "keep" is in another category, so a delete that ignored the filter would show
    // here.
    QCOMPARE(products(kept).size(), 1);
}

void MoorcellProductsTest::productDialogsGetEverySiteOfTheirStates()
{
    // More sites than one page of the site list.
    for (int i = 0; i < 22; ++i)
        QVERIFY(seedSite(QStringLiteral("many-%1").arg(i), 1 + i % 2) > 0);
    const Map reply = api(QStringLiteral("web.search"),
                          {{"status", "1"}, {"status", "2"}, {"gid", ""}, {"host_id", ""}, {"keyword", ""}});
    QCOMPARE(codeOf(reply), 0);
    const QList<qint64> ids = idsOf(reply.list(QStringLiteral("web_list")));
    // The 22 sites from above plus shop-a and shop-b. Sending no page is what returns them all at
    // once; the last check sends page 1 and gets 20.
    QCOMPARE(ids.size(), 24);
    QCOMPARE(reply.integer(QStringLiteral("total")), qint64(24));
    QVERIFY(ids.contains(m_siteA) && ids.contains(m_siteB));
    QVERIFY(!ids.contains(m_siteBuilding));
    // The site list's own paging stays as it was.
    QCOMPARE(api(QStringLiteral("web.search"), {{"status", "1"}, {"status", "2"}, {"page", "1"}}).list("web_list").size(), 20);
}

void MoorcellProductsTest::importTaskShowsProgressThenAddsProducts()
{
    const Map idle = importLogs();
    QCOMPARE(codeOf(idle), 0);
    // With no import running the list is still a map, keyed by site id, and not an empty array or
    // null.
    QVERIFY(isMapValue(idle.value(QStringLiteral("log_list"))));

    QCOMPARE(codeOf(addTask(QStringLiteral("import"), {m_siteA})), 0);
    const QString key = QString::number(m_siteA);
    const Map entry = importLogs().map(QStringLiteral("log_list")).map(key);
    QVERIFY(entry.integer(QStringLiteral("id")) > 0);
    QVERIFY(!entry.text(QStringLiteral("msg")).isEmpty());
    // One import per site at a time.
    const Map again = addTask(QStringLiteral("import"), {m_siteA});
    QVERIFY(codeOf(again) != 0);
    QVERIFY2(again.text(QStringLiteral("msg")).contains(QStringLiteral("shop-a")), qPrintable(again.text("msg")));
    // Import tasks are not publish tasks.
    QVERIFY(publishTask(m_siteA).isEmpty());

    QStringList messages;
    // An import drops out of the log when it ends, so the wait is for its entry to vanish. Each
    // try also records the message it sees, because once the entry is gone there is no trace of
    // the progress.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const Map now = importLogs().map(QStringLiteral("log_list")).map(key);
                                 if (!now.isEmpty() && !messages.contains(now.text(QStringLiteral("msg"))))
                                     messages.append(now.text(QStringLiteral("msg")));
                                 return now.isEmpty();
                             }()),
                             10000);
    QVERIFY2(messages.contains(QStringLiteral("正在导入商品")), qPrintable(messages.join('|')));
    QCOMPARE(siteProductCount(m_siteA), 6);
    QVERIFY(category({"服饰", "男装"}).integer(QStringLiteral("id")) > 0);

    // Importing again adds nothing the site gave before.
    QCOMPARE(codeOf(addTask(QStringLiteral("import"), {m_siteA})), 0);
    QTRY_VERIFY_WITH_TIMEOUT(importLogs().map(QStringLiteral("log_list")).isEmpty(), 10000);
    // Still 6 and not 12: the second task ran to its end without making duplicates.
    QCOMPARE(siteProductCount(m_siteA), 6);

    QVERIFY(codeOf(addTask(QStringLiteral("import"), {987654})) != 0);
    QVERIFY(codeOf(addTask(QStringLiteral("import"), {})) != 0);
}

void MoorcellProductsTest::closedImportAddsNothing()
{
    QCOMPARE(codeOf(addTask(QStringLiteral("import"), {m_siteB})), 0);
    // Closing takes the id of the task, not that of the site, so it is looked up under the site's
    // key first.
    const qint64 id = importLogs().map(QStringLiteral("log_list")).map(QString::number(m_siteB)).integer(QStringLiteral("id"));
    QVERIFY(id > 0);
    QCOMPARE(codeOf(api(QStringLiteral("product.cron.close"), {{"cron_id", QString::number(id)}})), 0);
    QVERIFY(importLogs().map(QStringLiteral("log_list")).isEmpty());
    // A task can be closed once; the second close must report an error.
    QVERIFY(codeOf(api(QStringLiteral("product.cron.close"), {{"cron_id", QString::number(id)}})) != 0);

    // A later import on the same ticker runs to its end; the closed one never adds.
    QCOMPARE(codeOf(addTask(QStringLiteral("import"), {m_siteBuilding})), 0);
    QTRY_VERIFY_WITH_TIMEOUT(importLogs().map(QStringLiteral("log_list")).isEmpty(), 10000);
    QCOMPARE(siteProductCount(m_siteBuilding), 6);
    // Checked after the later import has ended. Right after the close the count would be 0 in any
    // case and would prove nothing.
    QCOMPARE(siteProductCount(m_siteB), 0);
}

// The accepted rows read as site, difference and rate, parted at the first and the last dash.
// "S--1-1" thus has the difference -1, while "S--1" has an empty one and the rate 1. In "S---1" a
// lone dash is left in the middle, which is no number. An empty difference counts as 0 and an
// empty rate as 1.
void MoorcellProductsTest::priceEntries_data()
{
    QTest::addColumn<QString>("entry"); // "S" stands for the site's id
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariant>("diff");
    QTest::addColumn<QVariant>("rate");
    QTest::newRow("defaults") << "S-0-1" << true << QVariant(0) << QVariant(1);
    QTest::newRow("negative diff") << "S--1-1" << true << QVariant(-1) << QVariant(1);
    QTest::newRow("empty diff") << "S--1" << true << QVariant(0) << QVariant(1);
    QTest::newRow("empty rate") << "S-5-" << true << QVariant(5) << QVariant(1);
    QTest::newRow("fractions") << "S-0.5-1.2" << true << QVariant(0.5) << QVariant(1.2);
    // One price_list field with empty text is sent here, which is not the same as sending no price
    // entry.
    QTest::newRow("empty entry") << "" << false << QVariant() << QVariant();
    QTest::newRow("one part") << "S" << false << QVariant() << QVariant();
    QTest::newRow("words") << "S-abc-1" << false << QVariant() << QVariant();
    QTest::newRow("blank in diff") << "S- 1-1" << false << QVariant() << QVariant();
    QTest::newRow("rate not a number") << "S-0-1,2" << false << QVariant() << QVariant();
    QTest::newRow("double dash in diff") << "S---1" << false << QVariant() << QVariant();
    // A difference of 0 is a normal value, but a rate of 0 is refused.
    QTest::newRow("zero rate") << "S-0-0" << false << QVariant() << QVariant();
    QTest::newRow("no site") << "-0-1" << false << QVariant() << QVariant();
    // The numbers are fine, but the entry belongs to a site that the task does not include.
    QTest::newRow("other site") << "987654-0-1" << false << QVariant() << QVariant();
}

void MoorcellProductsTest::priceEntries()
{
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    QFETCH(QVariant, diff);
    QFETCH(QVariant, rate);
    // Puts in the real id, which is known only at run time. The replacement is case-sensitive and
    // touches capital S alone.
    entry.replace(QLatin1Char('S'), QString::number(m_siteA));
    const Map reply = addTask(QStringLiteral("publish"), {m_siteA}, {entry});
    if (!accepted) {
        QVERIFY(codeOf(reply) != 0);
        // The message must quote the entry as it was sent, so that the user can tell which one of
        // several is wrong.
        QVERIFY2(reply.text(QStringLiteral("msg")).contains(QStringLiteral("“") + entry + QStringLiteral("”")),
                 qPrintable(reply.text(QStringLiteral("msg"))));
        QVERIFY(publishTask(m_siteA).isEmpty());
        return;
    }
    QCOMPARE(codeOf(reply), 0);
    const Map task = publishTask(m_siteA);
    QCOMPARE(task.text(QStringLiteral("type")), QStringLiteral("publish"));
    QCOMPARE(task.value(QStringLiteral("diff_price")).toDouble(), diff.toDouble());
    QCOMPARE(task.value(QStringLiteral("rate_price")).toDouble(), rate.toDouble());
    // The default of -1 makes a missing field fail; with 0 it would pass unnoticed.
    QCOMPARE(task.integer(QStringLiteral("repeat"), -1), qint64(0));
    // The task has to go before the next row runs, since the refused rows expect this site to have
    // no publish task.
    QCOMPARE(codeOf(api(QStringLiteral("product.cron.close"), {{"cron_id", task.text(QStringLiteral("id"))}})), 0);
    QVERIFY(publishTask(m_siteA).isEmpty());
}

void MoorcellProductsTest::publishAppliesTheRuleAndStaysUntilClosed()
{
    // "pfree" has text for a price, and "other" lies outside the chosen category.
    QCOMPARE(codeOf(importCsv("标题,最低价,分类\np10,10,价\np20,20,价\npfree,面议,价\nother,5,外\n")), 0);
    const qint64 cate = category({"价"}).integer(QStringLiteral("id"));
    const QList<qint64> ids = idsOf(products(cate));
    QCOMPARE(ids.size(), 3);
    const Fields selection{{"product_cate", QString::number(cate)}, {"product_tag", "0"}};

    // Nothing to publish: refused before any task is made.
    QVERIFY(codeOf(addTask(QStringLiteral("publish"), {m_siteA}, {}, {{"product_check", "987654"}})) != 0);
    // This looks at the tasks of the whole service, so it also needs the earlier tests to have
    // closed theirs.
    QVERIFY(publishTasks().isEmpty());

    // A: both set, the higher price wins (the amount for 10, the factor for
    // 20); B: the amount alone (and lower); C: the factor alone.
    const QString a = QString::number(m_siteA);
    const QString b = QString::number(m_siteB);
    const QString c = QString::number(m_siteBuilding);
    const QStringList entries{a + "-12-1.8", b + "--1-", c + "-0-1.5"};
    QCOMPARE(codeOf(addTask(QStringLiteral("publish"), {m_siteA, m_siteB, m_siteBuilding}, entries, selection)), 0);
    const QList<Map> tasks = publishTasks();
    QCOMPARE(tasks.size(), 3);
    QVERIFY(tasks[0].text(QStringLiteral("title")).contains(QStringLiteral("shop-a")));
    // Unlike an import, a finished publish task stays in the list, so the wait is for its message
    // and not for the entry to vanish.
    QTRY_VERIFY_WITH_TIMEOUT(publishTask(m_siteA).text(QStringLiteral("msg")).startsWith(QStringLiteral("发布完成")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(publishTask(m_siteB).text(QStringLiteral("msg")).startsWith(QStringLiteral("发布完成")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(publishTask(m_siteBuilding).text(QStringLiteral("msg")).startsWith(QStringLiteral("发布完成")), 10000);
    QVERIFY(publishTask(m_siteA).text(QStringLiteral("msg")).contains(QStringLiteral("3个商品")));

    // The prices each site got, in product order (ids are newest first).
    const auto prices = [this, &ids](qint64 site) {
        // The ids are walked backwards to get p10, p20, pfree. A product the site did not receive
        // shows as "-", which keeps it apart from one published with an empty price.
        QHash<qint64, QString> byProduct;
        for (const QVariant &item :
             api(QStringLiteral("test.product.published"), {{"web_id", QString::number(site)}}).list("publish_list"))
            byProduct.insert(toMap(item).integer(QStringLiteral("product_id")), toMap(item).text(QStringLiteral("price")));
        QStringList list;
        for (auto id = ids.crbegin(); id != ids.crend(); ++id)
            list.append(byProduct.value(*id, QStringLiteral("-")));
        return list;
    };
    // For A, 10 gives 22 by the amount and 18 by the factor, so 22; 20 gives 32 and 36, so 36. For
    // B the empty rate counts as not set: the result is 9 and 19, although a factor of 1 would
    // give the higher 10 and 20. For C the difference of 0 is likewise left out, giving 15 and 30.
    // A text price passes through unchanged.
    QCOMPARE(prices(m_siteA), (QStringList{"22", "36", "面议"}));
    QCOMPARE(prices(m_siteB), (QStringList{"9", "19", "面议"}));
    QCOMPARE(prices(m_siteBuilding), (QStringList{"15", "30", "面议"}));

    // Finished tasks stay listed until they are closed.
    for (const Map &task : publishTasks())
        QCOMPARE(codeOf(api(QStringLiteral("product.cron.close"), {{"cron_id", task.text(QStringLiteral("id"))}})), 0);
    QVERIFY(publishTasks().isEmpty());
}

void MoorcellProductsTest::pollsAnswerFastOverALargeStore()
{
    // A separate service, so that the 10000 seeded products stay out of the other tests' store.
    MoorcellRunner seeded;
    seeded.setSetting(QStringLiteral("seed_products"), QStringLiteral("10000"));
    seeded.setSetting(QStringLiteral("seed_sites"), QStringLiteral("30"));
    seeded.setSetting(QStringLiteral("seed_product_tasks"), QStringLiteral("1000"));
    QVERIFY2(seeded.start(), qPrintable(seeded.errorText()));
    const auto session = MoorcellHelpers::signInFresh(seeded);
    QVERIFY(session);
    // The fastest of five calls, timed from the request to the last byte of
    // the reply (not decoded); the reply of the last call.
    const auto fastest = [&](const QString &method, const Fields &fields, Map *reply) {
        // The minimum is used because other load on the machine can only add time to a call, not
        // take it away.
        qint64 best = std::numeric_limits<qint64>::max();
        const Fields form = Fields{{"method", method}, {"access_token", session->token}} + fields;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            const auto answer = MoorcellHelpers::httpPost(seeded.apiUrl(), form);
            best = std::min(best, timer.elapsed());
            // Signals a failed request. The reply then keeps what an earlier call left in it, so
            // the time must be checked too.
            if (answer.first != 200)
                return qint64(-1);
        }
        *reply = call(seeded.apiUrl(), method, fields, session->token);
        return best;
    };
    Map reply;
    // The baseline of this run: a call that does nothing, over the same wire.
    const qint64 idle = fastest(QStringLiteral("api.pid.get"), {}, &reply);
    QVERIFY(idle >= 0);
    const qint64 tasks = fastest(QStringLiteral("product.cron.search"), {{"type", "publish"}}, &reply);
    // The size is checked as well as the time, or a quick but empty answer would pass.
    QCOMPARE(reply.list(QStringLiteral("web_list")).size(), 1000);
    const qint64 logs = fastest(QStringLiteral("product.cron.log.search"), {{"type", "import"}}, &reply);
    QCOMPARE(codeOf(reply), 0);
    const qint64 page = fastest(QStringLiteral("product.search"),
                                {{"page", "1"}, {"limit", "10"}, {"cate_id", "0"}, {"tag_id", "0"}}, &reply);
    QCOMPARE(reply.integer(QStringLiteral("total")), qint64(10000));
    // Printed before the checks, so the four times are in the log even when a bound fails.
    qInfo("fastest of 5 over the wire: api.pid.get %lld ms, product.cron.search %lld ms, "
          "product.cron.log.search %lld ms, product.search %lld ms",
          idle, tasks, logs, page);
    // The bounds grow with the baseline, so that a loaded machine or a
    // sanitizer build (slower at everything) still meets them, while a poll
    // that went to the store for each of its tasks would not.
    const auto bound = [idle](qint64 base) { return base + 25 * idle; };
    // The lower limit matters: the -1 of a failed request would otherwise pass as very fast.
    QVERIFY2(tasks >= 0 && tasks < bound(250), qPrintable(QString::number(tasks)));
    QVERIFY2(logs >= 0 && logs < bound(100), qPrintable(QString::number(logs)));
    QVERIFY2(page >= 0 && page < bound(300), qPrintable(QString::number(page)));
}

// Runs the tests with an event loop but without a GUI. The class is declared in a source file, so
// its generated meta-object code has to be included below it.
QTEST_GUILESS_MAIN(MoorcellProductsTest)
#include "tst_moorcell_products.moc"
