/*
 * Builds pages straight from generateRoute(), without a navigator or a window, and checks which
 * class each route name yields and what argument the page keeps. The kRoutes table holds the
 * expected names, classes and argument handling, and it drives both the name check and the test
 * that runs through every route. The remaining tests look closer at single cases: maps with
 * missing keys, the routes that read single keys, and names that match no route. Pages are held in
 * a unique_ptr, so each one is destroyed when its test function ends.
 */
#include "service/Json.h"
#include "shell/RouteTable.h"

#include "code/library/CodeListPage.h"
#include "code/sites/SiteCodeDetailPage.h"
#include "content/images/ImageListPage.h"
#include "content/keywords/KeywordListPage.h"
#include "sites/HomePage.h"
#include "sites/list/SiteListPage.h"

#include <QSet>
#include <QTest>

#include <memory>

using PagePtr = std::unique_ptr<Page>;

namespace {

// Builds expected and given maps from literals. The text must be a JSON object; an array or
// malformed text trips the assertion.
Map parse(const char *json)
{
    const auto map = Json::parseObject(QString::fromUtf8(json));
    Q_ASSERT(map);
    return *map;
}

// Text for failure messages. It keeps an absent argument apart from an empty map, which prints as
// {}, since several tests turn on that difference.
QString describe(const std::optional<Map> &argument)
{
    return argument ? Json::stringify(*argument) : QStringLiteral("nullopt");
}

// How a route treats its argument.
enum class Kind { MapWithDefault, NoArgument, Record, SingleKeys };

// One expected route. The default is set exactly for the MapWithDefault rows and null for all
// others, and everyRoute_data() parses it only for that kind.
struct RouteRow
{
    const char *name;
    // Compared with the name in the page's meta-object, so it must be spelled as the class is
    // declared.
    const char *className;
    Kind kind;
    const char *defaultJson; // MapWithDefault: the map used when none is given
};

// The rows stand in the same order as routeNames(), because namesFollowTheTable() compares the two
// as lists. A new route needs a row at the matching place and a new count there. The order of keys
// inside each default matters too, as everyRoute() compares it. A default of "{}" is not the same
// as NoArgument: the page then stores an empty map instead of nothing.
const RouteRow kRoutes[] = {
    {"/", "HomePage", Kind::MapWithDefault, R"({"scroll_to":""})"},
    {"/app_list", "AppListPage", Kind::NoArgument, nullptr},
    {"/login", "LoginPage", Kind::NoArgument, nullptr},
    {"/install", "InstallPage", Kind::Record, nullptr},
    {"/site/web", "SiteListPage", Kind::MapWithDefault,
     R"({"cid":0,"host_id":0,"title":"全部网站","hide_back_button":false})"},
    {"/site/web_detail", "SiteDetailPage", Kind::Record, nullptr},
    {"/site/web_group", "SiteGroupPage", Kind::NoArgument, nullptr},
    {"/site/web_run_sql", "SiteSqlPage", Kind::MapWithDefault, "{}"},
    {"/site/web_run_tdk", "SiteTdkPage", Kind::MapWithDefault, "{}"},
    {"/site/rsa", "KeyPairPage", Kind::NoArgument, nullptr},
    {"/site/host", "ServerListPage", Kind::NoArgument, nullptr},
    {"/site/cdn", "CloudflarePage", Kind::NoArgument, nullptr},
    {"/article", "ArticleListPage", Kind::MapWithDefault,
     R"({"cid":0,"host_id":0,"title":"","hide_back_button":false})"},
    {"/article/edit", "ArticleEditPage", Kind::MapWithDefault, R"({"article_id":0,"hide_back_button":false})"},
    {"/article/cate", "ArticleCategoryPage", Kind::NoArgument, nullptr},
    {"/keyword", "KeywordGroupPage", Kind::NoArgument, nullptr},
    {"/article/keyword/list", "KeywordListPage", Kind::SingleKeys, nullptr},
    {"/api", "ApiAccountPage", Kind::NoArgument, nullptr},
    {"/image", "ImageAlbumPage", Kind::NoArgument, nullptr},
    {"/article/image/list", "ImageListPage", Kind::SingleKeys, nullptr},
    {"/code", "CodeGroupPage", Kind::NoArgument, nullptr},
    {"/code/web", "SiteCodePage", Kind::NoArgument, nullptr},
    {"/code/web_detail", "SiteCodeDetailPage", Kind::SingleKeys, nullptr},
    {"/article/code/list", "CodeListPage", Kind::SingleKeys, nullptr},
    {"/article/publish", "PublishTaskPage", Kind::MapWithDefault, "{}"},
    {"/product", "ProductListPage", Kind::MapWithDefault,
     R"({"cate_id":0,"tag_id":0,"title":"","hide_back_button":false})"},
    {"/product/cate", "ProductCategoryPage", Kind::NoArgument, nullptr},
    {"/product/tag", "ProductTagPage", Kind::NoArgument, nullptr},
    {"/product/cron", "ProductTaskPage", Kind::NoArgument, nullptr},
    {"/setting/admin", "UserManagePage", Kind::NoArgument, nullptr},
};

// What the single-key routes store when given no usable keys.
std::optional<Map> singleKeyDefaults(const QString &route)
{
    // The zero is a qint64 because the page stores its id as a 64-bit integer, also when none was
    // given.
    if (route == QLatin1String("/code/web_detail"))
        return Map{{QStringLiteral("code_id"), qint64(0)}};
    // The image list calls its group "album"; the keyword and code lists both use "group".
    const QString key = route == QLatin1String("/article/image/list") ? QStringLiteral("album") : QStringLiteral("group");
    // The group key comes first and the keyword second, the order in which the pages store them.
    // Both are present even when nothing was given, as an empty map and an empty text.
    return Map{{key, QVariant::fromValue(Map{})}, {QStringLiteral("keyword"), QString()}};
}

} // namespace

// Lets QVariant carry the optional map, which Qt Test needs for data columns and QFETCH. It has to
// stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(std::optional<Map>)

class TestRouteTable final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order declared. A slot ending in _data is not a test itself
    // but fills the rows for the slot of the same name.
    void namesFollowTheTable();
    void everyRoute_data();
    void everyRoute();
    void givenMapIsNotCompleted();
    void codeId_data();
    void codeId();
    void groupAndKeyword_data();
    void groupAndKeyword();
    void unknownNameOpensHomeWithoutArgument_data();
    void unknownNameOpensHomeWithoutArgument();
};

void TestRouteTable::namesFollowTheTable()
{
    QStringList expected;
    for (const RouteRow &row : kRoutes)
        expected.append(QString::fromUtf8(row.name));
    // Compares length, content and order in one step, so a route that moved within the table fails
    // as well as a missing one.
    QCOMPARE(routeNames(), expected);
    QCOMPARE(routeNames().size(), 30);
    // A set drops duplicates, so a name listed twice would make it smaller than 30 even if both
    // lists agreed.
    QCOMPARE(QSet<QString>(expected.begin(), expected.end()).size(), 30);
}

void TestRouteTable::everyRoute_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("className");
    QTest::addColumn<std::optional<Map>>("argument");
    QTest::addColumn<std::optional<Map>>("expected");

    // A map that no page reads in full; pages that take the map get it back unchanged.
    const Map given = parse(R"({"hide_back_button":true,"id":9,"title":"标题","nested":{"a":[1,2]}})");

    for (const RouteRow &row : kRoutes) {
        const QString name = QString::fromUtf8(row.name);
        const QString cls = QString::fromUtf8(row.className);
        // Both expectations start out absent, meaning the page stores no argument. The NoArgument
        // case relies on this and sets neither.
        std::optional<Map> whenNone;
        std::optional<Map> whenGiven;
        switch (row.kind) {
        case Kind::MapWithDefault:
            // For "/" without a map this yields {"scroll_to":""}. A given map replaces the default
            // as a whole and is not merged with it.
            whenNone = parse(row.defaultJson);
            whenGiven = given;
            break;
        case Kind::NoArgument:
            break;
        case Kind::Record:
            // A record route without a map stores an empty one, so the page has an argument in
            // either case.
            whenNone = Map{};
            whenGiven = given;
            break;
        case Kind::SingleKeys:
            whenNone = singleKeyDefaults(name);
            // The given map has none of the keys these routes read, so the outcome equals that of
            // no map at all: its id, title and nested values are dropped.
            whenGiven = singleKeyDefaults(name);
            break;
        }
        // Two rows for each route, 60 in all, with the route in the row name so that a failure
        // tells which one broke.
        QTest::addRow("%s no map", row.name) << name << cls << std::optional<Map>() << whenNone;
        QTest::addRow("%s given map", row.name) << name << cls << std::optional<Map>(given) << whenGiven;
    }
}

void TestRouteTable::everyRoute()
{
    QFETCH(QString, route);
    QFETCH(QString, className);
    QFETCH(std::optional<Map>, argument);
    QFETCH(std::optional<Map>, expected);

    const PagePtr page(generateRoute(route, argument));
    QVERIFY(page);
    // Compares the exact class name, where a cast would also accept a subclass. It also spares
    // this file an include for every page class.
    QCOMPARE(QString::fromLatin1(page->metaObject()->className()), className);

    const std::optional<Map> &actual = page->routeArgument();
    // Presence is compared first. Past this line both sides hold a map or neither does, which
    // makes the dereference of the actual argument below valid.
    QVERIFY2(actual.has_value() == expected.has_value(), qPrintable(describe(actual)));
    // Where no argument is expected, the presence check has already said everything.
    if (expected) {
        // Same keys, same values and the order the caller gave.
        QVERIFY2(actual->sameOrder(*expected), qPrintable(describe(actual) + " != " + describe(expected)));
    }
}

void TestRouteTable::givenMapIsNotCompleted()
{
    // Keys missing from a given map are not filled in from the default.
    const PagePtr list(generateRoute(QStringLiteral("/site/web"), Map{{QStringLiteral("gid"), qint64(3)}}));
    QVERIFY(qobject_cast<SiteListPage *>(list.get()));
    QVERIFY(list->routeArgument());
    // The default for this route has the keys cid, host_id, title and hide_back_button. None of
    // them may appear beside the single key that was given.
    QCOMPARE(list->routeArgument()->keys(), QStringList{QStringLiteral("gid")});
    QCOMPARE(list->routeArgument()->integer(QStringLiteral("gid")), 3);

    // An empty map is a map: it is not replaced by the default.
    const PagePtr home(generateRoute(QStringLiteral("/"), Map{}));
    QVERIFY(home->routeArgument());
    QVERIFY(home->routeArgument()->isEmpty());

    // A map given to a page that takes none has no effect.
    const PagePtr hosts(generateRoute(QStringLiteral("/site/host"), Map{{QStringLiteral("hide_back_button"), true}}));
    QCOMPARE(QString::fromLatin1(hosts->metaObject()->className()), QStringLiteral("ServerListPage"));
    QVERIFY(!hosts->routeArgument());
}

void TestRouteTable::codeId_data()
{
    QTest::addColumn<std::optional<Map>>("argument");
    QTest::addColumn<qint64>("codeId");

    // A missing map, a missing key and a null value all lead to the id 0.
    QTest::newRow("no map") << std::optional<Map>() << qint64(0);
    QTest::newRow("empty map") << std::optional<Map>(Map{}) << qint64(0);
    QTest::newRow("null") << std::optional<Map>(parse(R"({"code_id":null})")) << qint64(0);
    QTest::newRow("integer") << std::optional<Map>(parse(R"({"code_id":7})")) << qint64(7);
    // Built in code, so the value is a 32-bit int and not the 64-bit integer of the parsed rows.
    // It is accepted and widened.
    QTest::newRow("int value") << std::optional<Map>(Map{{QStringLiteral("code_id"), 12}}) << qint64(12);
    // This is 2^53 + 1, the smallest positive integer a double cannot hold. If the id passed
    // through a double on its way, it would come out as 9007199254740992.
    QTest::newRow("large") << std::optional<Map>(parse(R"({"code_id":9007199254740993})")) << qint64(9007199254740993LL);
    // Digits in a text are not converted: "7" gives 0 and not 7.
    QTest::newRow("text is not an integer") << std::optional<Map>(parse(R"({"code_id":"7"})")) << qint64(0);
    QTest::newRow("map is not an integer") << std::optional<Map>(parse(R"({"code_id":{"id":7}})")) << qint64(0);
    QTest::newRow("other keys") << std::optional<Map>(parse(R"({"id":5,"hide_back_button":true})")) << qint64(0);
}

void TestRouteTable::codeId()
{
    QFETCH(std::optional<Map>, argument);
    QFETCH(qint64, codeId);

    const PagePtr page(generateRoute(QStringLiteral("/code/web_detail"), argument));
    auto *detail = qobject_cast<SiteCodeDetailPage *>(page.get());
    QVERIFY(detail);
    QCOMPARE(detail->codeId(), codeId);
    QVERIFY(detail->routeArgument());
    // The page stores an argument made from what it read, not the map it was given. In the "other
    // keys" row id and hide_back_button are gone, and code_id is there with 0.
    QCOMPARE(detail->routeArgument()->keys(), QStringList{QStringLiteral("code_id")});
    const QVariant stored = detail->routeArgument()->value(QStringLiteral("code_id"));
    // The type is checked apart from the value, since a 32-bit 12 would also pass the comparison
    // of numbers below.
    QCOMPARE(stored.typeId(), QMetaType::LongLong);
    QCOMPARE(stored.toLongLong(), codeId);
}

void TestRouteTable::groupAndKeyword_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("groupKey");
    QTest::addColumn<std::optional<Map>>("argument");
    QTest::addColumn<Map>("group");
    QTest::addColumn<QString>("keyword");

    const struct {
        const char *route;
        const char *key;
    } lists[] = {
        {"/article/keyword/list", "group"},
        {"/article/image/list", "album"},
        {"/article/code/list", "group"},
    };
    // Each of the three lists gets the same six rows under its own group key. With the extra album
    // row after the loop that makes 19.
    for (const auto &list : lists) {
        const QString route = QString::fromUtf8(list.route);
        const QString key = QString::fromUtf8(list.key);
        // Puts the list's key in place of %1 before parsing. For the image list the "both given"
        // text becomes {"album":{"id":2},"keyword":"a"}.
        auto json = [&](const QString &text) { return std::optional<Map>(parse(text.arg(key).toUtf8().constData())); };
        QTest::addRow("%s no map", list.route) << route << key << std::optional<Map>() << Map{} << QString();
        QTest::addRow("%s empty map", list.route) << route << key << std::optional<Map>(Map{}) << Map{} << QString();
        QTest::addRow("%s null values", list.route)
            << route << key << json(QStringLiteral(R"({"%1":null,"keyword":null})")) << Map{} << QString();
        QTest::addRow("%s both given", list.route)
            << route << key << json(QStringLiteral(R"({"%1":{"id":2},"keyword":"a"})"))
            << Map{{QStringLiteral("id"), qint64(2)}} << QStringLiteral("a");
        QTest::addRow("%s keyword only", list.route)
            << route << key << json(QStringLiteral(R"({"keyword":"关键词"})")) << Map{} << QStringLiteral("关键词");
        // A value of the wrong type counts as missing: the text "x" gives an empty group, and the
        // number 5 gives an empty keyword, not "5".
        QTest::addRow("%s wrong types", list.route)
            << route << key << json(QStringLiteral(R"({"%1":"x","keyword":5})")) << Map{} << QString();
    }
    // The other list's key is not read: the album list ignores "group".
    QTest::newRow("album list ignores group")
        << QStringLiteral("/article/image/list") << QStringLiteral("album")
        << std::optional<Map>(parse(R"({"group":{"id":2}})")) << Map{} << QString();
}

void TestRouteTable::groupAndKeyword()
{
    QFETCH(QString, route);
    QFETCH(QString, groupKey);
    QFETCH(std::optional<Map>, argument);
    QFETCH(Map, group);
    QFETCH(QString, keyword);

    const PagePtr page(generateRoute(route, argument));
    QVERIFY(page);

    Map actualGroup;
    QString actualKeyword;
    // The accessors are read through each concrete class, and the image list names its own
    // album(). The casts are tried in turn, and only one can match.
    if (auto *p = qobject_cast<KeywordListPage *>(page.get())) {
        actualGroup = p->group();
        actualKeyword = p->keyword();
    } else if (auto *p = qobject_cast<ImageListPage *>(page.get())) {
        actualGroup = p->album();
        actualKeyword = p->keyword();
    } else if (auto *p = qobject_cast<CodeListPage *>(page.get())) {
        actualGroup = p->group();
        actualKeyword = p->keyword();
    } else {
        // Reached when the route built some other class. QFAIL returns from the test, so the
        // comparisons below never run on values that were not read.
        QFAIL(page->metaObject()->className());
    }
    // First the values the page exposes, then, further down, the argument it stores. Both must
    // agree with the same expected row.
    QCOMPARE(actualGroup, group);
    QCOMPARE(actualKeyword, keyword);

    const std::optional<Map> &stored = page->routeArgument();
    QVERIFY(stored);
    // The additional parentheses are needed because the preprocessor would take the comma inside
    // the braces as separating macro arguments.
    QCOMPARE(stored->keys(), (QStringList{groupKey, QStringLiteral("keyword")}));
    // A group that was null, missing or of the wrong type must be stored as a real, empty map.
    // Checking only the map getter's result might not reveal another kind of value.
    QVERIFY(isMapValue(stored->value(groupKey)));
    QCOMPARE(stored->map(groupKey), group);
    // The keyword is likewise stored as text even when the argument held null or the number 5.
    QCOMPARE(stored->value(QStringLiteral("keyword")).typeId(), QMetaType::QString);
    QCOMPARE(stored->text(QStringLiteral("keyword")), keyword);
}

void TestRouteTable::unknownNameOpensHomeWithoutArgument_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<std::optional<Map>>("argument");

    // Names are matched exactly: a trailing slash or different letter case is enough to make a
    // known route unknown.
    QTest::newRow("misspelt") << QStringLiteral("/nope") << std::optional<Map>();
    QTest::newRow("empty name") << QString() << std::optional<Map>();
    QTest::newRow("trailing slash") << QStringLiteral("/site/web/") << std::optional<Map>();
    QTest::newRow("other case") << QStringLiteral("/Site/Web") << std::optional<Map>();
    // The key is one that "/" takes, yet the map is dropped, because the name and not the map
    // decides how the argument is treated.
    QTest::newRow("unknown with map") << QStringLiteral("/nope") << std::optional<Map>(parse(R"({"scroll_to":"x"})"));
}

void TestRouteTable::unknownNameOpensHomeWithoutArgument()
{
    QFETCH(QString, route);
    QFETCH(std::optional<Map>, argument);

    const PagePtr page(generateRoute(route, argument));
    QVERIFY(qobject_cast<HomePage *>(page.get()));
    // This tells the fallback from a regular "/" route, which stores {"scroll_to":""} when it gets
    // no map. Here the home page has no argument at all.
    QVERIFY2(!page->routeArgument(), qPrintable(describe(page->routeArgument())));
}

// The pages are widgets and cannot be constructed without a QApplication, which the main function
// generated here creates first.
QTEST_MAIN(TestRouteTable)
#include "tst_route_table.moc"
