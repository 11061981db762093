// The site import dialog against the scripted service: the servers and the
// panel sites, searching, importing one site, and importing all of them page
// by page, with failing pages and sites and a server change while it runs.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "sites/tools/SiteImportDialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using Kind = OverlayState::Kind;

namespace {

// Used both for whole requests and for single sites that are refused. The dialog shows the message
// given here.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// An empty alias is allowed: the tile then uses the name as its title.
Map host(qint64 id, const QString &name, const QString &alias, qint64 port = 22)
{
    return Map{{"id", id}, {"name", name}, {"port", port}, {"alias", alias}};
}

// A successful reply with the servers in the order in which the tiles are expected.
QString hostsReply(const QList<Map> &hosts)
{
    QVariantList list;
    for (const Map &h : hosts)
        list.append(QVariant::fromValue(h));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"host_list", list}});
}

// Name and path follow from the id: id 2 gives "s2.cn" and "/www/wwwroot/s2". A request can
// therefore be checked from the id alone.
Map panelSite(qint64 id)
{
    return Map{{"id", id}, {"name", QStringLiteral("s%1.cn").arg(id)}, {"path", QStringLiteral("/www/wwwroot/s%1").arg(id)}};
}

// One page of a panel that holds `total` sites, 100 to a page.
QString sitesPage(int total, int page)
{
    QVariantList list;
    // Page 3 of 250 sites runs from index 200 to 249 and holds 50 sites, ids 201 to 250. For page
    // 2 of exactly 100 sites the loop starts at its limit and the list stays empty.
    for (int i = (page - 1) * 100; i < std::min(total, page * 100); ++i)
        list.append(QVariant::fromValue(panelSite(i + 1)));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"web_list", list}});
}

// The second server has no alias and a port other than the default, which covers both ways a tile
// is labelled.
const QList<Map> TwoHosts{host(3, "10.0.0.3", "香港"), host(4, "10.0.0.4", "", 2222)};

} // namespace

// init() answers every site search from m_panelTotals, so a test sets the size of a panel by
// changing a number. Tests then open the dialog, choose a server and import, and read the recorded
// requests to see which pages and sites were asked for and in what order. Replies are held back
// where the state in the middle of a run matters.
class TestSiteImportDialog final : public QObject
{
    Q_OBJECT

private:
    // Must outlive m_app, whose requests end up here.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Panel sites per server id.
    QHash<qint64, int> m_panelTotals;

    // Null while no import dialog is on top, which the waits below rely on.
    SiteImportDialog *dialog() const { return qobject_cast<SiteImportDialog *>(m_app->topDialog()); }

    // Opens the dialog and waits for its server list. It sets a successful "host.search" reply
    // itself and needs the overlay to go, so a failing list cannot be tested through it. No server
    // is chosen yet afterwards.
    QPointer<SiteImportDialog> open(const QList<Map> &hosts, std::shared_ptr<Ui::Outcome<bool>> done)
    {
        m_service->reply("host.search", hostsReply(hosts));
        Ui::track(showSiteImportDialog(m_app->window()), done);
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, 2000))
            return nullptr;
        if (!m_service->waitForRequest("host.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return dialog();
    }

    // The dialog with the first of two servers chosen and its sites loaded.
    QPointer<SiteImportDialog> openWithFirstServer(std::shared_ptr<Ui::Outcome<bool>> done)
    {
        QPointer<SiteImportDialog> d = open(TwoHosts, std::move(done));
        // This makes the first "host.web.search" of the test, with an empty keyword. Later counts
        // include it, and searchLines(1) skips it.
        if (!d || !choose(d, 0, 1) || !Ui::waitForOverlayGone())
            return nullptr;
        return d;
    }

    // The tile itself is not what takes the click: a named child lying in it does.
    static QWidget *serverTap(SiteImportDialog *d, int index)
    {
        return Ui::findByName(QStringLiteral("siteImportServerTap"), d->serverTiles().at(index));
    }

    // Chooses a server tile and waits for its search to go out. The searches argument is the total
    // number of searches since the test began, not the number added by this click. The reply may
    // still be pending on return, so callers wait for the overlay themselves.
    bool choose(SiteImportDialog *d, int index, int searches)
    {
        QWidget *tap = serverTap(d, index);
        // A tile that has just been created may not be laid out yet, and a click would then miss
        // it.
        if (!QTest::qWaitFor([tap] { return Ui::isReachable(tap); }))
            return false;
        return Ui::click(tap) && m_service->waitForRequest("host.web.search", searches);
    }

    // "全部导入", then the confirmation's "确定".
    static bool startImportAll(SiteImportDialog *d)
    {
        if (!Ui::click(d->importAllLink()))
            return false;
        if (!QTest::qWaitFor([] { return currentAlert() != nullptr; }))
            return false;
        // Checks the title first, so that an unexpected alert is not confirmed by mistake.
        if (currentAlert()->title() != QStringLiteral("导入所有网站"))
            return false;
        return answerAlert(currentAlert(), AlertAnswer::Confirm);
    }

    // Gives each search as one line such as "host_id=3&page=1&keyword=", starting with the search
    // at index from.
    QStringList searchLines(int from = 0) const
    {
        QStringList lines;
        const QList<RecordedRequest> searches = m_service->requests("host.web.search");
        for (int i = from; i < searches.size(); ++i)
            lines.append(searches.at(i).fieldLines().mid(1).join(QLatin1Char('&')));
        return lines;
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        // Server 3 fills three pages of 100, 100 and 50 sites. Server 4 has none.
        m_panelTotals = {{3, 250}, {4, 0}};
        // The total is looked up when the request arrives, so a test may change m_panelTotals
        // after init(). A server id that is not in the table counts as having no sites.
        m_service->replyWith("host.web.search", [this](const RecordedRequest &request) {
            const int total = m_panelTotals.value(request.field("host_id").toLongLong());
            return ScriptedReply::json(sitesPage(total, request.field("page").toInt()));
        });
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/site/web"));
    }

    void cleanup()
    {
        // The application goes first, so nothing is sent to a service that no longer exists.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void noServersShowOnlyThePlaceholder()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = open({}, done);
        QVERIFY(d);
        QVERIFY(d->emptyView());
        QCOMPARE(d->emptyView()->objectName(), QStringLiteral("siteImportNoServers"));
        QVERIFY(Ui::findByText(QStringLiteral("请先添加服务器"), d));
        QVERIFY(!Ui::findByText(QStringLiteral("请先选择左侧的服务器"), d));
        QVERIFY(!d->searchField()->isVisible());
        // The link can be clicked without a server, but the click leads only to a hint: no
        // confirmation opens and no search is sent.
        QVERIFY(Ui::click(d->importAllLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请先选择左侧的服务器")));
        QCOMPARE(currentAlert(), nullptr);
        QCOMPARE(m_service->count("host.web.search"), 0);
    }

    void failedServerLoadKeepsItsToast()
    {
        // open() would replace this reply and wait for the toast to go, so the dialog is started
        // directly.
        m_service->reply("host.search", failure(5, "服务器读取失败"));
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showSiteImportDialog(m_app->window()), done);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("服务器读取失败")));
        QTRY_VERIFY(dialog());
        // After a failed load the list is empty, and the dialog shows the same placeholder as when
        // there are no servers.
        QVERIFY(Ui::findByText(QStringLiteral("请先添加服务器"), dialog()));
    }

    void choosingAndSearchingShowOnePage()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = open(TwoHosts, done);
        QVERIFY(d);
        QCOMPARE(d->serverTiles().size(), 2);
        QVERIFY(Ui::findByText(QStringLiteral("香港"), d->serverTiles().at(0)));
        QVERIFY(Ui::findByText(QStringLiteral("主机：10.0.0.3:22"), d->serverTiles().at(0)));
        // No alias: the name is the title.
        QVERIFY(Ui::findByText(QStringLiteral("10.0.0.4"), d->serverTiles().at(1)));
        QVERIFY(Ui::findByText(QStringLiteral("主机：10.0.0.4:2222"), d->serverTiles().at(1)));
        QVERIFY(Ui::findByText(QStringLiteral("请先选择左侧的服务器"), d));
        QVERIFY(!d->searchField()->isVisible());

        QVERIFY(choose(d, 0, 1));
        QVERIFY(Ui::waitForOverlayGone());
        // The keyword is sent even when it is empty.
        QCOMPARE(searchLines(), (QStringList{"host_id=3&page=1&keyword="}));
        QCOMPARE(d->selectedServer().integer("id"), 3);
        QVERIFY(qobject_cast<BorderedCard *>(d->serverTiles().at(0))->isHighlighted());
        QVERIFY(!qobject_cast<BorderedCard *>(d->serverTiles().at(1))->isHighlighted());
        // The first 100 of 250, no further paging.
        QCOMPARE(d->siteTiles().size(), 100);
        QVERIFY(Ui::findByText(QStringLiteral("s1.cn"), d->siteTiles().at(0)));
        QVERIFY(Ui::findByText(QStringLiteral("根目录:/www/wwwroot/s1"), d->siteTiles().at(0)));
        QVERIFY(Ui::findByToolTip(QStringLiteral("导入当前网站"), d->siteTiles().at(0)));
        QVERIFY(d->searchField()->isVisible());
        QTRY_VERIFY(Ui::isReachable(d->siteTiles().at(0)));
        m_app->window()->grab().save(QStringLiteral("/tmp/h4/site_import_dialog.png"));
        Ui::saveShot(m_app->window(), QStringLiteral("site_import_dialog"));

        // Typing stores the text; only the button searches.
        QVERIFY(Ui::typeText(d->searchField(), QStringLiteral("shop")));
        QCOMPARE(d->searchText(), QStringLiteral("shop"));
        QCOMPARE(m_service->count("host.web.search"), 1);
        // The typed text reaches the service only with this click. The count checked just before
        // was still 1.
        QVERIFY(Ui::click(d->searchButton()));
        QVERIFY(m_service->waitForRequest("host.web.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(searchLines(1), (QStringList{"host_id=3&page=1&keyword=shop"}));

        // A server without sites.
        QVERIFY(choose(d, 1, 3));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(Ui::findByText(QStringLiteral("当前服务器没有网站"), d));
        QCOMPARE(d->siteTiles().size(), 0);

        // A failed choice keeps the former server and its sites.
        m_service->replyOnce("host.web.search", failure(9, "面板连接失败"));
        // Only this one search fails. The tile is clicked and the request goes out, but the choice
        // takes effect only once a good reply arrives, so server 4 stays selected and highlighted.
        QVERIFY(choose(d, 0, 4));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("面板连接失败")));
        QCOMPARE(d->selectedServer().integer("id"), 4);
        QVERIFY(qobject_cast<BorderedCard *>(d->serverTiles().at(1))->isHighlighted());
        QVERIFY(!qobject_cast<BorderedCard *>(d->serverTiles().at(0))->isHighlighted());
        QVERIFY(Ui::findByText(QStringLiteral("当前服务器没有网站"), d));
    }

    void importOneAsksAndTells()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = openWithFirstServer(done);
        QVERIFY(d);

        // Index 1 holds the site with id 2, which the name, the request and the toast below all
        // have to show.
        auto *button = Ui::findByToolTip(QStringLiteral("导入当前网站"), d->siteTiles().at(1));
        QTRY_VERIFY(Ui::isReachable(button));
        // Cancel sends nothing.
        QVERIFY(Ui::click(button));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("导入网站"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("即将从服务器导入网站：s2.cn。"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(m_service->count("web.import"), 0);

        QVERIFY(Ui::click(button));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("s2.cn导入成功")));
        // The panel's own site id goes out as "bt_sid", next to the id of the server chosen on the
        // left.
        QCOMPARE(m_service->last("web.import").fieldLines(),
                 (QStringList{"method=web.import", "host_id=3", "bt_sid=2", "bt_web_name=s2.cn", "path=/www/wwwroot/s2"}));
        QVERIFY(!currentAlert());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A refusal of a single import shows as an information toast, not as an error.
        m_service->replyOnce("web.import", failure(3, "网站已存在"));
        QVERIFY(Ui::click(button));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("网站已存在")));
        // Neither the successful nor the refused import loads the site list again. The one search
        // is that of choosing the server.
        QCOMPARE(m_service->count("host.web.search"), 1);
    }

    // Each row gives the size of the panel and the number of pages the run has to ask for. A run
    // ends at the first page with fewer than 100 sites. With refusals the final toast is a summary
    // instead of a plain success.
    void importAllWalksEveryPage_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pages");
        // Sites the service refuses, and how the run ends.
        QTest::addColumn<QList<int>>("refused");
        QTest::addColumn<int>("endKind");
        QTest::addColumn<QString>("ending");
        const int success = int(Kind::Success);
        const QString allDone = QStringLiteral("已成功导入所有站点");
        // Pages of 100, 100 and 50 sites: the short third page ends the run.
        QTest::newRow("250 sites") << 250 << 3 << QList<int>() << success << allDone;
        // A full page does not tell whether more follow, so page 2 has to be asked for and comes
        // back empty.
        QTest::newRow("100 sites, an empty page 2") << 100 << 2 << QList<int>() << success << allDone;
        // An empty panel counts as a complete run and ends with the success message.
        QTest::newRow("no sites") << 0 << 1 << QList<int>() << success << allDone;
        // 8 sites less 3 refused leaves 5 imported. Each refused site gets its own line with the
        // service's reason.
        QTest::newRow("8 sites, 3 refused") << 8 << 1 << QList<int>{2, 5, 8} << int(Kind::Info)
                                            << QStringLiteral("导入完成：成功5个，失败3个\n"
                                                              "s2.cn：网站 s2.cn 已导入\n"
                                                              "s5.cn：服务器面板中没有该网站\n"
                                                              "s8.cn：网站 s8.cn 已导入");
        // 120 less 7 leaves 113. Only the first five refusals are listed, and the dots stand for
        // sites 6 and 101. Site 101 lies on page 2, so the count runs across pages.
        QTest::newRow("120 sites, 7 refused") << 120 << 2 << QList<int>{1, 2, 3, 4, 5, 6, 101} << int(Kind::Info)
                                              << QStringLiteral("导入完成：成功113个，失败7个\n"
                                                                "s1.cn：网站 s1.cn 已导入\n"
                                                                "s2.cn：网站 s2.cn 已导入\n"
                                                                "s3.cn：网站 s3.cn 已导入\n"
                                                                "s4.cn：网站 s4.cn 已导入\n"
                                                                "s5.cn：服务器面板中没有该网站\n"
                                                                "……");
    }

    void importAllWalksEveryPage()
    {
        QFETCH(int, total);
        QFETCH(int, pages);
        QFETCH(QList<int>, refused);
        QFETCH(int, endKind);
        QFETCH(QString, ending);
        // Set before the dialog is opened, since choosing the server already loads the first page.
        m_panelTotals[3] = total;
        m_service->replyWith("web.import", [refused](const RecordedRequest &request) {
            const int id = request.field("bt_sid").toInt();
            if (!refused.contains(id))
                return ScriptedReply::json(QStringLiteral("{\"code\":0,\"msg\":\"\"}"));
            const QString name = request.field("bt_web_name");
            // The reason depends on the id, so that the summary must pair each site with its own
            // message: ids divisible by 5 get one text, the others a text with their name.
            return ScriptedReply::json(failure(1, id % 5 == 0 ? QStringLiteral("服务器面板中没有该网站")
                                                              : QStringLiteral("网站 %1 已导入").arg(name)));
        });
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = openWithFirstServer(done);
        QVERIFY(d);
        // Typed, not searched: the run still asks with it.
        QVERIFY(Ui::typeText(d->searchField(), QStringLiteral("s")));
        // The search made on opening is already answered. The hold therefore catches the run's own
        // request for page 1 and keeps the opening toast up long enough to be checked.
        m_service->hold("host.web.search");
        QVERIFY(startImportAll(d));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("准备导入所有站点")));
        m_service->release("host.web.search");
        // The limit is generous because a run sends one request per site, up to 250 of them.
        QVERIFY(Ui::waitForOverlay(Kind(endKind), ending, 90000));
        if (!refused.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("site-import-refusals-%1").arg(refused.size()));
        QVERIFY(!d->isImportingAll());
        QStringList expected;
        for (int page = 1; page <= pages; ++page)
            expected.append(QStringLiteral("host_id=3&page=%1&keyword=s").arg(page));
        // Starts at 1 to leave out the search made when the server was chosen, which had no
        // keyword.
        QCOMPARE(searchLines(1), expected);
        const QList<RecordedRequest> imports = m_service->requests("web.import");
        QCOMPARE(imports.size(), total);
        // The sites must go out in panel order, without gaps or repeats: request i carries id i +
        // 1, also across page borders and after a refusal.
        for (int i = 0; i < imports.size(); ++i)
            QCOMPARE(imports.at(i).field("bt_sid"), QString::number(i + 1));
        // The right column still shows the first page only.
        QCOMPARE(d->siteTiles().size(), std::min(total, 100));
    }

    void failingPageEndsTheRunAndFailingSiteDoesNot()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = openWithFirstServer(done);
        QVERIFY(d);
        // Site 2 fails, the run goes on; page 2 fails, the run ends there.
        m_service->replyWith("web.import", [](const RecordedRequest &request) {
            if (request.field("bt_sid") == QLatin1String("2"))
                return ScriptedReply::json(failure(3, "网站已存在"));
            return ScriptedReply::json(QStringLiteral("{\"code\":0,\"msg\":\"\"}"));
        });
        // Replaces the answer set in init(): page 2 fails, while other pages come from a panel of
        // 250 sites.
        m_service->replyWith("host.web.search", [](const RecordedRequest &request) {
            if (request.field("page") == QLatin1String("2"))
                return ScriptedReply::json(failure(8, "面板超时"));
            return ScriptedReply::json(sitesPage(250, request.field("page").toInt()));
        });
        QList<std::pair<int, QString>> toasts;
        // Notes the toast on show when the request for site 3 arrives. By then the refusal of site
        // 2 must be visible, which could not be told from the state after the run.
        QObject::connect(m_service.get(), &ScriptedService::requestReceived, this,
                         [&toasts](const RecordedRequest &request) {
                             if (request.method == QLatin1String("web.import") && request.field("bt_sid") == "3")
                                 toasts.append({int(Ui::overlay().kind), Ui::overlay().text});
                         });
        QVERIFY(startImportAll(d));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("面板超时"), 60000));
        // Page 3 would exist with 250 sites, but it is not asked for after the failure of page 2.
        QCOMPARE(searchLines(1), (QStringList{"host_id=3&page=1&keyword=", "host_id=3&page=2&keyword="}));
        // All 100 sites of page 1 were sent, with the refused one among them.
        QCOMPARE(m_service->count("web.import"), 100);
        // The failed site's message showed before the next site went out.
        QCOMPARE(toasts, (QList<std::pair<int, QString>>{{int(Kind::Info), QStringLiteral("网站已存在")}}));
        // Leaves time for a late message or a further request, either of which would change the
        // checks that follow.
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().text, QStringLiteral("面板超时"));
        // One search from choosing the server and two from the run.
        QCOMPARE(m_service->count("host.web.search"), 3);
        QVERIFY(!d->isImportingAll());
    }

    void serverAndTextAreTakenOnceAndASecondRunStartsNothing()
    {
        // Server 3 has three sites and server 4 only one, so a run that moved to the other server
        // would show in the number of imports and in their host id.
        m_panelTotals = {{3, 3}, {4, 1}};
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = openWithFirstServer(done);
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->searchField(), QStringLiteral("blog")));
        // Stops the run at its first site, with server and keyword already taken.
        m_service->hold("web.import");
        QVERIFY(startImportAll(d));
        QVERIFY(m_service->waitForRequest("web.import", 1));
        QVERIFY(d->isImportingAll());

        // The first site's toast lets the operator act: another server, other text.
        m_service->release("web.import");
        // The released reply lets the first site finish, and the new hold stops the second. The
        // run then stands still in the middle while the test changes the server and the text.
        m_service->hold("web.import");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("s1.cn导入成功")));
        QVERIFY(m_service->waitForRequest("web.import", 2));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(d->searchField(), QStringLiteral("news")));
        // The third search: the first choice, the run's page 1 and now this choice.
        QVERIFY(choose(d, 1, 3));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(d->selectedServer().integer("id"), 4);
        // A second "全部导入" while the first runs asks nothing and starts nothing.
        QVERIFY(Ui::click(d->importAllLink()));
        // The wait gives a confirmation time to appear if the click were to open one.
        QTest::qWait(50);
        QCOMPARE(currentAlert(), nullptr);

        m_service->release("web.import");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功导入所有站点"), 10000));
        // The run searched with "blog", the text at its start. Neither "news" nor server 4 found
        // its way into it, and the last line comes from the choice made by hand.
        QCOMPARE(searchLines(),
                 (QStringList{"host_id=3&page=1&keyword=", "host_id=3&page=1&keyword=blog", "host_id=4&page=1&keyword="}));
        const QList<RecordedRequest> imports = m_service->requests("web.import");
        QCOMPARE(imports.size(), 3);
        // All three imports name server 3, including those sent after server 4 was selected.
        for (const RecordedRequest &request : imports)
            QCOMPARE(request.field("host_id"), QStringLiteral("3"));
        QVERIFY(!d->isImportingAll());
    }

    void runGoesOnAfterTheDialogCloses()
    {
        // Two sites: one is under way when the dialog closes, and the other still has to be sent
        // afterwards.
        m_panelTotals = {{3, 2}};
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SiteImportDialog> d = openWithFirstServer(done);
        QVERIFY(d);
        m_service->hold("web.import");
        QVERIFY(startImportAll(d));
        QVERIFY(m_service->waitForRequest("web.import", 1));
        d->close();
        // The dialog finishes at once and does not wait for the run, whose first reply is still
        // held.
        QTRY_VERIFY(done->done);
        m_service->release("web.import");
        // The closing toast appears although the dialog is gone, so the run may not depend on the
        // dialog still existing.
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功导入所有站点"), 10000));
        // The second import was sent after the dialog had closed.
        QCOMPARE(m_service->count("web.import"), 2);
    }
};

// Creates the application object and runs the slots. The moc output follows because the class with
// Q_OBJECT is declared in this source file.
QTEST_MAIN(TestSiteImportDialog)
#include "tst_site_import_dialog.moc"
