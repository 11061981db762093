// The install page against the scripted service: the three loads under one
// overlay, the package section and its links, the server grid (titles, the
// add tile for the first administrator, cells built only near the shown part),
// choosing servers through the bind-domains dialog (ticks, taps, the count and
// the hint), adding a server and the banners.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "servers/ServerFormDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"
#include "sites/install/BindDomainsDialog.h"
#include "sites/install/InstallPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Rows = QList<Map>;

namespace {

// The order matters: the overlay test compares it with the recorded requests and releases the
// replies in it, and openInstall waits for "ad.search" because that one is asked for last.
const QStringList LoadMethods{"host.search", "app.pack.path.get", "ad.search"};
// Text of the info overlay that follows choosing a server with rows, until "安装" has passed its
// checks once.
const QString Hint = QStringLiteral("操作成功，点击左下角安装按钮！");

Map server(qint64 id, const QString &alias = {})
{
    return Map{{"id", id},         {"name", QStringLiteral("10.0.0.%1").arg(id)},
               {"alias", alias},   {"port", "22"},
               {"cpu", 4},         {"mem", 8}};
}

// Ids run from 1 without gaps, so a server's row in the grid is its id minus one: server 290 sits
// at index 289. An added server, which goes in front, would shift this.
QList<Map> servers(int count)
{
    QList<Map> list;
    for (int id = 1; id <= count; ++id)
        list.append(server(id, QStringLiteral("服务器%1").arg(id)));
    return list;
}

Map row(const QString &domain, qint64 hostId)
{
    return Map{{"domain", domain}, {"title", ""}, {"gid", 1}, {"host_id", hostId},
               {"host_name", QStringLiteral("10.0.0.%1").arg(hostId)}};
}

// Each domain carries both its index and its host, so comparing row lists also catches rows queued
// under the wrong server or in the wrong order. For example, rows(2, 290) holds "s1.h290.com" and
// "s2.h290.com".
Rows rows(int count, qint64 hostId)
{
    Rows list;
    for (int i = 1; i <= count; ++i)
        list.append(row(QStringLiteral("s%1.h%2.com").arg(i).arg(hostId), hostId));
    return list;
}

// There is deliberately no "path" key here: it enters the page's copy only through the reply to
// "app.pack.path.get", which is how the tests see that load finish. The empty image makes the
// cover show its placeholder text.
Map sitePack()
{
    return Map{{"md5", "abc123"},     {"name", "企业官网"},          {"image", ""},
               {"version", "2.1"},    {"preview", "https://demo.example/"},
               {"dep_name", "开发者甲"}, {"dep_site", "https://dev.example/"}, {"base", "WordPress"},
               {"desc", "一个企业官网站包"}};
}

// Each record is wrapped with QVariant::fromValue because the list holds variants, not Map values.
// Without records the key is still there with an empty list, which is a successful reply, unlike
// one made by failure().
QString listReply(const QString &key, const QList<Map> &records)
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {key, list}});
}

// Any code but 0 marks a failed call. For "web.get" that is the good outcome, since there it means
// that the domain is not bound yet.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// What the bind-domains dialog was opened with.
struct BindCall
{
    // The server's id alone is kept, as it is enough to tell which server the page asked for.
    qint64 hostId = 0;
    Rows rows;
};

// The bind-domains dialog as the page sees it: each opening is recorded and
// answered with the next scripted result (no result once they run out).
struct FakeBindDialog
{
    QList<BindCall> calls;
    // Two outcomes must stay apart: no value means the dialog was closed without a result, while
    // an empty list means it was confirmed with no sites. Answers are taken from the front, one
    // per opening.
    QList<std::optional<Rows>> answers;
};

// The parameters are taken by value because a coroutine keeps its own copies of them, whereas
// references could outlive what they point to. The opening is recorded before the answer is
// picked, so a test sees the call even when no answer was scripted.
QCoro::Task<std::optional<Rows>> answerBind(std::shared_ptr<FakeBindDialog> fake, Map host, Rows given)
{
    fake->calls.append({host.integer("id"), given});
    co_return fake->answers.isEmpty() ? std::nullopt : fake->answers.takeFirst();
}

} // namespace

// Each test, and each data row of one, gets its own service, app and fake dialog from init(). The
// usual course is to script the loads, call openInstall(), put an answer into the fake dialog,
// click, and dismiss the toast before the next click.
class TestInstallPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Shared with the opener installed in init(), so the record stays valid for as long as the
    // page can still call that opener.
    std::shared_ptr<FakeBindDialog> m_bind;
    // Addresses passed to the browser opener, in order; nothing is really opened during the tests.
    QList<QUrl> m_opened;

    // Null when the top page is of another type, so callers check the result before using it.
    InstallPage *page() const { return qobject_cast<InstallPage *>(m_app->topPage()); }

    // To be called before the page is opened. A test that wants one load to fail scripts that
    // method again afterwards, which replaces the reply set here. Without banners the reply is an
    // empty list and the page hides the banner section.
    void scriptLoads(const QList<Map> &hosts, const QList<Map> &banners = {})
    {
        m_service->reply("host.search", listReply("host_list", hosts));
        m_service->reply("app.pack.path.get",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"pack_path", "/packs/abc123.zmo.gz"}}));
        m_service->reply("ad.search", listReply("ad_list", banners));
    }

    // Opens "/install" with the package and waits until the loads have
    // answered and the grid is laid out.
    QPointer<InstallPage> openInstall(const Map &pack = sitePack())
    {
        // Earlier requests are forgotten, so the wait for "ad.search" below can be met only by
        // this opening.
        m_service->clearRequests();
        m_app->open(QStringLiteral("/install"), pack);
        QPointer<InstallPage> install = page();
        // Waiting for the last of the three requests comes first, because the service could also
        // look idle before the page has asked for anything. Failures return null instead of using
        // QVERIFY, which cannot be used in a function that returns a value; the caller's QVERIFY
        // reports them.
        if (install && !m_service->waitForRequest("ad.search"))
            return nullptr;
        // The wait runs the event loop, in which the page could be deleted, so the lambda tests
        // the guarded pointer each time before using the page.
        if (!m_service->waitForIdle() || !Ui::waitForOverlayGone()
            || !QTest::qWaitFor([&] { return install && laidOut(install); }, 5000))
            return nullptr;
        return install;
    }

    static bool laidOut(InstallPage *install)
    {
        // Three signs together mean the layout has settled: the grid is shown, its height is the
        // one its width calls for, and no cells are still being built. Before that, a click could
        // land on a place from which a cell is about to move.
        LazyTileGrid *grid = install->serverGrid();
        return grid->isVisible() && grid->height() == grid->heightForWidth(grid->width()) && !grid->isBuilding();
    }

    // Ticks (or unticks) a server's box as the operator would.
    static bool clickBox(InstallPage *install, qint64 hostId)
    {
        // The grid builds cells only near the shown part, so the cell may be missing; the click
        // then fails instead of reaching through a null pointer.
        InstallServerCell *cell = install->serverCell(hostId);
        return cell && Ui::click(cell->checkbox()->box());
    }

    static bool boxTicked(InstallPage *install, qint64 hostId)
    {
        // The cell's checkbox and the box inside it must agree, so a tick shown by just one of
        // them is not accepted. Note that the result is also false for a server without a built
        // cell, so a test expecting "unticked" should make sure the cell exists.
        InstallServerCell *cell = install->serverCell(hostId);
        return cell && cell->checkbox()->isChecked() && cell->checkbox()->box()->isChecked();
    }

    // Clicks the visible text once the rebuilt section has been laid out.
    static bool tapText(const QString &text, QWidget *root)
    {
        // The text is looked up afresh on each try, since a rebuild replaces the widgets and a
        // pointer found earlier might no longer be valid.
        return QTest::qWaitFor([&] { return Ui::isReachable(Ui::findByText(text, root)); }, 5000)
               && Ui::clickText(text, root);
    }

    static QString count(InstallPage *install) { return install->countLabel()->text(); }

private Q_SLOTS:
    void init()
    {
        // The service comes first because its address must be in the settings before the app is
        // built and the page sends requests.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"auto_upgrade", false}});
        resetSession();
        // Set after the session reset, so that the reset cannot undo it. Id 1 is the first
        // administrator, for whom the page offers the add tile; the test of that tile sets other
        // ids itself.
        setCurrentAdmin(Map{{"id", 1}, {"username", "admin"}});
        m_bind = std::make_shared<FakeBindDialog>();
        // The lambda is not a coroutine itself: it passes its captured pointer on to answerBind,
        // which keeps its own copy. The capture is by value, so the opener does not depend on this
        // object's member.
        InstallPage::setBindDomainsOpener([bind = m_bind](QWidget *, const Map &host, const Rows &given) {
            return answerBind(bind, host, given);
        });
        m_opened.clear();
        // Returning true tells the page that the browser took the address, after which it shows
        // "已在浏览器打开". The lambda captures this object, so cleanup() has to remove it.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        m_app = std::make_unique<Ui::TestApp>();
    }

    // Qt Test runs this after failed tests too. The openers go first, then the app with its pages,
    // and only then the service those pages talk to. Pending deletions are flushed last so that no
    // widget of this test lives on into the next one.
    void cleanup()
    {
        InstallPage::setBindDomainsOpener(nullptr);
        setBrowserOpener(nullptr);
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // "failing" names the one method whose reply is replaced by an error, and is empty when all
    // succeed. "basic" only changes the argument the page is opened with.
    void threeLoadsUnderOneOverlay_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("basic");
        QTest::newRow("all answer") << QString() << false;
        QTest::newRow("a basic program") << QString() << true;
        QTest::newRow("servers fail") << QStringLiteral("host.search") << false;
        QTest::newRow("path fails") << QStringLiteral("app.pack.path.get") << false;
        QTest::newRow("banners fail") << QStringLiteral("ad.search") << false;
    }

    void threeLoadsUnderOneOverlay()
    {
        QFETCH(QString, failing);
        QFETCH(bool, basic);
        scriptLoads({server(1), server(2)}, {Map{{"img_url", "https://ads.example/1.png"},
                                             {"click_url", "https://ads.example/1"}}});
        if (!failing.isEmpty())
            m_service->reply(failing, failure(1, QStringLiteral("加载失败")));
        // Held replies keep all three loads open at once, so the test can look at the page between
        // one answer and the next.
        for (const QString &method : LoadMethods)
            m_service->hold(method);
        Map pack = sitePack();
        if (basic)
            pack.insert("is_basic", true);
        // Opened directly and not through openInstall, whose wait for an idle service could not
        // end while the replies are held.
        m_app->open(QStringLiteral("/install"), pack);
        const QPointer<InstallPage> install = page();
        QVERIFY(install);
        // All three are under way together, asked for in this order.
        for (const QString &method : LoadMethods)
            QVERIFY(m_service->waitForRequest(method));
        // Comparing the whole list also proves that opening the page sends nothing besides the
        // three loads.
        QCOMPARE(m_service->methods(), LoadMethods);
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // The fallback "-" tells a missing field from an empty one: the keyword has to be sent,
        // and sent empty.
        QCOMPARE(m_service->last("host.search").field("keyword", "-"), QString());
        QCOMPARE(m_service->last("ad.search").field("position"), QStringLiteral("host_1"));
        const QList<std::pair<QString, QString>> pathFields{{"method", "app.pack.path.get"},
                                                            {"md5", "abc123"},
                                                            {"is_basic", basic ? "true" : "false"},
                                                            {"is_agent", "false"}};
        // Only the first four fields are compared, with their order. The pack without an
        // "is_basic" key must still send "false".
        QCOMPARE(m_service->last("app.pack.path.get").textFields().mid(0, 4), pathFields);

        // Once set, this stays set. When "host.search" fails, the error must still be on show
        // after the path has loaded successfully, because a later good reply may not replace or
        // dismiss it.
        bool failed = false;
        for (const QString &method : LoadMethods) {
            m_service->release(method);
            // The last reply is not checked here, since it ends the loading; its effects are
            // checked below once the service is idle.
            if (method == LoadMethods.last())
                break;
            // Each reply writes its part at once; nothing is dismissed before the last.
            if (method == failing)
                QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("加载失败")));
            else if (method == "host.search")
                QTRY_COMPARE(install->servers().size(), 2);
            else
                QTRY_VERIFY(install->sitePack().contains("path"));
            failed = failed || method == failing;
            QCOMPARE(Ui::overlay().kind, failed ? Kind::Error : Kind::Loading);
        }
        QVERIFY(m_service->waitForIdle());
        if (failing.isEmpty()) {
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            // The failure's toast stays: the page does not dismiss it.
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("加载失败")));
            // A dismissal that must not happen cannot be waited for, so a short fixed pause gives
            // a late one the chance to show itself.
            QTest::qWait(50);
            QCOMPARE(Ui::overlay().kind, Kind::Error);
        }
        QTRY_VERIFY(laidOut(install));
        QCOMPARE(install->servers().size(), failing == "host.search" ? 0 : 2);
        QCOMPARE(install->bannerSection()->isVisible(), failing != "ad.search");
        QCOMPARE(install->sitePack().text("path"),
                 failing == "app.pack.path.get" ? QString() : QStringLiteral("/packs/abc123.zmo.gz"));
        // The key is present after a failed path load too, with an empty value. Code that needs
        // the package file therefore has to look at the value, not at the key.
        QVERIFY(install->sitePack().contains("path"));
        // A failed server load leaves the add tile alone.
        QCOMPARE(install->serverGrid()->count(), int(install->servers().size()) + 1);
        QVERIFY(install->lastCell()->findChild<QWidget *>("installAddServer"));

        if (failing == "app.pack.path.get") {
            // "安装" refuses without a package file, once a server has sites.
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
            // One row makes the server chosen, so the refusal below can only come from the empty
            // path and not from the check for a chosen server.
            m_bind->answers = {rows(1, 1)};
            QVERIFY(clickBox(install, 1));
            QTRY_VERIFY(install->isChosen(1));
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
            // Cleared just before the click, so that a count of zero proves "安装" stopped without
            // asking the service for anything.
            m_service->clearRequests();
            QVERIFY(Ui::click(install->installButton()));
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("站包文件不存在，请重新上传。")));
            QVERIFY(!m_app->topDialog());
            QCOMPARE(m_service->requests().size(), 0);
        }
    }

    void emptyArgumentLoadsNothing()
    {
        m_app->open(QStringLiteral("/install"));
        QVERIFY(page());
        // Gives an unwanted request time to arrive before the count is checked. The page itself
        // does open, but it has no server grid, so serverGrid() may be null.
        QTest::qWait(100);
        QCOMPARE(m_service->requests().size(), 0);
        QVERIFY(!page()->serverGrid());
        QVERIFY(!isOverlayShown());
    }

    void packageSection()
    {
        scriptLoads({server(1)});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        QWidget *section = install->packSection();
        QVERIFY(Ui::findByText(QStringLiteral("开始安装"), section));
        QTRY_VERIFY(Ui::findByText(QStringLiteral("企业官网"), section));
        QVERIFY(Ui::findByText(QStringLiteral("版本：v2.1"), section));
        QVERIFY(Ui::findByText(QStringLiteral("技术支持："), section));
        QVERIFY(Ui::findByText(QStringLiteral("建站系统："), section));
        QVERIFY(Ui::findByText(QStringLiteral("简介："), section));
        QVERIFY(Ui::findByText(QStringLiteral("一个企业官网站包"), section));
        QWidget *cover = Ui::findByName("installPackCover", section);
        QVERIFY(cover);
        QCOMPARE(cover->size(), QSize(200, 150));
        QVERIFY(Ui::findByText(QStringLiteral("(>_<)"), cover));

        // The links open only through the browser helper.
        QVERIFY(tapText(QStringLiteral("预览"), section));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已在浏览器打开")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(tapText(QStringLiteral("开发者甲"), section));
        QVERIFY(Ui::waitForOverlay(Kind::Info));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The package holds no address for its site system; the page finds one from the system's
        // name.
        QVERIFY(tapText(QStringLiteral("WordPress"), section));
        QTRY_COMPARE(m_opened, (QList<QUrl>{QUrl("https://demo.example/"), QUrl("https://dev.example/"),
                                            QUrl("https://wordpress.org")}));
        Ui::saveShot(m_app->window(), QStringLiteral("install-page-one-server"));
    }

    // An invalid QVariant in "changes" stands for removing the key, so an empty preview and a
    // missing one are both covered. An empty "baseOpens" means that tapping the system's name must
    // open nothing.
    void packageSectionParts_data()
    {
        QTest::addColumn<Map>("changes");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QString>("baseOpens");
        QTest::newRow("bare") << Map{{"version", ""}, {"dep_name", ""}, {"desc", ""}, {"preview", ""}}
                              << QStringList{"版本：v", "技术支持：", "简介：", "预览"} << "https://wordpress.org";
        QTest::newRow("no preview key") << Map{{"preview", QVariant()}} << QStringList{"预览"} << "https://wordpress.org";
        QTest::newRow("ZBlog") << Map{{"base", "ZBlog"}} << QStringList{} << "https://www.zblogcn.com";
        QTest::newRow("EYouCms") << Map{{"base", "EYouCms"}} << QStringList{} << "https://www.eyoucms.com";
        QTest::newRow("another system") << Map{{"base", "Typecho"}} << QStringList{} << "";
        QTest::newRow("a picture") << Map{{"image", "/img/cover.png"}} << QStringList{"(>_<)"}
                                   << "https://wordpress.org";
    }

    void packageSectionParts()
    {
        QFETCH(Map, changes);
        QFETCH(QStringList, absent);
        QFETCH(QString, baseOpens);
        Map pack = sitePack();
        for (const auto &[key, value] : changes) {
            if (value.isValid())
                pack.insert(key, value);
            else
                pack.remove(key);
        }
        // With no servers and no banners the package section is all that matters here.
        scriptLoads({});
        QPointer<InstallPage> install = openInstall(pack);
        QVERIFY(install);
        QWidget *section = install->packSection();
        for (const QString &text : absent) {
            // The text may still exist in a hidden widget, so it is visibility that counts. For
            // the version the check below is stricter: its widget must not exist at all.
            for (QWidget *w : Ui::findAllByText(text, section))
                QVERIFY2(!w->isVisible(), qPrintable(text));
            if (text == "版本：v")
                QVERIFY(!Ui::findByName("installPackVersion", section));
        }
        QVERIFY(tapText(pack.text("base"), section));
        if (baseOpens.isEmpty()) {
            // An unknown system's link is inert.
            QTest::qWait(50);
            QVERIFY(m_opened.isEmpty());
            QVERIFY(!isOverlayShown());
        } else {
            QTRY_COMPARE(m_opened, QList<QUrl>{QUrl(baseOpens)});
        }
    }

    void serverCells()
    {
        scriptLoads({server(1, "主站"), server(2, "")});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        InstallServerCell *named = install->serverCell(1);
        InstallServerCell *plain = install->serverCell(2);
        QVERIFY(named && plain);
        QCOMPARE(named->title(), QStringLiteral("主站"));
        // An empty alias shows the server's name.
        QCOMPARE(plain->title(), QStringLiteral("10.0.0.2"));
        QVERIFY(Ui::findByText(QStringLiteral("主机：10.0.0.1:22"), named));
        QVERIFY(Ui::findByText(QStringLiteral("CPU：4核"), named));
        QVERIFY(Ui::findByText(QStringLiteral("内存：8G"), named));
        QCOMPARE(named->checkbox()->box()->accessibleName(), QStringLiteral("主站"));
        QVERIFY(!named->isHighlighted());
        // Cells no wider than 370, 2.4 times as wide as high.
        const QSizeF cell = install->serverGrid()->cellSize();
        QVERIFY(cell.width() <= 370);
        // The tolerance allows for fractional sizes. As an example of the ratio, a cell 360 wide
        // is 150 high.
        QVERIFY(qAbs(cell.width() / cell.height() - 2.4) < 0.01);
        QVERIFY(!install->bannerSection()->isVisible());
    }

    void addTileOnlyForTheFirstAdministrator_data()
    {
        QTest::addColumn<qint64>("adminId");
        QTest::addColumn<bool>("offered");
        QTest::newRow("nobody") << qint64(0) << true;
        QTest::newRow("first administrator") << qint64(1) << true;
        QTest::newRow("another user") << qint64(2) << false;
    }

    void addTileOnlyForTheFirstAdministrator()
    {
        QFETCH(qint64, adminId);
        QFETCH(bool, offered);
        // Replaces the administrator from init(), and must come before the page is opened.
        setCurrentAdmin(Map{{"id", adminId}});
        scriptLoads({server(1)});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        // The grid has one cell more than there are servers even when the tile is not offered; the
        // last cell is then simply without the add button. Index arithmetic thus stays the same
        // for every user.
        QCOMPARE(install->serverGrid()->count(), 2);
        QWidget *last = install->lastCell();
        QVERIFY(last);
        QCOMPARE(bool(last->findChild<QWidget *>("installAddServer")), offered);
        QCOMPARE(bool(Ui::findByText(QStringLiteral("添加服务器"), install)), offered);
    }

    void tickingAServerBindsDomains()
    {
        scriptLoads({server(1), server(2)});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        QCOMPARE(count(install), QStringLiteral("(即将安装 0 个网站)"));

        // Closed without a result: the server stays unticked, nothing queued.
        QVERIFY(clickBox(install, 1));
        QTRY_COMPARE(m_bind->calls.size(), 1);
        QCOMPARE(m_bind->calls.at(0).hostId, 1);
        QVERIFY(m_bind->calls.at(0).rows.isEmpty());
        // The click ticks the box at once and the page takes the tick back when the dialog ends
        // without a result, hence the retry.
        QTRY_VERIFY(!boxTicked(install, 1));
        QVERIFY(!install->isChosen(1));
        // No value at all, as opposed to an empty list: this server has never been confirmed.
        QVERIFY(!install->queuedRows(1));
        QVERIFY(!isOverlayShown());

        // Confirmed with rows: ticked, highlighted, counted.
        m_bind->answers = {rows(3, 1)};
        QVERIFY(clickBox(install, 1));
        QTRY_VERIFY(install->isChosen(1));
        QVERIFY(boxTicked(install, 1));
        QVERIFY(install->serverCell(1)->isHighlighted());
        QCOMPARE(count(install), QStringLiteral("(即将安装 3 个网站)"));
        QVERIFY(Ui::waitForOverlay(Kind::Info, Hint));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_bind->answers = {rows(2, 2)};
        QVERIFY(clickBox(install, 2));
        // The count adds up the rows of all chosen servers: 3 for the first and 2 for the second
        // make 5.
        QTRY_COMPARE(count(install), QStringLiteral("(即将安装 5 个网站)"));
        Ui::saveShot(m_app->window(), QStringLiteral("install-page-chosen"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Unticking lowers the count but keeps the rows.
        QVERIFY(clickBox(install, 1));
        QTRY_VERIFY(!install->isChosen(1));
        QVERIFY(!boxTicked(install, 1));
        QVERIFY(!install->serverCell(1)->isHighlighted());
        QCOMPARE(count(install), QStringLiteral("(即将安装 2 个网站)"));
        // Only the choice is dropped, so the count falls from 5 to 2 while the three rows wait for
        // the next tick.
        QCOMPARE(install->queuedRows(1), std::optional<Rows>(rows(3, 1)));
        // Still three openings, namely the closed one and one confirmed for each server; unticking
        // does not open the dialog.
        QCOMPARE(m_bind->calls.size(), 3);

        // Ticking again opens the dialog with those rows.
        m_bind->answers = {rows(4, 1)};
        QVERIFY(clickBox(install, 1));
        QTRY_VERIFY(install->isChosen(1));
        QCOMPARE(m_bind->calls.last().rows, rows(3, 1));
        // The new answer replaces the old rows instead of adding to them: 4 for the first server
        // and 2 for the second make 6, not 9.
        QCOMPARE(count(install), QStringLiteral("(即将安装 6 个网站)"));
        // Servers keep the order in which they first received rows.
        QCOMPARE(install->queueOrder(), (QList<qint64>{1, 2}));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A tap on a chosen server's card whose dialog closes without a
        // result changes nothing.
        QVERIFY(Ui::click(install->serverCell(2)->card()));
        // The fifth opening: the repeated tick was the fourth, and a tap on the card opens the
        // dialog although the server is already chosen.
        QTRY_COMPARE(m_bind->calls.size(), 5);
        QCOMPARE(m_bind->calls.last().rows, rows(2, 2));
        QVERIFY(install->isChosen(2));
        QVERIFY(boxTicked(install, 2));
        QCOMPARE(count(install), QStringLiteral("(即将安装 6 个网站)"));
    }

    void theBindDomainsDialogQueuesItsRows()
    {
        // Without an opener the page uses its real dialog, so this test covers the way from typed
        // text to queued row.
        InstallPage::setBindDomainsOpener(nullptr);
        scriptLoads({server(1), server(2)});
        m_service->reply("web.group.search",
                         Json::stringify(Map{{"code", 0}, {"msg", ""},
                                             {"group_list", QVariantList{QVariant::fromValue(Map{{"id", 1}, {"name", "默认分组"}})}}}));
        // Code 0 would mean the domain is bound already.
        m_service->reply("web.get", failure(1, QStringLiteral("网站不存在")));
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        QVERIFY(clickBox(install, 1));
        QTRY_VERIFY(qobject_cast<BindDomainsDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<BindDomainsDialog *>(m_app->topDialog());
        QTRY_VERIFY(dialog->isGroupListLoaded());
        // The dialog's own loading overlay must be gone before anything can be typed or clicked.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(dialog->domainField(0)->lineEdit(), QStringLiteral("A.com, www.a.com")));
        QVERIFY(Ui::typeText(dialog->titleField(0)->lineEdit(), QStringLiteral("甲站")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(m_service->waitForRequest("web.get"));
        QTRY_VERIFY(!m_app->topDialog());
        QCOMPARE(m_service->last("web.get").field("host_id"), QStringLiteral("1"));
        QCOMPARE(m_service->last("web.get").field("domain"), QStringLiteral("a.com;www.a.com"));
        QTRY_VERIFY(install->isChosen(1));
        QVERIFY(boxTicked(install, 1));
        const std::optional<Rows> queued = install->queuedRows(1);
        QVERIFY(queued && queued->size() == 1);
        QCOMPARE(queued->first().text("domain"), QStringLiteral("A.com;www.a.com"));
        QCOMPARE(queued->first().text("title"), QStringLiteral("甲站"));
        QCOMPARE(queued->first().integer("host_id"), 1);
        QCOMPARE(count(install), QStringLiteral("(即将安装 1 个网站)"));
        QVERIFY(Ui::waitForOverlay(Kind::Info, Hint));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The card opens the dialog again with the queued row; closing it changes nothing.
        QVERIFY(Ui::click(install->serverCell(1)->card()));
        QTRY_VERIFY(qobject_cast<BindDomainsDialog *>(m_app->topDialog()));
        dialog = qobject_cast<BindDomainsDialog *>(m_app->topDialog());
        QCOMPARE(dialog->domainField(0)->text(), QStringLiteral("A.com;www.a.com"));
        QTRY_VERIFY(dialog->isGroupListLoaded());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(!m_app->topDialog());
        // The whole optional is compared, so any change to the row, including its title or server,
        // would be noticed.
        QCOMPARE(install->queuedRows(1), queued);
        QVERIFY(install->isChosen(1));
        QCOMPARE(count(install), QStringLiteral("(即将安装 1 个网站)"));
    }

    void anEmptyListUnchoosesTheServer_data()
    {
        QTest::addColumn<bool>("byTap");
        QTest::newRow("tick") << false;
        QTest::newRow("tap on the card") << true;
    }

    void anEmptyListUnchoosesTheServer()
    {
        QFETCH(bool, byTap);
        scriptLoads({server(1)});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        m_bind->answers = {rows(2, 1)};
        QVERIFY(clickBox(install, 1));
        QTRY_VERIFY(install->isChosen(1));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // In the tick case the server is unticked first, because clicking a ticked box only
        // unticks it and opens no dialog. A tap on the card needs no such step. Either way the
        // dialog is opened twice in all.
        if (!byTap) {
            QVERIFY(clickBox(install, 1));
            QTRY_VERIFY(!install->isChosen(1));
        }
        // The dialog returns an empty list: no sites, so the server is not chosen.
        m_bind->answers = {Rows{}};
        QVERIFY(byTap ? Ui::click(install->serverCell(1)->card()) : clickBox(install, 1));
        QTRY_COMPARE(m_bind->calls.size(), 2);
        // A present but empty list, which differs from the missing one a closed dialog leaves. The
        // two earlier rows are replaced, not kept.
        QTRY_COMPARE(install->queuedRows(1), std::optional<Rows>(Rows{}));
        QVERIFY(!install->isChosen(1));
        QVERIFY(!boxTicked(install, 1));
        QVERIFY(!install->serverCell(1)->isHighlighted());
        QCOMPARE(count(install), QStringLiteral("(即将安装 0 个网站)"));
        // "安装" with no site refuses before anything else.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(install->installButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择服务器")));
        // The refused click must not record the preference, or the hint would stop before an
        // installation had ever passed its checks.
        QVERIFY(!appPreferences().text("toast_install_web_button"));
    }

    void theHintShowsUntilInstallPassedItsChecks()
    {
        scriptLoads({server(1), server(2)});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        // "安装" without a chosen server does not count.
        QVERIFY(Ui::click(install->installButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择服务器")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        m_bind->answers = {rows(1, 1)};
        QVERIFY(Ui::click(install->serverCell(1)->card()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, Hint));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // "安装" passes its checks: from then on, no hint.
        QVERIFY(Ui::click(install->installButton()));
        QTRY_VERIFY(m_app->topDialog());
        // The preference is stored by the time the dialog is open, so cancelling that dialog does
        // not bring the hint back.
        QCOMPARE(appPreferences().text("toast_install_web_button"), std::optional<QString>("true"));
        QVERIFY(Ui::clickText(QStringLiteral("取消"), m_app->topDialog()));
        QTRY_VERIFY(!m_app->topDialog());
        QCOMPARE(m_service->count("web.add"), 0);
        m_bind->answers = {rows(1, 2)};
        QVERIFY(clickBox(install, 2));
        QTRY_VERIFY(install->isChosen(2));
        // Leaves time for a hint that should no longer appear, since its absence cannot be waited
        // for.
        QTest::qWait(50);
        QVERIFY(!isOverlayShown());
    }

    void addedServerComesFirstUnchosen()
    {
        scriptLoads({server(1), server(2)});
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        m_bind->answers = {rows(1, 1)};
        QVERIFY(clickBox(install, 1));
        QTRY_VERIFY(install->isChosen(1));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        QVERIFY(Ui::click(install->lastCell()->findChild<QWidget *>("installAddServer")));
        QTRY_VERIFY(qobject_cast<ServerFormDialog *>(m_app->topDialog()));
        auto *form = qobject_cast<ServerFormDialog *>(m_app->topDialog());
        QVERIFY(Ui::typeText(form->addressField()->lineEdit(), QStringLiteral("10.0.0.9")));
        QVERIFY(Ui::typeText(form->passwordField()->lineEdit(), QStringLiteral("secret")));
        // The reply carries the complete new server, which the page puts into its list. Its id 9
        // is not in use yet, so it cannot be mixed up with the loaded ones.
        m_service->reply("host.add",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"host", QVariant::fromValue(server(9, "新服务器"))}}));
        QVERIFY(Ui::click(form->submitButton()));
        QVERIFY(m_service->waitForRequest("host.add"));
        QTRY_VERIFY(!m_app->topDialog());
        QTRY_COMPARE(install->servers().size(), 3);
        QTRY_VERIFY(laidOut(install));
        QCOMPARE(install->servers().first().integer("id"), 9);
        QCOMPARE(install->serverRow(9), 0);
        // Server 1 moves from row 0 to row 1. Choices must follow the server's id and not its row,
        // or the tick would pass to the new server.
        QCOMPARE(install->serverRow(1), 1);
        QTRY_VERIFY(install->serverCell(9));
        // Looks at the cell by position, to show that the grid itself has changed and not just the
        // list behind it.
        QCOMPARE(install->serverGrid()->cellAt(0)->findChild<InstallServerCell *>()->hostId(), 9);
        QVERIFY(!install->isChosen(9));
        QVERIFY(!boxTicked(install, 9));
        QVERIFY(!install->serverCell(9)->isHighlighted());
        // The chosen server keeps its tick in its new place.
        QVERIFY(boxTicked(install, 1));
        QVERIFY(install->serverCell(1)->isHighlighted());
    }

    void cellsAreBuiltNearTheShownPart()
    {
        scriptLoads(servers(300));
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        LazyTileGrid *grid = install->serverGrid();
        QCOMPARE(grid->count(), 301);
        // A generous bound, since the exact number depends on the window's size; it only has to be
        // far below 301.
        QVERIFY(grid->builtIndexes().size() < 80);
        QVERIFY(install->serverCell(1));
        QVERIFY(!install->serverCell(290));
        // The row comes from the list of servers, so it is known even while the server has no
        // cell.
        QCOMPARE(install->serverRow(290), 289);

        // A server far down is chosen through its tick once it is shown.
        QScrollArea *scroll = install->scrollArea();
        const QRect target = grid->cellRect(289);
        // The cell's centre is translated from the grid's coordinates into those of the scrolled
        // widget. A margin of half the visible height brings it to the middle, well inside the
        // part for which cells are built.
        scroll->ensureVisible(0, grid->mapTo(scroll->widget(), target.center()).y(), 0, scroll->height() / 2);
        QTRY_VERIFY(install->serverCell(290) && !grid->isBuilding());
        m_bind->answers = {rows(2, 290)};
        QVERIFY(clickBox(install, 290));
        QTRY_VERIFY(install->isChosen(290));
        // The first cell has been dropped by now, so the choice cannot be kept in the cells.
        QVERIFY(!install->serverCell(1));
        QCOMPARE(count(install), QStringLiteral("(即将安装 2 个网站)"));
        // Scrolled back: the first cells are built anew, unchosen; the far one keeps its choice when it returns.
        scroll->ensureVisible(0, 0);
        // The cell has to exist before the next check, because boxTicked would be false for a
        // missing one as well.
        QTRY_VERIFY(install->serverCell(1) && !grid->isBuilding());
        QVERIFY(!boxTicked(install, 1));
        scroll->ensureVisible(0, grid->mapTo(scroll->widget(), target.center()).y(), 0, scroll->height() / 2);
        QTRY_VERIFY(install->serverCell(290) && !grid->isBuilding());
        QVERIFY(boxTicked(install, 290));
        QVERIFY(install->serverCell(290)->isHighlighted());
    }

    void banners()
    {
        const QList<Map> ads{Map{{"img_url", "/ads/1.png"}, {"click_url", "https://ads.example/1"}},
                             Map{{"img_url", "/ads/2.png"}, {"click_url", "javascript:alert(1)"}}};
        // The ads give paths without a host, so a picture appears only if the page completes them
        // with the service's address. The 350 by 200 size matches the cells' ratio of 1.75.
        m_service->replyPath("/ads/1.png", ScriptedReply::raw(Ui::pngBytes(QColor(0x42, 0x85, 0xF4), QSize(350, 200)), "image/png"));
        m_service->replyPath("/ads/2.png", ScriptedReply::raw(Ui::pngBytes(QColor(0xF4, 0xB4, 0x00), QSize(350, 200)), "image/png"));
        scriptLoads(servers(5), ads);
        QPointer<InstallPage> install = openInstall();
        QVERIFY(install);
        QVERIFY(install->bannerSection()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("服务器推荐"), install->bannerSection()));
        ExtentGrid *grid = install->bannerGrid();
        QCOMPARE(grid->count(), 2);
        const QSizeF cell = grid->cellSize();
        QVERIFY(cell.width() <= 345);
        QVERIFY(qAbs(cell.width() / cell.height() - 1.75) < 0.01);
        Ui::saveShot(m_app->window(), QStringLiteral("install-page-servers-banners"));
        // The banners may lie outside the shown part, and a click needs a reachable widget.
        install->scrollArea()->ensureWidgetVisible(grid);
        QWidget *first = grid->cells().at(0)->findChild<TapArea *>();
        QWidget *second = grid->cells().at(1)->findChild<TapArea *>();
        QTRY_VERIFY(Ui::isReachable(first));
        // The pictures come from the service's address.
        for (QWidget *cell : grid->cells())
            QTRY_VERIFY(cell->findChild<PictureBox *>()->hasPicture());
        Ui::saveShot(m_app->window(), QStringLiteral("install-page-banners"));
        QVERIFY(Ui::click(first));
        QTRY_COMPARE(m_opened, QList<QUrl>{QUrl("https://ads.example/1")});
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // An address that is not a web page is refused, not opened.
        QVERIFY(Ui::click(second));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("链接无效")));
        // Still only the first banner's address, so the second click has not reached the browser
        // opener.
        QCOMPARE(m_opened.size(), 1);
    }
};

// Provides a main function that sets up the application and runs the private slots as tests. The
// generated .moc file has to be included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestInstallPage)
#include "tst_install_page.moc"
