// The online package catalogue against the scripted service: the opening
// under the overlay, the pages loading one after another up to the total,
// the fields of "app.agent.search", failures, the empty catalogue, the
// category filter (also while a page is loading), a service whose total and
// pages disagree, the tap that opens the install page, and the layout.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "sites/AppListPage.h"
#include "sites/PackTile.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

constexpr int PageSize = 50;

// Package i of a catalogue, in category 1 + i % 3.
Map pack(int i, const QString &image = {}, const QString &version = QStringLiteral("1.0"))
{
    return Map{{"id", qint64(1000 + i)},
               {"cid", qint64(1 + i % 3)},
               {"name", QStringLiteral("站包%1").arg(i)},
               {"image", image},
               {"version", version},
               {"md5", QStringLiteral("md5-%1").arg(i)},
               {"base", "WordPress"},
               {"desc", ""},
               {"dep_name", ""},
               {"dep_site", ""},
               {"is_basic", false},
               {"is_agent", true}};
}

QList<Map> catalogue(int count)
{
    QList<Map> packs;
    for (int i = 0; i < count; ++i)
        packs.append(pack(i));
    return packs;
}

QVariantList listOf(const QList<Map> &records)
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return list;
}

ScriptedReply pageReply(const QList<Map> &rows, qint64 total)
{
    return ScriptedReply::json(Map{{"code", 0}, {"msg", ""}, {"app_list", listOf(rows)}, {"total", total}});
}

// Answers "app.agent.search" as a catalogue service does: filtered by
// "cid_list" (none = all), 50 a page, "total" the filtered count.
ScriptedService::Handler catalogueHandler(const QList<Map> &packs)
{
    return [packs](const RecordedRequest &request) {
        const QStringList cids = request.fields(QStringLiteral("cid_list"));
        QList<Map> filtered;
        for (const Map &p : packs) {
            if (cids.isEmpty() || cids.contains(QString::number(p.integer(QStringLiteral("cid")))))
                filtered.append(p);
        }
        const int page = request.field(QStringLiteral("page")).toInt();
        return pageReply(filtered.mid((page - 1) * PageSize, PageSize), filtered.size());
    };
}

QString categoriesReply(const QList<std::pair<qint64, QString>> &categories)
{
    QVariantList list;
    for (const auto &[id, name] : categories)
        list.append(QVariant::fromValue(Map{{"id", id}, {"name", name}}));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"cate_list", list}});
}

QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

const QList<std::pair<qint64, QString>> ThreeCategories{{1, "企业"}, {2, "博客"}, {3, "商城"}};

QStringList pagesAsked(const ScriptedService &service)
{
    QStringList pages;
    for (const RecordedRequest &r : service.requests(QStringLiteral("app.agent.search")))
        pages.append(r.field(QStringLiteral("page")));
    return pages;
}

} // namespace

class TestAppListPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    AppListPage *page() const { return qobject_cast<AppListPage *>(m_app->topPage()); }

    QPointer<AppListPage> openPage()
    {
        m_app->open(QStringLiteral("/app_list"));
        return page();
    }

    // Holds the next reply of "app.agent.search" again right after releasing the held one.
    void releaseAndHoldAgain()
    {
        m_service->release(QStringLiteral("app.agent.search"));
        m_service->hold(QStringLiteral("app.agent.search"));
    }

    static QStringList tileNames(AppListPage *p)
    {
        QStringList names;
        for (QWidget *tile : p->packTiles())
            names.append(tile->accessibleName());
        return names;
    }

    static QSet<qint64> categoriesHeld(AppListPage *p)
    {
        QSet<qint64> cids;
        for (const Map &record : p->packs())
            cids.insert(record.integer(QStringLiteral("cid")));
        return cids;
    }

    LabeledCheckbox *box(AppListPage *p, const QString &name) const
    {
        for (LabeledCheckbox *b : p->categoryBoxes()) {
            if (b->box()->accessibleName() == name)
                return b;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        setSessionKey(QStringLiteral("k1l2m3n4o5p6q7r8"));
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // 120 packages: the opening asks for the categories and page 1 under the
    // overlay; pages 2 and 3 follow one after another, each only once the
    // one before it was stored; the grid ends without a loading cell.
    void loadsEveryPageInTurn()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(120)));
        m_service->hold("app.agent.search");

        const QPointer<AppListPage> p = openPage();
        QVERIFY(p);
        QVERIFY(m_service->waitForRequest("app.agent.cate.search"));
        QVERIFY(m_service->waitForRequest("app.agent.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        QTRY_COMPARE(m_service->heldCount("app.agent.search"), 1);
        QCOMPARE(m_service->count("app.agent.search"), 1);
        QCOMPARE(m_service->last("app.agent.cate.search").names(), QStringList{"method"});

        releaseAndHoldAgain();
        QVERIFY(m_service->waitForRequest("app.agent.search", 2));
        QTRY_COMPARE(p->packs().size(), 50);
        QVERIFY(p->loadingCell());
        QVERIFY(p->loadingCell()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("正在努力加载中..."), p->loadingCell()));
        QCOMPARE(m_service->count("app.agent.search"), 2);

        releaseAndHoldAgain();
        QVERIFY(m_service->waitForRequest("app.agent.search", 3));
        QTRY_COMPARE(p->packs().size(), 100);
        QCOMPARE(m_service->count("app.agent.search"), 3);

        m_service->release("app.agent.search");
        QTRY_COMPARE(p->packs().size(), 120);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(pagesAsked(*m_service), (QStringList{"1", "2", "3"}));
        QCOMPARE(p->total(), 120);
        QCOMPARE(p->nextPage(), 4);
        QVERIFY(!p->loadingCell());
        QVERIFY(!Ui::findByText(QStringLiteral("正在努力加载中..."), p));
        QCOMPARE(p->packTiles().size(), 120);
        QCOMPARE(tileNames(p).first(), QStringLiteral("站包0"));
        QCOMPARE(tileNames(p).last(), QStringLiteral("站包119"));
        // One cell per package and the last (empty) cell.
        QCOMPARE(p->grid()->count(), 121);

        // The exact fields: no category chosen sends no "cid_list"; never "re_index".
        for (const RecordedRequest &r : m_service->requests("app.agent.search")) {
            QCOMPARE(r.names(), (QStringList{"method", "page", "page_size"}));
            QCOMPARE(r.field("page_size"), QStringLiteral("50"));
            QVERIFY(!r.hasField("re_index"));
        }
        QCOMPARE(m_service->count("app.agent.search"), 3);
    }

    // Either opening load failing: its error toast stays; what the other
    // load brought is shown.
    void categoryLoadFailureHidesThePanel()
    {
        m_service->reply("app.agent.cate.search", failure(7, QStringLiteral("分类服务不可用")));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(3)));
        const QPointer<AppListPage> p = openPage();
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("分类服务不可用")));
        QTRY_COMPARE(p->packs().size(), 3);
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        // Not dismissed after the opening: the toast stays until tapped.
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("分类服务不可用"));
        QVERIFY(!p->categoryPanel());
        QVERIFY(!Ui::findByText(QStringLiteral("站包分类"), p));
        QCOMPARE(p->packTiles().size(), 3);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
    }

    // A failing page keeps the list and shows "msg"; the next page is asked
    // for again only on a later build, and the overlay of the opening stays
    // as the error when page 1 fails.
    void pageLoadFailureKeepsTheList()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        const QList<Map> all = catalogue(120);
        m_service->replyOnce("app.agent.search", pageReply(all.mid(0, 50), 120));
        m_service->replyOnce("app.agent.search", failure(3, QStringLiteral("第二页出错了")));
        const QPointer<AppListPage> p = openPage();
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("第二页出错了")));
        QVERIFY(m_service->waitForIdle());
        QTRY_VERIFY(!p->isLoading());
        QCOMPARE(p->packs().size(), 50);
        QCOMPARE(p->packTiles().size(), 50);
        QCOMPARE(p->total(), 120);
        // The failed page is the one asked for next.
        QCOMPARE(p->nextPage(), 2);
        QCOMPARE(pagesAsked(*m_service), (QStringList{"1", "2"}));
        QCOMPARE(Ui::overlay().kind, Kind::Error);

        // Page 1 failing at the opening: the error toast stays, the list is empty.
        m_service->forget("app.agent.search");
        m_service->clearRequests();
        m_service->reply("app.agent.search", failure(5, QStringLiteral("站包服务不可用")));
        const QPointer<AppListPage> again = openPage();
        QVERIFY(again && again != p);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("站包服务不可用")));
        QVERIFY(m_service->waitForIdle());
        QTRY_VERIFY(again->emptyState());
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(m_service->count("app.agent.search"), 1);
    }

    // No categories: no panel, the list covers the whole width. An empty
    // catalogue: "没有找到站包" and no loading cell.
    void noCategoriesAndEmptyCatalogue()
    {
        m_service->reply("app.agent.cate.search", categoriesReply({}));
        m_service->reply("app.agent.search", pageReply({}, 0));
        const QPointer<AppListPage> p = openPage();
        QTRY_VERIFY(p->emptyState());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(m_service->waitForIdle());
        QVERIFY(!p->categoryPanel());
        QCOMPARE(p->scrollArea()->width(), p->frame()->body()->width());
        QVERIFY(Ui::findByText(QStringLiteral("没有找到站包"), p));
        QVERIFY(p->emptyState()->isVisible());
        QVERIFY(!p->grid());
        QVERIFY(!p->loadingCell());
        QVERIFY(!Ui::findByText(QStringLiteral("正在努力加载中..."), p));
        QCOMPARE(m_service->count("app.agent.search"), 1);
    }

    // Ticking and unticking categories loads page 1 of the new filter under
    // the overlay, with the chosen ids as repeated "cid_list" fields.
    void toggleLoadsPageOneOfTheNewFilter()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(30)));
        const QPointer<AppListPage> p = openPage();
        QTRY_COMPARE(p->packs().size(), 30);
        QVERIFY(Ui::waitForOverlayGone());
        // The layout shows the new panel from the event loop.
        QTRY_VERIFY(p->categoryPanel() && Ui::findByText(QStringLiteral("博客"), p->categoryPanel()));
        QCOMPARE(p->categoryBoxes().size(), 3);
        m_service->clearRequests();

        m_service->hold("app.agent.search");
        QVERIFY(Ui::clickText(QStringLiteral("博客"), p->categoryPanel()));
        QVERIFY(m_service->waitForRequest("app.agent.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        const RecordedRequest blog = m_service->last("app.agent.search");
        QCOMPARE(blog.field("page"), QStringLiteral("1"));
        QCOMPARE(blog.fields("cid_list"), QStringList{"2"});
        QCOMPARE(blog.names(), (QStringList{"method", "page", "page_size", "cid_list"}));
        m_service->release("app.agent.search");
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(categoriesHeld(p), QSet<qint64>{2});
        QCOMPARE(p->packs().size(), 10);
        QCOMPARE(p->packTiles().size(), 10);
        QVERIFY(box(p, "博客")->isChecked());

        QVERIFY(Ui::clickText(QStringLiteral("商城"), p->categoryPanel()));
        QVERIFY(m_service->waitForRequest("app.agent.search", 2));
        const RecordedRequest two = m_service->last("app.agent.search");
        QCOMPARE(two.fields("cid_list"), (QStringList{"2", "3"}));
        QCOMPARE(two.names(), (QStringList{"method", "page", "page_size", "cid_list", "cid_list"}));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(categoriesHeld(p), (QSet<qint64>{2, 3}));

        QVERIFY(Ui::clickText(QStringLiteral("博客"), p->categoryPanel()));
        QVERIFY(m_service->waitForRequest("app.agent.search", 3));
        QCOMPARE(m_service->last("app.agent.search").fields("cid_list"), QStringList{"3"});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(categoriesHeld(p), QSet<qint64>{3});
        QVERIFY(!box(p, "博客")->isChecked());
        QVERIFY(box(p, "商城")->isChecked());
        QCOMPARE(p->chosenCategoryIds(), QList<qint64>{3});
        for (const RecordedRequest &r : m_service->requests("app.agent.search"))
            QCOMPARE(r.field("page"), QStringLiteral("1"));
        QCOMPARE(m_service->count("app.agent.search"), 3);
    }

    // Categories ticked while a later page is loading: that page's rows are
    // dropped when it arrives, and page 1 is loaded once with the new filter
    // under the overlay; the list then holds only rows of the new filter.
    void toggleDuringALoadReloadsOnce()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(240)));
        m_service->hold("app.agent.search");
        const QPointer<AppListPage> p = openPage();
        QVERIFY(m_service->waitForRequest("app.agent.search"));
        releaseAndHoldAgain();
        // Page 2 is on its way; the opening is over.
        QVERIFY(m_service->waitForRequest("app.agent.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->packs().size(), 50);
        QVERIFY(p->isLoading());

        QTRY_VERIFY(p->categoryPanel() && Ui::findByText(QStringLiteral("博客"), p->categoryPanel()));
        QVERIFY(Ui::clickText(QStringLiteral("博客"), p->categoryPanel()));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // A second tick during the same load still gives one reload.
        box(p, "商城")->toggle();
        QCOMPARE(p->chosenCategoryIds(), (QList<qint64>{2, 3}));
        QTest::qWait(50);
        QCOMPARE(m_service->count("app.agent.search"), 2);

        // The stale page 2 arrives: its rows are dropped, page 1 of the new filter is asked for.
        releaseAndHoldAgain();
        QVERIFY(m_service->waitForRequest("app.agent.search", 3));
        const RecordedRequest reload = m_service->last("app.agent.search");
        QCOMPARE(reload.field("page"), QStringLiteral("1"));
        QCOMPARE(reload.fields("cid_list"), (QStringList{"2", "3"}));
        QCOMPARE(p->packs().size(), 50);
        QCOMPARE(categoriesHeld(p), (QSet<qint64>{1, 2, 3}));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);

        // 160 packages in categories 2 and 3: pages 1, 2, 3 and 4 of the new filter.
        m_service->release("app.agent.search");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->packs().size(), 160);
        QVERIFY(m_service->waitForIdle());
        QTRY_VERIFY(!p->isLoading());
        QCOMPARE(categoriesHeld(p), (QSet<qint64>{2, 3}));
        QCOMPARE(pagesAsked(*m_service), (QStringList{"1", "2", "1", "2", "3", "4"}));
        int reloads = 0;
        for (const RecordedRequest &r : m_service->requests("app.agent.search")) {
            if (!r.fields("cid_list").isEmpty() && r.field("page") == QLatin1String("1"))
                ++reloads;
        }
        QCOMPARE(reloads, 1);
        QVERIFY(!p->loadingCell());
    }

    // A service whose "total" promises more than its pages hold: once a page
    // brings no new package, no further page is asked for (until the filter
    // changes).
    void stopsAtAnEmptyPageOrTheLastPageOfTheTotal_data()
    {
        QTest::addColumn<bool>("repeatPageOne");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("page 2 empty") << false << QStringList{"1", "2"};
        // Pages of repeats move on, as far as the total's pages reach.
        QTest::newRow("every page repeats page 1") << true << QStringList{"1", "2", "3", "4"};
    }

    void stopsAtAnEmptyPageOrTheLastPageOfTheTotal()
    {
        QFETCH(bool, repeatPageOne);
        QFETCH(QStringList, pages);
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        const QList<Map> first = catalogue(50);
        m_service->replyWith("app.agent.search", [first, repeatPageOne](const RecordedRequest &request) {
            const bool pageOne = request.field("page") == QLatin1String("1");
            return pageReply(pageOne || repeatPageOne ? first : QList<Map>{}, 200);
        });
        const QPointer<AppListPage> p = openPage();
        QVERIFY(m_service->waitForRequest("app.agent.search", 2));
        QTRY_VERIFY(!p->isLoading());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(100);
        QCOMPARE(pagesAsked(*m_service), pages);
        QVERIFY(p->isExhausted());
        QCOMPARE(p->total(), 200);
        QVERIFY(!p->loadingCell());

        // A change of filter starts again from page 1 and loads on from there.
        m_service->clearRequests();
        QVERIFY(Ui::clickText(QStringLiteral("企业"), p->categoryPanel()));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(m_service->waitForRequest("app.agent.search", 2));
        QTRY_VERIFY(!p->isLoading());
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(pagesAsked(*m_service), pages);
        m_service->forget("app.agent.search");
    }

    // A tap on a package opens the install page with that package's record.
    void tapOpensInstall()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(5)));
        const QPointer<AppListPage> p = openPage();
        QTRY_COMPARE(p->packTiles().size(), 5);
        QVERIFY(Ui::waitForOverlayGone());
        auto *tile = qobject_cast<PackTile *>(p->packTiles().at(3));
        QVERIFY(tile);
        // New tiles are shown and placed by the layouts, from the event loop.
        QTRY_VERIFY(Ui::isReachable(tile->tapArea()));
        QVERIFY(Ui::click(tile->tapArea()));
        QTRY_VERIFY(m_app->topPage() != p);
        QCOMPARE(QString::fromLatin1(m_app->topPage()->metaObject()->className()), QStringLiteral("InstallPage"));
        QVERIFY(m_app->topPage()->routeArgument());
        QVERIFY(m_app->topPage()->routeArgument()->sameOrder(pack(3)));
        // The catalogue stays below it with its state.
        QVERIFY(p);
        QCOMPARE(p->packs().size(), 5);
    }

    // Opened over another page (as the home page's "更多 >>" does) the page
    // shows the frame's back button, clear of the grid, and it closes the page.
    void backButtonWhenPushed()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(8)));
        m_app->open(QStringLiteral("/site/rsa"));
        Page *below = m_app->topPage();
        QVERIFY(below);
        m_app->navigator()->push(QStringLiteral("/app_list"), Map{{"type", "app_agent_list"}});
        QTRY_VERIFY(page());
        const QPointer<AppListPage> p = page();
        QTRY_COMPARE(p->packTiles().size(), 8);
        QVERIFY(Ui::waitForOverlayGone());
        QWidget *back = p->frame()->backButton();
        QVERIFY(back);
        // The grid takes its place when the layouts run, from the event loop.
        const auto placeOf = [&p](QWidget *widget) { return QRect(widget->mapTo(p, QPoint(0, 0)), widget->size()); };
        QTRY_VERIFY(Ui::isReachable(back) && !placeOf(back).intersects(placeOf(p->grid())));
        Ui::saveShot(m_app->window(), QStringLiteral("app-list-page-pushed"));
        QVERIFY(Ui::click(back));
        QTRY_COMPARE(m_app->topPage(), below);
        QTRY_VERIFY(!p);
    }

    // Replies that arrive after the page closed are dropped.
    void repliesAfterClosingAreDropped()
    {
        m_service->reply("app.agent.cate.search", categoriesReply(ThreeCategories));
        m_service->replyWith("app.agent.search", catalogueHandler(catalogue(120)));
        m_service->hold("app.agent.search");
        m_service->hold("app.agent.cate.search");
        QPointer<AppListPage> p = openPage();
        QVERIFY(m_service->waitForRequest("app.agent.search"));
        m_app->open(QStringLiteral("/site/rsa"));
        QTRY_VERIFY(!p);
        m_service->release("app.agent.search");
        m_service->release("app.agent.cate.search");
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        QCOMPARE(m_service->count("app.agent.search"), 1);
    }

    // The layout: grid cells at most 260 wide and square, 10 pixels around
    // the grid and 90 above it; the category panel 180 wide with its heading
    // and boxes 15 apart.
    void layout()
    {
        const QStringList colours{"#3F51B5", "#E91E63", "#009688", "#FF9800"};
        QList<Map> packs;
        // A full first page of 50 (page 2 is held, so the loading cell shows).
        for (int i = 0; i < 50; ++i) {
            QString image;
            if (i % 3 != 2) {
                image = QStringLiteral("/static/cover%1.png").arg(i);
                m_service->replyPath(image, ScriptedReply::raw(Ui::pngBytes(QColor(colours.at(i % 4)), QSize(160, 120)), "image/png"));
            }
            Map record = pack(i, image, i == 4 ? QString() : QStringLiteral("2.%1").arg(i));
            if (i == 1)
                record.insert("name", QStringLiteral("一个名字很长很长的企业官网站包，两行也放不下的那种名字"));
            packs.append(record);
        }
        m_service->reply("app.agent.cate.search",
                         categoriesReply({{1, "企业"}, {2, "博客"}, {3, "商城"}, {4, "导航"}, {5, "论坛"}}));
        m_service->replyWith("app.agent.search", [packs](const RecordedRequest &request) {
            return pageReply(request.field("page") == QLatin1String("1") ? packs : QList<Map>{}, 60);
        });
        m_service->hold("app.agent.search");
        const QPointer<AppListPage> p = openPage();
        QVERIFY(m_service->waitForRequest("app.agent.search"));
        releaseAndHoldAgain();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(p->packTiles().size(), 50);
        QVERIFY(p->loadingCell()); // page 2 held: the loading cell shows
        QTest::qWait(300);         // let the covers arrive

        QWidget *panel = p->categoryPanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->width(), 180);
        QCOMPARE(panel->mapTo(p->frame()->body(), QPoint(0, 0)).x() + 180, p->frame()->body()->width());
        QVERIFY(Ui::findByText(QStringLiteral("站包分类"), panel));
        const QList<LabeledCheckbox *> boxes = p->categoryBoxes();
        QCOMPARE(boxes.size(), 5);
        for (int i = 1; i < boxes.size(); ++i)
            QCOMPARE(boxes[i]->y() - boxes[i - 1]->geometry().bottom() - 1, 15);
        QCOMPARE(boxes[0]->box()->width(), 18);

        ExtentGrid *grid = p->grid();
        QWidget *content = p->scrollArea()->widget();
        const QPoint gridAt = grid->mapTo(content, QPoint(0, 0));
        QCOMPARE(gridAt.y(), 100);
        QCOMPARE(gridAt.x(), 10);
        QCOMPARE(grid->width(), p->scrollArea()->viewport()->width() - 20);
        QCOMPARE(grid->spacing(), 0);
        for (QWidget *cell : grid->cells()) {
            QVERIFY(cell->width() <= 260);
            QVERIFY(qAbs(cell->width() - cell->height()) <= 1);
        }
        QCOMPARE(grid->cells().last(), p->loadingCell());
        QVERIFY(Ui::findByText(QStringLiteral("正在努力加载中..."), p->loadingCell()));
        Ui::saveShot(m_app->window(), QStringLiteral("app-list-page"));
        m_service->release("app.agent.search");
        QTRY_VERIFY(!p->isLoading());
    }
};

QTEST_MAIN(TestAppListPage)
#include "tst_app_list_page.moc"
