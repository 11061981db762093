// The batch title/description/keywords page against the scripted service:
// the lines made on opening, the line check before anything is sent (the
// line index counts from 0; an empty last line fails), the batches of at most
// 100 lines, a failing batch, and the way back to the site list.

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
#include "sites/tools/batch/SiteTdkPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// A reply body as the service words a refusal. The tests use it with codes other than 0, and the
// page is expected to show the message unchanged.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// One valid line of five fields parted by "||". Both places take the number, so line(3) starts
// "site3.example.com||标题3||". The keywords hold a single bar, "词|2", which must not count as a
// separator, so each test that sends these lines checks that too.
QString line(int i)
{
    return QStringLiteral("site%1.example.com||标题%1||副标题||关键词,词|2||描述").arg(i);
}

QStringList lines(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(line(i));
    return out;
}

// The answer to "web.tdk.make". With no lines the list is empty but still present, which opens the
// page with an empty text.
QString makeReply(const QStringList &tdkLines)
{
    QVariantList list;
    for (const QString &l : tdkLines)
        list.append(l);
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"tdk_list", list}});
}

// The site list's own arguments. They travel inside the selection as "arg" and must come back to
// the list when a run succeeds, with only "tap" changed.
Map listArguments()
{
    return Map{{"title", "服务器"}, {"host_id", qint64(7)}, {"tap", "tip"}};
}

Map selectionArguments()
{
    return Map{{"tap", "tip"},
               {"gid", jsonNull()},
               {"host_id", qint64(7)},
               {"keyword", ""},
               {"check_all", true},
               {"check_ids", QVariantList{}},
               {"uncheck_ids", QVariantList{qint64(4)}},
               {"arg", QVariant::fromValue(listArguments())}};
}

// The site list is replaced by a bare page named after its route, so a test can tell by the object
// name that the run went back and can read the argument handed over. Other routes get their real
// pages.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/site/web")) {
        auto *page = new Page;
        page->setObjectName(route);
        page->setRouteArgument(argument);
        return page;
    }
    return generateRoute(route, argument);
}

// Waits until the dialog is there and its first button can be reached, since a dialog that exists
// may not take clicks yet. When the wait runs out this gives whatever was seen last, which may be
// null, so callers check it.
Alert *waitForAlert()
{
    Alert *alert = nullptr;
    QTest::qWaitFor([&] {
        alert = currentAlert();
        return alert && Ui::isReachable(alert->buttons().value(0));
    });
    return alert;
}

} // namespace

class TestSiteTdkPage final : public QObject
{
    Q_OBJECT

private:
    // Declared before the application so that it is destroyed after it, the same order that
    // cleanup() keeps.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Scripts the reply before opening, because the page asks for its lines as soon as it opens.
    // Gives null when another page is on top, the request never comes or the overlay stays. The
    // guarded pointer turns null once the page is deleted, as can happen after a successful run.
    QPointer<SiteTdkPage> openPage(const QStringList &made = lines(2))
    {
        m_service->replyOnce("web.tdk.make", makeReply(made));
        m_app->open(QStringLiteral("/site/web_run_tdk"), selectionArguments());
        QPointer<SiteTdkPage> page = qobject_cast<SiteTdkPage *>(m_app->topPage());
        if (!page || !m_service->waitForRequest("web.tdk.make") || !Ui::waitForOverlayGone())
            return nullptr;
        return page;
    }

    // Puts in the text, clicks run and confirms the warning, whose wording must match exactly. It
    // returns once the dialog is answered, not when the run is over, so callers wait for the
    // outcome themselves. An empty text brings up no dialog and so gives false.
    bool runText(SiteTdkPage *page, const QString &text)
    {
        page->textField()->setText(text);
        if (!Ui::click(page->runButton()))
            return false;
        Alert *alert = waitForAlert();
        if (!alert || alert->title() != QStringLiteral("运行脚本")
            || alert->description() != QStringLiteral("请认真检查网站TDK，此操作不可撤回！"))
            return false;
        return answerAlert(alert, AlertAnswer::Confirm);
    }

    // The lines of each run request, in the order sent. A request must consist of "method"
    // followed by one "tdk_list" per line, so 50 lines make 51 names. One request of another shape
    // empties the whole result, which makes the caller's comparison fail.
    QList<QStringList> sentBatches() const
    {
        QList<QStringList> batches;
        for (const RecordedRequest &request : m_service->requests("web.tdk.run")) {
            if (request.names() != QStringList{"method"} + QStringList(request.fields("tdk_list").size(), "tdk_list"))
                return {};
            batches.append(request.fields("tdk_list"));
        }
        return batches;
    }

private Q_SLOTS:
    // The service comes first because its address goes into the settings, and the application
    // last, so that the session, configuration and administrator are in place before a page is
    // built.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The application goes before the service, so no page is left talking to a server that is
        // gone. Deferred deletions are then run so that they do not reach into the next test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void opensWithTheSelectedSitesLines()
    {
        const QPointer<SiteTdkPage> page = openPage(lines(3));
        QVERIFY(page);
        // The null group is sent as an empty "gid=", while the empty keyword and the empty
        // "check_ids" are left out. The nested "arg" is not sent either.
        QCOMPARE(m_service->last("web.tdk.make").fieldLines(),
                 (QStringList{"method=web.tdk.make", "tap=tip", "gid=", "host_id=7", "check_all=true", "uncheck_ids=4"}));
        QCOMPARE(page->textField()->text(), lines(3).join('\n'));
        // The 3 is the number of lines the service gave back. The selection itself, all but site
        // 4, carries no such count.
        QCOMPARE(page->headerText()->text(),
                 QStringLiteral("已选3个网站，格式：www.example.com||网站标题||网站副标题||网站关键词||网站描述"));
        QCOMPARE(page->textField()->textEdit()->placeholderText(),
                 QStringLiteral("请按格式批量输入网站tdk信息，一行一个；举例：\nwww.example.com||网站标题||网站副标题||网站关键词||网站描述"));
        QCOMPARE(page->frame()->title(), QStringLiteral("设置TDK"));
        QCOMPARE(page->runButton()->toolTip(), QStringLiteral("运行设置TDK"));
        Ui::saveShot(m_app->window(), QStringLiteral("site-tdk"));
    }

    void aFailedMakeLeavesTheTextEmpty()
    {
        // openPage() cannot serve here: it scripts a good reply and waits for the overlay to go,
        // while this test needs the overlay with the error.
        m_service->replyOnce("web.tdk.make", failure(101, QStringLiteral("网络连接失败01:连接被拒绝 web.tdk.make")));
        m_app->open(QStringLiteral("/site/web_run_tdk"), selectionArguments());
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("网络连接失败01:连接被拒绝 web.tdk.make")));
        auto *page = qobject_cast<SiteTdkPage *>(m_app->topPage());
        QVERIFY(page);
        QCOMPARE(page->textField()->text(), QString());
        QVERIFY(page->headerText()->text().startsWith(QStringLiteral("已选0个网站，")));
    }

    void sendsTheLinesInBatchesOfAHundred_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sizes");
        // The rows 100 and 101 stand on either side of the limit: a full batch must not be
        // followed by an empty one, and one line more makes a second batch of 1.
        QTest::newRow("250") << 250 << QList<int>{100, 100, 50};
        QTest::newRow("100") << 100 << QList<int>{100};
        QTest::newRow("101") << 101 << QList<int>{100, 1};
        QTest::newRow("one") << 1 << QList<int>{1};
    }

    void sendsTheLinesInBatchesOfAHundred()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, sizes);

        const QPointer<SiteTdkPage> page = openPage();
        QVERIFY(page);
        // The first reply is held back before the run starts. If the page sent its batches without
        // waiting for replies, the count after the 50 ms would be above 1 for 250 or 101 lines.
        m_service->hold("web.tdk.run");
        QVERIFY(runText(page, lines(count).join('\n')));
        QVERIFY(m_service->waitForRequest("web.tdk.run"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("提交并设置TDK")));
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.tdk.run"), 1);
        m_service->release("web.tdk.run");

        QVERIFY(QTest::qWaitFor([&] { return m_app->topPage() && m_app->topPage()->objectName() == "/site/web"; }));
        // Only the list is left on the stack, so the batch page was removed and not merely
        // covered.
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        const QList<QStringList> batches = sentBatches();
        QList<int> sent;
        QStringList all;
        for (const QStringList &batch : batches) {
            sent.append(int(batch.size()));
            all += batch;
        }
        QCOMPARE(sent, sizes);
        // Joining the batches again shows that no line was lost, doubled or moved at a batch
        // boundary, which the sizes alone would not.
        QCOMPARE(all, lines(count));
        Map expected = listArguments();
        expected.insert("tap", "task");
        QCOMPARE(m_app->topPage()->routeArgument(), std::optional<Map>(expected));
    }

    void aBadLineStopsTheRunBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");

        const QString four = QStringLiteral("c.example.com||标题||副标题||关键词");
        // The bad line has three separators and so four fields. It is third, index 2, and the
        // message quotes it in full; the valid line after it does not save the run.
        QTest::newRow("third line of four fields")
            << line(0) + "\n" + line(1) + "\n" + four + "\n" + line(3)
            << QStringLiteral("第2行:") + four + QStringLiteral("设置出错请检查后重试！");
        // Two lines and a final line feed split into three parts, the last one empty. That part
        // has index 2, and the message has nothing between the colon and the fixed text.
        QTest::newRow("a trailing line feed")
            << line(0) + "\n" + line(1) + "\n" << QStringLiteral("第2行:设置出错请检查后重试！");
        QTest::newRow("a trailing CRLF")
            << line(0) + "\r\n" << QStringLiteral("第1行:设置出错请检查后重试！");
        const QString doubled = QStringLiteral("d.example.com||标题||副||标题||关键词||描述");
        QTest::newRow("a doubled bar inside a field")
            << doubled << QStringLiteral("第0行:") + doubled + QStringLiteral("设置出错请检查后重试！");
    }

    void aBadLineStopsTheRunBeforeAnythingIsSent()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);

        const QPointer<SiteTdkPage> page = openPage();
        QVERIFY(page);
        QVERIFY(runText(page, text));
        QVERIFY(Ui::waitForOverlay(Kind::Error, message));
        // Counting at once could miss a request sent a moment later, so the test lets the service
        // fall idle and waits a little longer before it expects zero.
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.tdk.run"), 0);
        QCOMPARE(m_app->topPage(), page.data());
    }

    void crlfLinesAreSentWithoutTheCarriageReturn()
    {
        const QPointer<SiteTdkPage> page = openPage();
        QVERIFY(page);
        // No reply is scripted for the run, so this relies on the service answering with success
        // by default.
        QVERIFY(runText(page, line(0) + "\r\n" + line(1)));
        QVERIFY(QTest::qWaitFor([&] { return m_app->topPage() && m_app->topPage()->objectName() == "/site/web"; }));
        QCOMPARE(sentBatches(), (QList<QStringList>{{line(0), line(1)}}));
    }

    void aFailingThirdRequestStopsTheRun()
    {
        const QPointer<SiteTdkPage> page = openPage();
        QVERIFY(page);
        // Scripted replies are used up in order: two successes, then the refusal. The 350 lines
        // would make four batches, 100, 100, 100 and 50, so three requests show that the last was
        // never sent.
        m_service->replyOnce("web.tdk.run", QStringLiteral(R"({"code":0,"msg":""})"));
        m_service->replyOnce("web.tdk.run", QStringLiteral(R"({"code":0,"msg":""})"));
        m_service->replyOnce("web.tdk.run", failure(-1, QStringLiteral("网站不存在")));
        QVERIFY(runText(page, lines(350).join('\n')));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("网站不存在")));
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        const QList<QStringList> batches = sentBatches();
        QCOMPARE(batches.size(), 3);
        QCOMPARE(batches.at(2), lines(350).mid(200, 100));
        QCOMPARE(m_app->topPage(), page.data());
        QCOMPARE(page->text(), lines(350).join('\n'));
    }

    void anEmptyTextOrACancelSendsNothing()
    {
        const QPointer<SiteTdkPage> page = openPage({});
        QVERIFY(page);
        QVERIFY(Ui::click(page->runButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入执行脚本")));
        QVERIFY(!currentAlert());
        // The hint has to be dismissed before the second half, which clicks the same button again.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        page->textField()->setText(line(0));
        QVERIFY(Ui::click(page->runButton()));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        QVERIFY(answerAlert(alert, AlertAnswer::Cancel));
        // The dialog may take a moment to close after the answer, so this is retried until it is
        // gone and only then are the requests counted.
        QTRY_VERIFY(!currentAlert());
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("web.tdk.run"), 0);
    }
};

QTEST_MAIN(TestSiteTdkPage)
#include "tst_site_tdk_page.moc"
