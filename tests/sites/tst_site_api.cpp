// The site, site group and site package wrappers: the fields each sends, in
// order, and the reply handed back unchanged.

#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "sites/SiteApi.h"
#include "support/ScriptedService.h"

#include <QTest>

#include <functional>
#include <memory>

using Call = std::function<QCoro::Task<Map>()>;
// Registers Call with the meta-type system, which is how a QTest table can hold a column of this
// type and QFETCH can read it back.
Q_DECLARE_METATYPE(Call)

namespace {

} // namespace

// The tables hold lambdas, not started tasks, so no request leaves while a table is built. The
// test body first scripts the reply or stops the service and then invokes the lambda.
class TestSiteApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;

private slots:
    // QTest runs this before each data row, so methods() starts out empty and can be compared as a
    // whole list.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        QVERIFY(m_service->isListening());
        // The address is read from the service after it was found listening, and has to be set
        // again here because each row gets a new service.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"ready", true}});
        setAppPreferences(createMemoryPreferenceStore());
    }

    // The base URL keeps pointing at the destroyed service until the next init() sets a new one.
    void cleanup() { m_service.reset(); }

    void splitsKeywords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        // Null and empty text both have to give no entry at all. A plain QString::split on a space
        // would return one empty string for them.
        QTest::newRow("null text") << QString() << QStringList{};
        QTest::newRow("empty text") << QStringLiteral("") << QStringList{};
        QTest::newRow("one word") << QStringLiteral("wp") << QStringList{"wp"};
        QTest::newRow("two words") << QStringLiteral("a b") << QStringList{"a", "b"};
        // Each space is a separator of its own: "a  b" has two of them and so yields three
        // entries, the middle one empty.
        QTest::newRow("two spaces give an empty entry") << QStringLiteral("a  b") << QStringList{"a", "", "b"};
        QTest::newRow("edge spaces are kept") << QStringLiteral(" a ") << QStringList{"", "a", ""};
        QTest::newRow("one space") << QStringLiteral(" ") << QStringList{"", ""};
        // The text holds a tab and an ideographic space, and stays one entry because the split is
        // on the ASCII space.
        QTest::newRow("other white space is not a separator")
            << QStringLiteral("a\tb　c") << QStringList{QStringLiteral("a\tb　c")};
    }

    void splitsKeywords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(splitKeywords(text), expected);
    }

    // Every wrapper: its method and fields in order (a null value travels as an
    // empty field, a list as repeated fields, an empty list not at all), and a
    // reply with an error code comes back exactly as the service sent it.
    void sendsFieldsInOrder_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("fields");

        // Default options: the unset gid, host and order still travel as empty fields, while ids,
        // status and keywords are left out altogether.
        QTest::newRow("searchSites with the limit only")
            << Call([] { return searchSites(20); }) << "web.search"
            << QStringList{"method=web.search", "page=1", "limit=20", "tap=", "gid=", "host_id=", "order_by="};

        QTest::newRow("searchSites as the site list loads a page")
            << Call([] {
                   SiteSearch options;
                   options.page = 3;
                   options.tap = QStringLiteral("task");
                   // Zero is a value and not the unset state, so it arrives as "gid=0" where an
                   // unset gid arrives as "gid=".
                   options.gid = 0;
                   options.hostId = 12;
                   // The two spaces make three keywords, "shop", "" and "博客", and the empty one is
                   // sent as a bare "keywords=".
                   options.keyword = QStringLiteral("shop  博客");
                   options.orderBy = QStringLiteral("web.up_time desc");
                   return searchSites(20, options);
               })
            << "web.search"
            << QStringList{"method=web.search", "page=3", "limit=20", "tap=task", "gid=0", "host_id=12",
                           "keywords=shop", "keywords=", QStringLiteral("keywords=博客"),
                           "order_by=web.up_time desc"};

        QTest::newRow("searchSites for watched rows")
            << Call([] {
                   SiteSearch options;
                   // The ids go between tap and gid, one field per id in the given order. The page
                   // stays at its default of 1.
                   options.ids = {4, 7, 9};
                   return searchSites(100, options);
               })
            << "web.search"
            << QStringList{"method=web.search", "page=1", "limit=100", "tap=", "ids=4", "ids=7", "ids=9",
                           "gid=", "host_id=", "order_by="};

        QTest::newRow("searchSites for the publishing dialog")
            << Call([] {
                   SiteSearch options;
                   options.page = 2;
                   options.status = {1};
                   options.gid = 5;
                   options.keyword = QStringLiteral("a b");
                   options.orderBy = QStringLiteral("web.up_time desc");
                   return searchSites(100, options);
               })
            << "web.search"
            << QStringList{"method=web.search", "page=2", "limit=100", "tap=", "status=1", "gid=5", "host_id=",
                           "keywords=a", "keywords=b", "order_by=web.up_time desc"};

        // On the wire an empty order and an unset one look the same: both end as "order_by=", as
        // the row with the limit only shows.
        QTest::newRow("searchSites with an empty order is not null")
            << Call([] {
                   SiteSearch options;
                   options.orderBy = QStringLiteral("");
                   options.status = {1, 2};
                   return searchSites(1, options);
               })
            << "web.search"
            << QStringList{"method=web.search", "page=1", "limit=1", "tap=", "status=1", "status=2", "gid=",
                           "host_id=", "order_by="};

        // Here unset ids travel as 0, unlike in searchSites, where an unset host is an empty
        // field. The domain is empty in both senses.
        QTest::newRow("getSite with defaults")
            << Call([] { return getSite(); }) << "web.get"
            << QStringList{"method=web.get", "web_id=0", "host_id=0", "domain="};

        QTest::newRow("getSite by id")
            << Call([] { return getSite({.webId = 31}); }) << "web.get"
            << QStringList{"method=web.get", "web_id=31", "host_id=0", "domain="};

        // Several domains joined by semicolons remain one field; the wrapper does not split them
        // the way keywords are split.
        QTest::newRow("getSite by domain only")
            << Call([] { return getSite({.domain = QStringLiteral("a.com;www.a.com")}); }) << "web.get"
            << QStringList{"method=web.get", "web_id=0", "host_id=0", "domain=a.com;www.a.com"};

        QTest::newRow("getSite on a server")
            << Call([] { return getSite({.webId = 0, .hostId = 8, .domain = QStringLiteral("b.net")}); })
            << "web.get" << QStringList{"method=web.get", "web_id=0", "host_id=8", "domain=b.net"};

        QTest::newRow("searchSiteGroups")
            << Call([] { return searchSiteGroups(); }) << "web.group.search"
            << QStringList{"method=web.group.search"};

        QTest::newRow("searchBasicApps")
            << Call([] { return searchBasicApps(); }) << "app.basic.search"
            << QStringList{"method=app.basic.search"};

        QTest::newRow("searchOnlinePacks with defaults")
            << Call([] { return searchOnlinePacks(); }) << "app.agent.search"
            << QStringList{"method=app.agent.search", "page=1", "page_size=50"};

        // re_index appears once it is set; at its default the field is missing, as the row before
        // shows.
        QTest::newRow("searchOnlinePacks for the home page")
            << Call([] { return searchOnlinePacks({.reIndex = true}); }) << "app.agent.search"
            << QStringList{"method=app.agent.search", "page=1", "page_size=50", "re_index=true"};

        // The category ids repeat under the name cid_list. Designated initialisers must follow the
        // order in which the members are declared.
        QTest::newRow("searchOnlinePacks for the catalogue")
            << Call([] { return searchOnlinePacks({.page = 4, .categoryIds = {3, 11}}); }) << "app.agent.search"
            << QStringList{"method=app.agent.search", "page=4", "page_size=50", "cid_list=3", "cid_list=11"};

        QTest::newRow("searchLocalPacks")
            << Call([] { return searchLocalPacks(); }) << "app.pack.search"
            << QStringList{"method=app.pack.search"};

        // Backslashes and non-ASCII characters of a path have to reach the service unaltered.
        QTest::newRow("addLocalPack")
            << Call([] { return addLocalPack(QStringLiteral("C:\\包\\shop.zmo.gz")); }) << "app.pack.add"
            << QStringList{"method=app.pack.add", QStringLiteral("pack_path=C:\\包\\shop.zmo.gz")};

        QTest::newRow("deleteLocalPack")
            << Call([] { return deleteLocalPack(QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")); })
            << "app.pack.delete" << QStringList{"method=app.pack.delete", "md5=9e107d9d372bb6826bd81d3542a419d6"};

        QTest::newRow("searchOnlinePackCategories")
            << Call([] { return searchOnlinePackCategories(); }) << "app.agent.cate.search"
            << QStringList{"method=app.agent.cate.search"};
    }

    void sendsFieldsInOrder()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QStringList, fields);

        // The keys are not in alphabetical order and one value is null, so comparing the text also
        // catches a reply whose keys were sorted or whose null was dropped.
        const QString replyText = QStringLiteral(
            R"({"msg":"站点不存在","code":1,"web_list":[{"id":3,"domain":["a.com"]}],"total":0,"extra":null})");
        m_service->reply(method, replyText);

        // waitFor runs an event loop until the coroutine has finished, so the request can be sent
        // and answered inside this line.
        const Map reply = QCoro::waitFor(call());

        // The whole list is compared, so a second request from the same wrapper would fail here
        // too.
        QCOMPARE(m_service->methods(), QStringList{method});
        QCOMPARE(m_service->last(method).fieldLines(), fields);
        QCOMPARE(Json::stringify(reply), replyText);
    }

    void successReplyIsPassedOn()
    {
        const QString replyText = QStringLiteral(
            R"({"code":0,"msg":"","web_list":[{"id":3,"title":"站","domain":["a.com","b.com"],"gid":2,"ssl":true}],"total":41})");
        m_service->reply("web.search", replyText);
        const Map reply = QCoro::waitFor(searchSites(20));
        QCOMPARE(Json::stringify(reply), replyText);
        // The total is the service's own figure: it stays 41 although the list holds a single
        // site.
        QCOMPARE(reply.integer("total"), 41);
        QCOMPARE(toMap(reply.list("web_list").value(0)).list("domain").value(1).toString(), QStringLiteral("b.com"));
    }

    void transportFailureIsPassedOn_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");

        QTest::newRow("searchSites") << Call([] { return searchSites(20); }) << "web.search";
        QTest::newRow("getSite") << Call([] { return getSite({.webId = 1}); }) << "web.get";
        QTest::newRow("searchSiteGroups") << Call([] { return searchSiteGroups(); }) << "web.group.search";
        QTest::newRow("searchOnlinePacks") << Call([] { return searchOnlinePacks(); }) << "app.agent.search";
        QTest::newRow("addLocalPack") << Call([] { return addLocalPack(QStringLiteral("/x.zmo.gz")); })
                                      << "app.pack.add";
    }

    void transportFailureIsPassedOn()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);

        // The base URL still names the stopped service, so the call finds nobody listening and has
        // to fail in transport.
        m_service->stop();
        const Map reply = QCoro::waitFor(call());
        // The service sent nothing, so this code and message are made on the client. The start and
        // the method at the end are checked, for example " : web.get", and the text between them
        // is left open.
        QCOMPARE(reply.integer("code"), 101);
        QVERIFY2(reply.text("msg").startsWith(QStringLiteral("网络连接失败01:")), qPrintable(reply.text("msg")));
        QVERIFY2(reply.text("msg").endsWith(QStringLiteral(" : ") + method), qPrintable(reply.text("msg")));
    }
};

// The wrappers need an event loop but no widgets, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestSiteApi)
#include "tst_site_api.moc"
