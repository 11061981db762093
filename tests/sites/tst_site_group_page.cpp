// The site group page against the scripted service: the cards and the
// default group without a menu, creating a group at the end, renaming with
// "id" and "gid" on a copy of the record, deleting, and opening a group's
// site list.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "shell/SideNavigation.h"
#include "sites/tools/SiteGroupPage.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The fields of one group as the service lists them. "total_web" is the site count shown on the
// card.
Map group(qint64 id, const QString &name, qint64 total)
{
    return Map{{"id", id}, {"name", name}, {"total_web", total}};
}

// Packs the groups into a successful reply in the given order, which is also the order the cards
// are expected in.
QString listReply(const QList<Map> &groups)
{
    QVariantList list;
    for (const Map &g : groups)
        list.append(QVariant::fromValue(g));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group_list", list}});
}

// The nonzero code makes the page treat the reply as refused and show the message as a toast.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Ids and positions differ, as id 5 stands at index 2, and each count is different, so a mixed-up
// card or request shows in the comparisons.
const QList<Map> ThreeGroups{group(1, "默认分组", 4), group(2, "博客", 7), group(5, "商城", 0)};

// The site list opens as a plain page that keeps its argument.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    // The group page is built by the real route table, so its route is tested along with it.
    if (route == QLatin1String("/site/web_group"))
        return generateRoute(route, argument);
    Page *page = new Page;
    // The route becomes the object name, which lets a test tell which page was opened.
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

} // namespace

// Every test gets a new service and application from init(). Most load the page with ThreeGroups,
// act through a card's menu or the add button, answer the alert that opens, and then compare three
// things: the toast, the recorded request, and the cards with their records.
class TestSiteGroupPage final : public QObject
{
    Q_OBJECT

private:
    // Outlives m_app, which sends its requests here.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    SiteGroupPage *page() const { return qobject_cast<SiteGroupPage *>(m_app->topPage()); }

    // Scripts the list first, because the page asks for it on opening. The result is null if the
    // page, its request or the end of the loading overlay does not come, so callers check it
    // before use.
    QPointer<SiteGroupPage> openPage(const QList<Map> &groups)
    {
        m_service->reply("web.group.search", listReply(groups));
        m_app->open(QStringLiteral("/site/web_group"));
        if (!page() || !m_service->waitForRequest("web.group.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // The grid takes its height once the layout has run.
        SiteGroupPage *p = page();
        // The last card is the one laid out furthest along, so once it can be reached the others
        // can be clicked too. An empty list has nothing to wait for and passes at once.
        if (!QTest::qWaitFor([p] { return p->cards().isEmpty() || Ui::isReachable(p->cards().last()); }))
            return nullptr;
        return p;
    }

    // Returns the names in the order of the cards, so comparing the list also checks where a new
    // group was placed.
    static QStringList cardNames(SiteGroupPage *p)
    {
        QStringList names;
        for (QWidget *card : p->cards())
            names.append(card->accessibleName());
        return names;
    }

    // Picks an entry of a card's menu as the operator does.
    static bool pick(QWidget *card, const QString &entry)
    {
        auto *button = qobject_cast<QToolButton *>(Ui::findByToolTip(QStringLiteral("更多"), card));
        if (!Ui::click(button))
            return false;
        // The menu belongs to the button and opens on its click. It has to be visible before the
        // positions of its entries are meaningful.
        auto *menu = button->findChild<QMenu *>();
        if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }))
            return false;
        for (QAction *action : menu->actions()) {
            if (action->text() == entry) {
                // Clicks the middle of the entry in the menu's own coordinates instead of
                // triggering the action, so the test takes the same path as a mouse.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return true;
            }
        }
        return false;
    }

    // Types a name into the open group dialog and presses "确定".
    static bool confirmName(const QString &name)
    {
        // Returns false when no dialog is open, which makes a surrounding QVERIFY fail instead of
        // working on a null pointer.
        Alert *alert = currentAlert();
        if (!alert)
            return false;
        auto *field = Ui::findByHint(QStringLiteral("请输入分组名称"), alert);
        if (!Ui::typeText(field, name))
            return false;
        return answerAlert(alert, AlertAnswer::Confirm);
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        // Starts from a clean session, so nothing carries over from the test before.
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The application goes before the service, since it may still have requests open there.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void cardsShowCountsAndOnlyLaterGroupsHaveMenus()
    {
        QPointer<SiteGroupPage> p = openPage(ThreeGroups);
        QVERIFY(p);
        QCOMPARE(p->frame()->title(), QStringLiteral("网站分组"));
        QCOMPARE(p->addButton()->toolTip(), QStringLiteral("新增"));
        QCOMPARE(cardNames(p), (QStringList{"默认分组", "博客", "商城"}));
        const QList<QWidget *> cards = p->cards();
        QVERIFY(Ui::findByText(QStringLiteral("站点数： 4"), cards.at(0)));
        QVERIFY(Ui::findByText(QStringLiteral("站点数： 0"), cards.at(2)));
        // The first card is the default group. It has no menu, so it offers neither renaming nor
        // deleting.
        QVERIFY(!Ui::findByToolTip(QStringLiteral("更多"), cards.at(0)));
        QVERIFY(Ui::findByToolTip(QStringLiteral("更多"), cards.at(1)));
        QVERIFY(Ui::findByToolTip(QStringLiteral("更多"), cards.at(2)));
        QCOMPARE(p->grid()->fixedCellHeight(), 80);
        QCOMPARE(p->grid()->maxCellWidth(), 300);
        QCOMPARE(p->grid()->spacing(), 0);
        // The cards stand 10 pixels off the side navigation.
        QWidget *rail = p->frame()->sideNavigation();
        // Both positions are taken in window coordinates, since the card and the rail have
        // different parents. If the rail ended at 200, the first card would have to start at 210.
        const int railEnd = rail->mapTo(m_app->window(), QPoint(rail->width(), 0)).x();
        QCOMPARE(cards.at(0)->mapTo(m_app->window(), QPoint(0, 0)).x() - railEnd, 10);
        Ui::saveShot(m_app->window(), QStringLiteral("site_group_page"));
    }

    void failedLoadKeepsItsToastAndNoCards()
    {
        // openPage() cannot be used here: it scripts a successful list and waits for the overlay
        // to go, while this toast must stay.
        m_service->reply("web.group.search", failure(3, "分组读取失败"));
        m_app->open(QStringLiteral("/site/web_group"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("分组读取失败")));
        QTRY_VERIFY(page());
        QVERIFY(page()->cards().isEmpty());
        // A short wait gives a late hide of the loading overlay the chance to show itself by
        // removing the error toast.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
    }

    void emptyNameIsRefusedAndNewGroupGoesLast()
    {
        QPointer<SiteGroupPage> p = openPage(ThreeGroups);
        QVERIFY(p);
        QVERIFY(Ui::click(p->addButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("创建分组"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入分组名称")));
        // The empty name is caught before anything is sent, and the dialog stays open for another
        // try.
        QCOMPARE(m_service->count("web.group.add"), 0);
        QVERIFY(currentAlert());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("web.group.add",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group", QVariant::fromValue(group(9, "新闻", 0))}}));
        QVERIFY(confirmName(QStringLiteral("新闻")));
        QVERIFY(m_service->waitForRequest("web.group.add"));
        // A new group goes out with id 0, and the service assigns the real one.
        QCOMPARE(m_service->last("web.group.add").fieldLines(),
                 (QStringList{"id=0", "name=新闻", "method=web.group.add"}));
        QTRY_VERIFY(!currentAlert());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(cardNames(p), (QStringList{"默认分组", "博客", "商城", "新闻"}));
        // The stored record is the one from the reply, with id 9, and not the one that was sent.
        QCOMPARE(p->groups().last(), group(9, "新闻", 0));
    }

    void renameSendsIdAndGidAndChangesTheCardOnlyWhenSaved()
    {
        QPointer<SiteGroupPage> p = openPage(ThreeGroups);
        QVERIFY(p);
        QVERIFY(pick(p->cards().at(1), QStringLiteral("编辑")));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("编辑分组"));
        auto *field = Ui::lineEditOf(Ui::findByHint(QStringLiteral("请输入分组名称"), currentAlert()));
        QVERIFY(field);
        // The field starts with the present name of the group.
        QCOMPARE(field->text(), QStringLiteral("博客"));

        // A failed save keeps the dialog and the card's name; "取消" leaves it so.
        m_service->replyOnce("web.group.update", failure(7, "分组名称已存在"));
        QVERIFY(confirmName(QStringLiteral("商城")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("分组名称已存在")));
        // The request holds the whole record with the new name, and the id once more as "gid". It
        // is built on a copy, so the page's record below still has the old name and no "gid" after
        // the failure.
        QCOMPARE(m_service->last("web.group.update").fieldLines(),
                 (QStringList{"id=2", "name=商城", "total_web=7", "method=web.group.update", "gid=2"}));
        QVERIFY(currentAlert());
        QCOMPARE(p->groups().at(1).text("name"), QStringLiteral("博客"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(cardNames(p), (QStringList{"默认分组", "博客", "商城"}));
        QCOMPARE(p->groups().at(1), group(2, "博客", 7));

        // A saved rename reaches the card; the count stays that of the load.
        QVERIFY(pick(p->cards().at(1), QStringLiteral("编辑")));
        QTRY_VERIFY(currentAlert());
        // The reply reports a count of 0, while the record is expected to keep 7: only the new
        // name is taken over.
        m_service->replyOnce("web.group.update",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group", QVariant::fromValue(group(2, "随笔", 0))}}));
        QVERIFY(confirmName(QStringLiteral("随笔")));
        QTRY_VERIFY(!currentAlert());
        QVERIFY(Ui::waitForOverlayGone());
        // One request for the refused save and one for the accepted one. Cancelling sent nothing.
        QCOMPARE(m_service->count("web.group.update"), 2);
        QCOMPARE(cardNames(p), (QStringList{"默认分组", "随笔", "商城"}));
        QCOMPARE(p->groups().at(1), group(2, "随笔", 7));
    }

    void deleteRemovesTheCardOnlyWhenTheServiceAgrees()
    {
        QPointer<SiteGroupPage> p = openPage(ThreeGroups);
        QVERIFY(p);
        // Only the first deletion is refused. The second gets the service's standard answer, which
        // has to count as agreement.
        m_service->replyOnce("web.group.delete", failure(4, "分组下还有网站"));
        QVERIFY(pick(p->cards().at(2), QStringLiteral("删除")));
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::findByText(QStringLiteral("该操作将永久删除 分组「商城」，且无法撤销。是否继续该操作？"), currentAlert()));
        // Deleting needs the phrase typed as confirmation, not just a press of the button.
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("分组下还有网站")));
        // The group is named by its id 5, not by its card's index 2.
        QCOMPARE(m_service->last("web.group.delete").fieldLines(), (QStringList{"method=web.group.delete", "gid=5"}));
        QCOMPARE(cardNames(p), (QStringList{"默认分组", "博客", "商城"}));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        QVERIFY(pick(p->cards().at(2), QStringLiteral("删除")));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        // The number is the total since the start of the test, so it includes the refused request.
        // Waiting for one would return at once.
        QVERIFY(m_service->waitForRequest("web.group.delete", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(cardNames(p), (QStringList{"默认分组", "博客"}));
    }

    void tapOpensTheGroupsSiteList()
    {
        QPointer<SiteGroupPage> p = openPage(ThreeGroups);
        QVERIFY(p);
        // The card answers on its far side, beside its name.
        QWidget *card = p->cards().at(1);
        // The click lands 15 pixels from the right and top edges, where no text lies. The widget
        // that received it must be the card's tap area, so the whole card answers and not just its
        // label.
        QCOMPARE(Ui::clickAt(card, QPoint(card->width() - 15, 15)), Ui::findByName(QStringLiteral("siteGroupCardTap"), card));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
        // The site list receives the group's id and its name as the title, and nothing else from
        // the record.
        QCOMPARE(m_app->topPage()->routeArgument(), std::optional<Map>(Map{{"gid", 2}, {"title", "博客"}}));
    }
};

// Provides main() with an application object. The moc output has to be included since the class is
// declared in this source file.
QTEST_MAIN(TestSiteGroupPage)
#include "tst_site_group_page.moc"
