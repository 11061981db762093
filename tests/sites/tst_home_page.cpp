// The home page against the scripted service: the start-up authentication
// followed by the three loads under one overlay, the sections and their
// grids, the package tiles, the drop zone with its file rules, adding and
// deleting local packages, the scroll to the local packages, the local tiles
// built only near the shown part of the page, and the taps that open other
// pages.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/StartupAuth.h"
#include "shell/WindowTitleBar.h"
#include "sites/HomePage.h"
#include "sites/LazyTileGrid.h"
#include "sites/PackDropZone.h"
#include "sites/PackTile.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {
// The middle part of the uni_key that authReply() encrypts, joined by underscores between a
// leading 1 and a trailing number. It has sixteen characters.
const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");
const QString SiteUrl = QStringLiteral("https://tarnwick.example/");
// init() hands both times to HomePage, and the tests work out their waits from them. A test that
// expects no scrolling waits 150 + 150 + 200 = 500 ms, which is past the pause and the whole
// animation, so a late scroll would still be caught.
constexpr int ScrollDelayMs = 150;
constexpr int ScrollDurationMs = 150;

// The order counts: threeLoadsUnderOneOverlay() compares this list with the order in which the
// requests reached the service.
const QStringList LoadMethods{"app.basic.search", "app.agent.search", "app.pack.search"};

// Encryption is applied twice. The uni_key is encrypted by itself, then the whole data map is
// turned into text and encrypted as one string. The outer code and msg stay readable. An adminId
// of 0 also gives an empty user name, which stands for nobody being signed in yet.
QString authReply(qint64 adminId)
{
    const Map admin{{"id", adminId}, {"username", adminId ? "admin" : ""}};
    const Map data{{"version", "25.04.09"},
                   {"status", 1},
                   {"access_token", "tok-1"},
                   {"uni_key", TestCrypto::encrypt(QStringLiteral("1_") + SessionKey16 + QStringLiteral("_1744156800"))},
                   {"admin", QVariant::fromValue(admin)}};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"data", TestCrypto::encrypt(Json::stringify(data))}});
}

// An empty md5 is replaced by one made from the id, so pack(7, "x") gets "md5-7". Deleting and
// looking up a local package go by md5, so records in one list need different ids or explicit md5
// values.
Map pack(qint64 id, const QString &name, const QString &image = {}, const QString &version = {},
         const QString &md5 = {})
{
    return Map{{"id", id},
               {"name", name},
               {"image", image},
               {"version", version},
               {"md5", md5.isEmpty() ? QStringLiteral("md5-%1").arg(id) : md5}};
}

// Ids and names count from 1: packs(3, "本地") gives 本地1 to 本地3 with md5-1 to md5-3. A count of 0
// gives an empty list. Two lists built this way share ids and md5 values and differ by their
// names.
QList<Map> packs(int count, const QString &prefix)
{
    QList<Map> list;
    for (int i = 1; i <= count; ++i)
        list.append(pack(i, prefix + QString::number(i)));
    return list;
}

// The key depends on the method that is answered: "app_list" for the programs and the online
// packages, "app_pack_list" for the local ones. With no records the key is still there and holds
// an empty list, so the reply counts as a success without packages.
QString listReply(const QString &key, const QList<Map> &records, const QString &message = {})
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", message}, {key, list}});
}

// A reply without any list key. The tests pass a code of -1, and the page is expected to show the
// message as an error toast.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}


// Cells of another type are skipped, above all the drop zone in the local grid, so the size of the
// result is the number of package tiles and not the number of cells. The order of the cells is
// kept.
QList<PackTile *> tilesOf(const QList<QWidget *> &cells)
{
    QList<PackTile *> tiles;
    for (QWidget *cell : cells) {
        if (auto *tile = qobject_cast<PackTile *>(cell))
            tiles.append(tile);
    }
    return tiles;
}

// The local tiles that are built.
QList<PackTile *> tilesOf(LazyTileGrid *grid)
{
    return tilesOf(grid->builtCells());
}

// Takes any grid type for which a tilesOf() overload exists. For a lazy grid the names are those
// of the built tiles, so comparing them with a whole list works just for lists short enough to be
// built completely.
template<typename Grid>
QStringList tileNames(Grid *grid)
{
    QStringList out;
    for (PackTile *tile : tilesOf(grid))
        out.append(tile->record().text("name"));
    return out;
}

// A drag over the drop zone, as the window system delivers it.
std::unique_ptr<QMimeData> filesData(const QStringList &paths)
{
    // The caller keeps the ownership. Qt's drag events store a plain pointer to the data, so it
    // has to outlive every event made from it.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Both events are delivered synchronously, so the zone has handled them when this returns. The
// drop is sent whether or not the enter was accepted, which lets a test see what the zone does
// with a drop it should ignore.
void dropOnto(QWidget *zone, QMimeData *data)
{
    const QPointF centre = QRectF(zone->rect()).center();
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    QDropEvent drop(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
}

} // namespace

// Every test function gets its own key file, service and application from init(). The usual course
// is: script the replies, call openHome(), wait with loaded() and for the overlay to go, then act
// on the page and compare both its widgets and the requests the service recorded. Replies have to
// be scripted before the action that causes the request, since the answer may follow at once.
class TestHomePage final : public QObject
{
    Q_OBJECT

private:
    // Declared in the order of their set-up. Members are destroyed in reverse, so even without
    // cleanup() the application would end before the service it talks to.
    std::unique_ptr<TestCrypto::ServiceKeyFile> m_key;
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // The addresses the page asked to open in the browser, recorded by the opener that init()
    // installs.
    QList<QUrl> m_opened;

    // Null when the top page is of another type, for example while an install page lies above the
    // home page. The check in loaded() relies on this.
    HomePage *page() const { return qobject_cast<HomePage *>(m_app->topPage()); }

    // Call it before openHome(), because the loads follow the start-up without further action. The
    // replies stay in force for later requests too, so a test that expects a reload with other
    // contents scripts the method again.
    void scriptLists(const QList<Map> &basic, const QList<Map> &online, const QList<Map> &local)
    {
        m_service->reply("app.basic.search", listReply("app_list", basic));
        m_service->reply("app.agent.search", listReply("app_list", online));
        m_service->reply("app.pack.search", listReply("app_pack_list", local));
    }

    // Opens "/" as the user of adminId and waits until the three loads have answered.
    QPointer<HomePage> openHome(qint64 adminId = 1, std::optional<Map> argument = std::nullopt)
    {
        // Authentication starts with the opening of the page, so its reply has to be in place
        // first.
        m_service->reply("admin.auth", authReply(adminId));
        m_app->open(QStringLiteral("/"), argument);
        QPointer<HomePage> home = page();
        // This waits for the arrival of the last of the three requests. When a test holds that
        // reply, the function returns with the load still open; loaded() is what waits for
        // results.
        if (home)
            m_service->waitForRequest("app.pack.search");
        return home;
    }

    // The loads have answered and the page has been laid out with their results.
    bool loaded()
    {
        // The order of the waits matters. The start-up status turns true after the last load has
        // ended, then the service must have nothing left to answer, and only then is it worth
        // waiting for the layout. The page is looked up again on each try, since it may be
        // replaced meanwhile.
        if (!QTest::qWaitFor([this] { return startupState().status; }, 5000) || !m_service->waitForIdle())
            return false;
        return QTest::qWaitFor([this] { return page() && laidOut(page()); }, 5000);
    }

    // A grid's height depends on its width, and a layout pass applies it later than the records
    // arrive. Until both agree, positions and scroll ranges would be measured on an unfinished
    // page. Hidden grids are skipped because an empty section gets no layout, and the lazy grids
    // must also have finished building.
    static bool laidOut(HomePage *home)
    {
        ExtentGrid *basic = home->basicGrid();
        if (basic->isVisible() && basic->height() != basic->heightForWidth(basic->width()))
            return false;
        for (LazyTileGrid *grid : {home->onlineGrid(), home->localGrid()}) {
            if (grid->isVisible() && (grid->height() != grid->heightForWidth(grid->width()) || grid->isBuilding()))
                return false;
        }
        return true;
    }

    // The indexes of the local grid whose cells the scroll area shows, at
    // least in part.
    static QList<int> shownIndexes(HomePage *home)
    {
        // The viewport is expressed in the grid's coordinates. If the grid starts 500 pixels below
        // the top of a viewport 700 high, the rectangle begins at y = -500 and ends at 199, so the
        // rows touching the grid's first 200 pixels count as shown. cellRect() answers for cells
        // that are not built as well, which lets tilesMatchRows() find gaps.
        LazyTileGrid *grid = home->localGrid();
        QWidget *viewport = home->scrollArea()->viewport();
        const QRect shown(grid->mapFrom(viewport, QPoint(0, 0)), viewport->size());
        QList<int> indexes;
        for (int i = 0; i < grid->count(); ++i) {
            if (grid->cellRect(i).intersects(shown))
                indexes.append(i);
        }
        return indexes;
    }

    // Tab goes through the built tiles of a grid in their order, whenever
    // each was built.
    static bool tabFollowsRows(LazyTileGrid *grid)
    {
        // Two stops per tile, the tap area and then the delete button, so two tiles give tap,
        // delete, tap, delete. This fits the local grid, whose tiles have a delete button.
        QList<QWidget *> expected;
        for (PackTile *tile : tilesOf(grid))
            expected << tile->tapArea() << tile->deleteButton();
        // With no tiles built there is no order to check, and first() needs a list that is not
        // empty.
        if (expected.isEmpty())
            return true;
        QList<QWidget *> stops;
        QWidget *w = expected.first();
        // The focus chain is a ring through the whole window, so widgets outside the grid and
        // those that Tab skips are passed over. The walk ends when enough stops are collected. The
        // step limit ends it when the ring holds fewer stops than expected, and the comparison
        // then fails instead of the loop running on.
        for (int steps = 0; stops.size() < expected.size() && steps < 100000; ++steps, w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && grid->isAncestorOf(w))
                stops.append(w);
        }
        return stops == expected;
    }

    // Every built local cell stands for its row: the drop zone first when it
    // is offered, then the tile of the package at that position, and every
    // shown cell is built.
    static bool tilesMatchRows(HomePage *home)
    {
        LazyTileGrid *grid = home->localGrid();
        // One when the drop zone occupies cell 0, otherwise zero: three packages in a grid of four
        // cells give 4 - 3 = 1, so cell 1 shows package 0. Deriving it from the grid keeps this
        // check usable for every kind of user.
        const int offset = grid->count() - int(home->localPacks().size());
        for (int index : grid->builtIndexes()) {
            QWidget *cell = grid->cellAt(index);
            if (index < offset) {
                if (!qobject_cast<PackDropZone *>(cell))
                    return false;
                continue;
            }
            auto *tile = qobject_cast<PackTile *>(cell);
            const Map &record = home->localPacks().at(index - offset);
            // A tile may be kept while the list around it changes. Comparing the record catches a
            // tile left with the wrong package, and comparing the geometry catches one that did
            // not move to its new cell.
            if (!tile || tile->record() != record || tile->accessibleName() != record.text("name")
                || tile->geometry() != grid->cellRect(index) || !tile->isVisible())
                return false;
        }
        // The loop above passes when nothing is built at all, so the shown cells are checked
        // separately for being there.
        for (int index : shownIndexes(home)) {
            if (!grid->cellAt(index))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        // The service must run before its address can be stored in the settings, and the
        // application comes last so that it starts with the settings, configuration and session
        // prepared here.
        m_key = std::make_unique<TestCrypto::ServiceKeyFile>();
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        const Map config{{"site_url", SiteUrl}, {"auto_upgrade", false}};
        // The same map goes to the service's init reply and to the configuration already in force,
        // so the two agree whichever of them is used.
        m_service->setInitConfig(config);
        setServiceConfig(config);
        // Session and start-up state belong to the process and not to the application object.
        // Without the reset a test would begin with the token and the finished status of the one
        // before.
        resetSession();
        setStartupRetryDelay(150);
        HomePage::setScrollTimings(ScrollDelayMs, ScrollDurationMs);
        m_service->reply("admin.role.get",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"role", QVariant::fromValue(Map{{"opened", true}})}}));
        m_opened.clear();
        // Keeps the tests from starting a real browser. Returning true reports the address as
        // opened, which leads to the toast that helpButtonNeedsTheSiteAddress() waits for.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The opener holds a pointer to this object and is taken out first. The application goes
        // before the service because its pages may still have requests open. Deferred deletions
        // are run at the end, so no widget of this test lives on into the next.
        setBrowserOpener(nullptr);
        m_app.reset();
        m_service.reset();
        m_key.reset();
        Ui::flushDeletes();
    }

    void threeLoadsUnderOneOverlay()
    {
        scriptLists({pack(1, "WordPress"), pack(2, "ZBlog")}, {pack(11, "企业站"), pack(12, "博客")},
                    {pack(21, "本地一")});
        // Holding the replies is what proves the loads run together. If the service answered at
        // once, three loads sent one after the other would leave the same list of requests.
        for (const QString &method : LoadMethods)
            m_service->hold(method);
        const QPointer<HomePage> home = openHome();
        QVERIFY(home);
        // All three are under way together, asked for in this order.
        for (const QString &method : LoadMethods)
            QVERIFY(m_service->waitForRequest(method));
        // The service also records the authentication and other calls, so the three loads are
        // picked out before their order is compared.
        QStringList sent;
        for (const QString &method : m_service->methods()) {
            if (LoadMethods.contains(method))
                sent.append(method);
        }
        QCOMPARE(sent, LoadMethods);
        // The complete list of field names is compared, in order, so an additional parameter would
        // fail here as well as a missing one.
        QCOMPARE(m_service->last("app.basic.search").names(), (QStringList{"method", "access_token"}));
        QCOMPARE(m_service->last("app.agent.search").textFields(),
                 (QList<std::pair<QString, QString>>{{"method", "app.agent.search"},
                                                     {"page", "1"},
                                                     {"page_size", "50"},
                                                     {"re_index", "true"},
                                                     {"access_token", "tok-1"}}));
        QCOMPARE(m_service->last("app.pack.search").names(), (QStringList{"method", "access_token"}));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());

        // Replies in any order are stored as they come; the page is built after the last.
        m_service->release("app.pack.search");
        // The replies are released in the reverse of the order they were asked for: local, online,
        // programs. The page therefore can't rely on the first request being answered first.
        m_service->release("app.agent.search");
        QTRY_COMPARE(home->onlinePacks().size(), 2);
        QTRY_COMPARE(home->localPacks().size(), 1);
        // The records are already stored, yet no tile may appear and the start-up may not count as
        // finished while the programs are still awaited.
        QCOMPARE(tilesOf(home->localGrid()).size(), 0);
        QCOMPARE(tilesOf(home->onlineGrid()).size(), 0);
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QVERIFY(!startupState().status);

        m_service->release("app.basic.search");
        QVERIFY(Ui::waitForOverlayGone());
        // Lazy tiles are built from the event loop after the records are in place, so their names
        // are awaited rather than compared at once.
        QTRY_COMPARE(tileNames(home->onlineGrid()), (QStringList{"企业站", "博客"}));
        QTRY_COMPARE(tileNames(home->localGrid()), QStringList{"本地一"});
        QCOMPARE(home->basicGrid()->count(), 2);
        QVERIFY(Ui::findByText("安装WordPress", home));
        QVERIFY(Ui::findByText("安装ZBlog", home));
        QVERIFY(home->basicSection()->isVisible());
        QVERIFY(home->onlineSection()->isVisible());
        QVERIFY(home->localSection()->isVisible());
        for (const char *heading : {"开始建站", "在线站包", "本地站包", "更多 >>"})
            QVERIFY2(Ui::findByText(heading, home), qPrintable(heading));
        // The update check ran after the loads.
        QVERIFY(startupState().status);
        // Finishing the start-up, including its update check, must not cause a second round of
        // loads.
        for (const QString &method : LoadMethods)
            QCOMPARE(m_service->count(method), 1);

        // The frame has neither title nor back button.
        QCOMPARE(home->frame()->title(), QString());
        QVERIFY(!home->frame()->headerRow());
        QVERIFY(!home->frame()->backButton());
        Ui::saveShot(m_app->window(), "home_page_scripted");
    }

    // One row per load, so each of the three takes its turn as the failing one.
    void oneFailedLoadKeepsItsToast_data()
    {
        QTest::addColumn<QString>("failing");
        for (const QString &method : LoadMethods)
            QTest::newRow(qPrintable(method)) << method;
    }

    void oneFailedLoadKeepsItsToast()
    {
        QFETCH(QString, failing);
        scriptLists({pack(1, "WordPress")}, packs(20, "在线"), packs(3, "本地"));
        // Replaces one of the replies just scripted and therefore has to come after scriptLists().
        m_service->reply(failing, failure(-1, "加载失败：" + failing));
        // The failing reply comes first; the others after it do not hide its toast.
        for (const QString &method : LoadMethods) {
            if (method != failing)
                m_service->hold(method);
        }
        // Scrolling is asked for on purpose. Otherwise the check at the end, that nothing
        // scrolled, would hold without the failure having any part in it.
        const QPointer<HomePage> home = openHome(1, Map{{"scroll_to", "local_app"}});
        QVERIFY(Ui::waitForOverlay(Kind::Error, "加载失败：" + failing));
        for (const QString &method : LoadMethods)
            m_service->release(method);
        // By now the other two loads have succeeded. The start-up still finishes, and their
        // success must not replace or close the error overlay.
        QVERIFY(loaded());
        QVERIFY(startupState().status);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, "加载失败：" + failing);

        // The failed list stays empty: its upper section hides, the local one always shows.
        QCOMPARE(home->basicSection()->isVisible(), failing != "app.basic.search");
        QCOMPARE(home->onlineSection()->isVisible(), failing != "app.agent.search");
        QVERIFY(home->localSection()->isVisible());
        // A failed local load leaves no tiles, but the drop zone is still offered because it does
        // not depend on the list.
        QCOMPARE(tilesOf(home->localGrid()).size(), failing == "app.pack.search" ? 0 : 3);
        QVERIFY(home->dropZone());

        // No scroll to the local packages after a failure.
        QTest::qWait(ScrollDelayMs + ScrollDurationMs + 200);
        QVERIFY(!home->scrollAnimation());
        QCOMPARE(home->scrollArea()->verticalScrollBar()->value(), 0);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
    }

    // Each list gets a row where it alone has records, so a section that took its visibility from
    // a neighbour's list would show up.
    void emptyListsHideTheirSections_data()
    {
        QTest::addColumn<int>("basicCount");
        QTest::addColumn<int>("onlineCount");
        QTest::addColumn<int>("localCount");
        QTest::newRow("all empty") << 0 << 0 << 0;
        QTest::newRow("programs only") << 2 << 0 << 0;
        QTest::newRow("online only") << 0 << 3 << 0;
        QTest::newRow("local only") << 0 << 0 << 2;
    }

    void emptyListsHideTheirSections()
    {
        QFETCH(int, basicCount);
        QFETCH(int, onlineCount);
        QFETCH(int, localCount);
        scriptLists(packs(basicCount, "程序"), packs(onlineCount, "在线"), packs(localCount, "本地"));
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(home->basicSection()->isVisible(), basicCount > 0);
        QCOMPARE(home->onlineSection()->isVisible(), onlineCount > 0);
        QVERIFY(home->localSection()->isVisible());
        // The headings have to disappear with their sections; the local heading stays even without
        // packages.
        QCOMPARE(bool(Ui::findByText("开始建站", home)), basicCount > 0);
        QCOMPARE(bool(Ui::findByText("更多 >>", home)), onlineCount > 0);
        QVERIFY(Ui::findByText("本地站包", home));
        QCOMPARE(home->basicGrid()->count(), basicCount);
        QCOMPARE(tilesOf(home->onlineGrid()).size(), onlineCount);
        // The first administrator: the drop zone first, then one tile per package.
        QCOMPARE(home->localGrid()->count(), localCount + 1);
        QCOMPARE(home->localGrid()->cellAt(0), home->dropZone());
    }

    // The boundary lies between 1 and 2: ids 0 and 1 get the drop zone, higher ids do not.
    void otherUsersGetNoDropZone_data()
    {
        QTest::addColumn<qint64>("adminId");
        QTest::addColumn<bool>("dropZone");
        QTest::newRow("nobody yet") << qint64(0) << true;
        QTest::newRow("first administrator") << qint64(1) << true;
        QTest::newRow("second user") << qint64(2) << false;
        QTest::newRow("later user") << qint64(7) << false;
    }

    void otherUsersGetNoDropZone()
    {
        QFETCH(qint64, adminId);
        QFETCH(bool, dropZone);
        // Explicit md5 values show that the delete request carries the md5 of the record and not
        // its id.
        scriptLists({}, {}, {pack(1, "甲", {}, {}, "aaa"), pack(2, "乙", {}, {}, "bbb")});
        const QPointer<HomePage> home = openHome(adminId);
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(bool(home->dropZone()), dropZone);
        QCOMPARE(bool(Ui::findByText(PackDropZone::Text, home)), dropZone);
        QCOMPARE(bool(Ui::findByName("packDropZoneHelp", home)), dropZone);
        QCOMPARE(home->localGrid()->count(), dropZone ? 3 : 2);
        QCOMPARE(tileNames(home->localGrid()), (QStringList{"甲", "乙"}));

        // Every user may delete a local package.
        m_service->reply("app.pack.search", listReply("app_pack_list", {pack(2, "乙", {}, {}, "bbb")}));
        QVERIFY(Ui::click(tilesOf(home->localGrid()).first()->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("app.pack.delete"));
        QCOMPARE(m_service->last("app.pack.delete").field("md5"), QStringLiteral("aaa"));
        QTRY_VERIFY(!currentAlert());
        QTRY_COMPARE(tileNames(home->localGrid()), QStringList{"乙"});
    }

    // The column is a QVariant so that a missing key differs from an empty address: an invalid
    // value leaves site_url out of the configuration altogether.
    void helpButtonNeedsTheSiteAddress_data()
    {
        QTest::addColumn<QVariant>("siteUrl");
        QTest::newRow("address") << QVariant(SiteUrl);
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("missing") << QVariant();
    }

    void helpButtonNeedsTheSiteAddress()
    {
        QFETCH(QVariant, siteUrl);
        Map config{{"auto_upgrade", false}};
        if (siteUrl.isValid())
            config.insert("site_url", siteUrl);
        // Replaces the configuration from init(). The page does not exist yet, so it is built with
        // these values.
        m_service->setInitConfig(config);
        setServiceConfig(config);
        scriptLists({}, {}, {});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(home->dropZone());
        QAbstractButton *help = home->dropZone()->helpButton();
        // An invalid QVariant converts to an empty string, so the rows "empty" and "missing" both
        // expect no button.
        const bool shown = !siteUrl.toString().isEmpty();
        QCOMPARE(bool(help), shown);
        if (!shown)
            return;
        QCOMPARE(help->size(), QSize(20, 20));
        // Both rectangles use the drop zone's coordinates, so equal corners mean the button sits
        // flush without a margin.
        QCOMPARE(help->geometry().topRight(), home->dropZone()->rect().topRight());
        QVERIFY(Ui::click(help));
        QTRY_COMPARE(m_opened.size(), 1);
        // SiteUrl ends in a slash, so the query is appended to it directly.
        QCOMPARE(m_opened.first(), QUrl(SiteUrl + "?ac=app_help"));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "已在浏览器打开"));
    }

    void tilesShowCoverNameAndVersion()
    {
        m_service->replyPath("/static/cover.png", ScriptedReply::raw(Ui::pngBytes(Qt::red, QSize(40, 30)), "image/png"));
        m_service->replyPath("/static/program.png", ScriptedReply::raw(Ui::pngBytes(Qt::blue, QSize(40, 30)), "image/png"));
        // The loader is shared by the whole process. Clearing it makes the pictures come from the
        // paths scripted above instead of from an earlier test.
        ImageLoader::instance().clearCache();
        // The three online packages cover the cases: cover and version, neither of them, and a
        // name of 4 * 20 + 6 = 86 characters, long enough to need more than two lines.
        scriptLists({pack(1, "WordPress", "/static/program.png")},
                    {pack(11, "有封面", "/static/cover.png", "1.2"), pack(12, "无封面", "", ""),
                     pack(13, QString("一个非常").repeated(20) + "长的站包名称", "", "3")},
                    {pack(21, "本地包", "", "")});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());

        const QList<PackTile *> online = tilesOf(home->onlineGrid());
        QCOMPARE(online.size(), 3);
        PackTile *withCover = online.at(0);
        // Cover and placeholder exclude each other. Which of them a tile gets depends on whether
        // the record names an image, not on whether the picture has arrived.
        QVERIFY(withCover->cover());
        QVERIFY(!withCover->placeholder());
        // The record holds a path, and the page is expected to complete it with the service's base
        // address.
        QCOMPARE(withCover->cover()->source(), QUrl(m_service->baseUrl() + "/static/cover.png"));
        // The picture is fetched in the background, so it may come after the loads have ended.
        QTRY_VERIFY(withCover->cover()->hasPicture());
        QVERIFY(withCover->versionBadge() && withCover->versionBadge()->isVisible());
        QCOMPARE(withCover->versionText(), QStringLiteral("v1.2"));
        QVERIFY(!withCover->deleteButton());

        PackTile *bare = online.at(1);
        QVERIFY(!bare->cover());
        QVERIFY(bare->placeholder() && bare->placeholder()->isVisible());
        QCOMPARE(bare->placeholder()->text(), QStringLiteral("(>_<)"));
        QCOMPARE(bare->placeholder()->font().pixelSize(), 24);
        QVERIFY(!bare->versionBadge());
        QCOMPARE(bare->versionText(), QString());

        // Geometry: square cells filling the width, the cover at 1.33, the
        // name 10 pixels below it on at most two lines, the badge in the corner.
        LazyTileGrid *grid = home->onlineGrid();
        // The checks below pin down what the column count has to achieve. In a grid 1000 pixels
        // wide, four columns of 250 pass, while three of about 333 would break the limit of 260.
        const int columns = ExtentGrid::columnsFor(grid->width(), 260, 0);
        QCOMPARE(grid->columnCount(), columns);
        for (PackTile *tile : online) {
            QVERIFY2(tile->width() <= 260, qPrintable(QString::number(tile->width())));
            // One pixel of difference is allowed because cell edges are rounded to whole pixels.
            QVERIFY(qAbs(tile->width() - tile->height()) <= 1);
            const QRect cover = tile->coverRect();
            QVERIFY(qAbs(cover.width() / qreal(cover.height()) - 1.33) < 0.02);
            // QRect::bottom() is the last row inside the rectangle, so one is added before the
            // gap. A cover from 0 with a height of 180 has its bottom at 179, and the name begins
            // at 190.
            QCOMPARE(tile->nameLabel()->geometry().top(), cover.bottom() + 1 + 10);
        }
        // Rounding may cost up to one pixel per column, so four columns may miss the grid's width
        // by as much as four.
        QVERIFY(qAbs(online.at(0)->width() * columns - grid->width()) <= columns);
        auto *longName = qobject_cast<ElidedLabel *>(online.at(2)->nameLabel());
        QVERIFY(longName);
        QCOMPARE(longName->maxLines(), 2);
        QVERIFY(longName->isElided());
        QCOMPARE(longName->font().bold(), true);
        QWidget *badge = online.at(2)->versionBadge();
        // Badge and card may have different parents, so both corners are mapped into the tile
        // before they are compared.
        QCOMPARE(badge->mapTo(online.at(2), badge->rect().bottomRight()),
                 online.at(2)->card()->mapTo(online.at(2), online.at(2)->card()->rect().bottomRight()));

        // The program tile: a 120 by 90 picture in a cell at most 170 wide, width : height 0.8.
        ExtentGrid *basic = home->basicGrid();
        QWidget *program = basic->cells().first();
        QVERIFY(program->width() <= 170);
        // A cell 160 wide and 200 high meets the ratio exactly; the tolerance leaves room for
        // whole pixels.
        QVERIFY(qAbs(program->width() / qreal(program->height()) - 0.8) < 0.02);
        auto *picture = program->findChild<PictureBox *>();
        QVERIFY(picture);
        QCOMPARE(picture->size(), QSize(120, 90));
        QTRY_VERIFY(picture->hasPicture());
        // The one is subtracted because QRect::right() lies inside the cell: with a right edge at
        // 159 and the next cell starting at 170, the gap is 170 - 159 - 1 = 10.
        QCOMPARE(basic->cellRect(1).left() - basic->cellRect(0).right() - 1, 10);

        // A local tile: the delete button in the top right corner.
        PackTile *local = tilesOf(home->localGrid()).first();
        QAbstractButton *remove = local->deleteButton();
        QVERIFY(remove);
        QCOMPARE(remove->size(), QSize(18, 18));
        QCOMPARE(remove->geometry().topRight(), local->rect().topRight());
        QCOMPARE(remove->accessibleName(), QStringLiteral("删除"));
        Ui::saveShot(m_app->window(), "home_page_tiles");
    }

    // Together the rows fix the rules. The number of files is judged before their format, so three
    // text files get the message about the count. The marker ".zmo.gz" is matched with its case,
    // may stand anywhere in the file name, and does not count in a folder name. Both slash and
    // backslash end a folder.
    void dropRules_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("error");   // "" = the file is sent

        QTest::newRow("two packages") << QStringList{"/tmp/a.zmo.gz", "/tmp/b.zmo.gz"}
                                      << QStringLiteral("每次最多只能导入一个站包");
        QTest::newRow("three files") << QStringList{"/tmp/a.txt", "/tmp/b.txt", "/tmp/c.txt"}
                                     << QStringLiteral("每次最多只能导入一个站包");
        QTest::newRow("package") << QStringList{"/tmp/a.zmo.gz"} << QString();
        QTest::newRow("marker inside the name") << QStringList{"/tmp/a.zmo.gz.bak"} << QString();
        QTest::newRow("capital letters") << QStringList{"/tmp/A.ZMO.GZ"} << QStringLiteral("站包格式错误");
        QTest::newRow("other file") << QStringList{"/tmp/site.tar.gz"} << QStringLiteral("站包格式错误");
        QTest::newRow("marker in a folder only") << QStringList{"/tmp/x.zmo.gz/readme.txt"}
                                                 << QStringLiteral("站包格式错误");
        QTest::newRow("backslash path") << QStringList{"C:\\packs\\site.zmo.gz"} << QString();
        QTest::newRow("marker before the last backslash") << QStringList{"C:\\x.zmo.gz\\site.txt"}
                                                          << QStringLiteral("站包格式错误");
    }

    void dropRules()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        scriptLists({}, {}, {});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        // Scripted for the refused rows as well, so a request sent by mistake would be answered
        // and show up in the count rather than fail for another reason.
        m_service->reply("app.pack.add", Json::stringify(Map{{"code", 0}, {"msg", ""}}));

        if (paths.first().contains('\\')) {
            // A path of another system, as its desktop hands it over.
            home->onSitePackDropped(paths);
        } else {
            const std::unique_ptr<QMimeData> data = filesData(paths);
            // Shows that the way from path to address and back leaves the text unchanged. The
            // comparison of pack_path below depends on that.
            QCOMPARE(PackDropZone::localFiles(data.get()), paths);
            dropOnto(home->dropZone(), data.get());
        }
        if (!error.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, error));
            // The toast alone does not prove that nothing was sent. The pause gives a wrongly sent
            // request time to reach the service before the count is read.
            QTest::qWait(100);
            QCOMPARE(m_service->count("app.pack.add"), 0);
            return;
        }
        QVERIFY(m_service->waitForRequest("app.pack.add"));
        const RecordedRequest add = m_service->last("app.pack.add");
        // The path is sent as text, not the contents of the file, which is why none of these files
        // needs to exist.
        QCOMPARE(add.field("pack_path"), paths.first());
        QCOMPARE(add.names(), (QStringList{"method", "pack_path", "access_token"}));
    }

    // The message in the reply decides how the add ends: without one the overlay just closes, with
    // one it turns into a success toast.
    void addReloadsTheLocalPackages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("no message") << QString();
        QTest::newRow("message") << QStringLiteral("站包添加成功");
    }

    void addReloadsTheLocalPackages()
    {
        QFETCH(QString, message);
        scriptLists({}, {}, {pack(1, "旧包")});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("app.pack.add", Json::stringify(Map{{"code", 0}, {"msg", message}}));
        // The longer list replaces the first one now, before the add, as the reload starts by
        // itself once the add is accepted.
        m_service->reply("app.pack.search", listReply("app_pack_list", {pack(1, "旧包"), pack(2, "新包")}));
        // Without the hold the loading overlay might be gone again before it could be looked at.
        m_service->hold("app.pack.add");
        home->onSitePackDropped({"/home/ops/新包.zmo.gz"});
        QVERIFY(m_service->waitForRequest("app.pack.add"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("app.pack.add");
        // The first request belongs to the opening of the page, so the reload is the second one.
        QVERIFY(m_service->waitForRequest("app.pack.search", 2));
        QTRY_COMPARE(tileNames(home->localGrid()), (QStringList{"旧包", "新包"}));
        if (message.isEmpty()) {
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Success, message));
            // It closes by itself.
            QVERIFY(Ui::waitForOverlayGone(4000));
        }
        // An add changes nothing in the other two lists, so they are not asked for again.
        QCOMPARE(m_service->count("app.basic.search"), 1);
        QCOMPARE(m_service->count("app.agent.search"), 1);
    }

    void failedAddOrReload()
    {
        scriptLists({}, {}, {pack(1, "旧包")});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());

        // A refused add: its message, nothing reloaded.
        m_service->replyOnce("app.pack.add", failure(-1, "站包文件不存在"));
        home->onSitePackDropped({"/tmp/gone.zmo.gz"});
        QVERIFY(Ui::waitForOverlay(Kind::Error, "站包文件不存在"));
        QTest::qWait(100);
        QCOMPARE(m_service->count("app.pack.search"), 1);
        // The error toast stays until it is tapped. Closing it lets the second half start without
        // an overlay, so the next error can't be mistaken for this one.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // An add whose reload fails: the reload's error stays, no success toast.
        m_service->replyOnce("app.pack.add", Json::stringify(Map{{"code", 0}, {"msg", "站包添加成功"}}));
        m_service->replyOnce("app.pack.search", failure(-1, "列表读取失败"));
        home->onSitePackDropped({"/tmp/new.zmo.gz"});
        QVERIFY(Ui::waitForOverlay(Kind::Error, "列表读取失败"));
        // The add itself succeeded with a message. The wait leaves time for that message to appear
        // as a success toast and replace the reload's error, which must not happen.
        QTest::qWait(300);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        // A failed reload keeps the tiles of the last good list instead of emptying the grid.
        QCOMPARE(tileNames(home->localGrid()), QStringList{"旧包"});
    }

    void dragHoverAndDropsWithoutFiles()
    {
        scriptLists({}, {}, {});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        PackDropZone *zone = home->dropZone();
        QVERIFY(zone);
        QCOMPARE(zone->label()->text(), PackDropZone::Text);
        QCOMPARE(zone->icon()->iconSize(), 48);
        QCOMPARE(zone->icon()->code(), 0xF651u);
        QCOMPARE(zone->icon()->color(), QColor(0x9E, 0x9E, 0x9E));
        QCOMPARE(zone->label()->textColor(), QColor(0x9E, 0x9E, 0x9E));

        // Kept until the end of the test, because the enter event refers to it without owning it.
        const std::unique_ptr<QMimeData> data = filesData({"/tmp/a.zmo.gz"});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        // Qt sends a drop just to a widget that accepted the drag, so acceptance matters here as
        // much as the change of colours.
        QVERIFY(enter.isAccepted());
        QVERIFY(zone->isHovering());
        QCOMPARE(zone->icon()->color(), QColor(0, 0, 0, 222));
        QVERIFY(!zone->icon()->isHidden());
        QCOMPARE(zone->label()->textColor(), QColor(0x53, 0x6D, 0xFE));
        Ui::saveShot(zone, "home_drop_zone_hover");
        QDragLeaveEvent leave;
        QApplication::sendEvent(zone, &leave);
        QVERIFY(!zone->isHovering());
        QVERIFY(!zone->icon()->isHidden());
        QCOMPARE(zone->icon()->color(), QColor(0x9E, 0x9E, 0x9E));
        QCOMPARE(zone->label()->textColor(), QColor(0x9E, 0x9E, 0x9E));

        // A drag without addresses is not taken; a drop of a web address sends nothing.
        QMimeData text;
        // The text reads like a package name, which shows that the zone goes by the addresses in
        // the drag and not by its text.
        text.setText("a.zmo.gz");
        QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &textEnter);
        QVERIFY(!textEnter.isAccepted());
        QVERIFY(!zone->isHovering());

        QMimeData web;
        // The address ends like a package but is not a local file. The drop must end the hovering
        // without a request and without an error toast, unlike a local file of the wrong format.
        web.setUrls({QUrl("https://example.test/a.zmo.gz")});
        dropOnto(zone, &web);
        QVERIFY(!zone->isHovering());
        QTest::qWait(100);
        QCOMPARE(m_service->count("app.pack.add"), 0);
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    void deleteAsksAndReloads()
    {
        scriptLists({}, {}, {pack(1, "企业官网", {}, "1.0", "abc123"), pack(2, "博客", {}, {}, "def456")});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());

        QVERIFY(Ui::click(tilesOf(home->localGrid()).first()->deleteButton()));
        QTRY_VERIFY(currentAlert());
        // Kept for the rest of the test, to show after the refusal that the very same dialog is
        // still open and can be answered again.
        Alert *alert = currentAlert();
        QCOMPARE(alert->title(), QStringLiteral("确认删除站包？"));
        QCOMPARE(alert->description(), QStringLiteral("即将删除 [企业官网]，是否继续？"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "删除"}));
        QCOMPARE(alert->style(), AlertStyle::Plain);

        // A refused delete: its message; the alert stays for another try.
        m_service->replyOnce("app.pack.delete", failure(-1, "站包不存在"));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "站包不存在"));
        QCOMPARE(currentAlert(), alert);
        // One is the load from the opening of the page: a refused delete reloads nothing.
        QCOMPARE(m_service->count("app.pack.search"), 1);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Again, accepted: the list is loaded again, then the alert closes.
        m_service->reply("app.pack.search", listReply("app_pack_list", {pack(2, "博客", {}, {}, "def456")}));
        m_service->hold("app.pack.delete");
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        // The refused attempt was the first request, so the wait is for the second.
        QVERIFY(m_service->waitForRequest("app.pack.delete", 2));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(m_service->last("app.pack.delete").field("md5"), QStringLiteral("abc123"));
        QCOMPARE(m_service->last("app.pack.delete").names(), (QStringList{"method", "md5", "access_token"}));
        m_service->release("app.pack.delete");
        QTRY_VERIFY(!currentAlert());
        QVERIFY(Ui::waitForOverlayGone());
        // One load from the opening and one after the accepted delete; the refused attempt added
        // none.
        QCOMPARE(m_service->count("app.pack.search"), 2);
        QTRY_COMPARE(tileNames(home->localGrid()), QStringList{"博客"});

        // Cancel sends nothing.
        QVERIFY(Ui::click(tilesOf(home->localGrid()).first()->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        // Still the two confirmed attempts from above, so cancelling added no third.
        QCOMPARE(m_service->count("app.pack.delete"), 2);
    }

    void deleteWithFailedReloadClosesTheAlert()
    {
        scriptLists({}, {}, {pack(1, "企业官网", {}, {}, "abc123")});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        // Opens the dialog directly instead of through the tile's button, which
        // deleteAsksAndReloads() already covers.
        home->confirmDeleteLocalPack(home->localPacks().first());
        QTRY_VERIFY(currentAlert());
        m_service->replyOnce("app.pack.search", failure(-1, "列表读取失败"));
        // The delete is accepted here and just the reload fails. The dialog closes all the same,
        // in contrast to a refused delete, because asking again about this package would serve no
        // purpose.
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "列表读取失败"));
        QTRY_VERIFY(!currentAlert());
        // Time in which the closing of the dialog could wrongly take the error overlay with it.
        QTest::qWait(200);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        // The list could not be read again, so the tile of the deleted package remains until the
        // next successful load.
        QCOMPARE(tileNames(home->localGrid()), QStringList{"企业官网"});
    }

    // A missing argument and an empty map are separate cases, and the value is compared with its
    // case. The row with 600 packages scrolls to a section whose tiles are for the most part not
    // built.
    void scrollToLocalPackages_data()
    {
        QTest::addColumn<std::optional<Map>>("argument");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("localCount");
        const std::optional<Map> local = Map{{"scroll_to", "local_app"}};
        QTest::newRow("local_app") << local << true << 2;
        QTest::newRow("local_app, many packages") << local << true << 600;
        QTest::newRow("default") << std::optional<Map>() << false << 2;
        QTest::newRow("empty map") << std::optional<Map>(Map{}) << false << 2;
        QTest::newRow("other value") << std::optional<Map>(Map{{"scroll_to", "online_app"}}) << false << 2;
        QTest::newRow("other case") << std::optional<Map>(Map{{"scroll_to", "Local_app"}}) << false << 2;
    }

    void scrollToLocalPackages()
    {
        QFETCH(std::optional<Map>, argument);
        QFETCH(bool, scrolls);
        QFETCH(int, localCount);
        // The 24 online packages push the local section far enough down that the page is taller
        // than the window, which the check of the bar's maximum requires.
        scriptLists(packs(3, "程序"), packs(24, "在线"), packs(localCount, "本地"));
        const QPointer<HomePage> home = openHome(1, argument);
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        QScrollBar *bar = home->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The scroll bar runs down the window's right edge from below the
        // title bar, clear of its buttons.
        QWidget *window = m_app->window();
        const QRect barRect(bar->mapTo(window, QPoint(0, 0)), bar->size());
        WindowTitleBar *titleBar = home->frame()->titleBar();
        const QRect titleRect(titleBar->mapTo(window, QPoint(0, 0)), titleBar->size());
        QVERIFY(bar->isVisible());
        QCOMPARE(barRect.top(), titleRect.bottom() + 1);
        QCOMPARE(barRect.right(), window->width() - 1);
        QCOMPARE(barRect.bottom(), window->height() - 1);
        // Measured against the scrolled content and not the window, so the value is the same
        // wherever the page stands.
        const int top = home->localSection()->mapTo(home->scrollArea()->widget(), QPoint(0, 0)).y();
        QVERIFY(top > 0);
        // The bar can't go beyond its maximum. With few packages the section may start at 1800
        // while the page ends at 1500, and 1500 is then the goal; with many packages the section
        // reaches the top.
        const int expected = std::min(top, bar->maximum());
        if (!scrolls) {
            QTest::qWait(ScrollDelayMs + ScrollDurationMs + 200);
            QCOMPARE(bar->value(), 0);
            return;
        }
        // Nothing moves before the animation (a slow machine may already be
        // past the pause here); then the animation runs with the ease curve.
        // A machine slow enough (a sanitizer build beside a full test run) may
        // be past the whole animation by now: then only its end is checked.
        QTest::qWait(ScrollDelayMs / 3);
        const bool alreadyThere = !home->scrollAnimation() && bar->value() == expected;
        if (!alreadyThere) {
            if (!home->scrollAnimation())
                QCOMPARE(bar->value(), 0);
            // Either sign is accepted, because a short animation may begin and end between two
            // looks at it.
            QVERIFY(QTest::qWaitFor([&] { return home->scrollAnimation() || bar->value() == expected; }));
        }
        // The page gives up the animation when it ends, so the pointer may be null here and its
        // properties are checked just while it is running.
        if (QPropertyAnimation *animation = home->scrollAnimation()) {
            QCOMPARE(animation->duration(), ScrollDurationMs);
            QCOMPARE(animation->endValue().toInt(), expected);
            QCOMPARE(animation->easingCurve().type(), QEasingCurve::BezierSpline);
            // A linear movement would give 0.5 half way through the time. The ease curve is
            // already at about 0.80, which tells it apart from other Bezier curves too.
            QVERIFY(qAbs(animation->easingCurve().valueForProgress(0.5) - 0.8024033877399112) < 0.01);
        }
        QTRY_COMPARE(bar->value(), expected);
        QTRY_VERIFY(!home->scrollAnimation());
        // The section's first rows are shown and built: the drop zone, then the packages.
        QTRY_VERIFY(tilesMatchRows(home));
        QVERIFY(home->dropZone() && home->dropZone()->isVisible());
        // Cell 0 is the drop zone, so its being in view shows that the page stopped at the
        // section's start or at least kept it on screen.
        QVERIFY(shownIndexes(home).contains(0));
        Ui::saveShot(m_app->window(), localCount > 2 ? "home_page_scrolled_many" : "home_page_scrolled");
    }

    // Three positions, each with and without the drop zone, since the zone shifts every package by
    // one cell and is kept built even out of reach.
    void onlyTilesNearTheShownPartAreBuilt_data()
    {
        QTest::addColumn<qint64>("adminId");
        QTest::addColumn<double>("position"); // of the scroll bar, from 0 (top) to 1 (end)
        // At the top the local packages lie more than a screen below.
        QTest::newRow("top, drop zone") << qint64(1) << 0.0;
        QTest::newRow("top, no drop zone") << qint64(7) << 0.0;
        QTest::newRow("middle, drop zone") << qint64(1) << 0.5;
        QTest::newRow("end, drop zone") << qint64(1) << 1.0;
        QTest::newRow("middle, no drop zone") << qint64(7) << 0.5;
        QTest::newRow("end, no drop zone") << qint64(7) << 1.0;
    }

    void onlyTilesNearTheShownPartAreBuilt()
    {
        QFETCH(qint64, adminId);
        QFETCH(double, position);
        constexpr int Count = 3000;
        scriptLists({}, packs(40, "在线"), packs(Count, "本地"));
        const QPointer<HomePage> home = openHome(adminId);
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        LazyTileGrid *grid = home->localGrid();
        // The same boundary as in otherUsersGetNoDropZone(): ids up to 1 have the drop zone in
        // cell 0.
        const int offset = adminId <= 1 ? 1 : 0;
        QCOMPARE(grid->count(), Count + offset);
        QCOMPARE(home->localPacks().size(), Count);
        // The page is as tall as every row of the grid.
        QScrollBar *bar = home->scrollArea()->verticalScrollBar();
        // Division rounded up, so a last row that is partly filled counts. With four columns, 3001
        // cells give 3004 / 4 = 751 rows and 3000 cells give 750.
        const int rows = (Count + offset + grid->columnCount() - 1) / grid->columnCount();
        // The height of a cell is cut to whole pixels, which makes this a lower bound and leaves
        // room for rounding.
        QVERIFY(grid->height() >= rows * int(grid->cellSize().height()));
        // Sections and headings above the grid add to the page, so the bar's range exceeds what
        // the grid alone would need.
        QVERIFY(bar->maximum() > grid->height() - home->scrollArea()->viewport()->height());

        bar->setValue(int(std::lround(bar->maximum() * position)));
        QTRY_VERIFY(tilesMatchRows(home));
        // Tiles only in the shown part and a screen above and below it, in
        // one run; the drop zone always.
        QWidget *viewport = home->scrollArea()->viewport();
        const int screen = viewport->height();
        // Three viewport heights in the grid's coordinates, starting one screen above the shown
        // part. With a viewport of 600 the area reaches from 600 above its top to 600 below its
        // bottom.
        const QRect reach(grid->mapFrom(viewport, QPoint(0, -screen)), QSize(grid->width(), 3 * screen));
        QList<int> tiles;
        for (int index : grid->builtIndexes()) {
            // The drop zone is left out of this check because it stays built at any position.
            if (index >= offset) {
                QVERIFY2(grid->cellRect(index).intersects(reach), qPrintable(QString::number(index)));
                tiles.append(index);
            }
        }
        QCOMPARE(bool(home->dropZone()), offset == 1);
        QCOMPARE(bool(qobject_cast<PackDropZone *>(grid->cellAt(0))), offset == 1);
        const QList<int> shown = shownIndexes(home);
        // At the top the 40 online packages fill more than the reach, so no local cell is shown
        // and no local tile may have been built.
        QCOMPARE(shown.isEmpty(), position == 0.0);
        QCOMPARE(tiles.isEmpty(), position == 0.0);
        if (!tiles.isEmpty()) {
            // Without gaps the distance between the ends equals the number: tiles 40 to 79 give 79
            // - 40 + 1 = 40.
            QCOMPARE(tiles.last() - tiles.first() + 1, tiles.size());
            // Rows not quite reached at either end are built too.
            const int reachRows = 3 * screen / int(grid->cellSize().height()) + 2;
            QVERIFY2(tiles.size() <= reachRows * grid->columnCount(), qPrintable(QString::number(tiles.size())));
            // Shown tiles are found by their names like any control.
            const Map &lastShown = home->localPacks().at(shown.last() - offset);
            QVERIFY(Ui::findByText(lastShown.text("name"), home));
        }
        if (position == 1.0)
            QCOMPARE(tiles.last(), grid->count() - 1);
        // Tiles built in several steps enter the focus chain one after another, so the Tab order
        // is checked once building has stopped.
        QTRY_VERIFY(!grid->isBuilding());
        QVERIFY(tabFollowsRows(grid));
        // The online packages, far above once the page has scrolled, have no tiles then.
        QCOMPARE(tilesOf(home->onlineGrid()).isEmpty(), position > 0);

        // Cells that went out of reach are deleted, not kept hidden.
        Ui::flushDeletes();
        QCOMPARE(grid->findChildren<PackTile *>(QString(), Qt::FindDirectChildrenOnly).size(), tilesOf(grid).size());

        // The start of the local packages: their first rows are built (again).
        bar->setValue(home->localSection()->mapTo(home->scrollArea()->widget(), QPoint(0, 0)).y());
        QTRY_VERIFY(tilesMatchRows(home));
        QVERIFY(grid->cellAt(0));
        QVERIFY(grid->cellAt(offset));
        QCOMPARE(bool(home->dropZone()), offset == 1);
        QVERIFY(tabFollowsRows(grid));
    }

    void deleteKeepsTheOtherTilesInPlace()
    {
        constexpr int Count = 400;
        // Kept so that the list after the deletion can be derived from it, with the same records
        // in the same order.
        const QList<Map> before = packs(Count, "本地");
        scriptLists({}, {}, before);
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());
        LazyTileGrid *grid = home->localGrid();
        QScrollBar *bar = home->scrollArea()->verticalScrollBar();
        // In the middle there are built tiles on both sides of the one to be deleted, which the
        // comparison of its neighbours needs.
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(tilesMatchRows(home));

        // The package of a shown tile in the middle of the list goes.
        const QList<int> shown = shownIndexes(home);
        const int index = shown.at(shown.size() / 2);
        auto *doomed = qobject_cast<PackTile *>(grid->cellAt(index));
        QVERIFY(doomed);
        // A copy, since the tile is deleted along with its package and the record is still needed
        // afterwards.
        const Map gone = doomed->record();
        const QString md5 = gone.text("md5");
        // The drop zone takes cell 0, so cell 200 shows the package in row 199. localRow() finds
        // that row by the md5.
        QCOMPARE(home->localRow(md5), index - 1);
        QWidget *next = grid->cellAt(index + 1);
        QWidget *previous = grid->cellAt(index - 1);
        QList<Map> after = before;
        // Takes out the row and not the cell index, for the same reason.
        after.removeAt(index - 1);
        m_service->reply("app.pack.search", listReply("app_pack_list", after));
        QVERIFY(Ui::click(doomed->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("app.pack.delete"));
        QCOMPARE(m_service->last("app.pack.delete").field("md5"), md5);
        QTRY_VERIFY(!currentAlert());
        QVERIFY(Ui::waitForOverlayGone());

        QCOMPARE(home->localPacks().size(), Count - 1);
        // The 399 remaining packages and the drop zone make 400 cells.
        QCOMPARE(grid->count(), Count);
        QCOMPARE(home->localRow(md5), -1);
        QTRY_VERIFY(tilesMatchRows(home));
        // The tiles of the other packages stayed and moved with them.
        QCOMPARE(grid->cellAt(index), next);
        QCOMPARE(grid->cellAt(index - 1), previous);
        QVERIFY(!Ui::findByText(gone.text("name"), home));
    }

    void tapsOpenTheirPages()
    {
        const Map program = pack(1, "WordPress");
        const Map online = pack(11, "企业站", "", "2.0");
        const Map local = pack(21, "本地包");
        scriptLists({program}, {online}, {local});
        const QPointer<HomePage> home = openHome();
        QVERIFY(loaded());
        QVERIFY(Ui::waitForOverlayGone());

        struct Tap
        {
            QWidget *target;
            QString route;
            Map argument;
        };
        // The targets are collected once, before the first page is opened. They stay valid because
        // the home page lives on beneath the opened page and its tiles are not rebuilt on return.
        const QList<Tap> taps{
            {home->basicGrid()->cells().first(), "/install", program},
            {tilesOf(home->onlineGrid()).first()->tapArea(), "/install", online},
            {tilesOf(home->localGrid()).first()->tapArea(), "/install", local},
            {Ui::findByText("更多 >>", home), "/app_list", Map{{"type", "app_agent_list"}}},
        };
        for (const Tap &tap : taps) {
            QVERIFY(tap.target);
            QVERIFY(Ui::click(tap.target));
            // Two pages mean the new one was laid over the home page and did not replace it.
            QTRY_COMPARE(m_app->navigator()->pages().size(), 2);
            Page *top = m_app->topPage();
            QVERIFY(top != home);
            if (tap.route == "/install") {
                QVERIFY(top->routeArgument());
                // The install page receives the full record of the tapped package, so a missing or
                // altered field fails as well.
                QCOMPARE(*top->routeArgument(), tap.argument);
            }
            // The class is checked by its name, so the headers of the two pages are not needed
            // here.
            QCOMPARE(QString::fromLatin1(top->metaObject()->className()),
                     tap.route == "/install" ? QStringLiteral("InstallPage") : QStringLiteral("AppListPage"));
            // The install page loads under the overlay; it is closed once that is done.
            if (tap.route == "/install")
                QVERIFY(Ui::waitForOverlayGone());
            // The home page has to be on top again before the next target can be tapped.
            m_app->navigator()->pop();
            QTRY_COMPARE(m_app->navigator()->pages().size(), 1);
        }
        // Opening other pages loaded nothing again.
        for (const QString &method : LoadMethods)
            QCOMPARE(m_service->count(method), 1);
        QCOMPARE(m_service->count("app.pack.delete"), 0);
    }

    void repliesAfterThePageClosedAreDropped()
    {
        scriptLists({pack(1, "WordPress")}, {pack(2, "在线")}, {pack(3, "本地")});
        // The replies are held so that the page can be closed while all three loads are still
        // open.
        for (const QString &method : LoadMethods)
            m_service->hold(method);
        const QPointer<HomePage> home = openHome();
        for (const QString &method : LoadMethods)
            QVERIFY(m_service->waitForRequest(method));
        m_app->navigator()->replaceAll(QStringLiteral("/site/host"));
        // The QPointer turns null when the page is destroyed. Releasing the replies before that
        // would test a page that still exists.
        QTRY_VERIFY(!home);
        for (const QString &method : LoadMethods)
            m_service->release(method);
        QVERIFY(m_service->waitForIdle());
        // Leaves the event loop time to hand over replies that have already arrived. A handler
        // that still used the destroyed page would be run here.
        QTest::qWait(100);
        // Loads cut off by the closing of their page do not finish the start-up, although the
        // service answered them all.
        QVERIFY(!startupState().status);
    }
};

// The Q_OBJECT class is defined in this source file, so the output of moc is included after it.
// Without that include the class would have no meta-object and the program would not link.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
