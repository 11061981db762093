// The batch SQL page against the scripted service: the script made on
// opening and on each switch of the mode, the blocks a run sends (blank lines
// part them, in both line-end styles), a failing block, the workbook drop and
// its file names, the template with its 10-second toast, and the way back to
// the site list.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "sites/PackDropZone.h"
#include "sites/tools/batch/SiteSqlPage.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Builds a refusal: an object with just a code and a message. The tests pass -1 and then expect
// the message itself to appear in the overlay, so each text doubles as the proof of which reply
// was shown.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Builds a successful "web.sql.make" reply. It carries a script whichever mode the page is in, so
// a test can tell whether the page took that script over or left it alone.
QString makeReply(const QString &script, const QStringList &domains)
{
    QVariantList list;
    for (const QString &domain : domains)
        list.append(domain);
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"script", script}, {"domain_list", list}});
}

// What the site list hands over: two ticked sites of group 3 under a search of two words.
Map listArguments()
{
    // The tap differs on purpose from the "task" a finished run puts there, which makes the
    // replacement visible, while title and gid must come back unchanged.
    return Map{{"title", "全部网站"}, {"gid", qint64(3)}, {"tap", "installed"}};
}

// The outer keys are what the page sends with its calls; the nested "arg" is the list's own map,
// which the page keeps for the way back. The null host_id, the two-word keyword and the empty
// uncheck_ids each exercise a different rule of turning a map into form fields.
Map selectionArguments()
{
    return Map{{"tap", "installed"},
               {"gid", qint64(3)},
               {"host_id", jsonNull()},
               {"keyword", "blog shop"},
               {"check_all", false},
               {"check_ids", QVariantList{qint64(5), qint64(6)}},
               {"uncheck_ids", QVariantList{}},
               {"arg", QVariant::fromValue(listArguments())}};
}

// The form fields that selectionArguments() turns into, in the order sent. The null host_id
// becomes an empty value, "blog shop" splits at the space into two keywords lines, and the empty
// uncheck_ids gives no line. Requests are compared line by line, so the order here matters.
const QStringList SelectionFields{"tap=installed", "gid=3",          "host_id=",    "keywords=blog",
                                  "keywords=shop", "check_all=false", "check_ids=5", "check_ids=6"};

// The site list is built as a plain page that keeps its argument.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    // Standing in for the real list keeps the list page's own requests out of the record.
    // waitForList() recognises the page by the object name set here, and the run tests read the
    // kept argument back.
    if (route == QLatin1String("/site/web")) {
        auto *page = new Page;
        page->setObjectName(route);
        page->setRouteArgument(argument);
        return page;
    }
    // Other routes go through the program's own table, so the page under test is built the way the
    // program builds it.
    return generateRoute(route, argument);
}

// Waits until the first button of the alert can be clicked, not just until the alert exists. The
// result of the wait is dropped: on a timeout the last value of currentAlert() is returned, which
// may be null, so callers check it.
Alert *waitForAlert()
{
    Alert *alert = nullptr;
    QTest::qWaitFor([&] {
        alert = currentAlert();
        // value(0) gives a null pointer for an empty list, where at(0) would assert.
        return alert && Ui::isReachable(alert->buttons().value(0));
    });
    return alert;
}

// Drags local files onto a widget and drops them there.
void dropFiles(QWidget *target, const QStringList &paths, bool release = true)
{
    // The events hold only a pointer to this object. It can live on the stack because sendEvent()
    // delivers at once and returns after the handler has run.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPointF centre = QRectF(target->rect()).center();
    // The enter event takes whole pixels and the drop event takes a QPointF, hence the conversion
    // here alone.
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Without a release the drag stays over the widget, and the caller has to send the leave event
    // itself.
    if (!release)
        return;
    // The drop is sent whether or not the widget accepted the enter event, so refused files still
    // reach the drop handler and its message can be tested.
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Qt Test runs init() before and cleanup() after each test and each data row, so no row sees the
// requests or replies of another. A test queues its replies first, acts on the page, waits for the
// request or overlay, and then compares the recorded fields with what the page shows.
class TestSiteSqlPage final : public QObject
{
    Q_OBJECT

private:
    // Declared before the app so that it is also destroyed after it, matching the order in
    // cleanup().
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Opens the page and waits for its first script ("web.sql.make").
    QPointer<SiteSqlPage> openPage(std::optional<Map> argument = selectionArguments(),
                                   const QStringList &domains = {"a.example.com", "b.example.com"})
    {
        // Queued before the page opens, because opening is what sends the call. The script
        // "ignored" must never show up in the field: the page starts in the mode that takes only
        // the domains from the reply.
        m_service->replyOnce("web.sql.make", makeReply(QStringLiteral("ignored"), domains));
        m_app->open(QStringLiteral("/site/web_run_sql"), argument);
        // A QPointer turns null when the page is deleted, which happens once a run replaces the
        // page with the list.
        QPointer<SiteSqlPage> page = qobject_cast<SiteSqlPage *>(m_app->topPage());
        // A wrong page, a call that never came or an overlay that stays all end in a null pointer,
        // which the tests check before going on.
        if (!page || !m_service->waitForRequest("web.sql.make") || !Ui::waitForOverlayGone())
            return nullptr;
        return page;
    }

    // Types the script, presses "运行" and confirms.
    bool runScript(SiteSqlPage *page, const QString &script)
    {
        // Works only with a script that has some visible text; a blank one brings a message
        // instead of the alert, and the function then returns false.
        page->scriptField()->setText(script);
        if (!Ui::click(page->runButton()))
            return false;
        Alert *alert = waitForAlert();
        // Both texts are compared before confirming, so a different alert is never answered by
        // mistake.
        if (!alert || alert->title() != QStringLiteral("运行脚本")
            || alert->description() != QStringLiteral("请认真检查SQL脚本，此操作不可撤回！"))
            return false;
        return answerAlert(alert, AlertAnswer::Confirm);
    }

    Page *waitForList()
    {
        // The top page is tested for null first, as there may be none while pages change.
        if (!QTest::qWaitFor([&] { return m_app->topPage() && m_app->topPage()->objectName() == "/site/web"; }))
            return nullptr;
        return m_app->navigator()->pages().size() == 1 ? m_app->topPage() : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        // The order matters: the service must exist before its address can be stored, and address,
        // session, configuration and admin must be in place before the app opens a page that calls
        // out. A new service is made for each test, so the address is stored again each time.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The app goes first so that none of its pages outlives the service it talks to. Pending
        // deletions are flushed last, before the next test builds its own app.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ making the script

    void opensWithTheSelectedDomains()
    {
        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        // The whole request is compared, so an extra, missing or reordered field fails too. The
        // script line is present but empty because nothing has been typed yet.
        QCOMPARE(m_service->last("web.sql.make").fieldLines(),
                 QStringList{"method=web.sql.make"} + SelectionFields + QStringList{"script="});
        // In "统一" mode the reply only fills the domain list.
        QCOMPARE(page->domains(), (QStringList{"a.example.com", "b.example.com"}));
        QCOMPARE(page->headerText()->text(), QStringLiteral("已选2个网站，统一执行脚本"));
        // The reply carried the text "ignored", so an empty field proves that the page did not
        // copy it.
        QCOMPARE(page->scriptField()->text(), QString());
        QVERIFY(page->allSameBox()->isChecked());
        QCOMPARE(page->scriptField()->textEdit()->placeholderText(), SiteSqlPage::scriptHint(true));
        QVERIFY(SiteSqlPage::scriptHint(true).startsWith(QStringLiteral("请输入需要批量执行的sql语句，一行一条；举例：\n")));
        QCOMPARE(page->frame()->title(), QStringLiteral("执行SQL"));
        QCOMPARE(page->runButton()->toolTip(), QStringLiteral("执行SQL脚本"));
        Ui::saveShot(m_app->window(), QStringLiteral("site-sql-same"));
    }

    void aFailedMakeLeavesTheCountAtZero()
    {
        m_service->replyOnce("web.sql.make", failure(-1, QStringLiteral("没有选中网站")));
        // Opened by hand and not through openPage(), which waits for the overlay to vanish,
        // whereas here the refusal message is what has to be seen.
        m_app->open(QStringLiteral("/site/web_run_sql"), selectionArguments());
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("没有选中网站")));
        auto *page = qobject_cast<SiteSqlPage *>(m_app->topPage());
        QVERIFY(page);
        // The count follows the domain list of the reply and not the ticked ids: two ids were
        // handed over, yet the header says 0.
        QCOMPARE(page->headerText()->text(), QStringLiteral("已选0个网站，统一执行脚本"));
        QVERIFY(page->domains().isEmpty());
    }

    void switchingTheModeMakesTheScriptAgain()
    {
        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        // Typed text is needed here, or the clearing checked below could not be told from a field
        // that was empty all along.
        page->scriptField()->setText(QStringLiteral("select 1;"));
        const QString perSite = QStringLiteral("a.example.com\n\nb.example.com\n");
        // The reply has to be queued before the toggle, since the toggle itself sends the call.
        m_service->replyOnce("web.sql.make", makeReply(perSite, {"a.example.com", "b.example.com"}));
        page->allSameBox()->toggle();
        // The number is the total since the service started: the first call came from opening the
        // page, the second from this toggle.
        QVERIFY(m_service->waitForRequest("web.sql.make", 2));
        // The script empties before the call.
        QCOMPARE(m_service->last("web.sql.make").field("script"), QString());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(page->scriptField()->text(), perSite);
        QCOMPARE(page->headerText()->text(), QStringLiteral("已选2个网站，分别执行脚本"));
        QCOMPARE(page->scriptField()->textEdit()->placeholderText(), SiteSqlPage::scriptHint(false));
        QVERIFY(SiteSqlPage::scriptHint(false).contains(QStringLiteral("www.example.com\n")));
        Ui::saveShot(m_app->window(), QStringLiteral("site-sql-per-site"));

        // Back to "统一": the reply's script is not used.
        m_service->replyOnce("web.sql.make", makeReply(perSite, {"a.example.com", "b.example.com"}));
        page->allSameBox()->toggle();
        QVERIFY(m_service->waitForRequest("web.sql.make", 3));
        QVERIFY(Ui::waitForOverlayGone());
        // The reply held the per-site script again, so the empty field shows both that the old
        // text was cleared and that the new one was not taken.
        QCOMPARE(page->scriptField()->text(), QString());
        QVERIFY(page->allSame());
    }

    // ------------------------------------------------------------ running

    void runsTheScriptBlockByBlock_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("blocks");

        const QString a = QStringLiteral("update `t` set `k`=1 where `id` = 1;");
        const QString b = QStringLiteral("update `t` set `k`=2 where `id` = 2;");
        const QString c = QStringLiteral("delete from `t` where `id` = 3;");
        // Single line ends do not part blocks, so the three statements travel in one request with
        // their line feeds kept.
        QTest::newRow("three statements, one block") << a + "\n" + b + "\n" + c << QStringList{a + "\n" + b + "\n" + c};
        QTest::newRow("three blocks") << a + "\n\n" + b + "\n\n" + c << QStringList{a, b, c};
        // The last blank line leaves an empty piece behind b, and that piece is not sent: two
        // requests, not three.
        QTest::newRow("two trailing line feeds") << a + "\n\n" + b + "\n\n" << QStringList{a, b};
        // The first two line feeds part the blocks and the third stays at the head of the second
        // one. The rest is therefore sent as a line feed followed by b, not trimmed.
        QTest::newRow("three line feeds") << a + "\n\n\n" + b << QStringList{a, "\n" + b};
        // Line ends are brought to a plain line feed before the split. The single CRLF between a
        // and b becomes one "\n" inside the first block, and the double one parts off c.
        QTest::newRow("CRLF blank lines") << a + "\r\n" + b + "\r\n\r\n" + c << QStringList{a + "\n" + b, c};
        QTest::newRow("lone CR blank lines") << a + "\r\r" + b << QStringList{a, b};
    }

    void runsTheScriptBlockByBlock()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, blocks);

        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        // Holding the reply freezes the run after its first request, so the loading overlay and
        // the count of one can be observed.
        m_service->hold("web.sql.run");
        QVERIFY(runScript(page, script));
        QVERIFY(m_service->waitForRequest("web.sql.run"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("提交并执行SQL脚本")));
        // One block at a time: the next waits for the reply.
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.sql.run"), 1);
        m_service->release("web.sql.run");

        Page *list = waitForList();
        QVERIFY(list);
        QStringList sent;
        for (const RecordedRequest &request : m_service->requests("web.sql.run")) {
            // The expected script is taken from the request itself, so this comparison covers the
            // other fields alone. The scripts are gathered and compared in order after the loop.
            const QStringList expected = QStringList{"method=web.sql.run"} + SelectionFields
                                         + QStringList{"script=" + request.field("script"), "all_same=true"};
            QCOMPARE(request.fieldLines(), expected);
            sent.append(request.field("script"));
        }
        QCOMPARE(sent, blocks);
        // The list gets back the map it handed over under "arg", with tap replaced by "task" and
        // title and gid kept.
        Map expected = listArguments();
        expected.insert("tap", "task");
        QCOMPARE(list->routeArgument(), std::optional<Map>(expected));
        QVERIFY(!isOverlayShown() || Ui::waitForOverlayGone());
    }

    void aFailingBlockStopsTheRun()
    {
        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        // Replies are used in the order queued: the first block succeeds and the second fails. The
        // third has none, because it must not be sent at all.
        m_service->replyOnce("web.sql.run", QStringLiteral(R"({"code":0,"msg":""})"));
        m_service->replyOnce("web.sql.run", failure(-1, QStringLiteral("数据库连接失败")));
        QVERIFY(runScript(page, QStringLiteral("select 1;\n\nselect 2;\n\nselect 3;")));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("数据库连接失败")));
        QVERIFY(m_service->waitForIdle());
        // Gives a wrongly sent third block time to arrive before the requests are counted.
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.sql.run"), 2);
        QCOMPARE(m_service->last("web.sql.run").field("script"), QStringLiteral("select 2;"));
        QCOMPARE(m_app->topPage(), page.data());
        // The whole text stays, including "select 1;", which has already run; the page does not
        // cut off finished blocks.
        QCOMPARE(page->script(), QStringLiteral("select 1;\n\nselect 2;\n\nselect 3;"));
    }

    void anEmptyScriptOrACancelSendsNothing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("empty") << "";
        // Spaces, tabs and line feeds alone count as no script, just like an empty field.
        QTest::newRow("blank lines") << "\n\n  \n\t\n";
    }
    void anEmptyScriptOrACancelSendsNothing()
    {
        QFETCH(QString, script);
        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        if (!script.isEmpty())
            page->scriptField()->setText(script);
        QVERIFY(Ui::click(page->runButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入执行脚本")));
        // The check for an empty script comes before the confirmation, so no alert may have
        // opened.
        QVERIFY(!currentAlert());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The second half has a valid script but cancels the alert. The count of 0 at the end
        // covers both halves.
        page->scriptField()->setText(QStringLiteral("select 1;"));
        QVERIFY(Ui::click(page->runButton()));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("web.sql.run"), 0);
        QCOMPARE(m_app->topPage(), page.data());
    }

    void withoutAListMapTheRunEndsOnTheTaskTab()
    {
        // Without a route argument the page still opens and asks: the filters go out empty,
        // check_all is false, and no keywords or ids are sent.
        const QPointer<SiteSqlPage> page = openPage(std::nullopt, {});
        QVERIFY(page);
        const QStringList fields{"method=web.sql.make", "tap=", "gid=", "host_id=", "check_all=false", "script="};
        QCOMPARE(m_service->last("web.sql.make").fieldLines(), fields);
        QVERIFY(runScript(page, QStringLiteral("select 1;")));
        Page *list = waitForList();
        QVERIFY(list);
        // With no list map to give back, the argument is a new map holding nothing but the tap.
        QCOMPARE(list->routeArgument(), std::optional<Map>(Map{{"tap", "task"}}));
    }

    // ------------------------------------------------------------ the workbook

    void takesOneWorkbook_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("refusal"); // "" = accepted

        QTest::newRow("xlsx") << QStringList{"/home/ops/sites.xlsx"} << "";
        QTest::newRow("capital letters") << QStringList{"/home/ops/SITES.XLSX"} << "";
        // The ending is accepted in mixed case, and the path is expected in the request exactly as
        // dropped, backslash included.
        QTest::newRow("backslash path") << QStringList{"/home/ops/data\\sites.Xlsx"} << "";
        QTest::newRow("older format") << QStringList{"/home/ops/sites.xls"} << "请检查EXCEL文档类型是否正确";
        QTest::newRow("comma-separated") << QStringList{"/home/ops/sites.csv"} << "请检查EXCEL文档类型是否正确";
        // The ending must belong to the file name: "a.xlsx" here is a folder and the file is
        // "sites", so it is refused.
        QTest::newRow("xlsx only in a folder name") << QStringList{"/home/ops/a.xlsx/sites"}
                                                    << "请检查EXCEL文档类型是否正确";
        // Either file would be accepted alone; together they bring the message about the number of
        // files, not the one about the type.
        QTest::newRow("two workbooks") << QStringList{"/home/ops/a.xlsx", "/home/ops/b.xlsx"}
                                       << "每次最多只能导入一个文档";
    }

    void takesOneWorkbook()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, refusal);

        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        // A drag over the area asks for the release.
        dropFiles(page->dropArea(), files, false);
        // The text is the same in all rows, so the drag hint does not depend on whether the files
        // will be accepted.
        QCOMPARE(page->dropText()->text(), QStringLiteral("请请松开鼠标"));
        QDragLeaveEvent leave;
        QApplication::sendEvent(page->dropArea(), &leave);
        QCOMPARE(page->dropText()->text(), QStringLiteral("将EXCEL文件拖到此处，自动生成SQL脚本。"));

        const QString generated = QStringLiteral("a.example.com\nupdate `t` set `k`=1;\n\nb.example.com\nupdate `t` set `k`=2;\n");
        // Held so that the loading text can be seen. In the refused rows neither the hold nor the
        // reply comes into play.
        m_service->hold("web.sql.excel.make");
        m_service->replyOnce("web.sql.excel.make",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"script", generated}}));
        dropFiles(page->dropArea(), files);
        if (!refusal.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, refusal));
            QVERIFY(m_service->waitForIdle());
            // The refusal is decided in the page, before any call, and the mode stays as it was.
            QCOMPARE(m_service->count("web.sql.excel.make"), 0);
            QVERIFY(page->allSame());
            return;
        }
        QVERIFY(m_service->waitForRequest("web.sql.excel.make"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("正在生成脚本")));
        // The path is sent, not the content of the file.
        QCOMPARE(m_service->last("web.sql.excel.make").fieldLines(),
                 (QStringList{"method=web.sql.excel.make", "excel_path=" + files.first()}));
        m_service->release("web.sql.excel.make");
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(page->scriptField()->text(), generated);
        // A generated script has a section per domain, so accepting it also moves the page out of
        // the mode where one script serves all sites.
        QVERIFY(!page->allSame());
        QVERIFY(!page->allSameBox()->isChecked());
        QCOMPARE(page->headerText()->text(), QStringLiteral("已选2个网站，分别执行脚本"));

        // Back to "统一" clears the script.
        page->allSameBox()->toggle();
        QVERIFY(m_service->waitForRequest("web.sql.make", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(page->scriptField()->text(), QString());
    }

    void aRefusedWorkbookKeepsTheScript()
    {
        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        page->scriptField()->setText(QStringLiteral("select 1;"));
        m_service->replyOnce("web.sql.excel.make", failure(-1, QStringLiteral("EXCEL内容为空")));
        dropFiles(page->dropArea(), {"/home/ops/sites.xlsx"});
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("EXCEL内容为空")));
        // Script and mode change only after a successful reply; a refusal leaves what the operator
        // typed.
        QCOMPARE(page->scriptField()->text(), QStringLiteral("select 1;"));
        QVERIFY(page->allSame());
    }

    // ------------------------------------------------------------ the template

    void theTemplateToastStaysTenSeconds()
    {
        const QPointer<SiteSqlPage> page = openPage();
        QVERIFY(page);
        m_service->replyOnce("web.sql.excel.demo",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"excel_path", "/home/ops/范本.xlsx"}}));
        QVERIFY(Ui::click(page->templateLink()));
        QVERIFY(m_service->waitForRequest("web.sql.excel.demo"));
        // The domains received on opening are sent back, one domain_list line for each.
        QCOMPARE(m_service->last("web.sql.excel.demo").fieldLines(),
                 (QStringList{"method=web.sql.excel.demo", "domain_list=a.example.com", "domain_list=b.example.com"}));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已保存至 /home/ops/范本.xlsx")));
        QElapsedTimer shown;
        // The clock starts after the toast has been noticed, so the measured time falls a little
        // short of the full ten seconds. The check below therefore asks for more than 9000 ms.
        shown.start();
        // The start of the fade already counts as the end. The limit of 15000 ms is given because
        // the default wait of five seconds would run out first.
        QVERIFY(QTest::qWaitFor([] { return Ui::overlay().kind == Kind::None || Ui::overlay().fadingOut; }, 15000));
        QVERIFY2(shown.elapsed() > 9000, qPrintable(QString::number(shown.elapsed())));
    }

    void aRefusedTemplateShowsTheMessage()
    {
        const QPointer<SiteSqlPage> page = openPage(selectionArguments(), {});
        QVERIFY(page);
        m_service->replyOnce("web.sql.excel.demo", failure(-1, QStringLiteral("保存失败")));
        QVERIFY(Ui::click(page->templateLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("保存失败")));
        // A failed make leaves the list empty: the template is asked for without domains.
        QCOMPARE(m_service->last("web.sql.excel.demo").fieldLines(), (QStringList{"method=web.sql.excel.demo"}));
    }
};

QTEST_MAIN(TestSiteSqlPage)
#include "tst_site_sql_page.moc"
