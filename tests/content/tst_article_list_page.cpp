// The article list page against the scripted service: the opening load and
// the filter it sends per tab, the search words, the order of new rows, the
// poll (replaced, settled, dropped rows; the task tab; a slow tick), the
// selection and its refusals, what the editor and the write dialog bring
// back, the footer, thumbnails and badges, and fresh loads during lazy ones.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/list/ListPageBody.h"
#include "content/articles/ArticleListPage.h"
#include "content/articles/ArticleRowTile.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Ids = QList<qint64>;

namespace {

// Builds one record in the shape the service lists. The defaults, status 1 with an empty message,
// give a row at rest. Title, description and keyword carry the id, so article(77) is titled "文章77"
// and a test can tell from a title which record a row shows.
Map article(qint64 id, qint64 status = 1, const QString &msg = {}, const QString &thumbnail = {})
{
    return Map{{"id", id},
               {"title", QStringLiteral("文章%1").arg(id)},
               {"description", QStringLiteral("描述%1").arg(id)},
               {"keywords", QVariantList{QStringLiteral("词%1").arg(id)}},
               {"thumbnail", thumbnail},
               {"status", status},
               {"msg", msg}};
}

// Both ends are included: articles(1, 45) gives 45 records, in rising id order and all with an
// empty message. A "from" above "to" gives an empty list.
QList<Map> articles(qint64 from, qint64 to, qint64 status = 1)
{
    QList<Map> out;
    for (qint64 id = from; id <= to; ++id)
        out.append(article(id, status));
    return out;
}

// The total is passed apart from the list, since a page may carry fewer records than the service
// claims to have: listReply(articles(19, 30), 45) holds 12 records of 45.
QString listReply(const QList<Map> &list, qint64 total)
{
    QVariantList items;
    for (const Map &a : list)
        items.append(QVariant::fromValue(a));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"article_list", items}, {"total", total}});
}

// The code of -1 is what sets this apart from listReply, which sends 0. No list and no total go
// with it.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

// Answers "article.search" by page and status (and by "ids" for the poll),
// and "article.task.search" with the task list.
struct ArticleStore
{
    QList<Map> drafts;      // status [0, 1]
    QList<Map> published;   // status [2]
    QList<Map> tasks;       // "article.task.search" and status [3]
    QHash<qint64, Map> latest; // what the poll gets for an id (absent: nothing)

    // Ids win over status and page, so a request that names ids is taken as a poll. An id missing
    // from "latest" is skipped, which makes the reply shorter than the request; that is how a test
    // lets the service say nothing about a row.
    ScriptedReply answer(const RecordedRequest &request) const
    {
        const QStringList ids = request.fields("ids");
        if (!ids.isEmpty()) {
            QList<Map> found;
            for (const QString &id : ids) {
                if (latest.contains(id.toLongLong()))
                    found.append(latest.value(id.toLongLong()));
            }
            return ScriptedReply::json(listReply(found, found.size()));
        }
        const QStringList status = request.fields("status");
        // The status list must match exactly: {"2"} picks the published records and {"3"} the
        // tasks. All else, {"0", "1"} included, falls through to the drafts.
        const QList<Map> &all = status == QStringList{"2"} ? published : status == QStringList{"3"} ? tasks : drafts;
        // Pages count from 1. With 45 drafts and a limit of 20, page 3 is mid(40, 20), which gives
        // the last 5, and page 4 is empty. The total stays that of the whole list, so the page can
        // see that more is to come.
        const int page = request.field("page", "1").toInt();
        const int limit = request.field("limit", "20").toInt();
        return ScriptedReply::json(listReply(all.mid((page - 1) * limit, limit), all.size()));
    }
};

Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/article"))
        return new ArticleListPage(argument);
    // The editor and anything else: a plain page that keeps its argument.
    auto *page = new Page;
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

// Keeps the order of the rows, so comparing its result checks the sequence as well as the content.
Ids idsOf(const QList<Map> &rows)
{
    Ids ids;
    for (const Map &row : rows)
        ids.append(row.integer("id"));
    return ids;
}

} // namespace

class TestArticleListPage final : public QObject
{
    Q_OBJECT

private:
    // The service, the app and the store are made anew for each test by init(). The reply handlers
    // share the store, so a test can change it at any time and the next request is answered from
    // the new content.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    std::shared_ptr<ArticleStore> m_store;

    // Null while another kind of page is on top, for example the plain page that stands in for the
    // editor.
    ArticleListPage *page() const { return qobject_cast<ArticleListPage *>(m_app->topPage()); }

    // Opens the page over the store and waits for its first load; the poll
    // timer is slowed down so that a test runs its ticks itself.
    QPointer<ArticleListPage> openWith(const QList<Map> &drafts, std::optional<Map> argument = Map{})
    {
        // The drafts must be in the store before the page opens, because opening it sends the
        // first request. Other tabs' lists and any special reply have to be set up by the caller
        // before this call as well.
        m_store->drafts = drafts;
        m_app->open(QStringLiteral("/article"), argument);
        QPointer<ArticleListPage> p = page();
        if (!p)
            return nullptr;
        // One hour, far longer than a test runs, so the timer can be checked for being active
        // without ever firing by itself.
        p->setPollInterval(3600 * 1000);
        // The request comes first and the overlay second: waiting for the overlay alone could
        // succeed before the load has even begun. On a timeout the result is null, so callers
        // check it before they go on.
        if (!m_service->waitForRequest("article.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // The poll timer may not exist until the opening load has ended, hence the null check
        // ahead of the loading flag.
        if (!QTest::qWaitFor([&] { return p->pollTimer() && !p->isLoading(); }))
            return nullptr;
        // Rows are known before their tiles are built. Waiting here lets tests reach for tile(id)
        // straight away.
        if (!QTest::qWaitFor([&] { return !p->grid()->isBuilding(); }))
            return nullptr;
        return p;
    }

    // True means only that the poll has ended. That also holds when there was nothing to ask for,
    // or when the service refused, so callers check the request count and the rows themselves.
    bool tick(ArticleListPage *p)
    {
        p->pollArticleList();
        return QTest::qWaitFor([p] { return !p->isPolling(); });
    }

    // Drops the access token, which the tests do not compare. Order and repeats are kept: a
    // request with two status values yields "status" twice.
    static QStringList fieldNames(const RecordedRequest &request)
    {
        QStringList names = request.names();
        names.removeAll(QStringLiteral("access_token"));
        return names;
    }

private Q_SLOTS:
    void init()
    {
        // The service has to run first, since its base address goes into the settings before any
        // page is made.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_article", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_store = std::make_shared<ArticleStore>();
        // The handlers hold their own reference to the store rather than reading the member
        // through the test object. They look into it when a request arrives, not when they are
        // registered.
        const std::shared_ptr<ArticleStore> store = m_store;
        m_service->replyWith("article.search", [store](const RecordedRequest &r) { return store->answer(r); });
        m_service->replyWith("article.task.search", [store](const RecordedRequest &) {
            return ScriptedReply::json(listReply(store->tasks, store->tasks.size()));
        });
        // The app comes last, so that settings, session and replies are all in place before a page
        // can send anything.
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        // Lower than usual: a first page of 20 rows leaves the footer well out
        // of reach, so that only the tests ask for further pages.
        m_app->window()->resize(1024, 640);
    }

    void cleanup()
    {
        // The window and its pages go before the service they talk to; pending deletions are then
        // run so that no object is carried into the next test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // The route's map decides the title, the first tab and the filter.
    void openingLoad_data()
    {
        QTest::addColumn<Map>("argument");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QString>("cateId");
        QTest::addColumn<QString>("keywordId");
        QTest::addColumn<int>("tab");

        // The "status" in a route's map is a tab index, not the status the service knows. Without
        // it the first tab opens, which asks for 0 and 1.
        QTest::newRow("navigation") << Map{{"gid", 0}, {"title", "全部文章"}, {"hide_back_button", true}}
                                    << "全部文章" << QStringList{"0", "1"} << "0" << "0" << 0;
        QTest::newRow("category") << Map{{"title", "分类：新闻"}, {"cate_id", 7}} << "分类：新闻"
                                  << QStringList{"0", "1"} << "7" << "0" << 0;
        // Tab index 1 turns into service status 2. This row also shows that the keyword's id
        // travels in its own field while the category stays "0".
        QTest::newRow("keyword, published") << Map{{"title", "关键词：茶"}, {"keyword_id", 9}, {"status", 1}}
                                            << "关键词：茶" << QStringList{"2"} << "0" << "9" << 1;
        // Opened straight on the task tab, the page still loads through "article.search", here
        // with status 3. The task method is used when the tab is changed to later. The missing
        // title falls back to "全部文章".
        QTest::newRow("task tab searches status 3") << Map{{"status", 2}} << "全部文章" << QStringList{"3"} << "0"
                                                    << "0" << 2;
        // Unlike a map without a title, the default argument leads to an empty one.
        QTest::newRow("route default") << ArticleListPage::defaultArgument() << "" << QStringList{"0", "1"} << "0"
                                       << "0" << 0;
    }

    void openingLoad()
    {
        QFETCH(Map, argument);
        QFETCH(QString, title);
        QFETCH(QStringList, status);
        QFETCH(QString, cateId);
        QFETCH(QString, keywordId);
        QFETCH(int, tab);
        QPointer<ArticleListPage> p = openWith(articles(1, 3), argument);
        QVERIFY(p);
        QCOMPARE(m_service->count("article.search"), 1);
        const RecordedRequest first = m_service->last("article.search");
        // The names are compared in sending order, with "status" repeated once per value: twice
        // for the drafts, once for the other tabs. No "keywords" field may appear, as nothing was
        // searched.
        QCOMPARE(fieldNames(first), (QStringList{"method", "page", "limit", "keyword_id", "cate_id"} + QStringList(status.size(), "status")));
        QCOMPARE(first.field("page"), QStringLiteral("1"));
        QCOMPARE(first.field("limit"), QStringLiteral("20"));
        QCOMPARE(first.fields("status"), status);
        QCOMPARE(first.field("cate_id"), cateId);
        QCOMPARE(first.field("keyword_id"), keywordId);
        QCOMPARE(p->frame()->title(), title);
        QCOMPARE(p->tab(), tab);
        // The timer runs even though none of these rows is in progress; a tick with nothing to
        // follow simply sends nothing.
        QVERIFY(p->pollTimer()->isActive());
        // Both numbers are the row count, as the store's whole list fits on one page. The drafts
        // give "3/3"; the published and task cases give "0/0", because only the drafts are filled
        // here.
        QCOMPARE(p->countLabel()->text(),
                 QStringLiteral("共发现 %1/%1 ").arg(p->rows().size()) + (tab == 2 ? "个任务" : "篇文章"));
    }

    // "草稿", "已发布" and "任务" with what each sends and shows.
    void tabsSendTheirFilter()
    {
        m_store->published = articles(50, 51, 2);
        m_store->tasks = QList<Map>{article(60, 0, "写作中"), article(61, -1, "准备改写")};
        QPointer<ArticleListPage> p = openWith(articles(1, 3));
        QVERIFY(p);
        QCOMPARE(p->bottomActionLabels(),
                 (QStringList{"删除", "发布到网站", "导出", "分类", "人性化", "改写", "配图", "代码"}));

        QVERIFY(Ui::click(p->tabButton(1)));
        // Requests are counted from the opening load on, so 2 means the one this click caused.
        QVERIFY(m_service->waitForRequest("article.search", 2));
        QCOMPARE(m_service->last("article.search").fields("status"), QStringList{"2"});
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(idsOf(p->rows()), (Ids{50, 51}));
        // A row is listed as soon as the reply is in, but its tile may be built a little later, so
        // this check has to be retried.
        QTRY_VERIFY(p->tile(51));
        Ui::saveShot(m_app->window(), QStringLiteral("article_list_published"));

        QVERIFY(Ui::click(p->tabButton(2)));
        QVERIFY(m_service->waitForRequest("article.task.search"));
        // The timer may be running at this moment only if the tab has already changed; a poll left
        // over from the published tab would break this.
        QVERIFY(!p->pollTimer()->isActive() || p->tab() == 2);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->tab(), 2);
        QCOMPARE(idsOf(p->rows()), (Ids{60, 61}));
        // Both tasks are in progress, yet neither id is followed: this tab's poll fetches the
        // whole task list instead of asking by id. The timer therefore has to run although the
        // list is empty.
        QVERIFY(p->pollList().isEmpty());
        QVERIFY(p->pollTimer()->isActive());
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 2/2 个任务"));
        QCOMPARE(p->bottomActionLabels(), QStringList{"停止任务"});
        // The task list is asked for without page, limit or filter, so it comes in one piece.
        QCOMPARE(fieldNames(m_service->last("article.task.search")), QStringList{"method"});
        QTRY_VERIFY(!p->grid()->isBuilding());
        Ui::saveShot(m_app->window(), QStringLiteral("article_list_tasks"));

        // The search icon on the task tab searches the articles with status 3.
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        QVERIFY(m_service->waitForRequest("article.search", 3));
        QCOMPARE(m_service->last("article.search").fields("status"), QStringList{"3"});
        QVERIFY(Ui::waitForOverlayGone());

        // A failed task load keeps its toast and leaves the tab empty.
        m_service->replyOnce("article.task.search", failure("任务服务未启动"));
        QVERIFY(Ui::click(p->tabButton(2)));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("任务服务未启动")));
        // Gives the end of the load time to take the toast down by mistake before the overlay is
        // looked at again.
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        QVERIFY(p->rows().isEmpty());
        // After a failed task load there is nothing to poll for, so the timer must stay stopped.
        QVERIFY(!p->pollTimer()->isActive());
    }

    // The search words: an empty text sends no word at all.
    void searchWords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("keywords");
        // The text is split at each single space and empty parts are kept, so "a  b" sends three
        // words and one space sends two empty ones. The empty text is the exception: a plain split
        // would give one empty word, but no field is sent.
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("two words") << "绿 茶" << QStringList{"绿", "茶"};
        QTest::newRow("double space") << "a  b" << QStringList{"a", "", "b"};
        QTest::newRow("one space") << " " << QStringList{"", ""};
    }

    void searchWords()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, keywords);
        QPointer<ArticleListPage> p = openWith(articles(1, 2));
        QVERIFY(p);
        // A first letter is typed so that the field really changes even when the text under test
        // is empty. The second call replaces it, as the keyword compared at the end has no "x" in
        // it.
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("x")));
        QVERIFY(Ui::typeText(p->searchBox()->field(), typed));
        QCOMPARE(m_service->count("article.search"), 1); // typing sends nothing
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        QVERIFY(m_service->waitForRequest("article.search", 2));
        QCOMPARE(m_service->last("article.search").fields("keywords"), keywords);
        // A search must not name ids, or the service would take it for a poll.
        QCOMPARE(m_service->last("article.search").fields("ids"), QStringList{});
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->keyword(), typed);
    }

    // Rows in progress come first, the rest in reply order; only they are polled.
    void newRowsInProgressFirst()
    {
        // Row 2 is in progress through its status 0, row 4 through its message despite status 1.
        // They move to the front in the order they came, giving 2, 4 and then 1, 3, 5.
        const QList<Map> reply{article(1), article(2, 0), article(3, 2), article(4, 1, "改写中"), article(5)};
        QPointer<ArticleListPage> p = openWith(reply);
        QVERIFY(p);
        QCOMPARE(idsOf(p->rows()), (Ids{2, 4, 1, 3, 5}));
        QCOMPARE(p->pollList(), (Ids{2, 4}));
        QCOMPARE(p->total(), qint64(5));
    }

    // One poll tick on the drafts tab: which rows are replaced, moved or dropped.
    void pollTick_data()
    {
        QTest::addColumn<QList<Map>>("shown");
        QTest::addColumn<QList<Map>>("latest");
        QTest::addColumn<Ids>("order");
        QTest::addColumn<Ids>("polled");
        QTest::addColumn<QStringList>("messages");

        // The reply says status 2, so the row is no longer followed, but the record shown stays
        // the old one with its message "改写中".
        QTest::newRow("finished draft leaves the poll unreplaced")
            << QList<Map>{article(1, 1, "改写中")} << QList<Map>{article(1, 2, "")} << Ids{1} << Ids{}
            << QStringList{"改写中"};
        // Row 2 is at rest and not asked for; it stays as it is beside the replaced row.
        QTest::newRow("still waiting is replaced")
            << QList<Map>{article(1, 0, "排队"), article(2)} << QList<Map>{article(1, 0, "写作中 40%")} << Ids{1, 2}
            << Ids{1} << QStringList{"写作中 40%", ""};
        // The poll starts as 1, 2, 3. Only record 1 comes back, now written, so it leaves the poll
        // and moves behind 2 and 3 but stays ahead of 9, which was at rest before. Rows 2 and 3
        // are missing from the reply and are still followed.
        QTest::newRow("written moves after the rows in progress")
            << QList<Map>{article(1, 0), article(2, 0), article(3, 0), article(9)}
            << QList<Map>{article(1, 1, "")} << Ids{2, 3, 1, 9} << Ids{2, 3} << QStringList{"", "", "", ""};
        // The same reply as in the row above, but the shown row has status -1. It takes the record
        // and yet stays in the poll for another tick, whereas a row with status 0 leaves at once.
        QTest::newRow("queued row takes the record")
            << QList<Map>{article(1, -1, "准备配图")} << QList<Map>{article(1, 1, "")} << Ids{1} << Ids{1}
            << QStringList{""};
        QTest::newRow("nothing returned changes nothing")
            << QList<Map>{article(1, 0, "排队")} << QList<Map>{} << Ids{1} << Ids{1} << QStringList{"排队"};
    }

    void pollTick()
    {
        QFETCH(QList<Map>, shown);
        QFETCH(QList<Map>, latest);
        QFETCH(Ids, order);
        QFETCH(Ids, polled);
        QFETCH(QStringList, messages);
        QPointer<ArticleListPage> p = openWith(shown);
        QVERIFY(p);
        // The poll is answered from here, not from the drafts. Ids that a case does not list are
        // left out of the reply.
        for (const Map &record : latest)
            m_store->latest.insert(record.integer("id"), record);
        m_service->clearRequests();
        // Copied before the tick, since the tick may shorten the list and the request has to match
        // what was followed when it was sent.
        const Ids before = p->pollList();
        QVERIFY(tick(p));
        const RecordedRequest poll = m_service->last("article.search");
        QCOMPARE(poll.field("limit"), QStringLiteral("100"));
        QCOMPARE(poll.field("page"), QStringLiteral("1"));
        // All three statuses are asked for, so a record that has moved from waiting to written or
        // published since the last tick can still be found.
        QCOMPARE(poll.fields("status"), (QStringList{"0", "1", "2"}));
        QStringList sent;
        for (qint64 id : before)
            sent.append(QString::number(id));
        QCOMPARE(poll.fields("ids"), sent);
        QCOMPARE(idsOf(p->rows()), order);
        QCOMPARE(p->pollList(), polled);
        QStringList shownMessages;
        for (const Map &row : p->rows())
            shownMessages.append(row.text("msg"));
        QCOMPARE(shownMessages, messages);
        // Checks the tile as well as the row: after a move or a replacement the first tile must
        // show the record that now stands first.
        QTRY_VERIFY(!p->grid()->isBuilding());
        QCOMPARE(p->tile(order.first())->record().text("msg"), messages.first());
    }

    // A queued row is followed until the record it shows has settled.
    void queuedRowFollowedTwoTicks()
    {
        QPointer<ArticleListPage> p = openWith(articles(1, 2));
        QVERIFY(p);
        QVERIFY(p->pollList().isEmpty());
        m_service->clearRequests();
        QVERIFY(tick(p)); // nothing in progress: nothing sent
        QCOMPARE(m_service->count("article.search"), 0);
        // Queuing acts on the selected rows, so the row is ticked first and the selection cleared
        // only after the marking. The other way round nothing would be marked.
        p->setRowTicked(2, true);
        p->markQueuedRows(QStringLiteral("准备配图"));
        p->clearSelection();
        p->redraw();
        QCOMPARE(p->pollList(), Ids{2});
        QTRY_COMPARE(p->tile(2)->badgeText()->text(), QStringLiteral("准备配图"));
        // The service already reports the row at rest. The first tick puts this record in place
        // and hides the badge but keeps the id, because the row it replaced was still queued; the
        // second tick finds a settled row and drops it.
        m_store->latest.insert(2, article(2, 1, ""));
        QVERIFY(tick(p));
        QCOMPARE(p->rows().at(1).integer("status"), qint64(1));
        QCOMPARE(p->pollList(), Ids{2});
        QVERIFY(p->tile(2)->badge()->isHidden());
        QVERIFY(tick(p));
        QVERIFY(p->pollList().isEmpty());
        // One request for each of the last two ticks; the first tick, with nothing to follow,
        // added none.
        QCOMPARE(m_service->count("article.search"), 2);
    }

    // A tick while the previous one waits sends nothing; a failed reply is ignored.
    void slowAndFailedTicks()
    {
        QPointer<ArticleListPage> p = openWith(QList<Map>{article(1, 0, "排队")});
        QVERIFY(p);
        m_service->clearRequests();
        // A held request is recorded but gets no reply until release(), which keeps the first poll
        // waiting for as long as the test needs.
        m_service->hold("article.search");
        p->pollArticleList();
        QVERIFY(m_service->waitForRequest("article.search"));
        p->pollArticleList();
        p->pollArticleList();
        // Leaves time for a wrongly sent second request to arrive; counting at once could miss it.
        QTest::qWait(100);
        QCOMPARE(m_service->count("article.search"), 1);
        m_service->release("article.search");
        QTRY_VERIFY(!p->isPolling());
        // A refused poll shows no toast and keeps both the rows and the list of ids, so the next
        // tick can ask again.
        m_service->replyOnce("article.search", failure("busy"));
        QVERIFY(tick(p));
        QCOMPARE(Ui::overlay().kind, Kind::None);
        QCOMPARE(p->pollList(), Ids{1});
        QCOMPARE(idsOf(p->rows()), Ids{1});
    }

    // The task tab's poll takes the whole list unless rows are ticked one by one.
    void taskTabPollAndTicks()
    {
        m_store->tasks = QList<Map>{article(60, 0, "写作中"), article(61, -1, "准备改写")};
        QPointer<ArticleListPage> p = openWith(articles(1, 2));
        QVERIFY(p);
        p->showTab(2);
        QVERIFY(m_service->waitForRequest("article.task.search"));
        QVERIFY(Ui::waitForOverlayGone());
        // The tile has to exist before its checkbox can be clicked.
        QTRY_VERIFY(p->tile(60));
        // Ticking a task with a message is allowed here, and stops the poll.
        QVERIFY(Ui::click(p->tile(60)->checkbox()->box()));
        QCOMPARE(p->checkIds(), Ids{60});
        QVERIFY(!p->pollTimer()->isActive());
        QCOMPARE(Ui::overlay().kind, Kind::None);

        // The service now has one task fewer. While row 60 is ticked by hand the tick must not
        // take this list over, or the ticked row would vanish; both rows stay. The tick is called
        // directly, as the timer is stopped.
        m_store->tasks = QList<Map>{article(61, -1, "改写中")};
        QVERIFY(tick(p));
        QCOMPARE(idsOf(p->rows()), (Ids{60, 61}));

        // Select-all names no single row, so the poll may replace the list: 60 is gone, 61 carries
        // its new message and the total falls to 1.
        p->setSelectAll(true);
        QVERIFY(p->checkAll());
        QVERIFY(tick(p));
        QCOMPARE(idsOf(p->rows()), Ids{61});
        QCOMPARE(p->rows().first().text("msg"), QStringLiteral("改写中"));
        QCOMPARE(p->total(), qint64(1));
    }

    // A row with a message cannot be ticked on the drafts tab; the strip does
    // not stop the poll, the box does.
    void tickingRows()
    {
        QPointer<ArticleListPage> p = openWith(QList<Map>{article(1, 1, "改写中"), article(2), article(3)});
        QVERIFY(p);
        // Clicks go to real positions in the window, so each one waits until its target can be
        // hit.
        QTRY_VERIFY(Ui::isReachable(p->tile(1)->checkbox()->box()));
        QVERIFY(Ui::click(p->tile(1)->checkbox()->box()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("正在执行任务")));
        QVERIFY(p->checkIds().isEmpty());
        // The refusal must also undo the drawn tick, which the click on the box could otherwise
        // leave behind.
        QVERIFY(!p->tile(1)->checkbox()->isChecked());
        QVERIFY(p->pollTimer()->isActive());
        // The toast is taken away before the next click, so that it cannot get in its way.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        QTRY_VERIFY(Ui::isReachable(p->tile(2)->tickStrip()));
        QVERIFY(Ui::click(p->tile(2)->tickStrip()));
        QCOMPARE(p->checkIds(), Ids{2});
        QVERIFY(p->tile(2)->checkbox()->isChecked());
        QVERIFY(p->pollTimer()->isActive());
        QTRY_VERIFY(Ui::isReachable(p->tile(3)->checkbox()->box()));
        // With rows 2 and 3 now both selected, it is this click on a box that stops the timer; the
        // selection made through the strip alone had left it running.
        QVERIFY(Ui::click(p->tile(3)->checkbox()->box()));
        QCOMPARE(p->checkIds(), (Ids{2, 3}));
        QVERIFY(!p->pollTimer()->isActive());
        // Nothing selected again: the first row's redraw starts a new poll.
        QTRY_VERIFY(Ui::isReachable(p->tile(2)->checkbox()->box()));
        QVERIFY(Ui::click(p->tile(2)->checkbox()->box()));
        QTRY_VERIFY(Ui::isReachable(p->tile(3)->tickStrip()));
        QVERIFY(Ui::click(p->tile(3)->tickStrip()));
        QVERIFY(p->isSelectionEmpty());
        QVERIFY(p->pollTimer()->isActive());
    }

    // Select-all is refused while rows are in progress, and the refusal
    // leaves nothing drawn ticked.
    void selectAll()
    {
        QPointer<ArticleListPage> p = openWith(articles(1, 3));
        QVERIFY(p);
        QVERIFY(Ui::click(p->selectAllBox()->box()));
        QVERIFY(p->checkAll());
        QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("取消全选"));
        QTRY_VERIFY(p->tile(3) && p->tile(3)->checkbox()->isChecked());
        // Under select-all an unticked row is kept as an exception: 1 goes into uncheckIds while
        // checkIds stays empty, and rows 2 and 3 count as ticked without being listed. The label
        // offers select-all again because not everything is ticked any more.
        QVERIFY(Ui::click(p->tile(1)->checkbox()->box()));
        QCOMPARE(p->uncheckIds(), Ids{1});
        QVERIFY(p->checkIds().isEmpty());
        QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("全选"));
        QVERIFY(!p->isTicked(1));
        QVERIFY(p->isTicked(2));

        // Rows 2 and 3 get queued: the poll list is no longer empty.
        p->markQueuedRows(QStringLiteral("准备改写"));
        // Marking follows the same rule: everything except the unticked row 1 is queued.
        QCOMPARE(p->pollList(), (Ids{2, 3}));
        QVERIFY(Ui::click(p->selectAllBox()->box()));
        // The refusal does more than decline. It also drops the earlier selection with its
        // exception, so neither list nor flag is left over.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("正在执行任务不支持全选")));
        QVERIFY(!p->checkAll());
        QVERIFY(p->uncheckIds().isEmpty());
        QVERIFY(p->checkIds().isEmpty());
        QVERIFY(!p->selectAllBox()->isChecked());
        for (qint64 id : Ids{1, 2, 3}) {
            // The selection and the drawing are checked apart, because a tile could keep its tick
            // after the selection has been cleared.
            QVERIFY(!p->isTicked(id));
            QVERIFY(!p->tile(id)->checkbox()->isChecked());
        }
    }

    // What the editor returns is merged into the rows.
    void editorResult_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<Ids>("order");
        QTest::addColumn<QString>("firstTitle");

        Map saved = article(2, 1);
        saved.insert("title", QStringLiteral("改过的标题"));
        QTest::newRow("same id replaces") << 0 << QVariant::fromValue(saved) << Ids{1, 2, 3} << "文章1";
        // This map has no id. The row to remove is the one whose editor was opened, which is row
        // 2.
        QTest::newRow("deleted") << 0 << QVariant::fromValue(Map{{"is_delete", true}}) << Ids{1, 3} << "文章1";
        // No row has the id 77, so the record is put on top as a new row instead of replacing one.
        QTest::newRow("saved as new") << 0 << QVariant::fromValue(article(77)) << Ids{77, 1, 2, 3} << "文章77";
        QTest::newRow("empty map") << 0 << QVariant::fromValue(Map{}) << Ids{1, 2, 3} << "文章1";
        QTest::newRow("no result") << 0 << QVariant() << Ids{1, 2, 3} << "文章1";
        // The returned record has status 1, which does not belong among the published. The page
        // goes to the drafts tab and loads it afresh, so the rows come from the store and not from
        // the returned record.
        QTest::newRow("draft again on the published tab") << 1 << QVariant::fromValue(article(2, 1)) << Ids{1, 2, 3}
                                                          << "文章1";
    }

    void editorResult()
    {
        QFETCH(int, tab);
        QFETCH(QVariant, result);
        QFETCH(Ids, order);
        QFETCH(QString, firstTitle);
        m_store->published = articles(1, 3, 2);
        QPointer<ArticleListPage> p = openWith(articles(1, 3), Map{{"status", tab}});
        QVERIFY(p);
        // Compared again at the end: neither a removed nor an added row changes the total, so
        // after a deletion it still says 3 with two rows shown.
        const qint64 totalBefore = p->total();
        m_service->clearRequests();
        // Opened through row 2 in each case, which is what the expected results of a deletion and
        // of a replacement rest on.
        QVERIFY(Ui::click(p->tile(2)->titleLabel()));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/article/edit"));
        QCOMPARE(m_app->topPage()->routeArgument()->integer("article_id"), qint64(2));
        m_app->topPage()->close(result);
        // The same page object must be on top again; a newly built list would have lost its rows
        // and its tab.
        QTRY_COMPARE(m_app->topPage(), static_cast<Page *>(p.data()));
        if (tab == 1) {
            // Back to the drafts tab, which lists the record.
            QVERIFY(m_service->waitForRequest("article.search"));
            QCOMPARE(m_service->last("article.search").fields("status"), (QStringList{"0", "1"}));
            QCOMPARE(m_service->last("article.search").field("page"), QStringLiteral("1"));
            QTRY_COMPARE(p->tab(), 0);
        } else {
            // No reload (a removed row may let the footer ask for page 2).
            QTest::qWait(50);
            // The loop may run over no request at all. What it rules out is a request for page 1,
            // which would mean a reload.
            for (const RecordedRequest &request : m_service->requests("article.search"))
                QCOMPARE(request.field("page"), QStringLiteral("2"));
        }
        QTRY_COMPARE(idsOf(p->rows()), order);
        QCOMPARE(p->rows().first().text("title"), firstTitle);
        QCOMPARE(p->total(), totalBefore);
        if (QTest::currentDataTag() == QByteArray("same id replaces"))
            QTRY_COMPARE(p->tile(2)->titleLabel()->text(), QStringLiteral("改过的标题"));
    }

    // "写文章" puts the new articles on top and follows them, except on the published tab.
    void writtenArticles_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<Ids>("order");
        // The new records are put on top one after the other, so the later one, 31, ends up first.
        // The poll list keeps the order they were given in: 30, 31.
        QTest::newRow("drafts") << 0 << Ids{31, 30, 1, 2};
        QTest::newRow("published") << 1 << Ids{1, 2};
    }

    void writtenArticles()
    {
        QFETCH(int, tab);
        QFETCH(Ids, order);
        m_store->published = articles(1, 2, 2);
        QPointer<ArticleListPage> p = openWith(articles(1, 2), Map{{"status", tab}});
        QVERIFY(p);
        QVERIFY(Ui::click(p->writeButton()));
        QTRY_VERIFY(m_app->topDialog());
        QVERIFY(Ui::waitForOverlayGone());
        m_app->topDialog()->close(QVariantList{QVariant::fromValue(article(30, 0, "排队")),
                                               QVariant::fromValue(article(31, 0, "排队"))});
        QTRY_VERIFY(!m_app->topDialog());
        QTRY_COMPARE(idsOf(p->rows()), order);
        // Here the total does grow, from 2 to 4 on the drafts tab, unlike after a record returned
        // by the editor. On the published tab rows and total both stay at 2.
        QCOMPARE(p->total(), qint64(order.size()));
        QCOMPARE(p->pollList(), tab == 0 ? (Ids{30, 31}) : Ids{});
    }

    // The footer asks for the next page on the drafts tab; on the task tab it
    // only says how many tasks there are.
    void footer()
    {
        QList<Map> tasks;
        for (qint64 id = 100; id < 103; ++id)
            tasks.append(article(id, 0, "写作中"));
        m_store->tasks = tasks;
        QPointer<ArticleListPage> p = openWith(articles(1, 45));
        QVERIFY(p);
        // Confirms that only page 1 has been loaded so far; a footer already in view would have
        // asked for page 2 by itself.
        QCOMPARE(p->nextPage(), 2);
        p->scrollArea()->verticalScrollBar()->setValue(p->scrollArea()->verticalScrollBar()->maximum());
        QVERIFY(m_service->waitForRequest("article.search", 2));
        QCOMPARE(m_service->last("article.search").field("page"), QStringLiteral("2"));
        QTRY_COMPARE(p->rows().size(), qsizetype(40));
        QScrollBar *bar = p->scrollArea()->verticalScrollBar();
        // The grid grows after each page: keep scrolling to its end.
        QVERIFY(QTest::qWaitFor([&] {
            // The maximum is read afresh on each round, since it moves as tiles are added.
            bar->setValue(bar->maximum());
            return p->rows().size() == 45 && p->footer();
        }));
        QCOMPARE(p->footer()->text(), QString());
        // 45 records at 20 a page take three requests: 20, 20 and 5. Once all are shown the footer
        // has no text and nothing more is asked for.
        QCOMPARE(m_service->count("article.search"), 3);

        // The task tab: 3 shown of 1500.
        m_service->forget("article.task.search");
        m_service->reply("article.task.search", listReply(tasks, 1500));
        p->showTab(2);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(p->footer());
        QCOMPARE(p->footer()->text(), QStringLiteral("最多显示1000个任务 共有 1500 个任务正在执行"));
        m_service->clearRequests();
        // On the drafts tab, reaching the end with fewer rows than the total asks for the next
        // page. Here 3 of 1500 are shown and the same scrolling must send nothing.
        p->scrollArea()->verticalScrollBar()->setValue(p->scrollArea()->verticalScrollBar()->maximum());
        p->redraw();
        QTest::qWait(100);
        QCOMPARE(m_service->count("article.search"), 0);
        QVERIFY(!p->isLoading());
    }

    // A failed opening load keeps its toast; the next footer draw asks again.
    void failedOpeningLoad()
    {
        // openWith() is of no use here: it waits for the overlay to go, while this test needs the
        // error toast to stay.
        m_service->replyOnce("article.search", failure("数据库忙"));
        m_store->drafts = articles(1, 3);
        m_app->open(QStringLiteral("/article"), Map{});
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("数据库忙")));
        QPointer<ArticleListPage> p = page();
        QVERIFY(p);
        QTRY_VERIFY(p->pollTimer());
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(p->rows().isEmpty());
        // The page number has not moved on, so a later load asks for page 1 again and skips no
        // records.
        QCOMPARE(p->nextPage(), 1);
        QVERIFY(p->emptyView()->isVisible() || Ui::overlay().kind == Kind::Error);
    }

    // A list closed while its opening load runs takes its overlay with it.
    void closedUnderItsOverlay()
    {
        // A plain page lies underneath, so that closing the list leaves something on top to return
        // to.
        m_app->open(QStringLiteral("/blank"));
        m_service->hold("article.search");
        m_app->navigator()->push(QStringLiteral("/article"), Map{});
        QVERIFY(m_service->waitForRequest("article.search"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading));
        m_app->navigator()->pop();
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/blank"));
        // The reply is let go only after the list was closed, so it arrives with no page left to
        // take it and must not bring the overlay back.
        m_service->release("article.search");
        QVERIFY(Ui::waitForOverlayGone());
    }

    // A load while another runs sends nothing and reports success.
    void loadWhileLoading()
    {
        QPointer<ArticleListPage> p = openWith(articles(1, 30));
        QVERIFY(p);
        m_service->clearRequests();
        m_service->hold("article.search");
        p->loadArticlePage();
        QVERIFY(m_service->waitForRequest("article.search"));
        // Held by shared pointer, so the tracked result can still be written safely to it if the
        // load ends later than expected.
        auto outcome = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(p->loadArticlePage(), outcome);
        // Checked without waiting: the second call has to be finished at once while the first is
        // still held back.
        QVERIFY(outcome->done);
        QVERIFY(outcome->value);
        m_service->release("article.search");
        QTRY_VERIFY(!p->isLoading());
        QCOMPARE(m_service->count("article.search"), 1);
        // 20 rows from the opening load and 10 from page 2. Had the second call loaded too, the
        // request count would be 2.
        QCOMPARE(p->rows().size(), qsizetype(30));
    }

    // A search while page 2 is under way: page 2 is dropped, page 1 of the
    // search follows, and later pages use the searched text.
    void searchDuringLazyLoad()
    {
        QPointer<ArticleListPage> p = openWith(articles(1, 45));
        QVERIFY(p);
        m_service->clearRequests();
        m_service->hold("article.search");
        p->loadArticlePage();
        QVERIFY(m_service->waitForRequest("article.search"));
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("绿茶")));
        // Other records than before, so the first row's id tells whether the list shows the search
        // or the old drafts.
        m_store->drafts = articles(201, 230);
        p->search();
        QTest::qWait(50);
        QCOMPARE(m_service->count("article.search"), 1); // the search waits
        // Only when page 2 has been answered can the waiting search be sent. The 20 rows starting
        // at 201 then show that nothing of the old page was appended.
        m_service->release("article.search");
        QVERIFY(m_service->waitForRequest("article.search", 2));
        QCOMPARE(m_service->last("article.search").field("page"), QStringLiteral("1"));
        QCOMPARE(m_service->last("article.search").fields("keywords"), QStringList{"绿茶"});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->rows().size(), qsizetype(20));
        QCOMPARE(p->rows().first().integer("id"), qint64(201));
        QCOMPARE(p->keyword(), QStringLiteral("绿茶"));

        // Typed since: page 2 still asks with the searched text.
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("红茶")));
        p->loadArticlePage();
        QVERIFY(m_service->waitForRequest("article.search", 3));
        QCOMPARE(m_service->last("article.search").field("page"), QStringLiteral("2"));
        QCOMPARE(m_service->last("article.search").fields("keywords"), QStringList{"绿茶"});
        // 20 rows and the remaining 10 of the 30 found. The keyword is still the searched text,
        // although the field now holds another word.
        QTRY_COMPARE(p->rows().size(), qsizetype(30));
        QCOMPARE(p->keyword(), QStringLiteral("绿茶"));
    }

    // A tab change during a lazy load, and a page that repeats shown records.
    void tabChangeDuringLazyLoadAndRepeats()
    {
        m_store->published = articles(101, 102, 2);
        QPointer<ArticleListPage> p = openWith(articles(1, 45));
        QVERIFY(p);
        m_service->clearRequests();
        m_service->hold("article.search");
        p->loadArticlePage();
        QVERIFY(m_service->waitForRequest("article.search"));
        p->showTab(1);
        m_service->release("article.search");
        // The second request is the published tab's; it could not go out before the held page was
        // released.
        QVERIFY(m_service->waitForRequest("article.search", 2));
        QCOMPARE(m_service->last("article.search").fields("status"), QStringList{"2"});
        QTRY_COMPARE(idsOf(p->rows()), (Ids{101, 102}));
        QVERIFY(Ui::waitForOverlayGone());

        // The same on the task tab, whose load does not wait: the late page is dropped.
        m_store->tasks = QList<Map>{article(60, 0, "写作中")};
        p->showTab(0);
        QTRY_COMPARE(p->rows().size(), qsizetype(20));
        QVERIFY(Ui::waitForOverlayGone());
        m_service->clearRequests();
        m_service->hold("article.search");
        p->loadArticlePage();
        QVERIFY(m_service->waitForRequest("article.search"));
        // The task list comes through a method that is not held, so this load ends while the
        // drafts request is still waiting.
        p->showTab(2);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(idsOf(p->rows()), Ids{60});
        m_service->release("article.search");
        QTRY_VERIFY(!p->isLoading());
        // Page 2 of the drafts comes in after the task is already shown. The short wait gives its
        // rows time to turn up under the wrong tab.
        QTest::qWait(50);
        QCOMPARE(idsOf(p->rows()), Ids{60});
        QCOMPARE(p->tab(), 2);

        // Back on drafts: page 2 repeats two records of page 1.
        p->showTab(0);
        QTRY_COMPARE(p->rows().size(), qsizetype(20));
        QVERIFY(Ui::waitForOverlayGone());
        // Twelve records, 19 to 30, of which 19 and 20 are already shown. Ten are new, which makes
        // 30 rows.
        m_service->replyOnce("article.search", listReply(articles(19, 30), 45));
        p->loadArticlePage();
        // At least 30, as the footer may have fetched page 3 with records 41 to 45 by then.
        QTRY_VERIFY(p->rows().size() >= 30);
        QTRY_VERIFY(!p->isLoading());
        // 19 and 20 only once (a further page may follow from the footer).
        const Ids ids = idsOf(p->rows());
        // A set drops repeats, so equal sizes mean that no id is listed twice. The slice from
        // position 18 then shows that 21 follows 20 directly.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), ids.size());
        QCOMPARE(ids.mid(18, 4), (Ids{19, 20, 21, 22}));
    }

    // Thumbnails: only full http and https addresses are fetched.
    void thumbnails_data()
    {
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<bool>("picture");
        QTest::newRow("none") << "" << false;
        QTest::newRow("service path") << "/upload/a.png" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png" << false;
        // Test data is built before init() runs, so the service and its address do not exist yet.
        // The placeholder is filled in by the test itself.
        QTest::newRow("http") << "{base}/thumbs/a.png" << true;
    }

    void thumbnails()
    {
        QFETCH(QString, thumbnail);
        QFETCH(bool, picture);
        m_service->replyPath("/thumbs/a.png", ScriptedReply::raw(Ui::pngBytes(Qt::red, QSize(8, 6)), "image/png"));
        thumbnail.replace("{base}", m_service->baseUrl());
        QPointer<ArticleListPage> p = openWith(QList<Map>{article(1, 1, "", thumbnail)});
        QVERIFY(p);
        ArticleRowTile *tile = p->tile(1);
        QVERIFY(tile);
        QCOMPARE(tile->noPictureLabel()->isVisible(), !picture);
        QCOMPARE(tile->noPictureLabel()->text(), QStringLiteral("(>_<)"));
        // A picture arrives some time after the tile is built and has to be waited for. In the
        // other cases an empty source shows that the address was never handed on.
        if (picture)
            QTRY_VERIFY(tile->thumbnail()->hasPicture());
        else
            QVERIFY(tile->thumbnail()->source().isEmpty());
    }

    // The badge of a row in progress shows and copies its message.
    void badges()
    {
        // Emptied first, so that the text found there later can only come from the click on the
        // badge.
        QGuiApplication::clipboard()->setText(QString());
        m_service->replyPath("/thumbs/b.png", ScriptedReply::raw(Ui::pngBytes(QColor(0x53, 0x6D, 0xFE), QSize(40, 30)), "image/png"));
        // Rows 1 and 2 have a badge, for status 0 and -1 with a message. Row 3 has a message too,
        // but its status 2 hides the badge. Row 4 has neither message nor keywords, so both its
        // badge and its keywords line are hidden.
        const QList<Map> rows{article(1, 0, "写作中 20%"), article(2, -1, "准备配图"),
                              article(3, 2, "发布失败", m_service->baseUrl() + "/thumbs/b.png"),
                              Map{{"id", 4}, {"title", "无消息"}, {"status", 1}}};
        QPointer<ArticleListPage> p = openWith(rows);
        QVERIFY(p);
        QVERIFY(p->tile(1)->badge()->isVisible());
        QCOMPARE(p->tile(1)->badgeText()->text(), QStringLiteral("写作中 20%"));
        QVERIFY(p->tile(2)->badge()->isVisible());
        QVERIFY(p->tile(3)->badge()->isHidden());
        QVERIFY(p->tile(4)->badge()->isHidden());
        QTRY_VERIFY(p->tile(3)->thumbnail()->hasPicture());
        QCOMPARE(p->rows().at(p->indexOf(4)).text("msg"), QString()); // given "msg"
        QVERIFY(p->tile(4)->keywordsLine()->isHidden());
        QCOMPARE(p->tile(1)->keywordsLabel()->text(), QStringLiteral("词1"));
        QVERIFY(Ui::click(p->tile(1)->badge()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("写作中 20%"));
        // The badge lies on a tile that can open the editor, so its click must not be passed on.
        QCOMPARE(m_app->topPage(), static_cast<Page *>(p.data())); // the editor did not open
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        Ui::saveShot(m_app->window(), QStringLiteral("article_list_drafts"));
    }

    // A poll reply tile update draws only the rows that changed.
    void pollUpdatesTilesInPlace()
    {
        QPointer<ArticleListPage> p = openWith(QList<Map>{article(1, 0, "排队"), article(2, 0, "排队"), article(3)});
        QVERIFY(p);
        // Guarded pointers turn null when a tile is deleted. Comparing them after the tick
        // therefore shows whether the tiles were kept or built anew.
        QPointer<ArticleRowTile> first = p->tile(1);
        QPointer<ArticleRowTile> third = p->tile(3);
        const int thirdFills = third->fillCount();
        m_store->latest.insert(1, article(1, 0, "写作中"));
        // Row 2 comes back unchanged, while row 3 is not asked for at all. The poll thus returns a
        // changed and an unchanged record together.
        m_store->latest.insert(2, article(2, 0, "排队"));
        QVERIFY(tick(p));
        QTRY_COMPARE(first->badgeText()->text(), QStringLiteral("写作中"));
        QCOMPARE(p->tile(1), first.data());
        QCOMPARE(p->tile(3), third.data());
        // Keeping the same tile is not enough: the unchanged fill count shows that row 3 was not
        // filled again either.
        QCOMPARE(third->fillCount(), thirdFills);
    }
};

// Creates the application object and runs the private slots as tests. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestArticleListPage)
#include "tst_article_list_page.moc"
