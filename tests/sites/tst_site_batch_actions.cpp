// The batch actions of the site list against the scripted service: the
// guards of an empty selection, the delete dialogs and their three ways,
// the deletion of one site from another page, clearing messages, inserting a
// site code, stopping every task, and the argument map of the batch SQL and
// title/description/keyword pages.

#include "support/ScriptedService.h"
#include "support/SiteListFixture.h"
#include "support/UiHelpers.h"

#include "controls/TreeView.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/RouteTable.h"
#include "sites/list/SiteBatchActions.h"
#include "sites/list/SiteCard.h"
#include "sites/list/SiteListPage.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using Kind = OverlayState::Kind;
using SiteListFixture::failure;
using SiteListFixture::listReply;

namespace {

// A list row with the fixture's fields and the given msg; the task tests use it to give a site a
// running task's text.
Map site(qint64 id, const QString &msg = {})
{
    return SiteListFixture::site(id, Map{{"msg", msg}});
}

// Builds the answer to code.web.search. The pairs keep their order, which is the order the picker
// is expected to show; no pairs give an empty code_list, the "no codes yet" case.
QString codesReply(const QList<std::pair<qint64, QString>> &codes)
{
    QVariantList list;
    for (const auto &[id, name] : codes)
        list.append(QVariant::fromValue(Map{{"id", id}, {"name", name}}));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"code_list", list}});
}

// The batch pages are built as plain pages that keep their argument, so that
// what the list hands over is read as it came.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    // "/below" stands for some other page from which a deletion can start. Routes not named here
    // get their real page, so the list that opens after a batch is a real one.
    if (route == QLatin1String("/site/web_run_sql") || route == QLatin1String("/site/web_run_tdk")
        || route == QLatin1String("/below")) {
        auto *page = new Page;
        // The object name is how a test recognises which route ended up on top.
        page->setObjectName(route);
        page->setRouteArgument(argument);
        return page;
    }
    return generateRoute(route, argument);
}

// The data tables name an action by its label and this picks the coroutine. Callers may drop the
// returned task: a QCoro task starts running at once and goes on after its handle is gone.
QCoro::Task<void> runAction(const QString &label, SiteListPage *page)
{
    if (label == QStringLiteral("删除"))
        return deleteSelectedSites(page);
    if (label == QStringLiteral("设置TDK"))
        return openSiteTdkPage(page);
    if (label == QStringLiteral("执行SQL"))
        return openSiteSqlPage(page);
    if (label == QStringLiteral("广告代码"))
        return insertCodeIntoSelection(page);
    if (label == QStringLiteral("清除消息"))
        return clearSelectedTips(page);
    // A label that matches none of the above ends here, so a new action needs its own branch
    // before its row is added.
    return stopAllSiteTasks(page);
}

// The alert on top once it can be answered, other than previous (a new alert
// may take the address of one that is gone, hence the QPointer).
Alert *waitForAlert(const QPointer<Alert> &previous = nullptr)
{
    Alert *alert = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        alert = currentAlert();
        // An alert counts once its first button can be reached, so that an answer given right
        // afterwards is not lost on a dialog still opening. With no previous alert, whichever is
        // current will do.
        return alert && alert != previous.data() && Ui::isReachable(alert->buttons().value(0));
    });
    // On a timeout alert may still point to one that was found but could not be answered, so the
    // result of the wait decides.
    return shown ? alert : nullptr;
}

QString permanentSentence(const QString &what)
{
    return QStringLiteral("该操作将永久删除 ") + what + QStringLiteral("，且无法撤销。是否继续该操作？");
}

// A missing label gives a null string, so the comparison in the test fails with a readable message
// instead of dereferencing null.
QString permanentTextOf(Alert *alert)
{
    auto *label = alert->findChild<QLabel *>(QStringLiteral("permanentDeleteText"));
    return label ? label->text() : QString();
}

} // namespace

// The tests start an action without awaiting it, then answer its dialogs in turn while the event
// loop runs. Where a state between request and answer matters, the method is held on the service,
// the state is checked, and the release lets the action finish.
class TestSiteBatchActions final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null when the top page is not a site list, which waitForNewList() relies on while the stack
    // is changing.
    SiteListPage *listPage() const { return qobject_cast<SiteListPage *>(m_app->topPage()); }

    // The result is a QPointer because a successful batch replaces this page while the test still
    // refers to it.
    QPointer<SiteListPage> openList(const QList<Map> &sites, std::optional<Map> argument = std::nullopt)
    {
        return SiteListFixture::openQuietList(*m_service, *m_app, sites, std::move(argument));
    }

    // Ticks sites one by one, or switches select-all on for "all".
    static bool select(SiteListPage *page, const QList<qint64> &ids, bool all = false)
    {
        // With all set the ids are ignored, so a table may pass the same ids for both cases.
        if (all) {
            page->selectAllBox()->toggle();
            return QTest::qWaitFor([&] { return page->batchSelection().checkAll(); });
        }
        // Toggling flips a box, so the ids must be unticked beforehand.
        for (const qint64 id : ids) {
            if (!page->card(id))
                return false;
            page->card(id)->checkbox()->toggle();
        }
        // The order counts as well: ticking 8 and then 5 must give the selection 8, 5 and not the
        // order of the list.
        return QTest::qWaitFor([&] { return page->batchSelection().checkIds() == ids; });
    }

    // Opening a list already sends web.search, so tests leave it out here and look at what the
    // action itself sent.
    QStringList methodsBut(const QStringList &ignored) const
    {
        return SiteListFixture::methodsExcept(*m_service, ignored);
    }

    // Waits for a new list page on a tab after a batch replaced the stack.
    SiteListPage *waitForNewList(SiteListPage *old, const QString &tab)
    {
        // The page must differ from the old one, as the old list can still be on top when the wait
        // begins. A null old accepts the first list that appears.
        if (!QTest::qWaitFor([&] { return listPage() && listPage() != old; }))
            return nullptr;
        SiteListPage *next = listPage();
        // The stack must hold the new list alone, on the expected tab. A null result covers a
        // timeout and either mismatch, so one QVERIFY in the caller checks them all.
        if (m_app->navigator()->pages().size() != 1 || next->arguments().text("tap") != tab)
            return nullptr;
        return next;
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        // The session is reset before the configuration and the admin are set, so that the reset
        // cannot undo them.
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        // Built last: the address, configuration and admin are in place before the first page can
        // ask for them.
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // The pages go before the service they talk to. Flushing comes last, so that deletions
    // deferred by the application do not run into the next row.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ guards

    void anEmptySelectionIsRefused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");

        QTest::newRow("删除") << "删除" << "请勾选需要删除的站点";
        QTest::newRow("设置TDK") << "设置TDK" << "请勾选需要设置TDK的站点";
        QTest::newRow("执行SQL") << "执行SQL" << "请勾选需要执行SQL的站点";
        QTest::newRow("广告代码") << "广告代码" << "请勾选需要插入代码的站点";
        QTest::newRow("清除消息") << "清除消息" << "请勾选需要清除消息的站点";
    }

    void anEmptySelectionIsRefused()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);

        const QPointer<SiteListPage> page = openList({site(5), site(6)}, Map{{"tap", "tip"}});
        QVERIFY(page);
        // Ticking and unticking again leaves nothing selected.
        QVERIFY(select(page, {5}));
        page->card(5)->checkbox()->toggle();
        QTRY_VERIFY(page->batchSelection().isEmpty());

        // The task is dropped; the outcome is read from the overlay, the dialogs and the requests.
        runAction(action, page);
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        // A dialog or request that should not come could still be on its way, so absence is
        // checked after a short wait.
        QTest::qWait(50);
        QVERIFY(!m_app->topDialog());
        QCOMPARE(m_app->topPage(), page.data());
        QVERIFY(methodsBut({"web.search"}).isEmpty());
    }

    // ------------------------------------------------------------ deleting

    void deletesTheSelectedSites_data()
    {
        // The flags follow from the answers: "server" makes del_web true, and "drop" makes del_db
        // true as well. The title depends on whether one site or several are selected, and the
        // sentence and status on what is deleted.
        QTest::addColumn<QList<qint64>>("ticked");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("answers"); // "local", "server", "keep", "drop"
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("selectionFields");
        QTest::addColumn<QString>("delWeb");
        QTest::addColumn<QString>("delDb");
        // Base name of the screenshots taken on the way; an empty one takes none.
        QTest::addColumn<QString>("shot");

        using L = QList<qint64>;
        // The selection as it is sent: ticked sites as repeated check_ids, or select-all with its
        // exceptions as uncheck_ids. The list that is empty is not sent.
        const QStringList one{"check_all=false", "check_ids=5"};
        const QStringList two{"check_all=false", "check_ids=5", "check_ids=6"};
        const QStringList all{"check_all=true", "uncheck_ids=6"};
        QTest::newRow("one site, local only")
            << L{5} << false << QStringList{"local"} << "删除当前网站" << "网站(仅本地)" << "正在删除网站" << one
            << "false" << "false" << "site-delete-one";
        QTest::newRow("two sites, local only")
            << L{5, 6} << false << QStringList{"local"} << "删除已选中网站" << "批量删除已选中网站(仅本地)"
            << "正在删除网站" << two << "false" << "false" << "site-delete-two";
        QTest::newRow("one site, on the server keeping the database")
            << L{5} << false << QStringList{"server", "keep"} << "删除当前网站" << "网站" << "正在删除网站" << one
            << "true" << "false" << "site-delete-database";
        QTest::newRow("two sites, on the server keeping the database")
            << L{5, 6} << false << QStringList{"server", "keep"} << "删除已选中网站" << "批量删除已选中网站"
            << "正在删除网站" << two << "true" << "false" << "";
        QTest::newRow("one site with its database")
            << L{5} << false << QStringList{"server", "drop"} << "删除当前网站" << "网站及该网站数据库"
            << "正在删除网站及数据库" << one << "true" << "true" << "";
        // No ids are listed because select() ignores them here; the test then unticks site 6,
        // which becomes the exception in the request.
        QTest::newRow("select-all with its databases")
            << L{} << true << QStringList{"server", "drop"} << "删除已选中网站" << "已选中网站及网站数据库"
            << "正在删除网站及数据库" << all << "true" << "true" << "";
    }

    void deletesTheSelectedSites()
    {
        QFETCH(QList<qint64>, ticked);
        QFETCH(bool, all);
        QFETCH(QStringList, answers);
        QFETCH(QString, title);
        QFETCH(QString, what);
        QFETCH(QString, status);
        QFETCH(QStringList, selectionFields);
        QFETCH(QString, delWeb);
        QFETCH(QString, delDb);
        QFETCH(QString, shot);

        // The title and group are given so that the end of the test can show they were carried
        // over to the new list.
        const QPointer<SiteListPage> page =
            openList({site(5), site(6), site(8)}, Map{{"title", "全部网站"}, {"gid", qint64(3)}});
        QVERIFY(page);
        QVERIFY(select(page, ticked, all));
        if (all) {
            // Unticking under select-all does not end it: site 6 is recorded as an exception and
            // check_all remains true.
            page->card(6)->checkbox()->toggle();
            QTRY_COMPARE(page->batchSelection().uncheckIds(), (QList<qint64>{6}));
        }
        deleteSelectedSites(page);

        QPointer<Alert> first = waitForAlert();
        QVERIFY(first);
        QCOMPARE(first->title(), title);
        QCOMPARE(first->description(), QStringLiteral("可以选择仅删除本地网站或同时将服务器上的网站一起删除。"));
        QCOMPARE(first->buttonLabels(), (QStringList{"同时删除服务器", "仅删除本地"}));
        QVERIFY(first->closeButton());
        if (!shot.isEmpty())
            Ui::saveShot(m_app->window(), shot + QStringLiteral("-1"));
        // Confirm is "local only" and Cancel is "on the server too", so Cancel does not stop the
        // deletion here; it leads on to the question about the database. Leaving takes the close
        // button.
        QVERIFY(answerAlert(first, answers.first() == QLatin1String("local") ? AlertAnswer::Confirm
                                                                              : AlertAnswer::Cancel));
        QPointer<Alert> previous = first;
        // A local deletion has one answer and skips the database question, since nothing on the
        // server is touched.
        if (answers.size() > 1) {
            QPointer<Alert> second = waitForAlert(first);
            QVERIFY(second);
            QCOMPARE(second->title(), QStringLiteral("删除数据库"));
            QCOMPARE(second->description(), QStringLiteral("请选择保留或者删除网站数据库？"));
            QCOMPARE(second->buttonLabels(), (QStringList{"删除数据库", "保留数据库"}));
            QVERIFY(second->closeButton());
            if (!shot.isEmpty())
                Ui::saveShot(m_app->window(), shot + QStringLiteral("-2"));
            // Again Cancel is a choice: it deletes the database, while Confirm keeps it.
            QVERIFY(answerAlert(second, answers.at(1) == QLatin1String("keep") ? AlertAnswer::Confirm
                                                                                : AlertAnswer::Cancel));
            // The alert just answered may still be current for a moment, so the next wait has to
            // be told to pass over it.
            previous = second;
        }
        QPointer<Alert> confirm = waitForAlert(previous);
        QVERIFY(confirm);
        QCOMPARE(permanentTextOf(confirm), permanentSentence(what));
        if (!shot.isEmpty())
            Ui::saveShot(m_app->window(), shot + QStringLiteral("-confirm"));
        // Up to the typed confirmation nothing may have been sent, whatever was answered before.
        QVERIFY(methodsBut({"web.search"}).isEmpty());

        // Held before the confirmation, or the answer could come and replace the page before the
        // loading text and the unchanged tab are seen.
        m_service->hold("web.delete");
        QVERIFY(answerPermanentDelete(confirm, QStringLiteral("确认删除")));
        QVERIFY(m_service->waitForRequest("web.delete"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, status));
        // The tab is that of the selection until the service has answered.
        QCOMPARE(page->arguments().text("tap"), QStringLiteral("installed"));
        // The filter of the list comes first, then the selection, then the two flags. The list was
        // opened without a host, so host_id is empty.
        QCOMPARE(m_service->last("web.delete").fieldLines(),
                 QStringList({"method=web.delete", "tap=installed", "gid=3", "host_id="}) + selectionFields
                     + QStringList({"del_web=" + delWeb, "del_db=" + delDb}));
        m_service->release("web.delete");

        // A deletion runs as a task, so the new list opens on the task tab, with the group and
        // title of the old one.
        SiteListPage *next = waitForNewList(page, QStringLiteral("task"));
        QVERIFY(next);
        QCOMPARE(next->arguments().integer("gid"), 3);
        QCOMPARE(next->arguments().text("title"), QStringLiteral("全部网站"));
    }

    // The opposite of the successful case: the page stays in place with its tab, rows and ticks,
    // so the same selection can be tried again.
    void aFailedDeletionLeavesTheListAsItWas()
    {
        const QPointer<SiteListPage> page = openList({site(5), site(6)});
        QVERIFY(page);
        QVERIFY(select(page, {6}));
        m_service->reply("web.delete", failure(-1, QStringLiteral("服务器连接失败")));
        deleteSelectedSites(page);
        QPointer<Alert> first = waitForAlert();
        QVERIFY(first);
        QVERIFY(answerAlert(first, AlertAnswer::Confirm));
        QPointer<Alert> confirm = waitForAlert(first);
        QVERIFY(confirm);
        QVERIFY(answerPermanentDelete(confirm, QStringLiteral("确认删除")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("服务器连接失败")));
        QVERIFY(m_service->waitForIdle());
        // Gives a late reload or page change time to happen. The error must still be showing
        // afterwards, which means nothing has covered it.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(m_app->topPage(), page.data());
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QCOMPARE(page->arguments().text("tap"), QStringLiteral("installed"));
        QCOMPARE(page->batchSelection().checkIds(), (QList<qint64>{6}));
        QVERIFY(page->tabButton(QStringLiteral("installed")));
        QCOMPARE(page->rows().size(), 2);
    }

    void closingADeleteDialogSendsNothing_data()
    {
        // The number of answers decides which dialog is closed: none the first, one the second,
        // two the typed confirmation.
        QTest::addColumn<QStringList>("answers"); // what is answered before the close
        QTest::newRow("the first dialog") << QStringList{};
        QTest::newRow("the database dialog") << QStringList{"server"};
        QTest::newRow("the typed confirmation") << QStringList{"server", "keep"};
    }

    void closingADeleteDialogSendsNothing()
    {
        QFETCH(QStringList, answers);

        const QPointer<SiteListPage> page = openList({site(5), site(6)});
        QVERIFY(page);
        QVERIFY(select(page, {5, 6}));
        // The outcome shows when the coroutine has ended, which no request or new page would
        // reveal here. It is shared because a failed check leaves this function while the action
        // may still be running.
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(deleteSelectedSites(page), done);
        QPointer<Alert> alert = waitForAlert();
        for (const QString &answer : answers) {
            QVERIFY(alert);
            // The same mapping as in the deletion test: "local" and "keep" are the confirm
            // buttons, the others the cancel buttons.
            const bool confirm = answer == QLatin1String("local") || answer == QLatin1String("keep");
            QVERIFY(answerAlert(alert, confirm ? AlertAnswer::Confirm : AlertAnswer::Cancel));
            // After the loop this is the dialog to close; with no answers it is still the first
            // one. A null result is caught by the checks on the way.
            alert = waitForAlert(alert);
        }
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, AlertAnswer::Close));
        QTRY_VERIFY(done->done);
        QVERIFY(!m_app->topDialog());
        QVERIFY(!isOverlayShown());
        QVERIFY(methodsBut({"web.search"}).isEmpty());
        QCOMPARE(page->batchSelection().checkIds(), (QList<qint64>{5, 6}));
    }

    void deletesOneSiteFromAnotherPage()
    {
        m_app->open(QStringLiteral("/below"));
        Page *below = m_app->topPage();
        QVERIFY(below);
        // There is no list and no selection here, so the ids are passed directly. A single id also
        // gives the title for one site.
        showDeleteSitesDialog(below, {9});
        QPointer<Alert> first = waitForAlert();
        QVERIFY(first);
        QCOMPARE(first->title(), QStringLiteral("删除当前网站"));
        QVERIFY(answerAlert(first, AlertAnswer::Confirm));
        QPointer<Alert> confirm = waitForAlert(first);
        QVERIFY(confirm);
        QCOMPARE(permanentTextOf(confirm), permanentSentence(QStringLiteral("网站(仅本地)")));
        // This test did not go through openList(), so the answers for the list that opens after
        // the deletion are scripted here, before the confirmation that leads to it.
        m_service->reply("web.search", listReply({}));
        m_service->reply("web.group.search", QStringLiteral(R"({"code":0,"msg":"","group_list":[]})"));
        QVERIFY(answerPermanentDelete(confirm, QStringLiteral("确认删除")));
        QVERIFY(m_service->waitForRequest("web.delete"));
        // Without a list there is no filter: tap, gid and host_id are sent empty and site 9 is
        // named through check_ids.
        QCOMPARE(m_service->last("web.delete").fieldLines(),
                 (QStringList{"method=web.delete", "tap=", "gid=", "host_id=", "check_all=false", "check_ids=9",
                              "del_web=false", "del_db=false"}));
        // Then the list with the route's defaults, on "已安装".
        SiteListPage *next = waitForNewList(nullptr, QStringLiteral("installed"));
        QVERIFY(next);
        Map expected = SiteListPage::defaultArgument();
        expected.insert(QStringLiteral("tap"), QStringLiteral("installed"));
        QCOMPARE(next->arguments(), expected);
    }

    // ------------------------------------------------------------ clearing messages

    void clearsTheMessagesOfTheSelection_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("fields");

        // Select-all without exceptions sends check_all alone, with no list of ids.
        QTest::newRow("select-all") << true
                                    << QStringList{"method=web.tip.clear", "gid=", "host_id=7", "check_all=true"};
        QTest::newRow("ticked") << false
                                << QStringList{"method=web.tip.clear", "gid=", "host_id=7", "check_all=false",
                                               "check_ids=5"};
    }

    void clearsTheMessagesOfTheSelection()
    {
        QFETCH(bool, all);
        QFETCH(QStringList, fields);

        const QPointer<SiteListPage> page =
            openList({site(5), site(6)}, Map{{"title", "服务器"}, {"host_id", qint64(7)}, {"tap", "tip"}});
        QVERIFY(page);
        // The 5 has an effect in the ticked row; under select-all it is ignored.
        QVERIFY(select(page, {5}, all));
        clearSelectedTips(page);
        QPointer<Alert> alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("清除消息"));
        QCOMPARE(alert->description(), QStringLiteral("清除所选站点提示消息"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "清除"}));
        // Held so that the closed dialog and the loading overlay can be seen while the request is
        // unanswered.
        m_service->hold("web.tip.clear");
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("web.tip.clear"));
        QVERIFY(!m_app->topDialog());
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // This request carries the group and host of the list but no tap, unlike the deletion.
        QCOMPARE(m_service->last("web.tip.clear").fieldLines(), fields);
        m_service->release("web.tip.clear");
        // Clearing stays on the message tab, where deleting and inserting move on to the task tab.
        SiteListPage *next = waitForNewList(page, QStringLiteral("tip"));
        QVERIFY(next);
        QCOMPARE(next->arguments().integer("host_id"), 7);
    }

    void clearingMessagesRefusedOrCancelled_data()
    {
        // True means the user confirms and the service refuses; false means the user cancels and
        // no request is made.
        QTest::addColumn<bool>("confirm");
        QTest::newRow("refused") << true;
        QTest::newRow("cancelled") << false;
    }

    void clearingMessagesRefusedOrCancelled()
    {
        QFETCH(bool, confirm);

        const QPointer<SiteListPage> page = openList({site(5)}, Map{{"tap", "tip"}});
        QVERIFY(page);
        QVERIFY(select(page, {5}));
        // Scripted for both rows. In the cancelled one it must stay unused, which the comparison
        // of the methods below shows.
        m_service->reply("web.tip.clear", failure(-1, QStringLiteral("清除失败")));
        clearSelectedTips(page);
        QPointer<Alert> alert = waitForAlert();
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, confirm ? AlertAnswer::Confirm : AlertAnswer::Cancel));
        // A refusal is shown here as an information overlay, whereas a failed deletion uses the
        // error kind.
        if (confirm)
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("清除失败")));
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        QCOMPARE(methodsBut({"web.search"}), confirm ? QStringList{"web.tip.clear"} : QStringList{});
        QCOMPARE(m_app->topPage(), page.data());
        QCOMPARE(page->batchSelection().checkIds(), (QList<qint64>{5}));
    }

    // ------------------------------------------------------------ inserting a code

    void insertsThePickedCode()
    {
        const QPointer<SiteListPage> page = openList({site(5), site(6)});
        QVERIFY(page);
        QVERIFY(select(page, {6}));
        m_service->reply("code.web.search", codesReply({{3, "统计代码"}, {4, "广告位"}}));
        // The action first fetches the codes, then opens the picker, and sends the insertion once
        // a row is picked.
        insertCodeIntoSelection(page);
        QVERIFY(m_service->waitForRequest("code.web.search"));
        QTRY_VERIFY(qobject_cast<ItemPickerDialog *>(m_app->topDialog()));
        // The picker is used after the loading overlay has gone, so that the overlay cannot be in
        // the way of the click.
        QVERIFY(Ui::waitForOverlayGone());
        auto *picker = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
        QVERIFY(Ui::findByText(QStringLiteral("选择代码"), picker));
        QCOMPARE(m_service->last("code.web.search").fieldLines(), (QStringList{"method=code.web.search"}));
        // The tree's keys are the code ids as text, which is why rowOf() is asked for "4" below.
        QCOMPARE(picker->treeView()->shownKeys(), (QStringList{"3", "4"}));

        m_service->hold("code.web.insert");
        // A click on the row is the choice itself; no further confirmation stands between it and
        // the request.
        QVERIFY(Ui::click(picker->treeView()->rowOf(QStringLiteral("4"))));
        QVERIFY(m_service->waitForRequest("code.web.insert"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("正在插入代码")));
        // An unset host travels as 0 in this request, where the deletion sends an empty field. The
        // code id comes after the selection.
        QCOMPARE(m_service->last("code.web.insert").fieldLines(),
                 (QStringList{"method=code.web.insert", "tap=installed", "gid=", "host_id=0", "check_all=false",
                              "check_ids=6", "code_id=4"}));
        m_service->release("code.web.insert");
        QVERIFY(waitForNewList(page, QStringLiteral("task")));
    }

    void noCodePickedSendsNothing_data()
    {
        QTest::addColumn<bool>("noCodes");
        QTest::newRow("picker closed") << false;
        QTest::newRow("no codes yet") << true;
    }

    void noCodePickedSendsNothing()
    {
        QFETCH(bool, noCodes);

        const QPointer<SiteListPage> page = openList({site(5)});
        QVERIFY(page);
        QVERIFY(select(page, {5}));
        // Both branches spell out the full list type because a conditional expression cannot work
        // out a common type from bare braces.
        m_service->reply("code.web.search", codesReply(noCodes ? QList<std::pair<qint64, QString>>{}
                                                               : QList<std::pair<qint64, QString>>{{3, "统计代码"}}));
        auto done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(insertCodeIntoSelection(page), done);
        QTRY_VERIFY(qobject_cast<ItemPickerDialog *>(m_app->topDialog()));
        auto *picker = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
        QVERIFY(Ui::waitForOverlayGone());
        // With no codes the picker still opens, showing a hint in place of rows, and is closed in
        // the same way.
        if (noCodes) {
            QVERIFY(picker->emptyView());
            QVERIFY(Ui::findByText(QStringLiteral("暂无代码，请先添加广告和统计代码"), picker));
        }
        QVERIFY(Ui::click(picker->closeButton()));
        // Closing the picker must let the action run to its end, not leave it waiting for a
        // choice.
        QTRY_VERIFY(done->done);
        QVERIFY(!isOverlayShown());
        // The codes were fetched but no insertion followed, and the ticks are kept.
        QCOMPARE(methodsBut({"web.search"}), (QStringList{"code.web.search"}));
        QCOMPARE(m_app->topPage(), page.data());
        QCOMPARE(page->batchSelection().checkIds(), (QList<qint64>{5}));
    }

    void aRefusedCodeCallShowsItsMessage_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("the codes") << "code.web.search";
        QTest::newRow("the insertion") << "code.web.insert";
    }

    void aRefusedCodeCallShowsItsMessage()
    {
        QFETCH(QString, failing);

        const QPointer<SiteListPage> page = openList({site(5)});
        QVERIFY(page);
        QVERIFY(select(page, {5}));
        m_service->reply("code.web.search", codesReply({{3, "统计代码"}}));
        // In the first row both replies are for code.web.search, so the failure has to be set
        // second to be the one that answers.
        m_service->reply(failing, failure(-1, QStringLiteral("代码服务不可用")));
        insertCodeIntoSelection(page);
        // If fetching the codes fails no picker appears, so there is a row to click in the
        // insertion case alone.
        if (failing == QLatin1String("code.web.insert")) {
            QTRY_VERIFY(qobject_cast<ItemPickerDialog *>(m_app->topDialog()));
            QVERIFY(Ui::waitForOverlayGone());
            auto *picker = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
            QVERIFY(Ui::click(picker->treeView()->rowOf(QStringLiteral("3"))));
        }
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("代码服务不可用")));
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        // Neither failure may leave the picker open or move the list to another tab.
        QVERIFY(!m_app->topDialog());
        QCOMPARE(m_app->topPage(), page.data());
        QCOMPARE(page->arguments().text("tap"), QStringLiteral("installed"));
    }

    // ------------------------------------------------------------ stopping every task

    void stopsEveryTaskUnderTheFilter()
    {
        // Nothing is ticked: stopping works on the list's filter and not on a selection. The
        // group, host and keyword are set so that each shows up in the request.
        const QPointer<SiteListPage> page =
            openList({site(5, "正在部署"), site(6, "正在申请证书")},
                     Map{{"tap", "task"}, {"gid", qint64(3)}, {"host_id", qint64(7)}, {"keyword", "a b"}});
        QVERIFY(page);
        QCOMPARE(page->rows().size(), 2);
        stopAllSiteTasks(page);
        QPointer<Alert> alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("停止所有任务"));
        QCOMPARE(alert->description(), QStringLiteral("是否停止执行所有任务？"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "停止任务"}));
        m_service->hold("web.task.stop");
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("web.task.stop"));
        // No overlay while the service stops them.
        QVERIFY(!isOverlayShown());
        // The keyword "a b" is split at the space into two fields, and no check_all or ids are
        // sent.
        QCOMPARE(m_service->last("web.task.stop").fieldLines(),
                 (QStringList{"method=web.task.stop", "gid=3", "host_id=7", "keywords=a", "keywords=b"}));
        // The service has stopped them: the tab fills again from what it lists.
        m_service->reply("web.search", listReply({}));
        // Released after the empty list has been scripted, so that the reload that follows finds
        // no tasks.
        m_service->release("web.task.stop");
        QTRY_VERIFY(page->rows().isEmpty());
        QVERIFY(m_service->waitForIdle());
        // Checked again once the service is idle, as a later answer could have filled the rows.
        // The page itself is kept here, where the other batches open a new list.
        QVERIFY(page->rows().isEmpty());
        QCOMPARE(m_app->topPage(), page.data());
    }

    void stoppingRefusedOrNeedless_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("no task") << true;
        QTest::newRow("refused") << false;
    }

    void stoppingRefusedOrNeedless()
    {
        QFETCH(bool, empty);

        // An empty list takes the path without a question; one running task is enough for the
        // dialog to appear.
        const QPointer<SiteListPage> page =
            openList(empty ? QList<Map>{} : QList<Map>{site(5, "正在部署")}, Map{{"tap", "task"}});
        QVERIFY(page);
        // Set in both rows, though with no task the request must not be made at all.
        m_service->reply("web.task.stop", failure(-1, QStringLiteral("停止失败")));
        stopAllSiteTasks(page);
        if (empty) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("暂无任务 不需要停止")));
            QTest::qWait(50);
            QVERIFY(!m_app->topDialog());
        } else {
            QPointer<Alert> alert = waitForAlert();
            QVERIFY(alert);
            QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("停止失败")));
            // After a refusal the task is still listed.
            QCOMPARE(page->rows().size(), 1);
        }
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(methodsBut({"web.search"}), empty ? QStringList{} : QStringList{"web.task.stop"});
    }

    // ------------------------------------------------------------ the batch pages

    void handsTheSelectionToTheBatchPage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("route");
        QTest::newRow("执行SQL") << "执行SQL" << "/site/web_run_sql";
        QTest::newRow("设置TDK") << "设置TDK" << "/site/web_run_tdk";
    }

    void handsTheSelectionToTheBatchPage()
    {
        QFETCH(QString, action);
        QFETCH(QString, route);

        // The keyword has two spaces in it, so that splitting or trimming on the way to the batch
        // page would be noticed.
        const Map argument{{"title", "博客"}, {"hide_back_button", false}, {"gid", qint64(3)}, {"keyword", "博客  站"}};
        const QPointer<SiteListPage> page = openList({site(5), site(6), site(8)}, argument);
        QVERIFY(page);
        // Ticked against the order of the list, so that the handed ids show the order of ticking.
        QVERIFY(select(page, {8, 5}));
        runAction(action, page);
        QTRY_COMPARE(m_app->topPage()->objectName(), route);
        // The batch page is put on top of the list, which stays below it; a finished batch leaves
        // a stack of one page.
        QCOMPARE(m_app->navigator()->pages().size(), 2);
        const std::optional<Map> handed = m_app->topPage()->routeArgument();
        QVERIFY(handed);
        // The order of the keys counts too, and keys without a value must be present.
        QCOMPARE(handed->keys(), (QStringList{"tap", "gid", "host_id", "keyword", "check_all", "check_ids",
                                              "uncheck_ids", "arg"}));
        QCOMPARE(handed->text("tap"), QStringLiteral("installed"));
        QCOMPARE(handed->integer("gid"), 3);
        // Present but null, which the batch page can tell from a host of 0.
        QVERIFY(isNullValue(handed->value("host_id")));
        // The search text as typed, not split.
        QCOMPARE(handed->text("keyword"), QStringLiteral("博客  站"));
        QCOMPARE(handed->flag("check_all"), false);
        QCOMPARE(handed->list("check_ids"), (QVariantList{qint64(8), qint64(5)}));
        // Unlike in a request, where an empty list leaves no field, the map keeps the key with an
        // empty list.
        QVERIFY(handed->list("uncheck_ids").isEmpty());
        // The list's own map, so that the batch page can return to it.
        QCOMPARE(handed->map("arg"), page->arguments());
        QCOMPARE(handed->map("arg").text("title"), QStringLiteral("博客"));
        // Opening the batch page is navigation alone; the action sends nothing to the service by
        // itself.
        QVERIFY(methodsBut({"web.search"}).isEmpty());
    }
};

// These tests show pages and click on them, so they need the full GUI application that QTEST_MAIN
// creates.
QTEST_MAIN(TestSiteBatchActions)
#include "tst_site_batch_actions.moc"
