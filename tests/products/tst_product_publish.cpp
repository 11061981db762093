// Product publishing against the scripted service: the publish dialog's
// price entries and request, its checks, a repeated "提交" and a failed
// opening; the product task page's cards, its poll that follows the service
// in place, closing a task, and leaving the page.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "products/publish/ProductPublishDialog.h"
#include "products/publish/ProductTaskCard.h"
#include "products/publish/ProductTaskPage.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

QString reply(const Map &map)
{
    return Json::stringify(map);
}

QString failure(int code, const QString &message)
{
    return reply(Map{{"code", code}, {"msg", message}});
}

// Wraps the maps in the envelope that the site search and the task search both answer with. Each
// Map goes in through QVariant::fromValue, so "web_list" is a list of Map values. An empty list of
// items gives an empty "web_list", not a missing one.
QString listReply(const QList<Map> &items)
{
    QVariantList list;
    for (const Map &item : items)
        list.append(QVariant::fromValue(item));
    return reply(Map{{"code", 0}, {"msg", ""}, {"web_list", list}});
}

// Derives title and domains from the id, so a site can be told apart by its number: site(3) is
// "站点3" with s3.example.com and w3.example.com.
Map site(qint64 id)
{
    return Map{{"id", id},
               {"title", QStringLiteral("站点%1").arg(id)},
               {"domain", QVariantList{QStringLiteral("s%1.example.com").arg(id), QStringLiteral("w%1.example.com").arg(id)}}};
}

QList<Map> sites(const QList<qint64> &ids)
{
    QList<Map> out;
    for (const qint64 id : ids)
        out.append(site(id));
    return out;
}

// The defaults describe a publish task that is not repeated. diff_price is a fraction and
// rate_price a whole number on purpose: taskCardTexts expects them shown as "1.5" and "2". web_id
// simply repeats the id.
Map task(qint64 id, const QString &type = QStringLiteral("publish"), const QVariant &repeat = qint64(0),
         const QString &msg = QStringLiteral("正在发布商品"))
{
    return Map{{"id", id},
               {"title", QStringLiteral("发布商品到站点%1").arg(id)},
               {"type", type},
               {"web_id", id},
               {"diff_price", 1.5},
               {"rate_price", qint64(2)},
               {"repeat", repeat},
               {"msg", msg}};
}

// Reads the accessible name, where these tests expect the full text, instead of the text the label
// shows. A null label gives an empty string, so a comparison fails instead of crashing.
QString plain(ElidedLabel *label)
{
    return label ? label->accessibleName() : QString();
}

// Builds the real page for the task route alone. Other routes, "/blank" among them, get a plain
// Page named after the route, so leaving the task page brings in nothing that talks to the
// service.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/product/cron"))
        return new ProductTaskPage;
    auto *page = new Page;
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

} // namespace

// Each test runs against its own scripted service and app window, made in init() and dropped in
// cleanup(). A test scripts the replies it needs, opens the dialog or the task page through the
// helpers, works the controls as a user would, and then checks the recorded requests, the overlay
// and the widgets. Replies that must differ from the defaults are scripted before the opening,
// because the opening itself sends the first request.
class TestProductPublish final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app so that it is destroyed after it: the window can still have requests
    // out while it goes down.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Shared with Ui::track(), which marks it done when the dialog completes. openDialog() makes a
    // new one, so a result from an earlier test cannot be taken for this one.
    std::shared_ptr<Ui::Outcome<bool>> m_outcome;

    // Null when the top dialog is of another type or there is none, which lets openDialog() poll
    // it.
    ProductPublishDialog *dialog() const { return qobject_cast<ProductPublishDialog *>(m_app->topDialog()); }

    // Opens the dialog and returns once the site search has been answered, so cards or the empty
    // view can be expected next. The waits do not fail the test themselves: if no dialog comes up
    // the pointer is null, and callers check that first.
    QPointer<ProductPublishDialog> openDialog(const QList<qint64> &checkIds = {7, 9},
                                              const QList<qint64> &uncheckIds = {}, qint64 cateId = 4,
                                              qint64 tagId = 0)
    {
        m_outcome = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showProductPublishDialog(m_app->window(), checkIds, uncheckIds, cateId, tagId), m_outcome);
        // A QPointer, so it turns null if the dialog is deleted. The wait for a recorded
        // "web.search" comes before waitForIdle() because a service that has not been asked yet is
        // idle too.
        QPointer<ProductPublishDialog> d;
        (void)QTest::qWaitFor([&] { return (d = dialog()) != nullptr; });
        (void)QTest::qWaitFor([&] { return m_service->count("web.search") > 0; });
        (void)m_service->waitForIdle();
        return d;
    }

    // The built card of a site, once it can be used.
    ProductPublishSiteCard *cardOf(ProductPublishDialog *d, qint64 id)
    {
        // Looked up anew on each try, since the grid may build the card late or replace it. If the
        // wait runs out, the result is what the last look found: null, or a card that cannot be
        // reached yet.
        ProductPublishSiteCard *card = nullptr;
        (void)QTest::qWaitFor([&] {
            card = d->card(id);
            return card && Ui::isReachable(card->diffField()->lineEdit());
        });
        return card;
    }

    // Null if the route did not end in a ProductTaskPage, so callers verify the pointer before
    // using it.
    ProductTaskPage *openTaskPage()
    {
        m_app->open(QStringLiteral("/product/cron"));
        return qobject_cast<ProductTaskPage *>(m_app->topPage());
    }

private Q_SLOTS:
    void init()
    {
        // The service comes first because its base URL must be in the settings before the app
        // window and its pages exist.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        // Clears the session before the configuration and the admin are set, so the reset cannot
        // undo them.
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_product", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        // Standing replies for tests that do not script their own. The site ids are deliberately
        // out of numeric order, which shows that cards follow the service's order and not the ids.
        m_service->reply("web.search", listReply(sites({3, 8, 5})));
        m_service->reply("product.cron.search", listReply({task(1), task(2, "import")}));
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        m_app->open(QStringLiteral("/blank"));
    }

    void cleanup()
    {
        // Pages and their timers go while the service still exists. Deferred deletions are then
        // flushed, so no widget lives on into the next test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ publish dialog

    void priceEntries_data()
    {
        // Steps on the cards, one per text: "t<id>" ticks the box, "d<id>=<text>"
        // types into "原价加：", "r<id>=<text>" into "原价乘：".
        QTest::addColumn<QStringList>("steps");
        // Values expected in the repeated "web_list" field, one per ticked site.
        QTest::addColumn<QStringList>("webList");
        // One entry per site, written id-diff-rate. A price nobody typed is sent as its neutral
        // value, 0 for the sum added and 1 for the factor, so a site that is just ticked leaves
        // the price as it is.
        QTest::addColumn<QStringList>("priceList");
        QTest::newRow("ticked alone") << QStringList{"t3"} << QStringList{"3"} << QStringList{"3-0-1"};
        // In "3--1-1" the first dash is the separator and the second the minus sign: id 3, diff
        // -1, rate 1.
        QTest::newRow("diff typed") << QStringList{"d3=-1"} << QStringList{"3"} << QStringList{"3--1-1"};
        QTest::newRow("rate typed") << QStringList{"r8=1.2"} << QStringList{"8"} << QStringList{"8-0-1.2"};
        // A cleared field differs from an untouched one. Emptying it unticks the site, so "t3"
        // ticks it again, and the diff then goes out as empty text, not as 0: "3-", nothing, "-1".
        QTest::newRow("typed, cleared, ticked") << QStringList{"d3=5", "d3=", "t3"} << QStringList{"3"}
                                                << QStringList{"3--1"};
        QTest::newRow("both typed") << QStringList{"d5=2", "r5=0.8"} << QStringList{"5"} << QStringList{"5-2-0.8"};
        // The service lists 3 before 8, so ticking 8 first does not move it ahead in either list.
        QTest::newRow("order the cards were built in") << QStringList{"t8", "t3"} << QStringList{"3", "8"}
                                                       << QStringList{"3-0-1", "8-0-1"};
        // The blanks around the 1 reach the request untrimmed.
        QTest::newRow("text sent as typed") << QStringList{"d3= 1 "} << QStringList{"3"} << QStringList{"3- 1 -1"};
    }

    void priceEntries()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, webList);
        QFETCH(QStringList, priceList);
        m_service->reply("product.cron.add", reply(Map{{"code", 0}, {"msg", ""}}));
        QPointer<ProductPublishDialog> d = openDialog({7, 9}, {}, 4, 0);
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        // Both statuses go out as a repeated field, and the filters are sent even though they are
        // empty.
        QCOMPARE(m_service->last("web.search").fieldLines(),
                 (QStringList{"method=web.search", "status=1", "status=2", "gid=", "host_id=", "keyword="}));
        for (const QString &step : steps) {
            // Takes the digits between the letter and the "=". For "d3=-1" the "=" is at index 2,
            // so one character is read, "3". "t3" has no "=", and the length -1 means the rest of
            // the text.
            const qint64 id = step.mid(1, step.indexOf('=') > 0 ? step.indexOf('=') - 1 : -1).toLongLong();
            ProductPublishSiteCard *card = cardOf(d, id);
            QVERIFY2(card, qPrintable(step));
            if (step.startsWith('t')) {
                QVERIFY(Ui::click(card->checkbox()->box()));
            } else {
                AppTextField *field = step.startsWith('d') ? card->diffField() : card->rateField();
                // Everything after the first "=", so "d3=" yields an empty text and takes the
                // clearing branch below.
                const QString text = step.mid(step.indexOf('=') + 1);
                if (text.isEmpty()) {
                    // Cleared with a key press, because the line edit then reports a user's edit;
                    // setting the text from code would not emit textEdited.
                    field->lineEdit()->setFocus();
                    field->lineEdit()->selectAll();
                    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
                } else {
                    QVERIFY(Ui::typeText(field->lineEdit(), text));
                }
                // Typing ticks the site; emptying the field unticks it.
                QCOMPARE(card->checkbox()->isChecked(), !text.isEmpty());
            }
        }
        // One row is enough for the picture, and this one has both price fields filled.
        if (QByteArray(QTest::currentDataTag()) == "both typed")
            Ui::saveShot(m_app->window(), QStringLiteral("product_publish_dialog"));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功加入计划任务")));
        QTRY_VERIFY(m_outcome->done);
        const RecordedRequest sent = m_service->last("product.cron.add");
        QCOMPARE(sent.field("type"), QStringLiteral("publish"));
        // fields() keeps the order of sending, so this also checks the order of the sites.
        QCOMPARE(sent.fields("web_list"), webList);
        QCOMPARE(sent.fields("price_list"), priceList);
        QCOMPARE(sent.fields("product_cate"), QStringList{"4"});
        QCOMPARE(sent.fields("product_tag"), QStringList{"0"});
        QCOMPARE(sent.fields("product_check"), (QStringList{"7", "9"}));
        // With no unticked products the field is left out entirely, not sent empty.
        QVERIFY(!sent.hasField("product_un_check"));
        // Fixes the order of the form: the sites, then their prices, then the product selection.
        // Two ticked sites give web_list twice followed by price_list twice, not alternating
        // pairs. product_check appears twice, for products 7 and 9.
        QCOMPARE(sent.names(), (QStringList{"method", "type"} + QStringList(webList.size(), "web_list")
                                + QStringList(priceList.size(), "price_list")
                                + QStringList{"product_cate", "product_tag", "product_check", "product_check"}));
    }

    void selectAllSendsTheUntickedOnly()
    {
        m_service->reply("product.cron.add", reply(Map{{"code", 0}, {"msg", ""}}));
        // An empty check list with product 12 in the uncheck list: the selection is described by
        // what is left out of it, within tag 6.
        QPointer<ProductPublishDialog> d = openDialog({}, {12}, 0, 6);
        QVERIFY(d);
        QVERIFY(Ui::click(cardOf(d, 5)->checkbox()->box()));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("product.cron.add"));
        const RecordedRequest sent = m_service->last("product.cron.add");
        // The mirror of priceEntries(): here the empty check list must leave no field behind.
        QVERIFY(!sent.hasField("product_check"));
        QCOMPARE(sent.fields("product_un_check"), QStringList{"12"});
        QCOMPARE(sent.field("product_tag"), QStringLiteral("6"));
    }

    void nothingChosenSendsNothing()
    {
        QPointer<ProductPublishDialog> d = openDialog();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        ProductPublishSiteCard *card = cardOf(d, 3);
        // Ticked and unticked again.
        QVERIFY(Ui::click(card->checkbox()->box()));
        // The second click leaves a site that was touched but is not ticked. The check before
        // sending has to go by the tick, not by whether the card was used.
        QVERIFY(Ui::click(card->checkbox()->box()));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请选择网站")));
        // Waits first, so that a request already on its way would be counted.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("product.cron.add"), 0);
        QVERIFY(d->isShown());
    }

    void secondPressWhileSubmittingIsIgnored()
    {
        m_service->reply("product.cron.add", reply(Map{{"code", 0}, {"msg", ""}}));
        // Holding the answer keeps the first submission running for as long as the test needs to
        // press again.
        m_service->hold("product.cron.add");
        QPointer<ProductPublishDialog> d = openDialog();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(cardOf(d, 3)->checkbox()->box()));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("product.cron.add"));
        QVERIFY(d->isSubmitting());
        // No overlay while it runs: the button takes the second press.
        QVERIFY(Ui::click(d->submitButton()));
        // Passes as soon as one request is held, so it cannot rule out a late second one; the
        // count after the release does that.
        QTRY_COMPARE(m_service->heldCount("product.cron.add"), 1);
        m_service->release("product.cron.add");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功加入计划任务")));
        QTRY_VERIFY(m_outcome->done);
        QCOMPARE(m_service->count("product.cron.add"), 1);
    }

    void refusedSubmitKeepsTheEntries()
    {
        m_service->reply("product.cron.add", failure(-1, QStringLiteral("所选商品为空")));
        QPointer<ProductPublishDialog> d = openDialog();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        // Typing the rate is what ticks site 8. Its box is not clicked here, yet its rule must be
        // checked below.
        QVERIFY(Ui::typeText(cardOf(d, 8)->rateField()->lineEdit(), QStringLiteral("1.1")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("所选商品为空")));
        QVERIFY(d->isShown());
        QVERIFY(!d->isSubmitting());
        // The rate is kept as the typed text, not as a number, and the refusal must leave it
        // unchanged for another try.
        QCOMPARE(d->rule(8)->rate, std::optional<QString>(QStringLiteral("1.1")));
        QVERIFY(d->rule(8)->check);
    }

    void typedPricesSurviveACardBuiltAnew()
    {
        // Sixty sites make the grid much taller than the view, so the first card can scroll far
        // enough away to be disposed.
        QList<qint64> ids;
        for (qint64 id = 1; id <= 60; ++id)
            ids.append(id);
        m_service->reply("web.search", listReply(sites(ids)));
        QPointer<ProductPublishDialog> d = openDialog();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(cardOf(d, 1)->diffField()->lineEdit(), QStringLiteral("-2")));
        // Turns null when the card is deleted, which is how the test sees the disposal.
        QPointer<ProductPublishSiteCard> first = d->card(1);
        // Far down the first card is disposed; back up it is built again.
        d->scrollArea()->verticalScrollBar()->setValue(d->scrollArea()->verticalScrollBar()->maximum());
        // Tried repeatedly because the card goes some time after the scroll bar moves. Without
        // this wait the lookup below could return the old card and prove nothing.
        QTRY_VERIFY(!first);
        d->scrollArea()->verticalScrollBar()->setValue(0);
        ProductPublishSiteCard *again = cardOf(d, 1);
        QVERIFY(again);
        QCOMPARE(again->diffField()->text(), QStringLiteral("-2"));
        // An untouched rate comes back as an empty field. The 1 that is sent in its place must not
        // be written into the card.
        QCOMPARE(again->rateField()->text(), QString());
        QVERIFY(again->checkbox()->isChecked());
    }

    void failedSiteLoadKeepsItsToast()
    {
        m_service->reply("web.search", failure(-1, QStringLiteral("网站读取失败")));
        QPointer<ProductPublishDialog> d = openDialog();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("网站读取失败")));
        // A failed load leaves the same view as an empty site list, with neither button shown,
        // while the error toast stays on top.
        QVERIFY(d->emptyView()->isVisible());
        QCOMPARE(d->emptyView()->titleLabel()->text(), QStringLiteral("暂无网站，请先创建或导入网站。"));
        QVERIFY(!d->submitButton()->isVisible());
        QVERIFY(!d->cancelButton()->isVisible());
    }

    // ------------------------------------------------------------ task page

    void taskCardTexts_data()
    {
        QTest::addColumn<QString>("type");
        // A QVariant because the rows pass both whole numbers and a fraction.
        QTest::addColumn<QVariant>("repeat");
        QTest::addColumn<QString>("repeatText"); // "" = no rule line
        QTest::newRow("publish, once") << "publish" << QVariant(qint64(0)) << QStringLiteral("定时执行：否");
        QTest::newRow("publish, repeated") << "publish" << QVariant(qint64(1)) << QStringLiteral("定时执行：是");
        // Anything other than zero means repeated. Cutting 0.5 down to a whole number would give 0
        // and wrongly show "否".
        QTest::newRow("publish, fraction") << "publish" << QVariant(0.5) << QStringLiteral("定时执行：是");
        // The repeat value is set here as well, so the missing rule line can come from the type
        // alone.
        QTest::newRow("another type") << "import" << QVariant(qint64(1)) << QString();
    }

    void taskCardTexts()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, repeat);
        QFETCH(QString, repeatText);
        m_service->reply("product.cron.search", listReply({task(4, type, repeat, QStringLiteral("发布完成：共发布3个商品"))}));
        ProductTaskPage *page = openTaskPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("product.cron.search").fieldLines(),
                 (QStringList{"method=product.cron.search", "type=publish"}));
        QCOMPARE(page->frame()->title(), QStringLiteral("计划任务"));
        QVERIFY(!page->frame()->backButton());
        ProductTaskCard *card = nullptr;
        // The card is fetched again on each try, and being built is not enough: it must also be
        // visible before its texts and rows are compared.
        QTRY_VERIFY((card = page->card(4)) != nullptr && card->isVisible());
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("发布商品到站点4"));
        QCOMPARE(plain(card->messageLabel()), QStringLiteral("发布完成：共发布3个商品"));
        // The ring turns although the message says the publishing is complete: a listed task
        // counts as busy whatever its message says.
        QVERIFY(card->busyRing()->isVisible());
        // isVisible() needs the parents visible too, which the wait above has already made sure
        // of.
        QCOMPARE(card->ruleRow()->isVisible(), !repeatText.isEmpty());
        if (!repeatText.isEmpty()) {
            QCOMPARE(plain(card->diffLabel()), QStringLiteral("原价加：1.5"));
            QCOMPARE(plain(card->rateLabel()), QStringLiteral("原价乘：2"));
            QCOMPARE(plain(card->repeatLabel()), repeatText);
        }
    }

    void pollFollowsTheServiceInPlace()
    {
        // The handler reads this string at each request, so assigning a new text changes what the
        // next poll gets. The handler shares ownership, so the string outlives the test function
        // if the service still answers.
        auto answer = std::make_shared<QString>(listReply({task(1), task(2), task(3)}));
        m_service->replyWith("product.cron.search", [answer](const RecordedRequest &) {
            return ScriptedReply::json(*answer);
        });
        ProductTaskPage *page = openTaskPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(page->cards().size(), 3);
        QPointer<ProductTaskCard> one = page->card(1);
        QPointer<ProductTaskCard> two = page->card(2);
        // Remembered so that a refill of the unchanged card can be detected later.
        const int fills = one->fillCount();

        // 3 first, 1 unchanged, 2 gone, 4 new.
        *answer = listReply({task(3, "publish", qint64(0), QStringLiteral("第二步")), task(1), task(4)});
        // Waits for a poll to bring the new list. The size alone would not do, as both lists hold
        // three tasks; the first id, 3, marks the new one.
        QTRY_VERIFY_WITH_TIMEOUT(page->tasks().size() == 3 && page->tasks().first().integer("id") == 3, 4000);
        QTRY_COMPARE(page->cards().size(), 3);
        // The same card object must be reused, and with unchanged data not even filled again,
        // although it moved from first to second place.
        QCOMPARE(page->card(1), one.data());
        QCOMPARE(one->fillCount(), fills);
        QTRY_VERIFY(!two);
        // Collected from the cards themselves, to check that they were put in the service's order
        // and not just that the right ones exist.
        QList<qint64> shown;
        for (ProductTaskCard *card : page->cards())
            shown.append(card->taskId());
        QCOMPARE(shown, (QList<qint64>{3, 1, 4}));
        QCOMPARE(plain(page->card(3)->messageLabel()), QStringLiteral("第二步"));
        Ui::saveShot(m_app->window(), QStringLiteral("product_task_page"));

        // A "web_list" that is no list counts as no task at all.
        *answer = reply(Map{{"code", 0}, {"msg", ""}, {"web_list", QVariant::fromValue(Map{})}});
        QTRY_VERIFY_WITH_TIMEOUT(page->emptyView()->isVisible(), 4000);
        QCOMPARE(page->emptyView()->titleLabel()->text(), QStringLiteral("暂无计划任务"));
        QVERIFY(page->cards().isEmpty());
    }

    // A close the service takes: the confirmation goes, and the card stays
    // until a poll no longer lists the task. A refused close shows its message
    // over the confirmation, which stays.
    void closedTaskStaysUntilThePollDropsIt_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("closed") << false;
        QTest::newRow("refused") << true;
    }
    void closedTaskStaysUntilThePollDropsIt()
    {
        QFETCH(bool, refused);
        auto answer = std::make_shared<QString>(listReply({task(1), task(2)}));
        m_service->replyWith("product.cron.search", [answer](const RecordedRequest &) {
            return ScriptedReply::json(*answer);
        });
        // The other row scripts no answer for the close and relies on what the service replies by
        // default.
        if (refused)
            m_service->reply("product.cron.close", failure(-1, QStringLiteral("没有这个任务")));
        // Held so that the request's fields and the loading overlay can be checked before the
        // answer arrives.
        m_service->hold("product.cron.close");
        ProductTaskPage *page = openTaskPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(page->card(2) && Ui::isReachable(page->card(2)->closeButton()));
        QVERIFY(Ui::click(page->card(2)->closeButton()));
        Alert *alert = nullptr;
        QTRY_VERIFY((alert = currentAlert()) != nullptr);
        QCOMPARE(alert->title(), QStringLiteral("删除任务"));
        QVERIFY(alert->description().isEmpty());
        // The confirmation must be answered before the close request is expected.
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("product.cron.close"));
        QCOMPARE(m_service->last("product.cron.close").fieldLines(),
                 (QStringList{"method=product.cron.close", "cron_id=2"}));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("product.cron.close");
        if (refused) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("没有这个任务")));
            // The very same alert must still be up, not a new one opened after the refusal.
            QCOMPARE(currentAlert(), alert);
            QVERIFY(page->card(2));
            return;
        }
        QTRY_COMPARE(currentAlert(), nullptr);
        QVERIFY(Ui::waitForOverlayGone());
        // The accepted close does not remove the card by itself. The scripted list still names
        // task 2, so polls go on confirming it until the next assignment.
        QVERIFY(page->card(2));
        *answer = listReply({task(1)});
        QTRY_VERIFY_WITH_TIMEOUT(!page->card(2), 4000);
        QCOMPARE(page->tasks().size(), 1);
        // The poll that dropped the card must not have raised an overlay.
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    void failedOpeningKeepsItsToast()
    {
        // Used up by the opening request. The polls after it get the standing reply from init(),
        // which lists tasks 1 and 2.
        m_service->replyOnce("product.cron.search", failure(-1, QStringLiteral("任务读取失败")));
        ProductTaskPage *page = openTaskPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("任务读取失败")));
        // The poll runs and fills the page; the toast stays.
        QTRY_VERIFY_WITH_TIMEOUT(page->card(1), 4000);
        // A successful poll must not clear the toast of the failed opening, or the user would miss
        // the message.
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("任务读取失败"));
    }

    void leavingThePageStopsThePoll()
    {
        // The opening takes the one-time reply below; the polls after it get this failure, 1.5
        // seconds late, which leaves time to go away while one is unanswered.
        m_service->reply("product.cron.search", ScriptedReply::json(failure(-1, QStringLiteral("离开后的答复"))).delayed(1500));
        m_service->replyOnce("product.cron.search", listReply({task(1)}));
        ProductTaskPage *page = openTaskPage();
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<ProductTaskPage> guard(page);
        // A tick is out when the page goes.
        QVERIFY(m_service->waitForRequest("product.cron.search", 2, 3000));
        m_app->open(QStringLiteral("/blank"));
        // Either outcome is accepted: the page is already deleted, or it still exists with its
        // timer stopped.
        QTRY_VERIFY(!guard || !guard->pollTimer()->isActive());
        // Counted once the poll has stopped. Waiting up to 5 seconds for idle outlasts the 1.5
        // second delay, so a further tick would show in the count and the late failure has had its
        // chance to raise a toast.
        const int sent = m_service->count("product.cron.search");
        QVERIFY(m_service->waitForIdle(5000));
        QCOMPARE(m_service->count("product.cron.search"), sent);
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }
};

QTEST_MAIN(TestProductPublish)
#include "tst_product_publish.moc"
