// The code library against the scripted service: the groups page with its
// group dialog (create, rename on a copy, delete, refusals), the snippet list
// (paging without repeats, tiles built only near sight, search), importing,
// saving, pinning (the stored content goes; a refused pin unticks the box
// again) and deleting snippets.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "code/library/CodeGroupDialog.h"
#include "code/library/CodeGroupPage.h"
#include "code/library/CodeImportDialog.h"
#include "controls/list/ListPageBody.h"
#include "code/library/CodeListPage.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The id is spelled qint64 so the map holds a 64-bit integer variant, the same type the other
// record helpers use. Ids are chosen by the caller and nothing checks them for duplicates.
Map group(qint64 id, const QString &name)
{
    return Map{{"id", id}, {"name", name}};
}

// Builds one snippet record, with "gid" fixed at 3 so that it belongs to the group the tests open.
// "sort" defaults to 0, which shows as not pinned. Passing an invalid QVariant leaves the key out
// entirely, which is how the "absent" row of the pin test differs from its "null" row.
Map snippet(qint64 id, const QString &content, const QVariant &sort = qint64(0))
{
    Map record{{"id", id}, {"gid", qint64(3)}, {"content", content}};
    if (sort.isValid())
        record.insert("sort", sort);
    return record;
}

// Wraps each Map in a QVariant so that it can sit inside a JSON list. The order is kept, and the
// tests depend on it when they compare tiles and contents.
QVariantList listOf(const QList<Map> &records)
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return list;
}

// A reply with "code" 0 stands for success here, and failure() below uses 1 for a refusal.
QString groupsReply(const QList<Map> &groups)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group_list", listOf(groups)}});
}

// The total is passed apart from the records and is not checked against them. A test can therefore
// announce more than it delivers, for instance four different snippets under a total of 6, to see
// how the list goes on asking.
QString pageReply(const QList<Map> &records, qint64 total)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"code_list", listOf(records)}, {"total", total}});
}

// A refusal carries no list and no record, only the message. Tests then expect that same message,
// word for word, in the overlay.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Both ends are included: snippets(1, 3) gives ids 1, 2 and 3 with the texts "代码 1" to "代码 3". If
// from is greater than to, the list is empty.
QList<Map> snippets(qint64 from, qint64 to)
{
    QList<Map> records;
    for (qint64 id = from; id <= to; ++id)
        records.append(snippet(id, QStringLiteral("代码 %1").arg(id)));
    return records;
}

// The tests open "/below" first, so that the page under test is pushed on top of a plain page. Any
// other route goes through the real route table, which means the tests also cover how a route and
// its argument become a page.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/below"))
        return new Page;
    return generateRoute(route, argument);
}

// The id must stay equal to the "gid" in snippet(), and it is the "gid=3" the request checks
// expect. Tests hand this record over as the "group" argument of the list route.
const Map Group{{"id", qint64(3)}, {"name", "统计代码"}};

} // namespace

// Each test scripts the replies first, then drives the real pages by clicks and text, and finally
// compares three things: the requests that were sent, the records the page holds and what the
// widgets show. Results that arrive through the event loop are awaited with QTRY macros or wait
// helpers, while plain QCOMPARE is kept for states that must already hold at that point.
class TestCodeLibrary final : public QObject
{
    Q_OBJECT

private:
    // Declared before the app, so that on destruction the app goes first and the service outlives
    // it. cleanup() follows the same order explicitly.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // The cast gives null while another kind of page is on top, so QTRY_VERIFY(listPage()) doubles
    // as waiting for the navigation to finish. Look the page up again after navigating instead of
    // keeping an old result.
    CodeGroupPage *groupPage() const { return qobject_cast<CodeGroupPage *>(m_app->topPage()); }
    CodeListPage *listPage() const { return qobject_cast<CodeListPage *>(m_app->topPage()); }
    // Null when there is no such dialog on top. Tests copy the result into a QPointer, which turns
    // null when the dialog is destroyed, and so they can check whether it closed or stayed.
    CodeGroupDialog *groupDialog() const { return qobject_cast<CodeGroupDialog *>(m_app->topDialog()); }
    CodeImportDialog *importDialog() const { return qobject_cast<CodeImportDialog *>(m_app->topDialog()); }

    // Opens the groups page with the given groups and waits until it can be clicked. The QtTest
    // check macros return without a value and cannot be used in a function like this one, so
    // trouble is reported as null and each caller must check the pointer with QVERIFY before using
    // it.
    QPointer<CodeGroupPage> openGroups(const QList<Map> &groups)
    {
        // The reply has to be in place before the push, because the page asks for its groups as it
        // opens.
        m_service->reply("code.group.search", groupsReply(groups));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code"));
        // The steps run in order and stop at the first that fails: the page is on top, its request
        // has arrived, the loading overlay has gone. Clicking earlier could hit the overlay
        // instead of a tile.
        if (!groupPage() || !m_service->waitForRequest("code.group.search") || !Ui::waitForOverlayGone())
            return nullptr;
        CodeGroupPage *p = groupPage();
        // Tiles may still be settling after the overlay has gone, so wait until the last one can
        // be reached. With no groups there is no last tile, and the emptiness check in front keeps
        // last() from being called on an empty list.
        if (!QTest::qWaitFor([p] { return p->tiles().isEmpty() || Ui::isReachable(p->tiles().last()); }))
            return nullptr;
        return p;
    }

    // Opens the snippet list of Group (or a search) after page 1 answered.
    QPointer<CodeListPage> openList(const Map &argument)
    {
        // The caller must have scripted "code.search" before calling, since page 1 is requested as
        // soon as the route opens. The argument is either a map with "group" or one with
        // "keyword".
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/article/code/list"), argument);
        if (!listPage() || !m_service->waitForRequest("code.search") || !Ui::waitForOverlayGone())
            return nullptr;
        CodeListPage *p = listPage();
        // The grid builds its tiles over time, so tileOf() could still give null for a visible
        // snippet until isBuilding() is false. An empty list has nothing to build and passes at
        // once.
        if (!QTest::qWaitFor([p] { return p->snippets().isEmpty() || !p->grid()->isBuilding(); }))
            return nullptr;
        return p;
    }

    // Reads the names from the tile widgets, not from groups(), so a comparison shows that a
    // change really reached the screen.
    static QStringList tileNames(CodeGroupPage *p)
    {
        QStringList names;
        for (QWidget *tile : p->tiles())
            names.append(tile->accessibleName());
        return names;
    }

    // Reads the page's records, not its text fields. Text that was typed but not saved does not
    // show up here, and snippets whose tiles are not built are still included.
    static QStringList contents(CodeListPage *p)
    {
        QStringList texts;
        for (const Map &record : p->snippets())
            texts.append(record.text("content"));
        return texts;
    }

    // Gives null when the snippet has no tile at the moment, which is normal for one out of sight.
    // Tests call this afresh for each use instead of keeping the pointer, because tiles can be
    // rebuilt when the list changes.
    static AppTextField *fieldOf(CodeListPage *p, qint64 id)
    {
        QWidget *tile = p->tileOf(id);
        return tile ? tile->findChild<AppTextField *>(QStringLiteral("codeSnippetField")) : nullptr;
    }

    static LabeledCheckbox *boxOf(CodeListPage *p, qint64 id)
    {
        QWidget *tile = p->tileOf(id);
        return tile ? tile->findChild<LabeledCheckbox *>(QStringLiteral("codeSnippetPin")) : nullptr;
    }

    // Returns a plain QWidget, so the same helper serves the save and the delete button whatever
    // their class. The name is the object name set on the widget inside the tile.
    static QWidget *buttonOf(CodeListPage *p, qint64 id, const char *name)
    {
        QWidget *tile = p->tileOf(id);
        return tile ? tile->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
    }

private Q_SLOTS:
    // QtTest runs this before each test function and each data row, so replies, request counts and
    // pages never carry over. The service comes first because its address must be known before the
    // app can send a request.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // QtTest calls this after a failed test too. The app is destroyed while the service still
    // exists, and then the pending deletes are flushed so that no widget of this test lives on
    // into the next.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void groupsLoadUnderTheOverlayAndOpenTheirLists()
    {
        m_service->reply("code.group.search", groupsReply({group(5, "广告"), group(3, "统计代码")}));
        // Holding the reply keeps the page in its loading state for as long as the checks need.
        // Without it the answer could arrive before the overlay is looked at.
        m_service->hold("code.group.search");
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code"));
        QVERIFY(m_service->waitForRequest("code.group.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("code.group.search");
        QVERIFY(Ui::waitForOverlayGone());
        // The whole list of fields is compared, so an extra field in the request fails the test
        // just as a wrong one would.
        QCOMPARE(m_service->last("code.group.search").fieldLines(), QStringList{"method=code.group.search"});
        QPointer<CodeGroupPage> p = groupPage();
        QCOMPARE(p->frame()->title(), QStringLiteral("代码库"));
        QTRY_COMPARE(tileNames(p), (QStringList{"广告", "统计代码"}));
        QCOMPARE(p->createButton()->toolTip(), QStringLiteral("创建分组"));
        QVERIFY(Ui::findByHint(QStringLiteral("关键词搜索代码..."), p));
        Ui::saveShot(m_app->window(), QStringLiteral("code-groups"));

        // A tile opens its group's snippets, titled by the group's name.
        m_service->reply("code.search", pageReply({}, 0));
        QVERIFY(Ui::click(p->tiles().at(1)->findChild<QWidget *>(QStringLiteral("codeGroupTileTap"))));
        QTRY_VERIFY(listPage());
        QVERIFY(m_service->waitForRequest("code.search"));
        // The second tile was clicked, which is group 3 in the reply above, hence "gid=3". The
        // empty keyword is sent as a field of its own and not left out.
        QCOMPARE(m_service->last("code.search").fieldLines(),
                 (QStringList{"method=code.search", "gid=3", "page=1", "keyword="}));
        QCOMPARE(listPage()->frame()->title(), QStringLiteral("统计代码"));
        QVERIFY(listPage()->importButton());
        // The empty view is checked only after the overlay has gone, when the reply with no
        // records has been handled.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(listPage()->emptyView()->isVisible());
        QCOMPARE(listPage()->emptyView()->titleLabel()->text(), QStringLiteral("暂无代码，点击右上角导入代码。"));
    }

    // On the groups page an empty keyword still opens a search, sent with "gid=0" for no
    // particular group. This differs from the search box of the list page, where an empty keyword
    // does nothing.
    void emptySearchOpensASearchOverEveryGroup()
    {
        QPointer<CodeGroupPage> p = openGroups({});
        QVERIFY(p);
        QVERIFY(p->emptyView()->isVisible());
        QCOMPARE(p->emptyView()->titleLabel()->text(), QStringLiteral("暂无代码，点击右上角创建分组。"));
        m_service->reply("code.search", pageReply({snippet(1, "a")}, 1));
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        QTRY_VERIFY(listPage());
        QVERIFY(m_service->waitForRequest("code.search"));
        QCOMPARE(m_service->last("code.search").fieldLines(),
                 (QStringList{"method=code.search", "gid=0", "page=1", "keyword="}));
        QCOMPARE(listPage()->frame()->title(), QStringLiteral("搜索结果"));
        // The list was opened without a group, so it offers no import button. The list opened from
        // a tile above does have one.
        QVERIFY(!listPage()->importButton());
    }

    void failedLoadKeepsItsToast()
    {
        m_service->reply("code.group.search", failure("读取失败"));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("读取失败")));
        // Once the service is idle the overlay is checked a second time. This catches a loading
        // overlay that is closed late and takes the error toast away with it.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(groupPage()->emptyView()->isVisible());
    }

    void createdGroupGoesFirst()
    {
        QPointer<CodeGroupPage> p = openGroups({group(3, "统计代码")});
        QVERIFY(p);
        QVERIFY(Ui::click(p->createButton()));
        QTRY_VERIFY(groupDialog());
        QPointer<CodeGroupDialog> dialog = groupDialog();
        QCOMPARE(dialog->title(), QStringLiteral("创建分组"));
        // The dialog has two forms: creating offers cancel and no delete, while renaming an
        // existing group offers delete and no cancel.
        QVERIFY(dialog->cancelButton() && !dialog->deleteButton());
        Ui::saveShot(m_app->window(), QStringLiteral("code-group-dialog"));

        // An empty name is refused before anything is sent.
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入分组名称")));
        // The count proves the refusal happens in the dialog itself. The toast alone would not
        // tell it from a refusal by the service.
        QCOMPARE(m_service->count("code.group.save"), 0);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The reply gives the new group the id 8, while the request carries "id=0" for a group
        // that does not exist yet. The check at the end expects 8, so the page must take over the
        // record from the reply and not the one it sent.
        m_service->reply("code.group.save",
                         Json::stringify(Map{{"code", 0}, {"msg", "保存成功"},
                                             {"group", QVariant::fromValue(group(8, "新组"))}}));
        m_service->hold("code.group.save");
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("新组")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(m_service->waitForRequest("code.group.save"));
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在保存分组"));
        m_service->release("code.group.save");
        // The QPointer turns null only when the dialog has been destroyed, so this waits for it to
        // close and be deleted.
        QTRY_VERIFY(!dialog);
        QCOMPARE(m_service->last("code.group.save").fieldLines(),
                 (QStringList{"method=code.group.save", "id=0", "name=新组"}));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(tileNames(p), (QStringList{"新组", "统计代码"}));
        QCOMPARE(p->groups().first().integer("id"), 8);
    }

    // The group in the middle of three is renamed, so the last check also shows that a renamed
    // group keeps its place and is not moved to the front as a new one is.
    void renameReachesTheTileOnlyWhenSaved()
    {
        QPointer<CodeGroupPage> p = openGroups({group(5, "广告"), group(3, "统计代码"), group(2, "其它")});
        QVERIFY(p);
        QVERIFY(Ui::click(p->tiles().at(1)->findChild<QWidget *>(QStringLiteral("codeGroupEdit"))));
        QTRY_VERIFY(groupDialog());
        QPointer<CodeGroupDialog> dialog = groupDialog();
        QCOMPARE(dialog->title(), QStringLiteral("修改分组"));
        QVERIFY(dialog->deleteButton() && !dialog->cancelButton());
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("统计代码"));

        // Refused: the dialog stays and the grid keeps the old name.
        m_service->replyOnce("code.group.save", failure("名称重复"));
        // The typed text replaces what the field held: "统计代码" becomes "统计", as the later request
        // shows.
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("统计")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("名称重复")));
        QVERIFY(dialog);
        // The grid's record must not change while the dialog is open. If the dialog wrote into the
        // page's own record, the refused name would already be visible here.
        QCOMPARE(p->groups().at(1).text("name"), QStringLiteral("统计代码"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("code.group.save",
                         Json::stringify(Map{{"code", 0}, {"msg", ""},
                                             {"group", QVariant::fromValue(group(3, "统计"))}}));
        // Nothing is typed again before this second attempt, so it also proves that the refused
        // dialog kept the entered name.
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(!dialog);
        QCOMPARE(m_service->last("code.group.save").fieldLines(),
                 (QStringList{"method=code.group.save", "id=3", "name=统计"}));
        QTRY_COMPARE(tileNames(p), (QStringList{"广告", "统计", "其它"}));
    }

    void deletedGroupLeavesTheGrid()
    {
        QPointer<CodeGroupPage> p = openGroups({group(5, "广告"), group(3, "统计代码")});
        QVERIFY(p);
        QVERIFY(Ui::click(p->tiles().at(0)->findChild<QWidget *>(QStringLiteral("codeGroupEdit"))));
        QTRY_VERIFY(groupDialog());
        QPointer<CodeGroupDialog> dialog = groupDialog();
        QVERIFY(Ui::click(dialog->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::findByText(QStringLiteral("该操作将永久删除 分组及该分组下的所有代码，且无法撤销。是否继续该操作？"),
                               currentAlert()));

        // Refused: the toast, the dialog stays.
        m_service->replyOnce("code.group.delete", failure("删除失败"));
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        QVERIFY(dialog);
        // The group may leave the page only after the service has agreed, so both are still there
        // after the refusal.
        QCOMPARE(p->groups().size(), 2);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The second attempt starts again from the dialog's delete button and has to be confirmed
        // anew. No refusal is scripted for it, since replyOnce covered only the first request.
        QVERIFY(Ui::click(dialog->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QTRY_VERIFY(!dialog);
        QCOMPARE(m_service->last("code.group.delete").fieldLines(), (QStringList{"method=code.group.delete", "id=5"}));
        QTRY_COMPARE(tileNames(p), QStringList{"统计代码"});
    }

    void pagesAppendWithoutRepeats()
    {
        // Page 2 repeats a snippet of page 1 (the service's pages moved).
        m_service->replyOnce("code.search", pageReply(snippets(1, 3), 6));
        // One-time replies are used up in the order they were added, so these three answer pages
        // 1, 2 and 3.
        m_service->replyOnce("code.search", pageReply({snippet(3, "代码 3"), snippet(4, "代码 4")}, 6));
        m_service->replyOnce("code.search", pageReply({}, 6));
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        // The extra tile is in sight: it asks for page 2, then page 3, which is empty.
        QVERIFY(m_service->waitForRequest("code.search", 3));
        // The page number moves on after an empty page as well, so three answered pages leave 4 as
        // the next one.
        QTRY_COMPARE(p->nextPage(), 4);
        QCOMPARE(m_service->requests("code.search").at(1).field("page"), QStringLiteral("2"));
        QCOMPARE(m_service->requests("code.search").at(2).field("page"), QStringLiteral("3"));
        // Pages 1 and 2 delivered five records, but id 3 came twice and is kept once, which leaves
        // four. The total stays at the 6 the service reported and is not corrected to the number
        // shown.
        QCOMPARE(contents(p), (QStringList{"代码 1", "代码 2", "代码 3", "代码 4"}));
        QCOMPARE(p->total(), 6);
        QCOMPARE(TapArea::visibleTextOf(p->countLine()), QStringLiteral("共发现 6 条代码"));
        // An empty page ends the asking even though fewer than the total are shown.
        QVERIFY(!m_service->waitForRequest("code.search", 4, 300));
        // The extra tile at the end must go too. If it stayed in sight, it could start asking
        // again.
        QVERIFY(!Ui::findByName(QStringLiteral("codeListMore"), p));
        Ui::saveShot(m_app->window(), QStringLiteral("code-list"));
    }

    void thousandsOfSnippetsBuildOnlyWhatIsInSight()
    {
        // All 3000 snippets come in a single page, so the test is about building tiles and not
        // about loading further pages.
        m_service->reply("code.search", pageReply(snippets(1, 3000), 3000));
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        // The records are all held in memory, while the limit of 60 applies only to cells that
        // have widgets.
        QCOMPARE(p->snippets().size(), 3000);
        QVERIFY2(p->grid()->builtCells().size() < 60, qPrintable(QString::number(p->grid()->builtCells().size())));
        QVERIFY(p->countLine()->isVisible());
        // Scrolled far down: the count line hides, the tiles there are built.
        QScrollBar *bar = p->scrollArea()->verticalScrollBar();
        // Half of the scroll range puts the view near snippet 1500 of 3000. That leaves a wide
        // margin for the check that the first built index is above 1000, whatever the exact tile
        // height and number of columns.
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(!p->countLine()->isVisible());
        QTRY_VERIFY(!p->grid()->isBuilding());
        const QList<int> built = p->grid()->builtIndexes();
        QVERIFY(built.size() < 60);
        // Also shows that the tiles from the top were let go. If they were kept, the first built
        // index would still be 0.
        QVERIFY(built.first() > 1000);
        // Index and id differ by one here, as index 1500 holds id 1501. Comparing the tile's own
        // property with the record catches a tile that was built for a neighbouring snippet.
        QCOMPARE(p->tileOf(p->snippets().at(built.first()).integer("id"))->property("snippetId").toLongLong(),
                 p->snippets().at(built.first()).integer("id"));
        bar->setValue(0);
        QTRY_VERIFY(p->countLine()->isVisible());
    }

    // The box is ticked for exactly 9999, so 9998 is the near miss that a "greater than" or "not
    // zero" test would let through. An absent "sort" and a null one are separate rows because they
    // reach the page differently, and both must read as not pinned.
    void pinBoxShowsOnlyTheExactValue_data()
    {
        QTest::addColumn<QVariant>("sort");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("9999") << QVariant(qint64(9999)) << true;
        QTest::newRow("9998") << QVariant(qint64(9998)) << false;
        QTest::newRow("0") << QVariant(qint64(0)) << false;
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("null") << jsonNull() << false;
    }
    void pinBoxShowsOnlyTheExactValue()
    {
        QFETCH(QVariant, sort);
        QFETCH(bool, ticked);
        m_service->reply("code.search", pageReply({snippet(7, "x", sort)}, 1));
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        QVERIFY(boxOf(p, 7));
        QCOMPARE(boxOf(p, 7)->isChecked(), ticked);
        QCOMPARE(boxOf(p, 7)->box()->accessibleName(), QStringLiteral("优先插入"));
    }

    void pinSendsTheStoredContentAndSaveTheSort()
    {
        m_service->reply("code.search", pageReply({snippet(7, "old", qint64(0)), snippet(8, "other")}, 2));
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        QCOMPARE(fieldOf(p, 7)->text(), QStringLiteral("old"));

        // Typed but not saved: the pin sends the stored content.
        fieldOf(p, 7)->setText(QStringLiteral("typed"));
        // No reply is scripted for "code.update" in this test, so it relies on the service's
        // default answer counting as success. The hold leaves time to see the box ticked before
        // that answer arrives.
        m_service->hold("code.update");
        boxOf(p, 7)->toggle();
        QVERIFY(m_service->waitForRequest("code.update"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        // The box shows the new state at once, while the record's "sort" is checked only after the
        // reply. The next test covers going back when the service refuses.
        QVERIFY(boxOf(p, 7)->isChecked());
        m_service->release("code.update");
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("code.update").fieldLines(),
                 (QStringList{"method=code.update", "id=7", "content=old", "sort=9999"}));
        QCOMPARE(p->snippets().at(0).integer("sort"), 9999);

        // Saving now sends the typed text with "sort" 9999, and shows "已保存".
        QVERIFY(Ui::click(buttonOf(p, 7, "codeSnippetSave")));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已保存")));
        QCOMPARE(m_service->last("code.update").fieldLines(),
                 (QStringList{"method=code.update", "id=7", "content=typed", "sort=9999"}));
        // Saving makes the typed text the stored content, which is why the next toggle sends
        // "typed" where the first one sent "old".
        QCOMPARE(p->snippets().at(0).text("content"), QStringLiteral("typed"));
        QVERIFY(Ui::waitForOverlayGone());

        // After the save, unticking sends the saved text.
        boxOf(p, 7)->toggle();
        // The third update: the pin, the save and now the unpin. Waiting for the number matters,
        // since a plain wait could be satisfied by one of the earlier requests.
        QVERIFY(m_service->waitForRequest("code.update", 3));
        QCOMPARE(m_service->last("code.update").fieldLines(),
                 (QStringList{"method=code.update", "id=7", "content=typed", "sort=0"}));
        QVERIFY(Ui::waitForOverlayGone());

        // An emptied field is refused before sending.
        fieldOf(p, 8)->setText(QString());
        QVERIFY(Ui::click(buttonOf(p, 8, "codeSnippetSave")));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入代码")));
        // Still three, so the empty text was stopped before a request was made.
        QCOMPARE(m_service->count("code.update"), 3);
    }

    void refusedPinUnticksTheBoxAgain()
    {
        m_service->reply("code.search", pageReply({snippet(7, "old", qint64(9999))}, 1));
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        QVERIFY(boxOf(p, 7)->isChecked());
        // This reply stays in force, so it refuses both the toggle and the save further down. The
        // same message appears as an Info overlay for the toggle and as an Error overlay for the
        // save.
        m_service->reply("code.update", failure("没有权限"));
        boxOf(p, 7)->toggle();
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("没有权限")));
        // The snippet began pinned at 9999, so the toggle asked for 0. The record keeps 9999
        // because the request was refused, and the box has to return to it.
        QCOMPARE(m_service->last("code.update").field("sort"), QStringLiteral("0"));
        // The box shows the record's "sort" again.
        QTRY_VERIFY(boxOf(p, 7)->isChecked());
        QCOMPARE(p->snippets().at(0).integer("sort"), 9999);
        // A failed save keeps the text and the error toast.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        fieldOf(p, 7)->setText(QStringLiteral("new"));
        QVERIFY(Ui::click(buttonOf(p, 7, "codeSnippetSave")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("没有权限")));
        // After a refused save the record and the field differ on purpose: the record holds what
        // the service has, and the field keeps the user's text for another attempt.
        QCOMPARE(p->snippets().at(0).text("content"), QStringLiteral("old"));
        QCOMPARE(fieldOf(p, 7)->text(), QStringLiteral("new"));
    }

    void importKeepsEmptyLinesAndPutsTheNewFirst()
    {
        m_service->reply("code.search", pageReply({snippet(1, "old")}, 1));
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        QVERIFY(Ui::click(p->importButton()));
        QTRY_VERIFY(importDialog());
        QPointer<CodeImportDialog> dialog = importDialog();
        Ui::saveShot(m_app->window(), QStringLiteral("code-import-dialog"));

        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入代码")));
        QCOMPARE(m_service->count("code.add"), 0);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The reply holds three records for the three lines sent, among them one with empty
        // content. It must not be dropped as if nothing had been entered.
        m_service->reply("code.add",
                         Json::stringify(Map{{"code", 0}, {"msg", "导入成功"},
                                             {"code_list", listOf({snippet(11, "a"), snippet(12, ""),
                                                                   snippet(13, "b")})}}));
        m_service->hold("code.add");
        // Splitting at line breaks gives "a", "" and "b", and each becomes a "content_list" field
        // of its own. The empty middle line is sent as well.
        dialog->field()->setText(QStringLiteral("a\n\nb"));
        QVERIFY(Ui::click(dialog->submitButton()));
        QVERIFY(m_service->waitForRequest("code.add"));
        QCOMPARE(Ui::overlay().text, QStringLiteral("导入代码"));
        m_service->release("code.add");
        QTRY_VERIFY(!dialog);
        QCOMPARE(m_service->last("code.add").fieldLines(),
                 (QStringList{"method=code.add", "gid=3", "content_list=a", "content_list=", "content_list=b"}));
        // The new snippets go in front of the old one as a block in the order of the reply, not
        // one by one, which would turn them round.
        QTRY_COMPARE(contents(p), (QStringList{"a", "", "b", "old"}));
        // The import reply carries no total, so the page adds the three new records to the 1 it
        // had.
        QCOMPARE(p->total(), 4);
        QTRY_COMPARE(TapArea::visibleTextOf(p->countLine()), QStringLiteral("共发现 4 条代码"));
        // Inserting in front moves the old tile along, so the tiles are looked up again by id. The
        // old snippet must still show its own text and not that of a tile which now has its former
        // place.
        QTRY_VERIFY(fieldOf(p, 12));
        QCOMPARE(fieldOf(p, 1)->text(), QStringLiteral("old"));
    }

    void deletingKeepsTheTotal()
    {
        // The answer depends on the page asked for and not on the order of requests, so the later
        // request for page 2 gets an empty page whenever it comes.
        m_service->replyWith("code.search", [](const RecordedRequest &request) {
            if (request.field("page") == QLatin1String("1"))
                return ScriptedReply::json(pageReply({snippet(1, "a"), snippet(2, "b"), snippet(3, "c")}, 3));
            return ScriptedReply::json(pageReply({}, 3));
        });
        QPointer<CodeListPage> p = openList(Map{{"group", QVariant::fromValue(Group)}});
        QVERIFY(p);
        // Wait until the button can really be reached, since a click on a tile that is still being
        // placed could miss it.
        QTRY_VERIFY(Ui::isReachable(buttonOf(p, 2, "codeSnippetDelete")));
        QVERIFY(Ui::click(buttonOf(p, 2, "codeSnippetDelete")));
        QTRY_VERIFY(currentAlert());
        QPointer<Alert> alert = currentAlert();
        QCOMPARE(alert->title(), QStringLiteral("删除代码"));
        QCOMPARE(alert->description(), QStringLiteral("确认删除当前代码？"));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("code.delete"));
        QCOMPARE(m_service->last("code.delete").fieldLines(), (QStringList{"method=code.delete", "id=2"}));
        QTRY_VERIFY(!alert);
        QTRY_COMPARE(contents(p), (QStringList{"a", "c"}));
        // Deleting removes the record but does not lower the total: two snippets are shown under a
        // total of 3. That gap is what makes the list ask for page 2 next.
        QCOMPARE(p->total(), 3);
        QCOMPARE(TapArea::visibleTextOf(p->countLine()), QStringLiteral("共发现 3 条代码"));
        QTRY_VERIFY(fieldOf(p, 3));
        QCOMPARE(fieldOf(p, 3)->text(), QStringLiteral("c"));
        // Fewer shown than the total: the extra tile asks for page 2.
        QVERIFY(m_service->waitForRequest("code.search", 2));
        QCOMPARE(m_service->last("code.search").field("page"), QStringLiteral("2"));
        // The request for page 2 must be finished before the next click, or its overlay could be
        // mistaken for the toast awaited below.
        QVERIFY(Ui::waitForOverlayGone());

        // Refused: the toast, the confirmation stays, the snippet too.
        m_service->reply("code.delete", failure("删除失败"));
        QTRY_VERIFY(Ui::isReachable(buttonOf(p, 3, "codeSnippetDelete")));
        QVERIFY(Ui::click(buttonOf(p, 3, "codeSnippetDelete")));
        QTRY_VERIFY(currentAlert());
        // The QPointer became null when the first alert closed, so it is set to the new one. It
        // must still be set after the refusal, as the confirmation stays open.
        alert = currentAlert();
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        QVERIFY(alert);
        QCOMPARE(contents(p), (QStringList{"a", "c"}));
    }

    void searchStartsAgainFromPageOne()
    {
        // Two records under a total of 2 leave nothing more to load. Any second request in this
        // test therefore comes from the search box and not from paging.
        m_service->replyOnce("code.search", pageReply(snippets(1, 2), 2));
        QPointer<CodeListPage> p = openList(Map{{"keyword", "统计"}});
        QVERIFY(p);
        QCOMPARE(p->searchBox()->field()->text(), QStringLiteral("统计"));
        QCOMPARE(m_service->last("code.search").fieldLines(),
                 (QStringList{"method=code.search", "gid=0", "page=1", "keyword=统计"}));

        // An empty keyword does nothing.
        p->searchBox()->field()->setText(QString());
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        // Waits 300 ms for a second request that must not come. The number 2 counts the request
        // made when the page opened.
        QVERIFY(!m_service->waitForRequest("code.search", 2, 300));

        m_service->replyOnce("code.search", pageReply({snippet(9, "gtag")}, 1));
        // The hold keeps the moment between the click and the reply open, so that the emptied list
        // and the old total can both be checked.
        m_service->hold("code.search");
        p->searchBox()->field()->setText(QStringLiteral("gtag"));
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        QVERIFY(m_service->waitForRequest("code.search", 2));
        // The list empties at once; the total stays until the reply.
        QVERIFY(p->snippets().isEmpty());
        QCOMPARE(p->total(), 2);
        QCOMPARE(m_service->last("code.search").fieldLines(),
                 (QStringList{"method=code.search", "gid=0", "page=1", "keyword=gtag"}));
        m_service->release("code.search");
        // The result replaces the earlier records instead of being appended to them, and the total
        // drops from 2 to the 1 of the new reply.
        QTRY_COMPARE(contents(p), QStringList{"gtag"});
        QCOMPARE(p->total(), 1);
    }
};

// Supplies main() with the application object and runs the private slots as tests. The class with
// Q_OBJECT is defined in this source file and not in a header, so the generated moc code has to be
// included after it or the build would not link.
QTEST_MAIN(TestCodeLibrary)
#include "tst_code_library.moc"
