// The publish settings dialog against the scripted service: what it asks for
// and shows, the ticks and their count, the schedule checks, the submit with
// its confirmation, and what it returns and remembers.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"
#include "writing/publish/PublishSettings.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/publish/PublishSiteList.h"

#include "controls/ElidedLabel.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Result = std::optional<Map>;

namespace {

// The values follow from the id, so tests can predict them: site 1 has 1 article remaining, site 7
// has 0 and site 8 has 1 again. The domain is a list of two, of which the card shows the first.
Map site(qint64 id)
{
    return Map{{"id", id},
               {"title", QStringLiteral("站点%1").arg(id)},
               {"domain", QVariantList{QStringLiteral("s%1.example.com").arg(id), QStringLiteral("www.s%1.example.com").arg(id)}},
               {"article_remain", id % 7}};
}

// "web.search" over `total` sites with ids 1..total; a keyword keeps only
// the sites whose title holds it.
ScriptedReply sitePage(const RecordedRequest &request, int total)
{
    // Only the first keyword counts, and it matches anywhere in the title. "站点2" therefore finds
    // site 2 but also 20 to 29 and 200 onwards.
    const QStringList keywords = request.fields("keywords");
    QList<qint64> ids;
    for (qint64 id = 1; id <= total; ++id) {
        const QString title = QStringLiteral("站点%1").arg(id);
        if (keywords.isEmpty() || title.contains(keywords.first()))
            ids.append(id);
    }
    const int page = request.field("page").toInt();
    const int limit = request.field("limit").toInt();
    QVariantList rows;
    // Pages count from 1. With 130 matches and a limit of 100, page 1 covers the indexes 0 to 99
    // and page 2 covers 100 to 129. A page past the end starts beyond the upper bound and gives no
    // rows.
    for (int i = (page - 1) * limit; i < std::min(int(ids.size()), page * limit); ++i)
        rows.append(QVariant::fromValue(site(ids.at(i))));
    // "total" counts the matches after the keyword filter, not the rows of this page. The dialog
    // needs it for its count and to know when nothing is left to load.
    return ScriptedReply::json(Map{{"code", 0}, {"msg", ""}, {"web_list", rows}, {"total", qint64(ids.size())}});
}

// Sends two groups. The dialog puts its own "全部网站" entry in front, so group 2 ends up at index 1
// of the group cards.
QString groupReply()
{
    const QVariantList groups{QVariant::fromValue(Map{{"id", qint64(2)}, {"name", "博客"}}),
                              QVariant::fromValue(Map{{"id", qint64(3)}, {"name", "商城"}})};
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"group_list", groups}});
}

// Any lookup can be made to fail with this reply, and the message is the text expected in the
// error toast.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Builds the list with qint64 items, the type the site ids have in site(), for comparing with
// "check_ids" and "uncheck_ids".
QVariantList ids(std::initializer_list<qint64> list)
{
    QVariantList out;
    for (qint64 id : list)
        out.append(id);
    return out;
}

} // namespace

class TestPublishSetupDialog final : public QObject
{
    Q_OBJECT

private:
    // The app is declared after the service and so is destroyed before it, the same order that
    // cleanup() follows.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // The confirmation alert can lie over the dialog, so the whole stack is searched and not just
    // its top. Null means that the dialog is closed, which the confirming test waits for.
    PublishSetupDialog *dialog() const
    {
        for (Page *d : m_app->navigator()->dialogs()) {
            if (auto *found = qobject_cast<PublishSetupDialog *>(d))
                return found;
        }
        return nullptr;
    }

    // Opens the dialog over `total` sites and waits for its opening load.
    std::shared_ptr<Ui::Outcome<Result>> open(int total, Result values = std::nullopt, bool scheduleRequired = false)
    {
        // Both replies are in place before the dialog is shown, because it asks for them on
        // opening. "total" is captured by value, since the script runs after this function has
        // returned. Nothing is awaited here: tests that look at the loading state call this
        // directly, the others use openReady().
        m_service->replyWith("web.search", [total](const RecordedRequest &r) { return sitePage(r, total); });
        m_service->reply("web.group.search", groupReply());
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showPublishSetupDialog(m_app->window(), values, scheduleRequired), out);
        return out;
    }

    // Opens the dialog and returns it once it can be used, or null when a wait runs out, so
    // callers check the pointer first. "outcome" is for tests that need the dialog's result.
    PublishSetupDialog *openReady(int total, Result values = std::nullopt, bool scheduleRequired = false,
                                  std::shared_ptr<Ui::Outcome<Result>> *outcome = nullptr)
    {
        auto out = open(total, values, scheduleRequired);
        if (outcome)
            *outcome = out;
        // Waiting for the group request comes first. Before the loading has begun there may be no
        // overlay yet, and the wait for its end would succeed too early.
        if (!m_service->waitForRequest("web.group.search") || !Ui::waitForOverlayGone())
            return nullptr;
        PublishSetupDialog *d = dialog();
        // Cards are built after the sites have arrived, so their appearance is awaited separately.
        // With no sites there would be none to wait for, and the wait is skipped.
        if (d && total > 0 && !QTest::qWaitFor([d] { return !d->siteList()->cards().isEmpty(); }))
            return nullptr;
        return d;
    }

    static QString stored(const QString &key) { return appPreferences().text(key).value_or(QStringLiteral("<none>")); }

    // Both helpers read the settings anew on each call, which is what makes them usable inside the
    // retrying QTRY checks.
    static Map cronOf(PublishSetupDialog *d) { return d->settings().map("cron"); }
    static Map webOf(PublishSetupDialog *d) { return d->settings().map("web"); }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/"));
        // A confirmed dialog writes both keys, and a stored schedule changes how the next dialog
        // opens. Removing them makes the tests independent of their order.
        appPreferences().remove("publish_article_cron2");
        appPreferences().remove("article_publish_setup");
    }

    void cleanup()
    {
        // The app is destroyed while the service still exists, then the deferred deletes are run,
        // so that no widget of this test is left for the next.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ schedule check

    void validatesSchedule_data()
    {
        // "holds" is the expected return value, "kind" the overlay left behind, as an int, and
        // "maxAfter" the maximum once the check is done. A schedule can hold and still show a
        // toast, namely when its maximum was lowered.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<qint64>("every");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<qint64>("maxAfter");
        const int none = int(Kind::None);
        const int info = int(Kind::Info);
        const int error = int(Kind::Error);
        // From 00:00 to 23:59 are 1439 minutes. Divided by 3 and rounded down this gives 479, so
        // 500 is lowered to 479 and the schedule still holds.
        QTest::newRow("whole day caps 500 at 479")
            << "00:00" << "23:59" << qint64(3) << qint64(500) << true << info
            << "如果最少间隔3分钟发1篇文章，那么最多发布数不能超过479篇/天" << qint64(479);
        QTest::newRow("max within the window") << "00:00" << "23:59" << qint64(3) << qint64(479) << true << none
                                               << QString() << qint64(479);
        // The window is 2 minutes long and the interval 3, so not even one interval fits. The
        // toast names the length of the window, and the maximum stays as it was.
        QTest::newRow("window shorter than the interval")
            << "10:00" << "10:02" << qint64(3) << qint64(10) << false << error << "最少间隔时间请不要超过2分钟"
            << qint64(10);
        // An end equal to the start is refused with the same toast as an earlier one.
        QTest::newRow("end equal to start") << "10:00" << "10:00" << qint64(3) << qint64(10) << false << error
                                            << "结束时间应该晚于开始时间" << qint64(10);
        // As plain text "9:30" would sort after "12:00". The row passes only if the two are
        // compared as times.
        QTest::newRow("end before start") << "12:00" << "9:30" << qint64(3) << qint64(10) << false << error
                                          << "结束时间应该晚于开始时间" << qint64(10);
        // One digit for the hour is accepted. The 60 minutes allow 20 articles at an interval of
        // 3, so a maximum of 10 needs no change.
        QTest::newRow("one-digit hour") << "9:00" << "10:00" << qint64(3) << qint64(10) << true << none << QString()
                                        << qint64(10);
        // Hours end at 23. A wrong format gives an Info toast, while well-formed times that do not
        // fit together give an Error.
        QTest::newRow("hour 24") << "24:00" << "23:59" << qint64(3) << qint64(10) << false << info
                                 << "请输入正确的开始时间格式：00:00" << qint64(10);
        // Full-width digits count as digits in Unicode, so a check by character class alone could
        // let them through. They must be refused like any other wrong format.
        QTest::newRow("full-width digits") << QStringLiteral("１０:００") << "23:59" << qint64(3) << qint64(10) << false
                                           << info << "请输入正确的开始时间格式：00:00" << qint64(10);
        // Minutes end at 59, and a wrong end time has a toast of its own, different from the one
        // for the start.
        QTest::newRow("bad end minutes") << "10:00" << "10:60" << qint64(3) << qint64(10) << false << info
                                         << "请输入正确的结束时间格式：23:59" << qint64(10);
        // A window exactly as long as the interval is allowed. 3 divided by 3 gives 1, so the
        // maximum drops from 5 to 1.
        QTest::newRow("exactly one interval") << "10:00" << "10:03" << qint64(3) << qint64(5) << true << info
                                              << "如果最少间隔3分钟发1篇文章，那么最多发布数不能超过1篇/天" << qint64(1);
    }
    void validatesSchedule()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(qint64, every);
        QFETCH(qint64, max);
        QFETCH(bool, holds);
        QFETCH(int, kind);
        QFETCH(QString, toast);
        QFETCH(qint64, maxAfter);
        // Starts from the default schedule and replaces four of its values, so the map has the
        // shape that the dialog itself uses.
        Map cron = defaultPublishCron();
        cron.insert("start_time", start);
        cron.insert("end_time", end);
        cron.insert("every", every);
        cron.insert("max", max);
        // The check may change the map it is given: a maximum that is too high is lowered in
        // place. That is why "max" is read again at the end.
        QCOMPARE(validatePublishCron(cron), holds);
        QCOMPARE(int(Ui::overlay().kind), kind);
        if (!toast.isEmpty())
            QCOMPARE(Ui::overlay().text, toast);
        QCOMPARE(cron.integer("max"), maxAfter);
    }

    // The fields store each edit; the check runs on complete times only,
    // and a max below 1 is refused like text that is no number.
    void scheduleFieldsStoreAndCheck()
    {
        PublishSetupDialog *d = openReady(3);
        QVERIFY(d);
        // The schedule is switched off, yet the edits below are still stored and checked.
        QVERIFY(!cronOf(d).flag("open"));
        QVERIFY(Ui::typeText(d->maxField(), "500"));
        // The default window is the whole day with an interval of 3 minutes, which gives the same
        // limit of 479 as in the data rows above. The lowered value is the one stored.
        QVERIFY(Ui::waitForOverlay(Kind::Info, "如果最少间隔3分钟发1篇文章，那么最多发布数不能超过479篇/天"));
        QCOMPARE(cronOf(d).integer("max"), qint64(479));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // Refused texts leave the last stored value alone, so 479 stays through all three.
        for (const QString &refused : {QStringLiteral("0"), QStringLiteral("-4"), QStringLiteral("abc")}) {
            QVERIFY(Ui::typeText(d->maxField(), refused));
            QCOMPARE(cronOf(d).integer("max"), qint64(479));
        }
        // An emptied field is a case of its own: it stores 1 and does not keep the previous value.
        QVERIFY(Ui::typeText(d->maxField(), QString()));
        QCOMPARE(cronOf(d).integer("max"), qint64(1));

        // "9:00" is already a complete time. The end is still the late default, so the check
        // passes without a toast.
        QVERIFY(Ui::typeText(d->startField(), "9:00"));
        QCOMPARE(cronOf(d).text("start_time"), QStringLiteral("9:00"));
        QCOMPARE(Ui::overlay().kind, Kind::None);
        // "09:00" and "9:00" are the same time, so the end equals the start and the order error
        // appears although the texts differ.
        QVERIFY(Ui::typeText(d->endField(), "09:00"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "结束时间应该晚于开始时间"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(d->everyField(), "7"));
        // The typed text is stored as a number. Comparing the variants would show a text "7" left
        // in the map.
        QCOMPARE(cronOf(d).value("every"), QVariant(qint64(7)));
    }

    // ------------------------------------------------------------ opening

    void opensWithSitesAndGroups()
    {
        // With the site reply held, the overlay and the first request can be checked before the
        // opening load completes.
        m_service->hold("web.search");
        auto out = open(130);
        QVERIFY(m_service->waitForRequest("web.search"));
        QVERIFY(m_service->waitForRequest("web.group.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        const RecordedRequest first = m_service->last("web.search");
        QCOMPARE(first.field("page"), QStringLiteral("1"));
        QCOMPARE(first.field("limit"), QStringLiteral("100"));
        // The opening search asks for status 1 and group 0, which stands for all groups, and sends
        // no keyword at all instead of an empty one.
        QCOMPARE(first.fields("status"), QStringList{"1"});
        QCOMPARE(first.field("gid"), QStringLiteral("0"));
        QVERIFY(first.fields("keywords").isEmpty());
        QCOMPARE(first.field("order_by"), QStringLiteral("web.up_time desc"));
        m_service->release("web.search");
        QVERIFY(Ui::waitForOverlayGone());
        PublishSetupDialog *d = dialog();
        QVERIFY(d);
        // 130 sites exist and a page holds 100, so the list has the first page while the total
        // already counts all of them.
        QCOMPARE(d->sites().size(), 100);
        QCOMPARE(d->total(), qint64(130));
        QStringList groups;
        for (const Map &g : d->groups())
            groups.append(g.text("name"));
        QCOMPARE(groups, (QStringList{"全部网站", "博客", "商城"}));
        QCOMPARE(d->groupCards().size(), 3);
        QVERIFY(d->groupCards().first()->isHighlighted());
        // The selected group is marked by a thicker border as well as by its highlight.
        QCOMPARE(d->groupCards().first()->borderWidth(), 1.8);
        QCOMPARE(d->groupCards().at(1)->borderWidth(), 0.5);
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中0个网站"));
        QCOMPARE(d->selectAllLabel()->text(), QStringLiteral("全选"));
        QTRY_VERIFY(!d->siteList()->cards().isEmpty());
        PublishSiteCard *card = d->siteList()->cards().first();
        QCOMPARE(card->titleLabel()->accessibleName(), QStringLiteral("站点1"));
        QCOMPARE(card->detailLabel()->accessibleName(), QStringLiteral("s1.example.com  剩余文章：1"));
        // Only what is in sight is built.
        QVERIFY(d->siteList()->cards().size() < 20);
        // The defaults are one site per article and duplicate checking on, with translation off.
        // The buttons are found by their labels.
        QVERIFY(d->optionButton("每篇文章只发1个站")->isChecked());
        QVERIFY(d->optionButton("去重")->isChecked());
        QVERIFY(!d->optionButton("翻译")->isChecked());
        Ui::saveShot(m_app->window(), QStringLiteral("publish-setup"));

        // The last cell asks for the next page once it comes within reach.
        d->siteList()->scrollToIndex(int(d->sites().size()));
        QVERIFY(m_service->waitForRequest("web.search", 2));
        // Page 2 brings the remaining 30 sites, which makes 130 and reaches the total.
        QCOMPARE(m_service->last("web.search").field("page"), QStringLiteral("2"));
        QTRY_COMPARE(d->sites().size(), 130);
        d->siteList()->scrollToIndex(int(d->sites().size()));
        // Once all sites are loaded the last cell disappears. Scrolling to the end again must not
        // send a third request.
        QTRY_VERIFY(!d->siteList()->loadMoreCell());
        QCOMPARE(m_service->count("web.search"), 2);
    }

    // A failed lookup's toast stays: the opening does not dismiss it.
    void openingFailureToastStays_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("sites") << "web.search";
        QTest::newRow("groups") << "web.group.search";
    }
    void openingFailureToastStays()
    {
        QFETCH(QString, failing);
        auto out = open(5);
        // open() has scripted good replies for both lookups. One of them is exchanged right away,
        // before the test waits for anything, so that the lookup meets the failing reply.
        m_service->forget(failing);
        m_service->reply(failing, failure("查询失败"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "查询失败"));
        // Gives the end of the loading state time to remove the toast by mistake before the
        // overlay is checked again.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(dialog());
        // A failed lookup must also end the busy state, or the dialog could not start another
        // load.
        QCOMPARE(dialog()->isBusy(), false);
    }

    // ------------------------------------------------------------ ticks

    void ticksAndCount()
    {
        PublishSetupDialog *d = openReady(40);
        QVERIFY(d);
        // Remembered so that the test can show later that ticking updates the existing cards and
        // builds no new ones.
        const int created = d->siteList()->createdCards();
        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(webOf(d).flag("check_all"));
        // Under select-all the count comes from the total of 40, not from a list of ticked ids.
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中40个网站"));
        QCOMPARE(d->selectAllLabel()->text(), QStringLiteral("取消全选"));
        QList<PublishSiteCard *> cards = d->siteList()->cards();
        QVERIFY(cards.size() >= 3);
        QVERIFY(cards.at(0)->isTicked() && cards.at(0)->isHighlighted());
        // Untick two: one by its box, one by a tap on the card.
        QVERIFY(Ui::click(cards.at(0)->checkbox()->box()));
        QVERIFY(Ui::click(cards.at(1)->titleLabel()));
        QTRY_COMPARE(d->countLabel()->text(), QStringLiteral("共选中38个网站"));
        // While select-all is on, exceptions are recorded in "uncheck_ids". 40 minus the two
        // exceptions gives 38.
        QCOMPARE(webOf(d).list("uncheck_ids"), ids({1, 2}));
        // A single exception is enough for the box and its label to go back to the unticked state,
        // although the other sites stay ticked.
        QCOMPARE(d->selectAllLabel()->text(), QStringLiteral("全选"));
        QVERIFY(!d->selectAllBox()->isChecked());
        QVERIFY(!cards.at(0)->isTicked() && !cards.at(1)->isTicked() && cards.at(2)->isTicked());
        // Tick one back by its card: 39, and check_ids stays empty.
        QVERIFY(Ui::click(cards.at(1)->titleLabel()));
        QTRY_COMPARE(d->countLabel()->text(), QStringLiteral("共选中39个网站"));
        QCOMPARE(webOf(d).list("check_ids"), QVariantList());
        QCOMPARE(webOf(d).list("uncheck_ids"), ids({1}));
        // Ticks change the built cards in place.
        QCOMPARE(d->siteList()->cards(), cards);
        QCOMPARE(d->siteList()->createdCards(), created);

        // Out of select-all: ticked one by one.
        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(webOf(d).flag("check_all"));
        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(!webOf(d).flag("check_all"));
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中0个网站"));
        QVERIFY(Ui::click(cards.at(2)->checkbox()->box()));
        QVERIFY(Ui::click(cards.at(4)->titleLabel()));
        // Without select-all the ticks are recorded in "check_ids". The cards follow the site
        // order from id 1, so the indexes 2 and 4 are the sites 3 and 5.
        QTRY_COMPARE(webOf(d).list("check_ids"), ids({3, 5}));
        // Leaving select-all also drops the exceptions, or site 1 would still be recorded as one.
        QCOMPARE(webOf(d).list("uncheck_ids"), QVariantList());
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中2个网站"));
    }

    void scheduleRequiredConfirmsSelectAll()
    {
        // The last argument makes a schedule required. Select-all then also covers sites created
        // later, so it has to be confirmed first.
        PublishSetupDialog *d = openReady(12, std::nullopt, true);
        QVERIFY(d);
        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("发布到当前所有网站"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("后续新创建的网站如果满足当前分组或搜索条件的将自动加入定时写发"));
        QCOMPARE(currentAlert()->buttonLabels(), (QStringList{"取消", "继续"}));
        // Nothing is stored while the question is open. The flag changes only with the answer.
        QVERIFY(!webOf(d).flag("check_all"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        // The click has been refused, so the box has to end up unticked again to match the
        // settings.
        QTRY_VERIFY(!d->selectAllBox()->isChecked());
        QVERIFY(!webOf(d).flag("check_all"));
        QCOMPARE(d->selectAllLabel()->text(), QStringLiteral("全选"));

        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY(!currentAlert());
        QTRY_VERIFY(webOf(d).flag("check_all"));
        QVERIFY(d->selectAllBox()->isChecked());
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中12个网站"));
        // Unticking needs no confirmation.
        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(!webOf(d).flag("check_all"));
        QVERIFY(!currentAlert());
    }

    // ------------------------------------------------------------ group and search

    void searchTakesTheTextWhenItRuns()
    {
        PublishSetupDialog *d = openReady(30);
        QVERIFY(d);
        QVERIFY(Ui::click(d->searchButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "请输入网站域名或标题"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // An empty search field gives a toast and sends nothing: the count is still the one
        // request from opening.
        QCOMPARE(m_service->count("web.search"), 1);

        QVERIFY(Ui::typeText(d->searchField(), "站点2"));
        // Typing alone does not change the keyword. It is taken over when the search runs, so the
        // settings match the sites that are listed.
        QCOMPARE(webOf(d).text("keyword"), QString());
        // Select-all while the typed text is not searched yet: the listed sites.
        QVERIFY(Ui::click(d->selectAllBox()->box()));
        QTRY_VERIFY(webOf(d).flag("check_all"));
        QCOMPARE(webOf(d).text("keyword"), QString());
        // All 30 listed sites count, not the 11 that the typed text would find.
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中30个网站"));

        QVERIFY(Ui::click(d->searchButton()));
        QVERIFY(m_service->waitForRequest("web.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("web.search").fields("keywords"), QStringList{"站点2"});
        QCOMPARE(m_service->last("web.search").field("page"), QStringLiteral("1"));
        QCOMPARE(webOf(d).text("keyword"), QStringLiteral("站点2"));
        QCOMPARE(d->sites().size(), 11); // 2, 20..29
        // Select-all outlasts the search and now applies to what was found, so the count follows
        // the new total of 11.
        QCOMPARE(d->countLabel()->text(), QStringLiteral("共选中11个网站"));

        // Nothing found: the empty view takes the column, search field and all.
        QVERIFY(Ui::typeText(d->searchField(), "无此站"));
        QVERIFY(Ui::click(d->searchButton()));
        QVERIFY(m_service->waitForRequest("web.search", 3));
        QVERIFY(Ui::waitForOverlayGone());
        // With the search field hidden along with the list, another search cannot be typed. The
        // group cards remain as the way back.
        QTRY_VERIFY(d->emptyView()->isVisible());
        QVERIFY(!d->searchField()->isVisible());
        QVERIFY(Ui::findByText("暂无网站，请先创建或导入网站。", d));

        // A group brings the sites back and clears the keyword.
        QVERIFY(Ui::clickText("博客", d));
        QVERIFY(m_service->waitForRequest("web.search", 4));
        QVERIFY(Ui::waitForOverlayGone());
        const RecordedRequest group = m_service->last("web.search");
        // The script of this test ignores the group, so all 30 sites return. What is checked here
        // is the request and the state of the dialog.
        QCOMPARE(group.field("gid"), QStringLiteral("2"));
        QVERIFY(group.fields("keywords").isEmpty());
        QCOMPARE(webOf(d).integer("gid"), qint64(2));
        QCOMPARE(webOf(d).text("keyword"), QString());
        QTRY_VERIFY(d->searchField()->isVisible());
        // The field is cleared with the keyword. Otherwise it would show a text that the listed
        // sites do not follow.
        QCOMPARE(d->searchField()->text(), QString());
        QVERIFY(d->groupCards().at(1)->isHighlighted());
        QVERIFY(!d->groupCards().at(0)->isHighlighted());
    }

    void freshLoadFollowsTheRunningOne_data()
    {
        QTest::addColumn<bool>("byGroup");
        QTest::newRow("group tap") << true;
        QTest::newRow("search") << false;
    }

    // A group tap or a search while the next page loads: the page's reply is
    // dropped when it comes, then the fresh load goes out for the new selection.
    void freshLoadFollowsTheRunningOne()
    {
        QFETCH(bool, byGroup);
        PublishSetupDialog *d = openReady(250);
        QVERIFY(d);
        // Group 2 holds the sites 1..5; "站点2" finds 2, 20..29 and 200..250 of all.
        m_service->replyWith("web.search", [](const RecordedRequest &r) {
            return sitePage(r, r.field("gid") == QStringLiteral("2") ? 5 : 250);
        });
        QCOMPARE(d->sites().size(), 100);
        // Holds the reply to page 2 so that the group tap or the search below happens while that
        // load is running.
        m_service->hold("web.search");
        // Starts the next page directly, which spares the test from scrolling to the last cell.
        d->loadPublishSites();
        QVERIFY(m_service->waitForRequest("web.search", 2));
        QCOMPARE(m_service->last("web.search").field("page"), QStringLiteral("2"));
        QVERIFY(d->isBusy());

        if (byGroup) {
            QVERIFY(Ui::clickText("博客", d));
        } else {
            QVERIFY(Ui::typeText(d->searchField(), "站点2"));
            QVERIFY(Ui::click(d->searchButton()));
        }
        // The loading overlay appears at once, although the fresh request is still waiting for the
        // running one.
        QVERIFY(Ui::waitForOverlay(Kind::Loading));
        QTest::qWait(50);
        QCOMPARE(m_service->count("web.search"), 2); // waits for the running load

        // Lets the reply to page 2 through. Only after it has come may the third request go out,
        // and that one starts again at page 1.
        m_service->release("web.search");
        QVERIFY(m_service->waitForRequest("web.search", 3));
        const RecordedRequest fresh = m_service->last("web.search");
        QCOMPARE(fresh.field("page"), QStringLiteral("1"));
        QCOMPARE(fresh.field("gid"), byGroup ? QStringLiteral("2") : QStringLiteral("0"));
        // A group tap sends no keyword, and a search stays in the group that is selected, here 0
        // for all.
        QCOMPARE(fresh.fields("keywords"), byGroup ? QStringList() : QStringList{"站点2"});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(!d->isBusy());
        QCOMPARE(m_service->count("web.search"), 3);
        // Only the fresh load's sites: nothing of the dropped page 2.
        const qint64 total = byGroup ? 5 : 62;
        // The search finds 1 + 10 + 51 = 62 sites, the group 5. Rows kept from the dropped page
        // would make the list longer than the total.
        QCOMPARE(d->total(), total);
        QCOMPARE(d->sites().size(), int(total));
        for (const Map &site : d->sites())
            QVERIFY(byGroup ? site.integer("id") <= 5 : site.text("title").contains("站点2"));
        // Counting starts over with the fresh load. Having loaded page 1, the dialog is at 2, not
        // at the 3 that would follow the dropped page.
        QCOMPARE(d->nextPage(), 2);
    }

    // The site column shows a scroll bar only while its sites overflow it, and
    // the cards keep one width whether the bar shows or not. What reaches the
    // screen matches a fresh paint: no bar is left behind over the cards.
    void scrollBarOnlyWhenNeeded()
    {
        PublishSetupDialog *d = openReady(250);
        QVERIFY(d);
        // Group 2 holds three sites, all of them in sight.
        m_service->replyWith("web.search", [](const RecordedRequest &r) {
            return sitePage(r, r.field("gid") == QStringLiteral("2") ? 3 : 250);
        });
        PublishSiteList *list = d->siteList();
        QScrollBar *bar = list->verticalScrollBar();
        // Collects the widths of the built cards, or a lone -1 if one reaches past the viewport,
        // which no expected list matches. QRect::right() is the last column inside, so a card that
        // ends exactly at the edge has right() equal to width - 1 and passes.
        const auto cardWidths = [list] {
            QList<int> widths;
            for (PublishSiteCard *card : list->cards()) {
                // Each card lies wholly in sight, clear of the bar.
                if (card->geometry().right() >= list->viewport()->width())
                    return QList<int>{-1};
                widths.append(card->width());
            }
            return widths;
        };
        // The list's area as the window last put it on screen, against a fresh paint.
        const auto onScreen = [this, list] {
            // grabWindow() reads what is on the screen, while grab() paints the widgets anew, so
            // pixels left from an earlier state show up as a difference. Converting both to RGB32
            // leaves the alpha channel out of the comparison.
            QWidget *window = m_app->window();
            const QRect area(list->mapTo(window, QPoint(0, 0)), list->size());
            const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
            const QImage fresh = window->grab().toImage();
            return screen.copy(area).convertToFormat(QImage::Format_RGB32)
                   == fresh.copy(area).convertToFormat(QImage::Format_RGB32);
        };

        // The first page of 100 sites overflows the column, so the bar has to show. This state
        // sets the card width that the later ones are held to.
        QTRY_VERIFY(bar->isVisible());
        const QList<int> many = cardWidths();
        QVERIFY(many.size() > 3);
        const int width = many.first();
        QVERIFY(width > 0);
        // All cards must have the width of the first one.
        QCOMPARE(many, QList<int>(many.size(), width));
        Ui::saveShot(m_app->window(), QStringLiteral("publish-setup-many-sites"));

        QVERIFY(Ui::clickText("博客", d));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->sites().size(), 3);
        QTRY_VERIFY(!bar->isVisible());
        // Three cards of the same width as before: the space that the bar took must not go to them
        // once it is hidden.
        QTRY_COMPARE(cardWidths(), QList<int>(3, width));
        // Repainting may lag behind the change of layout, so the comparison is repeated until it
        // holds or the time runs out.
        QTRY_VERIFY(onScreen());
        Ui::saveShot(m_app->window(), QStringLiteral("publish-setup-few-sites"));

        QVERIFY(Ui::clickText("全部网站", d));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(d->sites().size(), 100);
        QTRY_VERIFY(bar->isVisible());
        // Back in the full list there are as many cards in sight as at the start, again with the
        // same width.
        QTRY_COMPARE(cardWidths(), QList<int>(many.size(), width));
        QTRY_VERIFY(onScreen());
    }

    // ------------------------------------------------------------ options

    void optionsMarkAndUnmark()
    {
        Map values = defaultPublishSettings();
        // A filled "trans" map is what marks translation as on. The button's state at opening
        // follows from it.
        values.insert("trans", QVariant::fromValue(Map{{"api_name", "百度翻译"}, {"lan_from", "auto"}, {"lan_to", "en"}}));
        PublishSetupDialog *d = openReady(3, values);
        QVERIFY(d);
        QVERIFY(d->optionButton("翻译")->isChecked());
        Ui::saveShot(m_app->window(), QStringLiteral("publish-setup-options"));
        QVERIFY(Ui::click(d->optionButton("翻译")));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "已取消翻译"));
        // Switching translation off empties the map, so the chosen account and languages are gone
        // with it.
        QVERIFY(d->settings().map("trans").isEmpty());
        QVERIFY(!d->optionButton("翻译")->isChecked());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // Duplicate checking goes off at once with a toast, but switching it on again asks first.
        QVERIFY(Ui::click(d->optionButton("去重")));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "已取消文章去重"));
        QVERIFY(!d->settings().flag("only"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->optionButton("去重")));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("开启文章去重"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("开启去重，自动识别检测重复文章。"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        // After the cancelled question the button must not stay checked, since "only" is still
        // off.
        QTRY_VERIFY(!d->optionButton("去重")->isChecked());
        QVERIFY(Ui::click(d->optionButton("去重")));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY(d->settings().flag("only"));
        QTRY_VERIFY(d->optionButton("去重")->isChecked());

        // The two buttons stand for the two values of the one flag "one2more", so checking one has
        // to uncheck the other.
        QVERIFY(Ui::click(d->optionButton("每篇文章发所有站")));
        QTRY_VERIFY(d->settings().flag("one2more"));
        QVERIFY(d->optionButton("每篇文章发所有站")->isChecked());
        QVERIFY(!d->optionButton("每篇文章只发1个站")->isChecked());

        QVERIFY(Ui::click(d->scheduleBox()->box()));
        QTRY_VERIFY(cronOf(d).flag("open"));
        // The schedule labels change colour together with the box, so each of them is checked and
        // not just one.
        for (QLabel *label : d->scheduleLabels())
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x53, 0x6D, 0xFE));
        Ui::saveShot(m_app->window(), QStringLiteral("publish-setup-schedule"));
    }

    // ------------------------------------------------------------ submit

    void submitStopsInOrder_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("required");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        const int info = int(Kind::Info);
        // The order is sites first, then the schedule if it is on, then whether one is required.
        // This row has no site and a wrong window, and the toast must be the one about the sites.
        QTest::newRow("nothing ticked") << false << true << "10:02" << true << info << "请选择网站";
        // From 10:00 to 10:02 are 2 minutes, less than the default interval of 3, so an open
        // schedule stops the submit.
        QTest::newRow("schedule on and wrong") << true << true << "10:02" << true << int(Kind::Error)
                                               << "最少间隔时间请不要超过2分钟";
        // The times are just as wrong here, but the schedule is off. The toast asks to switch it
        // on and says nothing about the window.
        QTest::newRow("schedule off but required") << true << false << "10:02" << true << info << "请开启并设置定时发布";
        // Neither on nor required: the wrong times are not looked at, and the submit gets as far
        // as the confirmation.
        QTest::newRow("schedule off, wrong times unchecked") << true << false << "10:02" << false << int(Kind::None)
                                                             << QString();
    }
    void submitStopsInOrder()
    {
        QFETCH(bool, tick);
        QFETCH(bool, open);
        QFETCH(QString, end);
        QFETCH(bool, required);
        QFETCH(int, kind);
        QFETCH(QString, toast);
        Map cron = defaultPublishCron();
        cron.insert("open", open);
        cron.insert("start_time", "10:00");
        cron.insert("end_time", end);
        Map values = defaultPublishSettings(cron);
        PublishSetupDialog *d = openReady(5, values, required);
        QVERIFY(d);
        if (tick) {
            QVERIFY(Ui::click(d->siteList()->cards().first()->titleLabel()));
            // The tick has to be in the settings before the submit, or the row would stop at the
            // check for sites.
            QTRY_COMPARE(webOf(d).list("check_ids"), ids({1}));
        }
        QVERIFY(Ui::click(d->submitButton()));
        // No toast is expected for Kind::None. The proof that all checks passed is the
        // confirmation alert.
        if (kind == int(Kind::None)) {
            QTRY_VERIFY(currentAlert());
            QCOMPARE(currentAlert()->title(), QStringLiteral("确认发布任务"));
        } else {
            QVERIFY(Ui::waitForOverlay(Kind(kind), toast));
            QVERIFY(!currentAlert());
        }
        // Even the row that reaches the alert has stored nothing, because the settings are
        // remembered only after it is confirmed.
        QCOMPARE(stored("article_publish_setup"), QStringLiteral("<none>"));
    }

    void confirmReturnsAndRemembers()
    {
        // This schedule is on and valid: 8:00 to 20:00 are 720 minutes, which allow 144 articles
        // at an interval of 5, well above the maximum of 30. The submit can pass without changing
        // it.
        appPreferences().setText("publish_article_cron2", R"({"open":true,"start_time":"8:00","end_time":"20:00","every":5,"max":30})");
        Map values;
        // Gives just a part of the settings, so the opening has to fill in the other keys. The
        // group and keyword also steer the first search, and the keyword matches all six sites.
        values.insert("web", QVariant::fromValue(Map{{"gid", qint64(3)}, {"keyword", "站点"}}));
        std::shared_ptr<Ui::Outcome<Result>> out;
        PublishSetupDialog *d = openReady(6, values, false, &out);
        QVERIFY(d);
        // Keys the map lacks take their defaults; the stored schedule fills "cron".
        QCOMPARE(d->settings().keys(),
                 (QStringList{"gid", "title", "one2more", "only", "web", "insert_img", "insert_code", "trans", "cron"}));
        QCOMPARE(cronOf(d).text("start_time"), QStringLiteral("8:00"));
        QCOMPARE(d->startField()->text(), QStringLiteral("8:00"));
        QCOMPARE(m_service->last("web.search").field("gid"), QStringLiteral("3"));
        // The card at index 1 is site 2.
        QVERIFY(Ui::click(d->siteList()->cards().at(1)->titleLabel()));
        QTRY_COMPARE(webOf(d).list("check_ids"), ids({2}));

        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("确认发布任务"));
        // A default task name, and the group and keyword dropped (no select-all).
        QVERIFY(QRegularExpression("^任务_[0-9]{4}$").match(d->settings().text("title")).hasMatch());
        // With a site ticked by hand, its id alone says what is meant. A group or keyword left in
        // the settings would add a condition that has no use without select-all.
        QCOMPARE(webOf(d).integer("gid"), qint64(0));
        QCOMPARE(webOf(d).text("keyword"), QString());
        QVERIFY(Ui::typeText(Ui::findByHint("请输入任务名称", currentAlert()), QString()));
        // Presses the last button itself, so that the alert's check of the name runs as it does
        // for a user.
        QVERIFY(Ui::click(currentAlert()->buttons().last()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "请输入任务名"));
        // A refused name writes neither preference and leaves the alert open, where the next
        // attempt types into the same field.
        QCOMPARE(stored("publish_article_cron2"),
                 QStringLiteral(R"({"open":true,"start_time":"8:00","end_time":"20:00","every":5,"max":30})"));
        QCOMPARE(stored("article_publish_setup"), QStringLiteral("<none>"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(Ui::findByHint("请输入任务名称", currentAlert()), "早间任务"));
        // The task id in "gid" is derived from the clock, in microseconds, so the milliseconds are
        // multiplied by 1000. Taken just before the click, this value is the lower limit for the
        // id.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
        QVERIFY(Ui::click(currentAlert()->buttons().last()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value.has_value());
        const Map result = *out->value;
        QCOMPARE(result.text("title"), QStringLiteral("早间任务"));
        QVERIFY(result.integer("gid") >= before);
        // The "web" part holds the ticked site and nothing of the group and keyword that the
        // dialog was opened with. Its "gid" is the group, not the task id of the outer map.
        QVERIFY(result.map("web").sameOrder(Map{{"gid", qint64(0)},
                                                {"keyword", ""},
                                                {"check_all", false},
                                                {"check_ids", ids({2})},
                                                {"uncheck_ids", QVariantList()}}));
        // What is remembered is exactly what is returned. The schedule is stored a second time
        // under its own key, from which the next dialog fills in a missing "cron".
        QCOMPARE(stored("article_publish_setup"), Json::stringify(result));
        QCOMPARE(stored("publish_article_cron2"), Json::stringify(result.map("cron")));
        QVERIFY(!currentAlert());
        QTRY_VERIFY(!dialog());
    }

    void cancelLeavesEverything()
    {
        Map values = defaultPublishSettings();
        values.insert("title", "原任务");
        // A copy from before the dialog opens. Comparing against it at the end shows that the
        // dialog works on settings of its own and leaves the caller's map alone.
        const Map given = values;
        std::shared_ptr<Ui::Outcome<Result>> out;
        PublishSetupDialog *d = openReady(4, values, false, &out);
        QVERIFY(d);
        QVERIFY(Ui::click(d->siteList()->cards().first()->titleLabel()));
        QVERIFY(Ui::click(d->optionButton("每篇文章发所有站")));
        QTRY_VERIFY(d->settings().flag("one2more"));
        // A cancelled confirmation keeps the dialog open.
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QVERIFY(dialog());
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(out->done);
        // A cancelled dialog finishes without a value, which the caller can tell apart from an
        // empty map of settings.
        QVERIFY(!out->value.has_value());
        QVERIFY(values.sameOrder(given));
        // The edits and the cancelled confirmation before must not have written anything either.
        QCOMPARE(stored("publish_article_cron2"), QStringLiteral("<none>"));
        QCOMPARE(stored("article_publish_setup"), QStringLiteral("<none>"));
    }

    void storedScheduleAndValues_data()
    {
        // "emptyValues" chooses between passing an empty map and passing no values at all. The
        // stored schedule has to be used in both cases.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("emptyValues");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("open");
        QTest::newRow("nothing stored") << QString() << false << "00:00" << false;
        QTest::newRow("stored schedule") << R"({"open":true,"start_time":"7:30","end_time":"23:00","every":4,"max":9})"
                                         << false << "7:30" << true;
        // This stored schedule has two of the five keys. The others come from the defaults, since
        // the test expects all five in their usual order.
        QTest::newRow("stored schedule, values {}") << R"({"open":true,"start_time":"7:30"})" << true << "7:30" << true;
        // The text looks like a time but is no JSON object, and the list in the next row is valid
        // JSON of the wrong kind. Both are passed over in favour of the defaults.
        QTest::newRow("not JSON") << "07:30" << false << "00:00" << false;
        QTest::newRow("JSON list") << "[1,2]" << true << "00:00" << false;
    }
    void storedScheduleAndValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, emptyValues);
        QFETCH(QString, start);
        QFETCH(bool, open);
        if (!stored.isEmpty())
            appPreferences().setText("publish_article_cron2", stored);
        // Result(Map()) is an optional that holds an empty map, which differs from std::nullopt,
        // where no settings are given.
        PublishSetupDialog *d = openReady(2, emptyValues ? Result(Map()) : std::nullopt);
        QVERIFY(d);
        const Map cron = cronOf(d);
        QCOMPARE(cron.keys(), (QStringList{"open", "start_time", "end_time", "every", "max"}));
        QCOMPARE(cron.text("start_time"), start);
        QCOMPARE(cron.flag("open"), open);
        // The widgets must show the same schedule as the settings, so the field and the box are
        // checked as well as the map.
        QCOMPARE(d->startField()->text(), start);
        QCOMPARE(d->scheduleBox()->isChecked(), open);
        // With an empty map as with no values, the site selection is the default one.
        QVERIFY(webOf(d).sameOrder(defaultPublishSettings().map("web")));
    }
};

// Supplies main() for this second test program. The moc output is included below it because the
// class with Q_OBJECT has no header.
QTEST_MAIN(TestPublishSetupDialog)
#include "tst_publish_setup_dialog.moc"
