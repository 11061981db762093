// The keyword groups page and the keyword list against the scripted service:
// the opening load, the settings saves (kept after a failure, and "重置"), the
// "定时写发" switch, the 5-second poll, adding keywords in chunks, and what
// the list tells the groups page when it is left.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/keywords/KeywordGroupDialog.h"
#include "content/keywords/KeywordGroupPage.h"
#include "content/keywords/KeywordListPage.h"
#include "content/keywords/KeywordOpeners.h"
#include "controls/BusyRing.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "sites/LazyTileGrid.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Wraps a record so that it can sit as a value inside another Map; the nested "group", "task_list"
// and "cron" records below are built this way.
QVariant mv(const Map &m)
{
    return QVariant::fromValue(m);
}

// Converts records one by one into the variant list a reply carries. No records give an empty
// list, so the key is still present in the reply.
QVariantList listOf(const QList<Map> &records)
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return list;
}

// Builds a successful reply. The payload's entries are put beside "code" and "msg" at the top
// level, not under a key of their own; without a payload the reply is just code 0 and an empty
// message.
QString ok(const Map &payload = {})
{
    Map reply{{"code", 0}, {"msg", ""}};
    for (const auto &[key, value] : payload)
        reply.insert(key, value);
    return Json::stringify(reply);
}

// Builds a refused reply: code 1 with the message that the tests then look for in the error
// overlay.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Publish settings are held in a group as JSON text, not as a nested record. The max of 10 here
// agrees with "day_total" in readyGroup().
const QString Publish = QStringLiteral(R"({"cron":{"open":true,"max":10}})");

// The group most tests start from: script and publish settings filled in, automatic writing off.
// Several tests insert a changed value into a fresh copy, and the checks rely on its id 2, so
// changing a value here shifts expectations in many places.
Map readyGroup()
{
    return Map{{"id", qint64(2)}, {"name", "旅游"},    {"auto_write", false}, {"script", "写一篇文章"},
               {"api_id", qint64(4)}, {"cate_keys", QVariantList{}}, {"publish", Publish}, {"day_total", qint64(10)}};
}

// Makes rows for the ids from "from" to "to", both included: keywords(3, 3) is the single row 词3,
// and keywords(1, 100) is 100 rows.
QList<Map> keywords(qint64 from, qint64 to)
{
    QList<Map> rows;
    for (qint64 id = from; id <= to; ++id)
        rows.append(Map{{"id", id}, {"name", QStringLiteral("词%1").arg(id)}, {"articles", qint64(0)}});
    return rows;
}

// The total is given apart from the rows, so a reply can claim more than it carries: 100 rows with
// a total of 250 leave further pages to load.
QString keywordPage(const QList<Map> &rows, qint64 total)
{
    return ok(Map{{"keyword_list", listOf(rows)}, {"total", total}});
}

// Adds one plain route, "/below", to the application's own routes, so that a list page can be
// pushed on top of something neutral.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/below"))
        return new Page;
    return generateRoute(route, argument);
}

} // namespace

// Each test scripts the service's replies, drives a page through its methods or its widgets, waits
// for the request or overlay that marks the step as done, and then checks both the recorded
// request and the record the page holds. The scripted reply has to be in place before the action
// that asks for it.
class TestKeywordPages final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, so that plain member destruction also removes the app first and the
    // service after it, the same order as in cleanup().
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null when the top page is of another type, which the open helpers use to see whether the
    // route led to the expected page. Once a list is pushed over the groups page this returns
    // null, so tests keep their own pointer.
    KeywordGroupPage *groupPage() const { return qobject_cast<KeywordGroupPage *>(m_app->topPage()); }
    KeywordListPage *listPage() const { return qobject_cast<KeywordListPage *>(m_app->topPage()); }

    // Opens the groups page on the given groups and waits until its load is over. A failure comes
    // back as null because QVERIFY can only be used in a function returning void; callers
    // therefore check the result themselves. The QPointer also turns null if the page is deleted
    // during the test.
    QPointer<KeywordGroupPage> openGroups(const QList<Map> &groups)
    {
        m_service->reply("article.keyword.group.search", ok(Map{{"group_list", listOf(groups)}}));
        m_app->open(QStringLiteral("/keyword"));
        if (!groupPage() || !m_service->waitForRequest("article.keyword.group.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return groupPage();
    }

    // Opens the keyword list above the plain page. The argument holds either a "group" record or a
    // "keyword" for the search results. The caller has to script "article.keyword.search" first,
    // since the list sends it as it opens.
    QPointer<KeywordListPage> openList(const Map &argument)
    {
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/article/keyword/list"), argument);
        if (!listPage() || !m_service->waitForRequest("article.keyword.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return listPage();
    }

private Q_SLOTS:
    // Runs before each test and before each data row, so no replies, requests or pages carry over.
    // The service has to exist before its address can be set, and the address has to be set before
    // a page sends its first request.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        // The groups page polls on its own timer. This default answer names no group, so a poll
        // that happens to run during a test leaves the records alone.
        m_service->reply("article.keyword.group.task", ok(Map{{"task_list", mv(Map{})}}));
    }

    // Runs after a failed test too. The openers go back to their defaults first, because some
    // tests install lambdas that refer to their own local variables; then the app goes while the
    // service still exists, and deferred deletions are carried out last.
    void cleanup()
    {
        resetKeywordDialogOpeners();
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Opens the page by hand instead of through openGroups(), which waits for the overlay to go
    // away and would give up on an error that stays.
    void failedOpeningLoadKeepsItsToast()
    {
        m_service->reply("article.keyword.group.search", failure("数据库忙"));
        m_app->open(QStringLiteral("/keyword"));
        QVERIFY(m_service->waitForRequest("article.keyword.group.search"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "数据库忙"));
        // The failed load doesn't keep the poll from starting, and the page shows its empty text
        // behind the error.
        QVERIFY(groupPage()->pollTimer()->isActive());
        QVERIFY(Ui::findByText("暂无关键词分组，点击右上角创建分组。", groupPage()));
        QCOMPARE(groupPage()->frame()->title(), QStringLiteral("关键词库"));
    }

    void groupDialogRenamesWithTheWholeRecordAndDeletes()
    {
        Map builtIn{{"id", qint64(1)}, {"name", "默认分组"}, {"auto_write", false}, {"script", ""}, {"publish", ""}};
        QPointer<KeywordGroupPage> p = openGroups({builtIn, readyGroup()});
        QVERIFY(p);
        QTRY_COMPARE(p->cards().size(), 2);
        // The built-in group has no "编辑".
        QVERIFY(!Ui::findByName("keywordGroupEdit", p->cards().at(0)));
        // Index 1 is readyGroup(), as the cards keep the order of the reply.
        QVERIFY(Ui::click(Ui::findByName("keywordGroupEdit", p->cards().at(1))));
        QPointer<KeywordGroupDialog> dialog;
        QTRY_VERIFY((dialog = qobject_cast<KeywordGroupDialog *>(m_app->topDialog())));
        QCOMPARE(dialog->title(), QStringLiteral("修改分组"));
        // Editing an existing group offers "delete" where there is no cancel button.
        QVERIFY(dialog->deleteButton() && !dialog->cancelButton());

        // The rename sends the whole group with the typed name; the card takes the stored name.
        Map stored = readyGroup();
        stored.insert("name", "出境游");
        m_service->reply("article.keyword.group.save", ok(Map{{"group", mv(stored)}}));
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("出境游")));
        QVERIFY(Ui::click(dialog->submitButton()));
        // The dialog is held by a QPointer, so it reads as null once the dialog has really been
        // deleted and not merely hidden.
        QTRY_VERIFY(!dialog);
        const RecordedRequest sent = m_service->last("article.keyword.group.save");
        QCOMPARE(sent.field("id"), QStringLiteral("2"));
        QCOMPARE(sent.field("name"), QStringLiteral("出境游"));
        QCOMPARE(sent.field("script"), QStringLiteral("写一篇文章"));
        QCOMPARE(sent.field("publish"), Publish);
        QTRY_COMPARE(p->group(2)->text("name"), QStringLiteral("出境游"));

        // Deleting names the keywords that go with the group, then the card leaves.
        QTRY_COMPARE(p->cards().size(), 2);
        QVERIFY(Ui::click(Ui::findByName("keywordGroupEdit", p->cards().at(1))));
        QTRY_VERIFY((dialog = qobject_cast<KeywordGroupDialog *>(m_app->topDialog())));
        QVERIFY(Ui::click(dialog->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::findByText(QStringLiteral("该操作将永久删除 分组及该分组下的所有关键词，且无法撤销。是否继续该操作？"),
                               currentAlert()));
        // Scripted before the alert is answered, because the answer is what sends the request.
        m_service->reply("article.keyword.group.delete", ok());
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QTRY_VERIFY(!dialog);
        // Compares the complete list of field lines: unlike the rename, deleting sends the id
        // without the rest of the group.
        QCOMPARE(m_service->last("article.keyword.group.delete").fieldLines(),
                 (QStringList{"method=article.keyword.group.delete", "id=2"}));
        QTRY_COMPARE(p->groups().size(), 1);
        QVERIFY(!p->group(2));
    }

    // A rename the service refuses: the dialog stays with the typed name, and
    // the group keeps that name after the dialog is closed.
    void aFailedRenameKeepsTheTypedName()
    {
        QPointer<KeywordGroupPage> p = openGroups({readyGroup()});
        QVERIFY(p);
        QTRY_COMPARE(p->cards().size(), 1);
        QVERIFY(Ui::click(Ui::findByName("keywordGroupEdit", p->cards().at(0))));
        QPointer<KeywordGroupDialog> dialog;
        QTRY_VERIFY((dialog = qobject_cast<KeywordGroupDialog *>(m_app->topDialog())));
        m_service->replyOnce("article.keyword.group.save", failure("分组名称已存在"));
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("海岛游")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "分组名称已存在"));
        QCOMPARE(m_service->last("article.keyword.group.save").field("name"), QStringLiteral("海岛游"));
        // A QPointer that is still set means the refused save left the dialog open.
        QVERIFY(dialog);
        QCOMPARE(p->group(2)->text("name"), QStringLiteral("海岛游"));
        // The error overlay is tapped away before the dialog's close button is clicked.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(!dialog);
        QCOMPARE(p->group(2)->text("name"), QStringLiteral("海岛游"));
        QTRY_VERIFY(Ui::findByText(QStringLiteral("海岛游"), p->cards().at(0)));
        QVERIFY(!p->group(2)->contains("method"));
    }

    // Runs the writing settings twice, first refused and then accepted. After the refusal the
    // group holds what was chosen in the dialog; after the success it holds what the service sent
    // back.
    void settingsSaveKeepsTheChosenValuesOnFailure()
    {
        QPointer<KeywordGroupPage> p = openGroups({readyGroup()});
        QVERIFY(p);
        // Shared ownership, because the lambda below stays installed in the openers until
        // cleanup(), when this test's local variables are already gone.
        auto shown = std::make_shared<QStringList>(); // the script each opening of the dialog showed
        // Stands in for the real dialog: it notes the script it was opened with and returns fixed
        // choices at once. For another title it returns nothing, as if cancelled, and the waits
        // for the overlay would then fail.
        keywordDialogOpeners().instruction = [shown](QWidget *, const QString &title, GptInstructionPreset preset)
            -> QCoro::Task<std::optional<Map>> {
            shown->append(preset.script.value_or(QString()));
            if (title != QStringLiteral("写作设置"))
                co_return std::nullopt;
            co_return Map{{"api_id", qint64(9)}, {"script", "新指令"}, {"cate_keys", QVariantList{"c1"}}};
        };
        m_service->replyOnce("article.keyword.group.save", failure("保存失败"));
        p->editWritingSettings(2);
        QVERIFY(Ui::waitForOverlay(Kind::Error, "保存失败"));
        const RecordedRequest sent = m_service->last("article.keyword.group.save");
        QCOMPARE(sent.field("script"), QStringLiteral("新指令"));
        QCOMPARE(sent.field("api_id"), QStringLiteral("9"));
        // The name isn't among the dialog's values, so finding it in the request shows that the
        // choices were merged into the whole group before sending.
        QCOMPARE(sent.field("name"), QStringLiteral("旅游"));
        // The group keeps what the operator chose; nothing of the request lands in the record.
        QCOMPARE(p->group(2)->text("script"), QStringLiteral("新指令"));
        QCOMPARE(p->group(2)->integer("api_id"), qint64(9));
        QCOMPARE(p->group(2)->list("cate_keys"), QVariantList{"c1"});
        QVERIFY(!p->group(2)->contains("method"));
        QVERIFY(!p->group(2)->contains("access_token"));

        Map stored = readyGroup();
        // Deliberately different from the 新指令 the dialog returns, so the last check can tell the
        // service's record from the chosen values.
        stored.insert("script", "服务保存的指令");
        stored.insert("api_id", qint64(9));
        m_service->replyOnce("article.keyword.group.save", ok(Map{{"group", mv(stored)}}));
        p->editWritingSettings(2);
        QVERIFY(Ui::waitForOverlay(Kind::Success, "写作设置成功"));
        QCOMPARE(m_service->requests("article.keyword.group.save").size(), 2);
        // After the failed save the dialog opened on the chosen settings.
        QCOMPARE(*shown, (QStringList{"写一篇文章", "新指令"}));
        QCOMPARE(p->group(2)->text("script"), QStringLiteral("服务保存的指令"));
        QVERIFY(!p->group(2)->contains("method"));
    }

    // Both rows refuse the save and differ only in the message, which is what decides whether the
    // publish settings are cleared or kept.
    void publishResetClearsTheSettings_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("publishAfter");
        QTest::newRow("reset") << QStringLiteral("发布设置已重置") << QString();
        // Any other failure keeps the chosen settings.
        QTest::newRow("other") << QStringLiteral("网络错误") << QStringLiteral(R"({"cron":{"open":true,"max":20}})");
    }

    // Chooses a max of 20 in place of the stored 10, has the save refused, and checks what is left
    // in the group for each message.
    void publishResetClearsTheSettings()
    {
        QFETCH(QString, message);
        QFETCH(QString, publishAfter);
        QPointer<KeywordGroupPage> p = openGroups({readyGroup()});
        QVERIFY(p);
        keywordDialogOpeners().publish = [](QWidget *, std::optional<Map> values, bool required)
            -> QCoro::Task<std::optional<Map>> {
            // Returns choices only if the page passed the group's current settings and marked them
            // as required; otherwise no save follows and the test fails at the overlay.
            if (!values || !required)
                co_return std::nullopt;
            co_return Map{{"cron", mv(Map{{"open", true}, {"max", qint64(20)}})}};
        };
        m_service->replyOnce("article.keyword.group.save", failure(message));
        p->editPublishSettings(2);
        QVERIFY(Ui::waitForOverlay(Kind::Error, message));
        // The daily total is derived from the chosen settings: "max" 20 inside "cron" is sent as
        // day_total 20, replacing the group's 10.
        QCOMPARE(m_service->last("article.keyword.group.save").field("day_total"), QStringLiteral("20"));
        // After the reset message the publish text is empty, otherwise it is the chosen settings
        // as JSON text. The daily total below stays at 20 in both cases, so the reset doesn't
        // bring back the old 10.
        QCOMPARE(p->group(2)->text("publish"), publishAfter);
        QCOMPARE(p->group(2)->integer("day_total"), qint64(20));
    }

    void switchIgnoresTapsWhileSavingAndRestoresOnFailure()
    {
        QPointer<KeywordGroupPage> p = openGroups({readyGroup()});
        QVERIFY(p);
        m_service->reply("article.keyword.group.save", failure("切换失败"));
        // Keeps the first save unanswered, so that the second tap surely falls while it is
        // running.
        m_service->hold("article.keyword.group.save");
        p->toggleAutoWrite(2);
        QVERIFY(m_service->waitForRequest("article.keyword.group.save"));
        p->toggleAutoWrite(2);
        QCOMPARE(m_service->last("article.keyword.group.save").field("auto_write"), QStringLiteral("true"));
        m_service->release("article.keyword.group.save");
        QVERIFY(Ui::waitForOverlay(Kind::Error, "切换失败"));
        // Counted after the release: the second tap was dropped, not queued for later. Had it been
        // sent, the count would be 2.
        QCOMPARE(m_service->count("article.keyword.group.save"), 1);
        QCOMPARE(p->group(2)->flag("auto_write"), false);

        // This reply still says auto_write is false, yet the group must end up true: after a
        // successful save the switch keeps the value it was set to rather than the one in the
        // reply.
        m_service->reply("article.keyword.group.save", ok(Map{{"group", mv(readyGroup())}}));
        p->toggleAutoWrite(2);
        QTRY_COMPARE(p->group(2)->flag("auto_write"), true);
        // Neither the group nor the reply has a "msg", so the waiting text is put there by the
        // page itself. In the line below, 10 is the group's "day_total".
        QCOMPARE(p->group(2)->text("msg"), QStringLiteral("等待执行任务"));
        QTRY_VERIFY(Ui::findByText("今日已完成0/10个关键词", p));
    }

    void pollSkipsWhileItsRequestRuns()
    {
        Map other{{"id", qint64(3)}, {"name", "美食"}, {"msg", "旧消息"}};
        QPointer<KeywordGroupPage> p = openGroups({readyGroup(), other});
        QVERIFY(p);
        // With the timer stopped and earlier requests forgotten, the requests counted below come
        // from the explicit poll() calls.
        p->pollTimer()->stop();
        m_service->clearRequests();
        // Task states are keyed by the group id as text. "2" is on the page; "99" belongs to no
        // group here and must do no harm; group 3 is absent from the list and so has to keep its
        // old message.
        m_service->reply("article.keyword.group.task",
                         ok(Map{{"task_list", mv(Map{{"2", mv(Map{{"msg", "正在写作"}, {"day_written", qint64(3)}})},
                                                     {"99", mv(Map{{"msg", "别的"}, {"day_written", qint64(1)}})}})}}));
        m_service->hold("article.keyword.group.task");
        p->poll();
        QVERIFY(m_service->waitForRequest("article.keyword.group.task"));
        QVERIFY(p->isPollBusy());
        // Both calls come while the first request is held. They return without sending, which is
        // why the count after the release is still 1.
        p->poll();
        p->poll();
        m_service->release("article.keyword.group.task");
        QTRY_VERIFY(!p->isPollBusy());
        QCOMPARE(m_service->count("article.keyword.group.task"), 1);
        QCOMPARE(p->group(2)->text("msg"), QStringLiteral("正在写作"));
        QCOMPARE(p->group(3)->text("msg"), QStringLiteral("旧消息"));
        QTRY_VERIFY(Ui::findByName("keywordGroupBadge", p));
        // The badge turns its ring while it shows.
        auto *ring = qobject_cast<BusyRing *>(Ui::findByName("keywordGroupBusy", Ui::findByName("keywordGroupBadge", p)));
        QVERIFY(ring);
        QVERIFY(ring->isTurning());
        // The skipping ends with the reply: the next poll sends a second request.
        p->poll();
        QVERIFY(m_service->waitForRequest("article.keyword.group.task", 2));
    }

    // Follows the path from the groups page into a list without keywords and back again. The list
    // reports on leaving that it is empty, and the groups page then switches automatic writing
    // off.
    void emptyListStopsTheSchedule()
    {
        Map group = readyGroup();
        // The switch has to be on, or there would be no schedule to stop.
        group.insert("auto_write", true);
        QPointer<KeywordGroupPage> p = openGroups({group});
        QVERIFY(p);
        m_service->reply("article.keyword.search", keywordPage({}, 0));
        // Goes through the page's own method, not openList(), because the groups page has to be
        // the one that receives the list's result.
        p->openKeywordList(2);
        QVERIFY(m_service->waitForRequest("article.keyword.search"));
        QTRY_VERIFY(listPage());
        QPointer<KeywordListPage> list = listPage();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::findByText("暂无关键词", list));
        QTRY_VERIFY(list->frame()->backButton());
        QVERIFY(Ui::click(list->frame()->backButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "旅游 关键词库已清空，自动停止定时写发。"));
        QCOMPARE(p->group(2)->flag("auto_write"), false);
        // The flag is changed in the page's record alone; leaving an empty list sends no save.
        QCOMPARE(m_service->count("article.keyword.group.save"), 0);
    }

    // Deleting every match of a search leaves a group that still holds keywords.
    void emptyOnLeaveUnderASearchCountsTheWholeGroup()
    {
        m_service->replyWith("article.keyword.search", [](const RecordedRequest &request) {
            // A search without words still sends one empty "keywords" field, so the unfiltered
            // request is recognised by a list holding one empty string, not by an empty list. The
            // group has 7 keywords, of which 2 match the search.
            const bool filtered = request.fields("keywords") != QStringList{QString()};
            return ScriptedReply::json(filtered ? keywordPage(keywords(1, 2), 2) : keywordPage(keywords(1, 7), 7));
        });
        QPointer<KeywordListPage> p = openList(Map{{"group", QVariant::fromValue(readyGroup())}});
        QVERIFY(p);
        QCOMPARE(p->emptyOnLeave(), false);
        QCOMPARE(m_service->last("article.keyword.search").fieldLines(),
                 (QStringList{"method=article.keyword.search", "gid=2", "page=1", "limit=100", "keywords="}));
        QVERIFY(Ui::typeText(p->searchField(), "词1 词2"));
        p->search();
        QTRY_COMPARE(p->total(), qint64(2));
        QVERIFY(Ui::waitForOverlayGone());
        m_service->reply("article.keyword.delete", ok());
        // From here on the count covers the deletion and the single search after it.
        m_service->clearRequests();
        p->setCheckAll(true);
        // Typed after the search: the batch still acts on what the list shows.
        QVERIFY(Ui::typeText(p->searchField(), "别的"));
        p->deleteSelected();
        QVERIFY(Ui::clickText("确定"));
        QTRY_VERIFY(m_service->count("article.keyword.search") == 1);
        QVERIFY(Ui::waitForOverlayGone());
        const RecordedRequest sent = m_service->last("article.keyword.delete");
        QCOMPARE(sent.field("check_all"), QStringLiteral("true"));
        QCOMPARE(sent.fields("keywords"), (QStringList{"词1", "词2"}));
        // After the deletion the list asks once more without the search words. That reply's total
        // of 7 makes emptyOnLeave() false, while the rows on show stay empty: the 7 keywords are
        // counted, not displayed.
        QCOMPARE(m_service->last("article.keyword.search").fields("keywords"), QStringList{QString()});
        QCOMPARE(p->rows().size(), 0);
        QCOMPARE(p->emptyOnLeave(), false);
    }

    // Starts a search while the next page of the old list is still on its way, and checks that the
    // search alone decides what the list ends up showing.
    void searchDuringALazyLoadReloadsAfterIt()
    {
        // 100 rows out of 250 fill the first page and leave more to load, which is what gives the
        // list its extra cell.
        m_service->reply("article.keyword.search", keywordPage(keywords(1, 100), 250));
        QPointer<KeywordListPage> p = openList(Map{{"group", QVariant::fromValue(readyGroup())}});
        QVERIFY(p);
        m_service->clearRequests();
        m_service->hold("article.keyword.search");
        // The rows are laid out from the event loop; the extra cell at the end
        // is out of reach until the list is scrolled there, and then asks for page 2.
        QTRY_VERIFY(p->scrollArea()->verticalScrollBar()->maximum() > 0);
        // Nothing may be requested before scrolling, otherwise the request awaited below would not
        // prove that the scroll caused it.
        QCOMPARE(m_service->count("article.keyword.search"), 0);
        p->scrollArea()->verticalScrollBar()->setValue(p->scrollArea()->verticalScrollBar()->maximum());
        QVERIFY(m_service->waitForRequest("article.keyword.search"));
        QCOMPARE(m_service->last("article.keyword.search").field("page"), QStringLiteral("2"));
        QVERIFY(Ui::typeText(p->searchField(), "词3"));
        p->search();
        // The reply is changed before the held request is released, so the search that follows
        // finds its single row.
        m_service->reply("article.keyword.search", keywordPage(keywords(3, 3), 1));
        m_service->release("article.keyword.search");
        QTRY_COMPARE(p->total(), qint64(1));
        QVERIFY(Ui::waitForOverlayGone());
        // One row, not 101: the late second page isn't added to the result, and the last request
        // starts again at page 1 with the new word.
        QCOMPARE(p->rows().size(), 1);
        QCOMPARE(m_service->last("article.keyword.search").field("page"), QStringLiteral("1"));
        QCOMPARE(m_service->last("article.keyword.search").fields("keywords"), QStringList{"词3"});
    }

    // Each row pairs a typed text with the keyword lists expected in the add requests, in the
    // order they are sent.
    void addSendsChunksInReverse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("chunks");
        QStringList lines;
        for (int i = 1; i <= 250; ++i)
            lines.append(QStringLiteral("k%1").arg(i));
        // Cuts out a run of lines and turns it round. The chunks themselves keep their order: k100
        // down to k1 is sent first, then k200 down to k101, then k250 down to k201.
        auto reversed = [&lines](int from, int count) {
            QStringList part = lines.mid(from, count);
            std::reverse(part.begin(), part.end());
            return part;
        };
        QTest::newRow("250 lines") << lines.join('\n')
                                   << QList<QStringList>{reversed(0, 100), reversed(100, 100), reversed(200, 50)};
        // The full-width comma, the plain comma and the line break all separate words, so four
        // words form one chunk.
        QTest::newRow("commas and breaks") << QStringLiteral("a，b,c\nd") << QList<QStringList>{{"d", "c", "b", "a"}};
        // The inner braces make one empty chunk, not an empty list of chunks: one add request is
        // expected, with no keywords in it.
        QTest::newRow("separators only") << QStringLiteral(",\n") << QList<QStringList>{{}};
    }

    void addSendsChunksInReverse()
    {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, chunks);
        m_service->reply("article.keyword.search", keywordPage({}, 0));
        QPointer<KeywordListPage> p = openList(Map{{"group", QVariant::fromValue(readyGroup())}});
        QVERIFY(p);
        // The group starts out empty, so the change to false further down can serve as the signal
        // that the adding is finished.
        QCOMPARE(p->emptyOnLeave(), true);
        m_service->reply("article.keyword.add", ok());
        p->showAddKeywordsDialog();
        QTRY_VERIFY(Ui::findByName("keywordAddField"));
        auto *field = qobject_cast<AppTextField *>(Ui::findByName("keywordAddField"));
        QVERIFY(field);
        field->setText(text);
        m_service->clearRequests();
        // Set before submitting, since the list loads again after the adding. The 3 rows turn
        // emptyOnLeave() false even for the row that adds no words.
        m_service->reply("article.keyword.search", keywordPage(keywords(1, 3), 3));
        QVERIFY(Ui::clickText("提交"));
        QTRY_COMPARE(p->emptyOnLeave(), false);
        const QList<RecordedRequest> sent = m_service->requests("article.keyword.add");
        QCOMPARE(sent.size(), chunks.size());
        for (int i = 0; i < chunks.size(); ++i) {
            QCOMPARE(sent.at(i).field("gid"), QStringLiteral("2"));
            QCOMPARE(sent.at(i).fields("keywords"), chunks.at(i));
        }
    }

    // Opens the list as search results, without a group, then checks the row layout, the toast for
    // an empty selection and the arguments handed to the article dialog.
    void listShowsNamesAndPanel()
    {
        // One name has a plain bar and the other a full-width bar; the plain one is displayed as
        // full-width.
        m_service->reply("article.keyword.search",
                         keywordPage({Map{{"id", qint64(1)}, {"name", "A|B"}, {"articles", qint64(4)}},
                                      Map{{"id", qint64(2)}, {"name", "C｜D"}, {"articles", qint64(0)}}},
                                     2));
        QPointer<KeywordListPage> p = openList(Map{{"keyword", ""}});
        QVERIFY(p);
        QCOMPARE(p->frame()->title(), QStringLiteral("搜索结果"));
        QVERIFY(!p->addButton());
        // With no group in the argument the search is sent with gid 0, and the page offers no
        // button for adding keywords.
        QCOMPARE(m_service->last("article.keyword.search").field("gid"), QStringLiteral("0"));
        QTRY_VERIFY(Ui::findByText("A｜B", p));
        QVERIFY(Ui::findByText("共发现 2/2 个关键词", p));
        // The name follows the box and takes the row's free width (the whole row is tappable).
        QWidget *row = p->rowWidget(1);
        QWidget *name = Ui::findByName("keywordRowName", row);
        QVERIFY(row && name);
        // The position is measured inside the row, and retried because the layout may not have run
        // yet.
        QTRY_VERIFY(name->mapTo(row, QPoint(0, 0)).x() < 60);
        QVERIFY(name->width() > row->width() / 2);
        // Nothing is selected at this point, so the call ends in a toast asking for a selection.
        p->countSelected();
        QVERIFY(Ui::waitForOverlay(Kind::Info, "请选择关键词"));
        // The information toast stays until it is tapped, and blocks the panel meanwhile.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QList<Map> written;
        // Records the arguments and returns nothing, like a dialog closed without a result.
        // Capturing the local list by reference works because cleanup() removes the opener before
        // another test can call it.
        keywordDialogOpeners().writeArticles = [&written](QWidget *, const Map &arguments)
            -> QCoro::Task<std::optional<QList<Map>>> {
            written.append(arguments);
            co_return std::nullopt;
        };
        // Selects by keyword id, not by position: id 2 is the row named C｜D.
        p->select(2);
        QTRY_VERIFY(p->sidePanel()->isVisible());
        QVERIFY(Ui::clickText("写文章", p->sidePanel()));
        QTRY_COMPARE(written.size(), 1);
        // The selected name is split at its bar, so one row hands two keywords to the dialog.
        QCOMPARE(written.first().list("keywords"), (QVariantList{"C", "D"}));
        Ui::saveShot(m_app->window(), QStringLiteral("keyword-list"));
    }
};

// Supplies main() and the application object the widgets need. The moc include below is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestKeywordPages)
#include "tst_keyword_pages.moc"
