// The server list page against the scripted service: the load, the cards and
// the count line, search, the selection rules, single and bulk deletion, the
// installing check of the panel actions, the tap to the site list, and the
// lazily built cards.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "servers/AntiBruteForceDialog.h"
#include "servers/PanelLoginDialog.h"
#include "servers/ServerCardList.h"
#include "servers/ServerFormDialog.h"
#include "servers/ServerListPage.h"
#include "sites/list/SiteListPage.h"
#include "servers/ServerStatusPanel.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Builds one server record in the shape the scripted replies carry. An empty alias makes the card
// fall back to the name, and bt_status picks the path of the panel actions: the default 1 opens
// them at once, while 0 makes the page read the server again first.
Map host(qint64 id, const QString &name, const QString &alias = {}, qint64 btStatus = 1)
{
    return Map{{"id", id},         {"name", name},         {"port", qint64(22)}, {"user", "root"},
               {"password", ""},   {"ssh_id", qint64(0)},  {"alias", alias},     {"panel_name", "bt"},
               {"bt_status", btStatus}, {"cpu", qint64(2)}, {"mem", 4},           {"os", "Debian 12"}};
}

// Wraps the records in a successful search reply. An empty list is still a success with code 0,
// which is how the tests reach the empty state without an error.
QString listReply(const QList<Map> &hosts)
{
    QVariantList list;
    for (const Map &h : hosts)
        list.append(QVariant::fromValue(h));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"host_list", list}});
}

// A reply the page must treat as refused. The message is what the tests then look for in the
// overlay, so each caller passes a distinct sentence.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// The bare success reply, for calls whose answer carries no record. Whatever changes in a row
// after it must come from the client side.
const QString Ok = QStringLiteral("{\"code\":0,\"msg\":\"\"}");

} // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every one and around
// every data row. No test can therefore lean on rows, request counts or scripted replies left by
// another.
class TestServerListPage final : public QObject
{
    Q_OBJECT

private:
    // Declared before the app, so that even without cleanup the app would be destroyed first and
    // the service it talks to last.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null when the top page is of another type, for instance after a tap has opened the site
    // list. Tests that navigate keep their own pointer instead of asking again.
    ServerListPage *page() const { return qobject_cast<ServerListPage *>(m_app->topPage()); }

    // Opens the page and returns once its first load is finished. The reply is scripted before the
    // page opens because opening sends the search. Any failed step gives null, so callers check
    // the pointer first. The load already counts as one host.search, so a later search is the
    // second.
    QPointer<ServerListPage> openWith(const QList<Map> &hosts)
    {
        m_service->reply("host.search", listReply(hosts));
        m_app->open(QStringLiteral("/site/host"));
        QPointer<ServerListPage> p = page();
        if (!p || !m_service->waitForRequest("host.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return p;
    }

    // Reads the titles from the card widgets, whereas rowNames reads the page's data. Comparing
    // both shows that the view has followed the rows. It suits short lists, since a long one has
    // cards only near the visible part.
    static QStringList cardTitles(ServerListPage *p)
    {
        QStringList titles;
        for (ServerCard *card : p->cards())
            titles.append(card->titleLabel()->text());
        return titles;
    }

    static QStringList rowNames(ServerListPage *p)
    {
        QStringList names;
        for (const Map &row : p->rows())
            names.append(row.text("name"));
        return names;
    }

    // Finds a card by server id and not by position, so it still hits the right one after rows are
    // added or removed. Null means no card with that id is built at the moment, as for a server
    // scrolled far out of view.
    static ServerCard *card(ServerListPage *p, qint64 id)
    {
        for (ServerCard *c : p->cards()) {
            if (c->hostId() == id)
                return c;
        }
        return nullptr;
    }

    // Confirms the permanent-delete alert and returns its sentence.
    static QString confirmDelete()
    {
        Alert *alert = nullptr;
        // The alert may appear only after the event loop has run, so this polls. The lambda also
        // stores the pointer that the code below uses; a timeout returns an empty string, which
        // the callers' checks reject.
        if (!QTest::qWaitFor([&] { return (alert = currentAlert()) != nullptr; }))
            return {};
        // Both texts are copied before the alert is answered, because answering closes it and the
        // widgets may no longer be there to read.
        const QString text = TapArea::visibleTextOf(alert->content());
        const QString description = alert->description();
        if (!answerPermanentDelete(alert, QStringLiteral("确认删除")))
            return {};
        // Prefers the description and falls back to all visible text, so a caller checking only
        // for a non-empty result still passes when the alert has no separate description.
        return description.isEmpty() ? text : description;
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        // The address must be set before the app is created, so that the first request already
        // goes to this test's own service. The session is reset before the configuration and the
        // admin are filled in, so that nothing from an earlier test remains in it.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The app goes first, while the service still exists, and the deferred deletions are
        // flushed last, so that widgets of this test do not live on into the next.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void loadsTheServersAsCards()
    {
        m_service->reply("host.search", listReply({host(1, "203.0.113.10", "主站"), host(2, "198.51.100.7"),
                                                   host(3, "web.example.com", "备用")}));
        // Holding the reply keeps the request open long enough to see the loading overlay. Without
        // it the answer could arrive before the check and the overlay would already be gone.
        m_service->hold("host.search");
        m_app->open(QStringLiteral("/site/host"));
        const QPointer<ServerListPage> p = page();
        QVERIFY(p);
        QVERIFY(m_service->waitForRequest("host.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("host.search");
        QVERIFY(Ui::waitForOverlayGone());

        // "keyword" is sent even when empty.
        QCOMPARE(m_service->last("host.search").textFields(),
                 (QList<std::pair<QString, QString>>{{"method", "host.search"}, {"keyword", ""}}));
        // The second server has no alias, so its card shows the name; the other two show their
        // alias.
        QCOMPARE(cardTitles(p), (QStringList{"主站", "198.51.100.7", "备用"}));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 3 台服务器"));
        QCOMPARE(p->frame()->title(), QStringLiteral("服务器"));
        QVERIFY(!p->frame()->backButton());
        QVERIFY(Ui::findByHint(QStringLiteral("搜索服务器IP、别名..."), p));
        QVERIFY(Ui::findByToolTip(QStringLiteral("RSA密钥"), p));
        QVERIFY(Ui::findByToolTip(QStringLiteral("添加服务器"), p));
        for (ServerCard *c : p->cards()) {
            QCOMPARE(c->height(), ServerCardList::CardHeight);
            // The tips are plain char literals, so they need fromUtf8 before the lookup; QVERIFY2
            // prints the tip to tell which button is missing.
            for (const char *tip : {"访问宝塔面板", "一键防爆破", "编辑", "删除"})
                QVERIFY2(c->actionButton(QString::fromUtf8(tip)), tip);
            QVERIFY(c->statusPanel());
            // The panel must hold the record of its own card. Comparing ids on every card catches
            // a panel bound to a neighbouring row.
            QCOMPARE(c->statusPanel()->host().integer("id"), c->hostId());
        }
        QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("全选"));
        Ui::saveShot(m_app->window(), QStringLiteral("server-list-page"));
    }

    void aFailedLoadShowsTheEmptyStateUnderTheErrorToast()
    {
        m_service->reply("host.search", failure(-1, QStringLiteral("数据库忙")));
        m_app->open(QStringLiteral("/site/host"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("数据库忙")));
        // Gives anything that still runs after the failed load time to act, then checks again that
        // the error toast has not been replaced or cleared by it.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(page()->rows().isEmpty());
        QVERIFY(Ui::findByText(QStringLiteral("您还没有添加服务器"), page()));
        QVERIFY(Ui::findByText(QStringLiteral("请点击右上角的\"+\"，添加服务器！"), page()));
    }

    void searchesWithTheTypedKeyword()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "203.0.113.10"), host(2, "198.51.100.7")});
        QVERIFY(p);
        // Select-all is switched on before searching so that the later check can show that a new
        // result list does not reset the selection.
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->selection().checkAll());

        // Empty keyword: refused locally.
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入服务器IP或别名")));
        // The single request is the one from the first load; the refused search added none.
        QCOMPARE(m_service->count("host.search"), 1);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("host.search", listReply({host(2, "198.51.100.7")}));
        QVERIFY(Ui::typeText(p->searchField(), QStringLiteral("198")));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        // Waits for a total of two, the load and this search. Waiting for just one would succeed
        // at once on the load and read the old rows.
        QVERIFY(m_service->waitForRequest("host.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("host.search").field("keyword"), QStringLiteral("198"));
        QCOMPARE(rowNames(p), QStringList{"198.51.100.7"});
        QVERIFY(p->selection().checkAll()); // the selection stays

        // A failure keeps the rows.
        m_service->reply("host.search", failure(-1, QStringLiteral("查询失败")));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("查询失败")));
        QCOMPARE(rowNames(p), QStringList{"198.51.100.7"});
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Nothing found: the empty state.
        m_service->reply("host.search", listReply({}));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), p)));
        // The fourth request: the load, the search that found one server, the failed search and
        // this one. A failed search counts as well, since it did reach the service.
        QVERIFY(m_service->waitForRequest("host.search", 4));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(p->rows().isEmpty());
        QVERIFY(Ui::findByText(QStringLiteral("您还没有添加服务器"), p)->isVisible());
    }

    void selectionFollowsTicksAndSelectAll()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com"), host(2, "b.example.com"),
                                                     host(3, "c.example.com")});
        QVERIFY(p);
        // Ticks the box directly. The page's selection is then polled, because it may follow only
        // when the event loop runs.
        card(p, 2)->checkbox()->toggle();
        QTRY_VERIFY(p->isSelected(2));
        QVERIFY(!p->isSelected(1));
        QCOMPARE(p->selection().checkIds(), QList<qint64>{2});

        // Select all empties the lists; unticking one keeps the mode and relabels the box.
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->selection().checkAll());
        QVERIFY(p->selection().checkIds().isEmpty());
        QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("取消全选"));
        for (ServerCard *c : p->cards())
            QVERIFY(c->checkbox()->isChecked());
        // In select-all mode an untick is recorded as an exception instead of ending the mode.
        // With servers 1, 2 and 3, unticking 3 leaves checkAll true, checkIds empty and uncheckIds
        // holding 3, so 1 and 2 are still selected.
        card(p, 3)->checkbox()->toggle();
        QTRY_VERIFY(!p->isSelected(3));
        QCOMPARE(p->selection().uncheckIds(), QList<qint64>{3});
        QVERIFY(p->selection().checkAll());
        // The label and the box tell whether everything is ticked, not whether the mode is on:
        // here checkAll is true while the box is clear and offers to select all again.
        QCOMPARE(p->selectAllLabel()->text(), QStringLiteral("全选"));
        QVERIFY(!p->selectAllBox()->isChecked());
    }

    void selectAllAndBulkDeleteAreRefusedWithoutServers()
    {
        const QPointer<ServerListPage> p = openWith({});
        QVERIFY(p);
        p->selectAllBox()->toggle();
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("暂无服务器，不支持全选。")));
        // The toggle did tick the box, so the page has to clear it again after refusing; otherwise
        // the box would show a selection that does not exist.
        QTRY_VERIFY(!p->selectAllBox()->isChecked());
        QVERIFY(!p->selection().checkAll());
        // The first notice is dismissed before the next step, so that the following wait can only
        // be met by the new message.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::clickText(QStringLiteral("删除"), p->frame()->bottomBar()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请勾选需要删除的服务器")));
        QVERIFY(!currentAlert());
    }

    void bulkDeleteStopsAtTheFirstFailure()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com"), host(2, "b.example.com"),
                                                     host(3, "c.example.com")});
        QVERIFY(p);
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->selection().checkAll());
        // Answers by server id: 1 succeeds, 2 is refused, and 3 would succeed if it were ever
        // asked for. That makes a loop that carries on after the failure visible in both the
        // request count and the rows.
        m_service->replyWith("host.delete", [](const RecordedRequest &request) {
            return ScriptedReply::json(request.field("host_id") == QLatin1String("2")
                                           ? failure(-1, QStringLiteral("服务器正忙"))
                                           : Ok);
        });
        QVERIFY(Ui::clickText(QStringLiteral("删除"), p->frame()->bottomBar()));
        QCOMPARE(confirmDelete(), QStringLiteral("该操作将永久删除 所选服务器及网站，且无法撤销。是否继续该操作？"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("服务器正忙")));
        // One request for server 1 and one for server 2, none for 3. Only the confirmed deletion
        // leaves the list, so three rows become two and the count line follows.
        QCOMPARE(m_service->count("host.delete"), 2);
        QCOMPARE(rowNames(p), (QStringList{"b.example.com", "c.example.com"}));
        QVERIFY(p->selection().checkAll()); // the selection is left as it was
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 2 台服务器"));
    }

    void bulkDeleteInSelectAllModeWithEveryRowUntickedDeletesNothing()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com"), host(2, "b.example.com")});
        QVERIFY(p);
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->selection().checkAll());
        card(p, 1)->checkbox()->toggle();
        card(p, 2)->checkbox()->toggle();
        // Both unticks must have arrived before the delete is pressed. With only one recorded, the
        // other server would still count as selected and be deleted.
        QTRY_COMPARE(p->selection().uncheckIds().size(), 2);
        QVERIFY(Ui::clickText(QStringLiteral("删除"), p->frame()->bottomBar()));
        // The alert still appears, since select-all mode is on although no server remains
        // selected. The refusal for an empty selection does not apply here.
        QVERIFY(!confirmDelete().isEmpty());
        QTRY_VERIFY(!currentAlert());
        // A count of zero proves something only after the service has gone quiet; checked right
        // after the alert, it could miss a request still on its way.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("host.delete"), 0);
        QCOMPARE(p->rows().size(), 2);
    }

    void deletesOneServerById()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com", "主站"), host(2, "b.example.com")});
        QVERIFY(p);
        m_service->reply("host.delete", Ok);
        // Keeps the deletion pending, so that the overlay can be checked while the request is
        // running. The row is awaited only after the release.
        m_service->hold("host.delete");
        QVERIFY(Ui::click(card(p, 1)->actionButton(QStringLiteral("删除"))));
        QCOMPARE(confirmDelete(), QStringLiteral("该操作将永久删除 服务器主站及网站，且无法撤销。是否继续该操作？"));
        QVERIFY(m_service->waitForRequest("host.delete"));
        QCOMPARE(m_service->last("host.delete").field("host_id"), QStringLiteral("1"));
        QCOMPARE(Ui::overlay().kind, Kind::None); // no loading overlay
        m_service->release("host.delete");
        QTRY_COMPARE(rowNames(p), QStringList{"b.example.com"});

        // A refusal keeps the row.
        m_service->reply("host.delete", failure(-1, QStringLiteral("删除失败")));
        QVERIFY(Ui::click(card(p, 2)->actionButton(QStringLiteral("删除"))));
        QVERIFY(!confirmDelete().isEmpty());
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        QCOMPARE(rowNames(p), QStringList{"b.example.com"});
    }

    // Supplies four rows: each of the two panel actions with a server still installing and with a
    // failed read. The overlay kind travels as an int and is cast back in the test.
    void panelActionsWaitForTheInstallation_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("hostReply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The fresh record says -1 while the list is opened with 0. The difference lets the test
        // tell whether the row was overwritten by what was read.
        const QString installing = Json::stringify(Map{{"code", 0}, {"msg", ""},
                                                       {"host", QVariant::fromValue(host(1, "a.example.com", {}, -1))}});
        for (const char *action : {"访问宝塔面板", "一键防爆破"}) {
            QTest::addRow("%s still installing", action)
                << QString::fromUtf8(action) << installing << int(Kind::Info) << QStringLiteral("正在安装，请稍等。");
            QTest::addRow("%s read fails", action) << QString::fromUtf8(action)
                                                   << failure(-1, QStringLiteral("读取失败")) << int(Kind::Error)
                                                   << QStringLiteral("读取失败");
        }
    }

    void panelActionsWaitForTheInstallation()
    {
        QFETCH(QString, action);
        QFETCH(QString, hostReply);
        QFETCH(int, kind);
        QFETCH(QString, message);
        // A bt_status of 0 is what sends the page to host.get before it opens anything; with 1 it
        // would go straight to the dialog.
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com", {}, 0)});
        QVERIFY(p);
        m_service->reply("host.get", hostReply);
        QVERIFY(Ui::click(card(p, 1)->actionButton(action)));
        QVERIFY(m_service->waitForRequest("host.get"));
        QCOMPARE(m_service->last("host.get").field("host_id"), QStringLiteral("1"));
        QVERIFY(Ui::waitForOverlay(Kind(kind), message));
        // Both outcomes end at the message, so neither action may have opened its dialog.
        QVERIFY(!m_app->topDialog());
        QCOMPARE(p->rows().first().integer("bt_status"), 0); // the row itself is not replaced
    }

    void installedServersOpenTheirActionsWithoutReading()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com", "主站")});
        QVERIFY(p);
        // Scripted before the click because the login dialog asks for these defaults as it opens.
        m_service->reply("host.bt.default.get",
                         Json::stringify(Map{{"code", 0}, {"msg", ""},
                                             {"bt_default", QVariant::fromValue(Map{
                                                                {"panel_url", "https://203.0.113.10:8888/a"},
                                                                {"username", "u1"}, {"password", "p1"}})}}));
        QVERIFY(Ui::click(card(p, 1)->actionButton(QStringLiteral("访问宝塔面板"))));
        QTRY_VERIFY(qobject_cast<PanelLoginDialog *>(m_app->topDialog()));
        QVERIFY(m_service->waitForRequest("host.bt.default.get"));
        QCOMPARE(m_service->last("host.bt.default.get").field("host_id"), QStringLiteral("1"));
        QVERIFY(Ui::waitForOverlayGone());
        // The dialog is closed and awaited before the second action, so that the next look at the
        // top dialog cannot find this one.
        QVERIFY(Ui::click(qobject_cast<PanelLoginDialog *>(m_app->topDialog())->closeButton()));
        QTRY_VERIFY(!m_app->topDialog());

        QVERIFY(Ui::click(card(p, 1)->actionButton(QStringLiteral("一键防爆破"))));
        QTRY_VERIFY(qobject_cast<AntiBruteForceDialog *>(m_app->topDialog()));
        QCOMPARE(qobject_cast<AntiBruteForceDialog *>(m_app->topDialog())->serverText(),
                 QStringLiteral("主站 - a.example.com"));
        // Checked at the end so that it covers both actions: a server already marked installed is
        // never read again.
        QCOMPARE(m_service->count("host.get"), 0);
    }

    // An accepted anti-brute-force apply lands in the row; a refused one does not.
    void acceptedAntiBruteForceSettingsLandInTheRow()
    {
        // The starting record has the protection off and deliberately carries no cc_band_time, so
        // the checks at the end can tell saved values from those that were there before.
        Map row = host(1, "a.example.com");
        const Map fail2ban{{"status", false}, {"cc", true},      {"scan", false},
                           {"web_old", true}, {"web_new", false}, {"cc_max_try", qint64(5)}};
        row.insert("config", QVariant::fromValue(Map{{"fail2Ban", QVariant::fromValue(fail2ban)}}));
        const QPointer<ServerListPage> p = openWith({row});
        QVERIFY(p);
        QVERIFY(Ui::click(card(p, 1)->actionButton(QStringLiteral("一键防爆破"))));
        QTRY_VERIFY(qobject_cast<AntiBruteForceDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<AntiBruteForceDialog *>(m_app->topDialog());
        m_service->reply("host.config.set", failure(-1, QStringLiteral("SSH连接失败")));
        QVERIFY(Ui::click(dialog->statusOnBox()));
        QVERIFY(Ui::click(dialog->applyButton()));
        // The refusal is shown as an Info notice here, not as an Error as for the other failed
        // calls. The dialog stays open with its settings, so the same pointer serves the second
        // attempt.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("SSH连接失败")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!p->rows().first().map("config").map("fail2Ban").flag("status"));

        m_service->reply("host.config.set", Ok);
        QVERIFY(Ui::click(dialog->applyButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("防爆破设置成功")));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(!m_app->topDialog());
        // Polled because the page may take over the accepted settings only after the dialog has
        // closed.
        QTRY_VERIFY(p->rows().first().map("config").map("fail2Ban").flag("status"));
        const Map stored = p->rows().first().map("config").map("fail2Ban");
        QCOMPARE(stored.integer("cc_max_try"), 5);
        // Neither the starting record nor the bare success reply contains this value, so it must
        // come from the settings the client applied. It shows that the whole set is stored in the
        // row, not just the changed switch.
        QCOMPARE(stored.integer("cc_band_time"), 86400);
    }

    // Added servers come first; an edit replaces its row only once the service saved it.
    void addAndEditGoThroughTheServerForm()
    {
        const QPointer<ServerListPage> p = openWith({host(1, "a.example.com")});
        QVERIFY(p);
        m_service->reply("ssh.search", QStringLiteral("{\"code\":0,\"msg\":\"\",\"ssh_list\":[]}"));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("添加服务器"), p)));
        QTRY_VERIFY(qobject_cast<ServerFormDialog *>(m_app->topDialog()));
        auto *form = qobject_cast<ServerFormDialog *>(m_app->topDialog());
        QVERIFY(Ui::typeText(form->addressField(), QStringLiteral("198.51.100.20")));
        QVERIFY(Ui::typeText(form->passwordField(), QStringLiteral("pw")));
        m_service->reply("host.add", Json::stringify(Map{{"code", 0}, {"msg", ""},
                                                          {"host", QVariant::fromValue(host(2, "198.51.100.20"))}}));
        QVERIFY(Ui::click(form->submitButton()));
        // The new row is built from the record in the reply and goes to the front, ahead of the
        // server that was loaded first.
        QTRY_COMPARE(rowNames(p), (QStringList{"198.51.100.20", "a.example.com"}));
        QVERIFY(Ui::waitForOverlayGone());
        // The cards are awaited separately from the rows, since the view may be rebuilt later than
        // the data changes.
        QTRY_COMPARE(cardTitles(p), (QStringList{"198.51.100.20", "a.example.com"}));

        // A refused edit leaves the row as the service holds it.
        QVERIFY(Ui::click(card(p, 1)->actionButton(QStringLiteral("编辑"))));
        QTRY_VERIFY(qobject_cast<ServerFormDialog *>(m_app->topDialog()));
        // Each opening is looked up afresh; the form from the add step has been closed and its
        // pointer must not be used again.
        form = qobject_cast<ServerFormDialog *>(m_app->topDialog());
        form->aliasField()->setText(QStringLiteral("新别名"));
        form->passwordField()->setText(QStringLiteral("pw"));
        m_service->reply("host.update", failure(-1, QStringLiteral("SSH登录失败")));
        QVERIFY(Ui::click(form->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("SSH登录失败")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // A refused edit leaves the form open, so it has to be closed by hand before the row is
        // checked and the form is opened again.
        QVERIFY(Ui::click(form->cancelButton()));
        QTRY_VERIFY(!m_app->topDialog());
        QCOMPARE(p->rows().at(1).text("alias"), QString());
        QCOMPARE(card(p, 1)->title(), QStringLiteral("a.example.com"));

        // A saved edit replaces it.
        QVERIFY(Ui::click(card(p, 1)->actionButton(QStringLiteral("编辑"))));
        QTRY_VERIFY(qobject_cast<ServerFormDialog *>(m_app->topDialog()));
        form = qobject_cast<ServerFormDialog *>(m_app->topDialog());
        form->aliasField()->setText(QStringLiteral("新别名"));
        form->passwordField()->setText(QStringLiteral("pw"));
        // The row takes the record from this reply, so the reply has to carry the new alias
        // itself.
        m_service->reply("host.update", Json::stringify(Map{{"code", 0}, {"msg", ""},
                                                             {"host", QVariant::fromValue(host(1, "a.example.com",
                                                                                               "新别名"))}}));
        QVERIFY(Ui::click(form->submitButton()));
        QTRY_VERIFY(!m_app->topDialog());
        // The list takes the saved record when its handler resumes, from the event loop.
        QTRY_COMPARE(p->rows().at(1).text("alias"), QStringLiteral("新别名"));
        QTRY_COMPARE(card(p, 1)->title(), QStringLiteral("新别名"));
    }

    void aTapOpensTheServersSites()
    {
        // Ids 7 and 8 differ from the row positions 0 and 1, so passing an index instead of an id
        // would show up. Server 8 has no alias, which makes its name the title handed to the site
        // list.
        const QPointer<ServerListPage> p = openWith({host(7, "a.example.com", "主站"), host(8, "b.example.com")});
        QVERIFY(p);
        QVERIFY(Ui::click(card(p, 8)->titleLabel()));
        QTRY_VERIFY(qobject_cast<SiteListPage *>(m_app->topPage()));
        auto *sites = qobject_cast<SiteListPage *>(m_app->topPage());
        QVERIFY(sites->routeArgument());
        QCOMPARE(sites->routeArgument()->integer("host_id"), 8);
        QCOMPARE(sites->routeArgument()->text("title"), QStringLiteral("b.example.com"));
    }

    void buildsOnlyTheCardsNearTheVisiblePart()
    {
        QList<Map> hosts;
        for (int i = 1; i <= 40; ++i)
            hosts.append(host(i, QStringLiteral("10.0.0.%1").arg(i)));
        const QPointer<ServerListPage> p = openWith(hosts);
        QVERIFY(p);
        // The count comes from all rows, not from the cards built so far.
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 40 台服务器"));
        const QList<int> first = p->cardList()->builtIndexes();
        QVERIFY(!first.isEmpty());
        QCOMPARE(first.first(), 0);
        // The limit is loose on purpose, as the exact number depends on the window height. It only
        // has to be well below 40 to show that cards are built lazily.
        QVERIFY2(first.size() < 15, qPrintable(QString::number(first.size())));

        QScrollBar *bar = p->cardList()->verticalScrollBar();
        // The built cards are read directly after the jump with no wait between, so the list must
        // update them while the scroll value changes. Pointers to cards near the top must not be
        // kept across it.
        bar->setValue(bar->maximum());
        const QList<int> last = p->cardList()->builtIndexes();
        // Indexes start at 0 and ids at 1, so index 39 is the server with id 40.
        QCOMPARE(last.last(), 39);
        QVERIFY(!last.contains(0));
        QVERIFY(last.size() < 15);
        ServerCard *bottom = card(p, 40);
        QVERIFY(bottom);
        QCOMPARE(bottom->titleLabel()->text(), QStringLiteral("10.0.0.40"));

        // While the pointer is in a log box the wheel does not scroll the cards.
        const int before = bar->value();
        p->cardList()->setScrollingEnabled(false);
        // The positive delta scrolls up. The bar stands at its maximum, where scrolling down would
        // change nothing in any case and the check would pass without proving anything.
        QWheelEvent wheel(QPointF(50, 50), p->cardList()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the value can be compared at once.
        QCoreApplication::sendEvent(p->cardList()->viewport(), &wheel);
        QCOMPARE(bar->value(), before);
    }
};

// Supplies main with the application object that the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestServerListPage)
#include "tst_server_list_page.moc"
