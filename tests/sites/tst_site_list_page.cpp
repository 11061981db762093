// The site list page against the scripted service: the opening requests from
// each opener, tabs, search, the paging of the load-more tile, the poll
// (new sites on top, the task tab, the re-read of watched sites, a slow tick,
// a failing re-read, leaving), select-all, the empty texts and a dialog's
// result landing on its row after the poll moved it.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/SideNavigation.h"
#include "sites/list/SiteCard.h"
#include "sites/list/dialogs/SiteListGroupDialog.h"
#include "sites/list/SiteListPage.h"
#include "sites/list/SiteListView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Fields = QList<std::pair<QString, QString>>;

namespace {

// Builds one site as the service would send it. Each one sits in group 1 on host 7, so a row that
// later shows group 2 must have been changed by the test. A non-empty msg stands for a running
// task: the page then covers the card and watches the site. tip is the notice shown on the card.
Map site(qint64 id, const QString &msg = {}, const QString &tip = {})
{
    const QString domain = QStringLiteral("s%1.example.com").arg(id);
    return Map{{"id", id},          {"title", QStringLiteral("站点%1").arg(id)},
               {"domain", QVariantList{domain}},
               {"gid", qint64(1)},  {"host_id", qint64(7)}, {"host_name", "203.0.113.7"},
               {"app_base", "WordPress"}, {"image", ""},     {"status", qint64(1)},
               {"tip", tip},        {"msg", msg},           {"ssl", false}, {"ssl_auto", qint64(0)}};
}

// Both ends count: sites(1, 3) holds 1, 2 and 3. A from above to gives an empty list.
QList<Map> sites(qint64 from, qint64 to)
{
    QList<Map> out;
    for (qint64 id = from; id <= to; ++id)
        out.append(site(id));
    return out;
}

// The total is passed apart from the list, so that a reply can carry one page of a longer list or
// claim more sites than exist.
QString listReply(const QList<Map> &list, qint64 total)
{
    QVariantList items;
    for (const Map &s : list)
        items.append(QVariant::fromValue(s));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"web_list", items}, {"total", total}});
}

// Group 1 is the one site() puts its sites in. Group 2 is the target of the group card row and of
// the dialog test. The cards find their group's name here, since a site record carries just the
// gid.
QString groupsReply()
{
    QVariantList groups{QVariant::fromValue(Map{{"id", qint64(1)}, {"name", "默认分组"}, {"total_web", qint64(3)}}),
                        QVariant::fromValue(Map{{"id", qint64(2)}, {"name", "外贸站"}, {"total_web", qint64(0)}})};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group_list", groups}});
}

// A refusal at the level of the reply body: code is -1 where the good replies carry 0, and msg is
// the text the page may show.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

// Answers "web.search" by page (page 1 unless told) and by "ids".
struct SiteStore
{
    // Read anew at each request, so a test that changes it between two ticks changes what the next
    // tick is told.
    QList<Map> all;
    qint64 total = -1; // -1: the size of all

    // The tab, group, host and keywords of the request are not looked at: each tab gets the same
    // sites. Tests on those filters therefore check the recorded request, not the rows.
    ScriptedReply answer(const RecordedRequest &request) const
    {
        const QStringList ids = request.fields("ids");
        // A request with ids is the page's re-read of watched sites. It is answered in the order
        // of the ids, without paging, and the total is the number found. An id that is not in the
        // store is left out and raises no error.
        if (!ids.isEmpty()) {
            QList<Map> found;
            for (const QString &id : ids) {
                for (const Map &s : all) {
                    if (s.integer("id") == id.toLongLong())
                        found.append(s);
                }
            }
            return ScriptedReply::json(listReply(found, found.size()));
        }
        // Pages count from 1. With 50 sites and a limit of 20, page 3 becomes mid(40, 20) and
        // gives the last 10; page 4 starts past the end and gives an empty list, while the total
        // stays 50.
        const int page = request.field("page", "1").toInt();
        const int limit = request.field("limit", "20").toInt();
        return ScriptedReply::json(listReply(all.mid((page - 1) * limit, limit), total < 0 ? all.size() : total));
    }
};

} // namespace

// QtTest runs init() and cleanup() around each test function, and again for each data row, so
// every run gets its own service, window and store. The tests then steer the page from both sides:
// they click and scroll in the window, and they change the store behind the service.
class TestSiteListPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Shared with the reply handler set in init(), so writing to it here changes what the service
    // answers.
    std::shared_ptr<SiteStore> m_store;

    // Null while another kind of page is on top, which lets the tests wait for the list with
    // QTRY_VERIFY(page()).
    SiteListPage *page() const { return qobject_cast<SiteListPage *>(m_app->topPage()); }

    // Opens the list over the store; the poll timer is stopped so that a test
    // runs its ticks itself.
    QPointer<SiteListPage> openWith(const QList<Map> &all, std::optional<Map> argument = std::nullopt,
                                    qint64 total = -1)
    {
        // The store is filled before the page opens, because the opening request is answered from
        // it.
        m_store->all = all;
        m_store->total = total;
        m_app->open(QStringLiteral("/site/web"), argument);
        QPointer<SiteListPage> p = page();
        // A failed step returns null and the caller's QVERIFY(p) ends the test there. The QPointer
        // also turns null if the page is deleted later, so a test never holds a dangling page.
        if (!p || !m_service->waitForRequest("web.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // The poll starts after the opening load. Stopping the timer before it has started would
        // do nothing, and it would then tick in the middle of the test and upset the request
        // counts.
        if (!QTest::qWaitFor([&] { return p->pollTimer()->isActive(); }))
            return nullptr;
        p->pollTimer()->stop();
        return p;
    }

    // The ids in the order of the rows, so that a comparison checks the sequence as well as the
    // content.
    static QList<qint64> rowIds(SiteListPage *p)
    {
        QList<qint64> ids;
        for (const Map &row : p->rows())
            ids.append(row.integer("id"));
        return ids;
    }

    // Runs one tick and waits until it has finished.
    bool tick(SiteListPage *p)
    {
        // One tick can be two requests in a row, the poll and the re-read of watched sites.
        // isPolling() covers both, so after this returns true the last recorded web.search is the
        // re-read if there was one. False means the wait timed out.
        p->pollSiteList();
        return QTest::qWaitFor([p] { return !p->isPolling(); });
    }

    // Drops the access token and keeps the other fields in the order they were sent. Comparing the
    // result with a Fields list thus also catches an extra, a missing, a repeated or a moved
    // field.
    static Fields searchFields(const RecordedRequest &request)
    {
        Fields fields = request.textFields();
        fields.erase(std::remove_if(fields.begin(), fields.end(),
                                    [](const auto &f) { return f.first == QLatin1String("access_token"); }),
                     fields.end());
        return fields;
    }

private Q_SLOTS:
    void init()
    {
        // The service comes first because its base URL goes into the settings, and the window
        // comes last, so that session, configuration and replies are in place before any page can
        // ask for something.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        setSelectedMenuIndex(1);
        m_store = std::make_shared<SiteStore>();
        // The handler captures its own shared pointer to the store rather than the test object, so
        // the store lives as long as the handler does.
        const std::shared_ptr<SiteStore> store = m_store;
        m_service->replyWith("web.search", [store](const RecordedRequest &r) { return store->answer(r); });
        m_service->reply("web.group.search", groupsReply());
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The window goes before the service, so no page is left talking to a service that is
        // gone. Deletions still waiting are then carried out here and do not run into the next
        // test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void opensWithTheOpenersFilter_data()
    {
        // hasArgument is a column of its own because an opener that passes nothing differs from
        // one that passes an empty map.
        QTest::addColumn<bool>("hasArgument");
        QTest::addColumn<Map>("argument");
        QTest::addColumn<QString>("gid");
        QTest::addColumn<QString>("hostId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("backButton");
        // The expected fields show how a missing filter is sent. With an argument, a key it lacks
        // goes out as an empty string: the side navigation gives gid 0 and no host, hence "0" and
        // "".
        QTest::newRow("side navigation") << true << listArgumentOf() << "0" << "" << "全部网站" << false;
        QTest::newRow("server card") << true << Map{{"host_id", qint64(7)}, {"title", "主站服务器"}} << "" << "7"
                                     << "主站服务器" << true;
        // Without an argument the two are the other way round: gid is empty and host_id is "0".
        // The title falls back to the one for all sites.
        QTest::newRow("no argument") << false << Map() << "" << "0" << "全部网站" << true;
        QTest::newRow("group card") << true << Map{{"gid", qint64(2)}, {"title", "外贸站"}} << "2" << ""
                                    << "外贸站" << true;
    }

    void opensWithTheOpenersFilter()
    {
        QFETCH(bool, hasArgument);
        QFETCH(Map, argument);
        QFETCH(QString, gid);
        QFETCH(QString, hostId);
        QFETCH(QString, title);
        QFETCH(bool, backButton);
        // A page below, so that the back button may show.
        m_app->open(QStringLiteral("/site/host"));
        m_store->all = sites(1, 3);
        // The reply is held back so that the loading overlay stays up long enough to be checked.
        // Without the hold the list could be filled before the first look at it.
        m_service->hold("web.search");
        m_app->navigator()->push(QStringLiteral("/site/web"), hasArgument ? std::optional<Map>(argument) : std::nullopt);
        QTRY_VERIFY(page());
        const QPointer<SiteListPage> p = page();
        QVERIFY(m_service->waitForRequest("web.search"));
        QVERIFY(m_service->waitForRequest("web.group.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        // The whole request is compared, order included. Only gid and host_id differ between the
        // openers; the page, limit, tab and sorting are the same for each.
        QCOMPARE(searchFields(m_service->last("web.search")),
                 (Fields{{"method", "web.search"}, {"page", "1"}, {"limit", "20"}, {"tap", "installed"},
                         {"gid", gid}, {"host_id", hostId}, {"order_by", "web.up_time desc"}}));
        m_service->release("web.search");
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->arguments().text("tap"), QStringLiteral("installed"));
        QCOMPARE(p->tabButton("installed")->accessibleDescription(), QStringLiteral("已选中"));
        QCOMPARE(p->frame()->title(), title);
        QCOMPARE(p->frame()->backButton() != nullptr, backButton);
        QCOMPARE(rowIds(p), (QList<qint64>{1, 2, 3}));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 3/3 个网站"));
        // The site itself names just gid 1, so this text proves that the groups reply was joined
        // to the rows.
        QCOMPARE(p->card(1)->groupLabel()->text(), QStringLiteral("默认分组"));
        // Then the poll every second, with the same filter.
        QTRY_VERIFY(p->pollTimer()->isActive());
        QCOMPARE(p->pollTimer()->interval(), 1000);
    }

    // The entry in the side navigation must open a new page with the default tab, not bring back
    // the old page with the tab the user had switched to.
    void theSideNavigationOpensTheListAfreshAfterATabChange()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 2), listArgumentOf());
        QVERIFY(p);
        QVERIFY(Ui::click(p->tabButton("task")));
        QVERIFY(m_service->waitForRequest("web.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("web.search").field("tap"), QStringLiteral("task"));
        const QList<QAbstractButton *> rows = p->frame()->sideNavigation()->subRows();
        QVERIFY(!rows.isEmpty());
        QVERIFY(Ui::click(rows.first()));
        // The page must be another object. If the old one is already deleted, p is null and the
        // comparison still holds.
        QTRY_VERIFY(page() && page() != p);
        // The third request: the first opening, the tab change and the new page's own load.
        QVERIFY(m_service->waitForRequest("web.search", 3));
        QCOMPARE(m_service->last("web.search").field("tap"), QStringLiteral("installed"));
        QCOMPARE(page()->arguments().text("tap"), QStringLiteral("installed"));
    }

    void aFailedLoadKeepsItsToast()
    {
        // init() has already set a good reply for the groups, so it is dropped before the failing
        // one is put in its place.
        m_service->forget("web.group.search");
        m_service->reply("web.group.search", failure(QStringLiteral("分组读取失败")));
        m_store->all = sites(1, 2);
        // openWith() is no use here: it waits for the overlay to go, and this test is about the
        // overlay staying.
        m_app->open(QStringLiteral("/site/web"), listArgumentOf());
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("分组读取失败")));
        // An active poll timer means the load has run to its end. The error must still be showing
        // then, and the sites must be listed although the groups could not be read.
        QTRY_VERIFY(page()->pollTimer()->isActive());
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(rowIds(page()), (QList<qint64>{1, 2}));
    }

    void searchSendsTheTypedWordsAndKeepsAnEarlierKeyword()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 3), listArgumentOf());
        QVERIFY(p);
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入网站域名或标题")));
        // The empty search is refused before a request is made, so the count is still that of the
        // opening load.
        QCOMPARE(m_service->count("web.search"), 1);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Two spaces on purpose: the text is split at each single space, so "a  b" goes out as
        // "a", "" and "b", with the empty word kept. The page's own arguments keep the text as
        // typed.
        QVERIFY(Ui::typeText(p->searchField(), QStringLiteral("a  b")));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        QVERIFY(m_service->waitForRequest("web.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        const RecordedRequest request = m_service->last("web.search");
        QCOMPARE(request.fields("keywords"), (QStringList{"a", "", "b"}));
        QCOMPARE(request.field("page"), QStringLiteral("1"));
        QCOMPARE(p->arguments().text("keyword"), QStringLiteral("a  b"));

        // Emptied field: refused, the keyword stays in effect for the poll.
        QVERIFY(Ui::typeText(p->searchField(), QString()));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入网站域名或标题")));
        Ui::tapOverlay();
        // The poll takes its words from the arguments, not from the field, which is empty by now.
        QVERIFY(tick(p));
        QCOMPARE(m_service->last("web.search").fields("keywords"), (QStringList{"a", "", "b"}));
    }

    void aPageHoldingASiteTwiceListsItOnce()
    {
        // Site 1 comes twice in a single reply. Its first place counts, so the order is 1, 2, 3
        // and the second copy makes neither a row nor a card.
        const QPointer<SiteListPage> p = openWith({site(1), site(2), site(1), site(3)}, listArgumentOf());
        QVERIFY(p);
        QCOMPARE(rowIds(p), (QList<qint64>{1, 2, 3}));
        QCOMPARE(p->cards().size(), 3);
    }

    void theLoadMoreTileAsksOnlyWhenInSight()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 50), listArgumentOf());
        QVERIFY(p);
        QCOMPARE(p->rows().size(), 20);
        QVERIFY(m_service->waitForIdle());
        // Nothing can be waited for when the point is that no request comes, so a short pause
        // gives a wrong one time to show up in the count.
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.search"), 1); // the tile is out of sight
        QVERIFY(!p->listView()->loadMoreTile());
        // Only the cards in and near sight exist.
        QVERIFY(p->cards().size() < 20);

        // The index one past the last row is the load-more tile, so this brings the tile into
        // sight and makes it ask for the next page.
        p->listView()->scrollToIndex(int(p->rows().size()));
        QVERIFY(m_service->waitForRequest("web.search", 2));
        QCOMPARE(m_service->last("web.search").field("page"), QStringLiteral("2"));
        QTRY_COMPARE(p->rows().size(), 40);
        QCOMPARE(p->nextPage(), 3);
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 40/50 个网站"));
        // Paging shows its progress in the tile; the overlay of a page-1 load must not appear.
        QCOMPARE(Ui::overlay().kind, Kind::None);

        // Page 3 brings the last 10 sites. With 50 rows of a total of 50 there is nothing more to
        // ask for.
        p->listView()->scrollToIndex(int(p->rows().size()));
        QVERIFY(m_service->waitForRequest("web.search", 3));
        QTRY_COMPARE(p->rows().size(), 50);
        QVERIFY(!p->hasMore());
        p->listView()->scrollToIndex(int(p->rows().size()));
        QTRY_VERIFY(p->listView()->loadMoreTile());
        // The tile is still there at the end of the list, but it stands idle: with no more pages,
        // bringing it into sight sends no fourth request.
        QVERIFY(!p->listView()->loadMoreTile()->isLoading());
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.search"), 3);
    }

    void picturesLoadOnlyForCardsNearSight()
    {
        QList<Map> all = sites(1, 20);
        for (Map &s : all) {
            // Each site has a picture path of its own. With a shared path, one request could serve
            // many cards and the count below would prove nothing.
            const QString path = QStringLiteral("/img/%1.png").arg(s.integer("id"));
            s.insert("image", path);
            m_service->replyPath(path, ScriptedReply::raw(Ui::pngBytes(Qt::darkCyan, QSize(8, 6)), "image/png"));
        }
        ImageLoader::instance().clearCache();
        // The loader is shared by the whole process, so its counter holds the requests of earlier
        // tests too. Only the difference counts, and the cache is emptied so that each picture has
        // to be asked for.
        const int before = ImageLoader::instance().requestCount();
        const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
        QVERIFY(p);
        QTRY_VERIFY(p->card(1)->preview()->hasPicture());
        const int built = int(p->cards().size());
        QVERIFY(built < 20);
        // One request for each card that was built, and none for the rows that have no card yet.
        QCOMPARE(ImageLoader::instance().requestCount() - before, built);
        QVERIFY(!p->card(1)->noPreviewLabel()->isVisible());
    }

    void parkedCardsAreHiddenAndTheirSpinnersStandStill()
    {
        QList<Map> all;
        // Each site has a running task, so each card has a spinner and a parked card that kept
        // turning would be noticed.
        for (qint64 id = 1; id <= 60; ++id)
            all.append(site(id, QStringLiteral("正在安装")));
        const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
        QVERIFY(p);
        // Pages of 20: the opening load gave rows 1 to 20, and each scroll to the tile adds one
        // page, to 40 and then 60.
        for (qsizetype rows : {40, 60}) {
            p->listView()->scrollToIndex(int(p->rows().size()));
            QTRY_COMPARE(p->rows().size(), rows);
        }
        // From the middle, where cards reach furthest both ways, to the end:
        // the cards the end has no rows for are parked.
        p->listView()->scrollToIndex(30);
        QVERIFY(p->card(31));
        p->listView()->scrollToIndex(int(p->rows().size()));
        // The spinner is judged by the timer that drives it, found among its children. A card
        // without a spinner, or a spinner without a timer, counts as standing still.
        const auto turning = [](SiteCard *card) {
            QWidget *spinner = card->taskSpinner();
            const QTimer *timer = spinner ? spinner->findChild<QTimer *>() : nullptr;
            return timer && timer->isActive();
        };
        // At the end of the list the first cards wait out of sight for reuse.
        // The cards in reach show their task; those in sight turn (a ring
        // built just out of sight stands still until it is painted).
        const QList<SiteCard *> inReach = p->cards();
        QVERIFY(!inReach.isEmpty());
        int inSight = 0;
        for (SiteCard *card : inReach) {
            QVERIFY(card->taskOverlay());
            if (card->visibleRegion().isEmpty())
                continue;
            ++inSight;
            QTRY_VERIFY(turning(card));
        }
        // The loop skips cards that cannot be seen, so without this count it could pass without
        // having checked one.
        QVERIFY(inSight > 0);
        int parked = 0;
        // findChildren() also reaches the parked cards, which cards() leaves out. The cards in the
        // first list but not in the second are the parked ones.
        for (SiteCard *card : p->listView()->findChildren<SiteCard *>()) {
            if (inReach.contains(card))
                continue;
            QVERIFY(card->isParked());
            // Hidden, not moved aside: screen readers do not find it showing.
            QVERIFY(!card->isVisible());
            QVERIFY2(!turning(card), qPrintable(QString::number(card->siteId())));
            ++parked;
        }
        QVERIFY(parked > 0);
        // Taken up again for the top rows, they turn.
        p->listView()->scrollToIndex(0);
        QTRY_VERIFY(p->card(1));
        QVERIFY(!p->card(1)->isParked());
        QVERIFY(turning(p->card(1)));
    }

    // Scrolling moves what is drawn and paints what comes into sight, and
    // cards that leave sight are filled again for the rows that come into
    // it: at every step the list shows what a fresh paint of it shows.
    void scrollingShowsWhatAFreshPaintShows()
    {
        QList<Map> all;
        for (qint64 id = 1; id <= 60; ++id) {
            // The cards are made to differ in many ways: a notice on every third, stopped on every
            // fourth, SSL on every fifth, and a title repeated 1 to 7 times (7 % 7 + 1 = 1, 6 % 7
            // + 1 = 7). A card filled again for another row would then show whatever it kept from
            // the row before.
            Map s = site(id, {}, id % 3 == 0 ? QStringLiteral("证书即将过期") : QString());
            if (id % 4 == 0)
                s.insert("status", qint64(0));
            if (id % 5 == 0)
                s.insert("ssl", true);
            s.insert("title", QStringLiteral("站点%1").arg(id).repeated(int(id % 7) + 1));
            all.append(s);
        }
        const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
        QVERIFY(p);
        QScrollBar *bar = p->listView()->verticalScrollBar();
        QWidget *viewport = p->listView()->viewport();
        QTRY_COMPARE(Ui::pixelsUnlikeAFreshPaint(viewport), 0);
        // Between the cards the page's surface shows.
        const int gap = SiteListView::CardHeight + SiteListView::Spacing / 2;
        QCOMPARE(QColor(Ui::shownOnScreen(viewport).pixel(viewport->width() / 2, gap)), Theme::Surface);
        // The cards built so far, parked ones included, are remembered to see later whether they
        // were used again. QPointer, because a card might be deleted on the way down.
        QList<QPointer<SiteCard>> built;
        for (SiteCard *card : p->listView()->findChildren<SiteCard *>())
            built.append(card);
        // The limit of 200 steps ends the loop if the list never reaches its end; the checks after
        // the loop then fail instead of the test hanging.
        for (int step = 0; step < 200 && (bar->value() < bar->maximum() || p->hasMore()); ++step) {
            // At the end, the next page comes first (the load-more tile asked for it).
            const qsizetype rows = p->rows().size();
            if (bar->value() == bar->maximum())
                QTRY_VERIFY(p->rows().size() > rows || !p->hasMore());
            // A step of three single steps leaves part of the old picture in sight, so moved and
            // newly painted areas meet in the viewport. setValue() stops at the maximum by itself.
            bar->setValue(bar->value() + 3 * bar->singleStep());
            QTRY_COMPARE_WITH_TIMEOUT(Ui::pixelsUnlikeAFreshPaint(viewport), 0, 2000);
        }
        QCOMPARE(p->rows().size(), 60);
        QCOMPARE(bar->value(), bar->maximum());
        // The cards built at the top carried on for the rows further down.
        QVERIFY(p->card(55));
        int carriedOn = 0;
        // Counts the remembered cards that still exist, are visible and now serve a row in reach.
        // Each one that meets all three adds 1.
        for (const QPointer<SiteCard> &card : std::as_const(built))
            carriedOn += card && card->isVisible() && p->cards().contains(card.data());
        QVERIFY(carriedOn > 0);
    }

    void aPageOfRepeatsMovesOnAndAnEmptyPageEndsThePaging()
    {
        // The service claims more than it gives: page 2 repeats page 1, page 3 is empty.
        const QPointer<SiteListPage> p = openWith(sites(1, 20), listArgumentOf(), 60);
        QVERIFY(p);
        // The store now holds 40 entries, the same 20 sites twice. Page 2 is mid(20, 20) and
        // repeats sites 1 to 20; page 3 is mid(40, 20) and is empty. The claimed total stays 60.
        m_store->all = sites(1, 20) + sites(1, 20);
        p->listView()->scrollToIndex(int(p->rows().size()));
        // One scroll leads to both requests: page 2 adds no row, so the tile stays in sight and
        // the page asks for page 3 by itself.
        QVERIFY(m_service->waitForRequest("web.search", 3));
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->last("web.search").field("page"), QStringLiteral("3"));
        // The empty page ends the paging although 20 rows are far from the claimed 60. Going by
        // the total alone would ask for empty pages without end.
        QTRY_VERIFY(!p->hasMore());
        // Moving away and back brings the tile into sight a second time, and it still must not
        // ask.
        p->listView()->verticalScrollBar()->setValue(0);
        p->listView()->scrollToIndex(int(p->rows().size()));
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.search"), 3);
        QCOMPARE(p->rows().size(), 20);

        // A page-1 load pages again.
        QVERIFY(Ui::click(p->tabButton("installed")));
        QVERIFY(m_service->waitForRequest("web.search", 4));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(p->hasMore());
    }

    void theTaskTabShowsTheFirstPageAtEachTick()
    {
        // The opener can name the tab itself. On the task tab there is one link at the bottom and
        // no selection.
        const QPointer<SiteListPage> p = openWith(sites(1, 45), Map{{"title", "全部网站"}, {"tap", "task"}});
        QVERIFY(p);
        QVERIFY(p->bottomLink(QStringLiteral("全部停止")));
        QVERIFY(!p->selectAllBox());
        QVERIFY(!p->bottomLink(QStringLiteral("删除")));
        p->listView()->scrollToIndex(int(p->rows().size()));
        QTRY_COMPARE(p->rows().size(), 40);
        QCOMPARE(p->nextPage(), 3);
        QVERIFY(m_service->waitForIdle());

        QVERIFY(tick(p));
        // On this tab a tick replaces the list instead of adding to it: the 40 rows shrink to the
        // first page's 20, and the page counter goes back with them. Had it stayed at 3, sites 21
        // to 40 would be skipped.
        QCOMPARE(rowIds(p), rowIdsOf(sites(1, 20)));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 20/45 个网站"));
        QCOMPARE(p->nextPage(), 2);
        // The next page asked for is page 2 again.
        p->listView()->scrollToIndex(int(p->rows().size()));
        // The fourth request: opening, page 2, the tick, and page 2 again. The tick counts once
        // because no site has a running task to re-read.
        QVERIFY(m_service->waitForRequest("web.search", 4));
        QCOMPARE(m_service->last("web.search").field("page"), QStringLiteral("2"));
    }

    void thePollPutsNewSitesOnTopInReverseReplyOrder()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 3), listArgumentOf());
        QVERIFY(p);
        QList<SiteCard *> before = p->cards();
        QVERIFY(!before.isEmpty());
        // buildCount() tells how often a card was drawn up. The values before the tick are kept by
        // site id, since the cards' positions change.
        QHash<qint64, int> builds;
        for (SiteCard *c : before)
            builds.insert(c->siteId(), c->buildCount());
        // The reply lists 10 before 11. Each new site is put on top in turn, first 10 and then 11,
        // so 11 ends up first.
        m_store->all = QList<Map>{site(10), site(11)} + sites(1, 3);
        QVERIFY(tick(p));
        QCOMPARE(rowIds(p), (QList<qint64>{11, 10, 1, 2, 3}));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 5/5 个网站"));
        // The cards that moved down were not drawn again.
        for (qint64 id : {1, 2, 3})
            QCOMPARE(p->card(id)->buildCount(), builds.value(id));
        QVERIFY(p->watchedSiteIds().isEmpty());
        QCOMPARE(m_service->count("web.search"), 2); // no re-read without watched sites
    }

    void thePollRunsEverySecond()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 2), listArgumentOf());
        QVERIFY(p);
        m_store->all = QList<Map>{site(9)} + sites(1, 2);
        // Here the real timer runs, after openWith() had stopped it. The limit of 3000 ms leaves
        // room for the interval of 1000 ms.
        p->pollTimer()->start();
        QVERIFY(m_service->waitForRequest("web.search", 2, 3000));
        QTRY_COMPARE(rowIds(p).value(0), qint64(9));
    }

    void watchedSitesAreReReadUntilTheirTaskEnds()
    {
        QList<Map> all = sites(1, 3);
        // The second site has a running task and its neighbours have none, so the re-read must
        // name site 2 alone.
        all[1] = site(2, QStringLiteral("正在部署网站"));
        const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
        QVERIFY(p);
        QCOMPARE(p->watchedSiteIds(), QList<qint64>{2});
        QVERIFY(p->card(2)->taskOverlay());
        const int builds1 = p->card(1)->buildCount();

        // The poll reply names site 2 again: watched once; the re-read asks for it.
        QVERIFY(tick(p));
        QCOMPARE(p->watchedSiteIds(), QList<qint64>{2});
        // The poll goes out first and the re-read after it, so the last request is the re-read. It
        // sends the ids with tab, group, host and sorting empty, so that a site is found whatever
        // the list is filtered by.
        const RecordedRequest reread = m_service->last("web.search");
        QCOMPARE(searchFields(reread),
                 (Fields{{"method", "web.search"}, {"page", "1"}, {"limit", "100"}, {"tap", ""}, {"ids", "2"},
                         {"gid", ""}, {"host_id", ""}, {"order_by", ""}}));

        // The task ends: the re-read brings the site without "msg".
        m_store->all[1] = site(2);
        QVERIFY(tick(p));
        QVERIFY(!p->card(2)->taskOverlay());
        QCOMPARE(p->row(2)->text("msg"), QString());
        QCOMPARE(p->card(1)->buildCount(), builds1);
    }

    void theReReadSendsTheFirstHundredDistinctIds()
    {
        QList<Map> all;
        for (qint64 id = 1; id <= 150; ++id)
            all.append(site(id, QStringLiteral("任务%1").arg(id)));
        const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
        QVERIFY(p);
        // 150 sites make 8 pages, the last with 10 sites. The first is loaded already, so the loop
        // scrolls for pages 2 to 8, and the page counter ends at 9.
        for (int page = 2; page <= 8; ++page) {
            p->listView()->scrollToIndex(int(p->rows().size()));
            QTRY_COMPARE(p->nextPage(), page + 1);
        }
        QCOMPARE(p->rows().size(), 150);
        // The watch list itself is not cut. The limit of 100 applies to one re-read, and the ids
        // go out in the order in which the sites were listed.
        QCOMPARE(p->watchedSiteIds().size(), 150);
        QVERIFY(tick(p));
        QStringList expected;
        for (int id = 1; id <= 100; ++id)
            expected.append(QString::number(id));
        QCOMPARE(m_service->last("web.search").fields("ids"), expected);
    }

    void aFailingReReadChangesNothing()
    {
        QList<Map> all = sites(1, 2);
        all[0] = site(1, QStringLiteral("正在申请证书"));
        const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
        QVERIFY(p);
        const QList<Map> before = p->rows();
        m_service->forget("web.search");
        const auto calls = std::make_shared<int>(0);
        const std::shared_ptr<SiteStore> store = m_store;
        m_service->replyWith("web.search", [store, calls](const RecordedRequest &r) {
            // The count goes up only for requests with ids, because the first condition ends the
            // test for plain polls. So the first re-read fails, and the poll before it and all
            // later requests are answered as usual.
            if (!r.fields("ids").isEmpty() && ++*calls == 1)
                return ScriptedReply::json(failure(QStringLiteral("读取失败")));
            return store->answer(r);
        });
        // The poll's reply already shows site 1 without its task, but a known row is not updated
        // from it; that is left to the re-read. As the re-read fails, the rows must be exactly as
        // before.
        m_store->all[0] = site(1);
        QVERIFY(tick(p));
        QCOMPARE(*calls, 1);
        QCOMPARE(p->rows(), before);
        // The tick runs in the background, so its failure raises no message over what the user is
        // doing.
        QCOMPARE(Ui::overlay().kind, Kind::None);
        // The next tick runs normally.
        QVERIFY(tick(p));
        // The site is still watched after the failure: the second tick re-reads it and this time
        // clears its task.
        QCOMPARE(*calls, 2);
        QCOMPARE(p->row(1)->text("msg"), QString());
    }

    void aSlowTickIsNeverDoubled()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 2), listArgumentOf());
        QVERIFY(p);
        m_service->hold("web.search");
        p->pollSiteList();
        QVERIFY(m_service->waitForRequest("web.search", 2));
        // Both calls come while the first tick waits for its held reply. They are dropped, not
        // queued, which the last count proves: after the release, one more tick makes exactly 3
        // requests.
        p->pollSiteList();
        p->pollSiteList();
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.search"), 2);
        m_service->release("web.search");
        QTRY_VERIFY(!p->isPolling());
        QVERIFY(tick(p));
        QCOMPARE(m_service->count("web.search"), 3);
    }

    void nothingIsAskedAfterLeaving()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 2), listArgumentOf());
        QVERIFY(p);
        p->pollTimer()->start();
        // The timer has to fire once first; otherwise the silence after leaving could come from a
        // poll that never ran.
        QVERIFY(m_service->waitForRequest("web.search", 2, 3000));
        m_service->reply("host.search", QStringLiteral("{\"code\":0,\"msg\":\"\",\"host_list\":[]}"));
        m_app->open(QStringLiteral("/site/host"));
        QVERIFY(m_service->waitForIdle());
        const int count = m_service->count("web.search");
        // Longer than the interval of 1000 ms, so a timer that was still running would send at
        // least one request in this time.
        QTest::qWait(1500);
        QCOMPARE(m_service->count("web.search"), count);
    }

    void selectAllRefusalsAndLabels()
    {
        // No site at all.
        {
            const QPointer<SiteListPage> p = openWith({}, listArgumentOf());
            QVERIFY(p);
            p->selectAllBox()->toggle();
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("暂无网站，不支持全选。")));
            // The box is ticked by the click and unticked by the page when it refuses, which may
            // come a moment later, hence the wait. The selection never takes the tick over.
            QTRY_VERIFY(!p->selectAllBox()->isChecked());
            QVERIFY(!p->selection().checkAll());
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
        }
        // A running task.
        {
            QList<Map> all = sites(1, 3);
            // One site with a running task among three is enough to refuse the whole selection.
            all[2] = site(3, QStringLiteral("正在部署网站"));
            const QPointer<SiteListPage> p = openWith(all, listArgumentOf());
            QVERIFY(p);
            p->selectAllBox()->toggle();
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("任务执行中 不支持全选")));
            QTRY_VERIFY(!p->selectAllBox()->isChecked());
            QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("全选"));
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
        }
        // Accepted: the label follows the box; unticking one card unticks the box.
        {
            const QPointer<SiteListPage> p = openWith(sites(1, 3), listArgumentOf());
            QVERIFY(p);
            // A single tick first, to show that select-all replaces the list of ticked ids rather
            // than adding to it.
            p->card(2)->checkbox()->toggle();
            QTRY_COMPARE(p->selection().checkIds(), QList<qint64>{2});
            p->selectAllBox()->toggle();
            QTRY_VERIFY(p->selection().checkAll());
            QVERIFY(p->selection().checkIds().isEmpty());
            QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("取消全选"));
            QCOMPARE(p->selectAllBox()->box()->accessibleName(), QStringLiteral("取消全选"));
            for (SiteCard *c : p->cards())
                QVERIFY(c->checkbox()->isChecked());
            // Unticking one card does not end select-all: the selection now means all sites but
            // site 1. Only the box and its label go back, as not everything is ticked any longer.
            p->card(1)->checkbox()->toggle();
            QTRY_COMPARE(p->selection().uncheckIds(), QList<qint64>{1});
            QVERIFY(!p->selectAllBox()->isChecked());
            QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("全选"));
            const SiteBatchSelection batch = p->batchSelection();
            QVERIFY(batch.checkAll());
            QCOMPARE(batch.uncheckIds(), QList<qint64>{1});
            // With select-all, the batch also covers sites that are not loaded as rows, so it
            // carries the tab and the group that say which sites are meant.
            QCOMPARE(batch.tap(), std::optional<QString>(QStringLiteral("installed")));
            QCOMPARE(batch.gid(), std::optional<qint64>(0));
            // A page-1 load empties the selection.
            QVERIFY(Ui::click(p->tabButton("installed")));
            QVERIFY(Ui::waitForOverlayGone());
            QTRY_VERIFY(p->selection().isEmpty());
        }
    }

    void eachTabHasItsEmptyTextAndBottomBar_data()
    {
        QTest::addColumn<QString>("tap");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QStringList>("links");
        // The links are listed in the order in which the test asks for the labels below; the
        // comparison relies on that order.
        QTest::newRow("installed") << "installed" << "暂无网站，点击右上角 + 开始建站。"
                                   << QStringList{"删除", "设置TDK", "执行SQL", "广告代码", "SSL证书"};
        QTest::newRow("tip") << "tip" << "暂无消息"
                             << QStringList{"删除", "设置TDK", "执行SQL", "广告代码", "SSL证书", "清除消息"};
        QTest::newRow("task") << "task" << "暂无执行任务" << QStringList{"全部停止"};
    }

    void eachTabHasItsEmptyTextAndBottomBar()
    {
        QFETCH(QString, tap);
        QFETCH(QString, empty);
        QFETCH(QStringList, links);
        const QPointer<SiteListPage> p = openWith({}, listArgumentOf());
        QVERIFY(p);
        QVERIFY(Ui::click(p->tabButton(tap)));
        // The second request comes for the installed tab too, as a click on the chosen tab loads
        // again.
        QVERIFY(m_service->waitForRequest("web.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("web.search").field("tap"), tap);
        QCOMPARE(p->tabButton(tap)->accessibleDescription(), QStringLiteral("已选中"));
        QVERIFY(Ui::findByText(empty, p));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 0/0 个网站"));
        QStringList shown;
        for (const QString &label : {"删除", "设置TDK", "执行SQL", "广告代码", "SSL证书", "清除消息", "全部停止"}) {
            // A link may be missing or merely hidden; either way it counts as not shown.
            if (QWidget *link = p->bottomLink(label); link && link->isVisible())
                shown.append(label);
        }
        QCOMPARE(shown, links);
        Ui::saveShot(m_app->window(), QStringLiteral("site-list-empty-") + tap);
    }

    void aDialogResultLandsOnItsRowAfterThePollMovedIt()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 3), listArgumentOf());
        QVERIFY(p);
        QVERIFY(Ui::click(p->card(2)->groupButton()));
        QTRY_VERIFY(qobject_cast<SiteListGroupDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<SiteListGroupDialog *>(m_app->topDialog());
        // Meanwhile the poll puts two new sites above site 2.
        m_store->all = QList<Map>{site(20), site(21)} + sites(1, 3);
        QVERIFY(tick(p));
        QCOMPARE(rowIds(p), (QList<qint64>{21, 20, 1, 2, 3}));
        m_service->reply("web.update", QStringLiteral("{\"code\":0,\"msg\":\"\"}"));
        // The field's choices are keyed by the group id as text, so this picks the second group of
        // groupsReply().
        dialog->groupField()->choose(QStringLiteral("2"));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(m_service->waitForRequest("web.update"));
        QTRY_VERIFY(!m_app->topDialog());
        // The card's handler takes the result when it resumes, from the event loop.
        QTRY_COMPARE(p->row(2)->integer("gid"), qint64(2));
        // Site 2 was at index 1 when the dialog opened; after the tick, index 1 is site 20. A
        // result stored by position would have changed site 20, so the other rows are checked as
        // well.
        for (qint64 id : {1, 3, 20, 21})
            QCOMPARE(p->row(id)->integer("gid"), qint64(1));
        QCOMPARE(p->card(2)->groupLabel()->text(), QStringLiteral("外贸站"));
    }

    void aResultForASiteNoLongerListedChangesNothing()
    {
        const QPointer<SiteListPage> p = openWith(sites(1, 3), listArgumentOf());
        QVERIFY(p);
        const QList<Map> before = p->rows();
        // The three ways to change a row look it up by site id. For an id that is not listed, none
        // of them may add, change or drop a row.
        p->updateRow(99, Map{{"gid", qint64(2)}});
        p->replaceRow(99, site(99));
        p->removeRow(99);
        QCOMPARE(p->rows(), before);
        // Watching a site a second time leaves a single entry, so a re-read never names it twice.
        p->watchSite(3);
        p->watchSite(3);
        QCOMPARE(p->watchedSiteIds(), QList<qint64>{3});
    }

    void theListWithCardsOnEachTab()
    {
        AppSettings::setSiteLogoHost(QString());
        QList<Map> all = sites(1, 8);
        // Each of the first six sites shows another state of a card: running task, notice, SSL, an
        // ssl_auto of -2, stopped, and another app with its domain as the title. The last two stay
        // plain.
        all[0] = site(1, QStringLiteral("正在部署网站，请稍候"));
        all[1] = site(2, {}, QStringLiteral("证书即将过期"));
        all[2].insert("ssl", true);
        all[3].insert("ssl_auto", qint64(-2));
        all[4].insert("status", qint64(0));
        all[5].insert("app_base", "ZBlog");
        all[5].insert("title", "s6.example.com");
        // The store answers each tab with the same eight sites, so the three pictures differ only
        // in what the page itself draws for the tab.
        for (const char *tap : {"installed", "tip", "task"}) {
            const QPointer<SiteListPage> p = openWith(all, Map{{"gid", qint64(0)}, {"title", "全部网站"},
                                                               {"hide_back_button", true}, {"tap", tap}});
            QVERIFY(p);
            QVERIFY(p->card(1)->taskOverlay());
            QVERIFY(p->card(2)->link(QStringLiteral("证书即将过期")));
            Ui::saveShot(m_app->window(), QStringLiteral("site-list-") + QString::fromLatin1(tap));
        }
    }

private:
    // The argument the side navigation passes, and the usual opener in these tests. Its gid of 0
    // is sent as it is, and the back button is turned off.
    static Map listArgumentOf()
    {
        return Map{{"gid", qint64(0)}, {"title", "全部网站"}, {"hide_back_button", true}};
    }

    // The counterpart of rowIds() for a list built by the test, so that expected rows can be
    // written as a range of sites.
    static QList<qint64> rowIdsOf(const QList<Map> &list)
    {
        QList<qint64> ids;
        for (const Map &m : list)
            ids.append(m.integer("id"));
        return ids;
    }
};

// Supplies main() with the application object the widgets need. The include after it brings in the
// moc code, which a Q_OBJECT class defined in a source file requires.
QTEST_MAIN(TestSiteListPage)
#include "tst_site_list_page.moc"
